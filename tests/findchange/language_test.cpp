// The find/change language of both query kinds, a row per code and per piece of grep
// syntax: what a list line writes, what it does to a small story.
#include <gtest/gtest.h>

#include "host/embedded/findchange/findchange.h"
#include "test_util.h"

namespace {

using namespace host::embedded;
using findchange_test::errorOf;
using findchange_test::show;

// Search switches for text queries. The defaults are what a row gets when it writes {}: case must
// match, and a match may lie inside a longer word. Grep rows carry them too, but compile does not
// pass them on, because a grep pattern states case and word limits in its own syntax.
struct Options {
  bool caseSensitive = true, wholeWord = false;
};

// One table line, filled by position, so the order of the fields is part of every table below.
// Reordering or inserting a field can silently shift the values of rows that still compile.
struct Row {
  const char16_t* find;
  const char16_t* change;
  Options options;
  const char16_t* text;
  const char16_t* expected;
  // Number of edits, not of characters written: the row that turns one "x" into eleven symbols
  // expects 1. An edit whose replacement equals the match counts as well, so writing straight
  // quotes over two straight and two curly ones gives 4.
  std::size_t changes;
};

enum class Kind { Text, Grep };

// Turns a row into a compiled query of the chosen kind, so that run and the tests below can treat
// both kinds alike. Errors in the query leave here as exceptions, before any story is involved.
// With the default markers the document holds none of them.
std::unique_ptr<CompiledQuery> compile(Kind kind, const Row& r, const Markers& markers = {}) {
  if (kind == Kind::Text)
    return compileText({r.find, r.change, r.options.caseSensitive, r.options.wholeWord, markers});
  // The 60 is the time limit in seconds. It is spelled out because the markers come after it in
  // the braces and could not be reached otherwise.
  return compileGrep({r.find, r.change, 60, markers});
}

// Compiles each row afresh and applies it to a new story over its whole length, then compares both
// the text and the number of edits. The count catches what the text alone would hide, such as a
// match replaced by itself.
void run(Kind kind, const std::vector<Row>& rows, const Markers& markers = {}) {
  for (const Row& r : rows) {
    // Every row fails at the same source lines, so this trace is what tells which row a failure
    // belongs to.
    SCOPED_TRACE(testing::Message() << "find " << show(r.find) << " change " << show(r.change)
                                    << " in " << show(r.text));
    // Declared outside the assertion because ASSERT_NO_THROW puts its statement in a block of its
    // own, and the query is still needed after it.
    std::unique_ptr<CompiledQuery> q;
    // A failed ASSERT returns from run, so a row that does not compile ends the table and no null
    // query is applied. This form of assertion needs a function that returns void. The EXPECT
    // checks below let the remaining rows go on.
    ASSERT_NO_THROW(q = compile(kind, r, markers));
    StoryText s(r.text);
    // The end of the range is given in UTF-16 units, so a character outside the BMP counts as two.
    PassResult res = q->apply(s, 0, s.units().size());
    EXPECT_EQ(show(s.units()), show(r.expected));
    EXPECT_EQ(res.edits.size(), r.changes);
  }
}

// Whole words with case still significant; used where a range cuts through a word.
const Options kWholeWord{true, true};

// The five faults that users met first, and those on letters spelt decomposed (a
// base letter and its combining marks), each beside the same text precomposed.
TEST(Language, FormerFaults) {
  run(Kind::Grep, {
                      {u"\\<the\\>", u"X", {}, u"the other <the>", u"X other <X>", 2},
                      {u"\\u\\l+", u"W", {}, u"\u00C9t\u00E9 \u03A3\u03BF x", u"W W x", 2},
                      {u"[[=e=]]", u"e", {}, u"\u00E9t\u00E8 \u00C9", u"ete \u00C9", 2},
                      {u"--", u"\\x{2014}", {}, u"a--b", u"a\u2014b", 1},
                  });
  // [=c=] takes the marks with the letter; a mark is in the word of the letter before it
  const std::u16string cafes = u"cafe\u0301 cafe caf\u00E8 caf\u00E9";
  const std::u16string words = u"cafe\u0301 na\u0308ive na\u00EFve";
  run(Kind::Grep,
      {
          {u"caf[[=e=]]", u"CAFE", {}, cafes.c_str(), u"CAFE CAFE CAFE CAFE", 4},
          {u"ma[[=n=]]ana", u"X", {}, u"man\u0303ana ma\u00F1ana", u"X X", 2},
          {u"\\bcafe\\b", u"X", {}, cafes.c_str(), u"cafe\u0301 X caf\u00E8 caf\u00E9", 1},
          {u"\\<\\w+\\>",
           u"[$0]",
           {},
           words.c_str(),
           u"[cafe\u0301] [na\u0308ive] [na\u00EFve]",
           3},
      });
  run(Kind::Text,
      {{u"cafe", u"X", kWholeWord, cafes.c_str(), u"cafe\u0301 X caf\u00E8 caf\u00E9", 1}});
  EXPECT_EQ(errorOf([] {
              compileGrep({u"a", u"\\q"});
            }),
            "changeTo: unknown escape \"\\q\" at offset 0");
  run(Kind::Text, {
                      {u"(c)", u"^2", {}, u"(c) 2026", u"\u00A9 2026", 1},
                      {u"(r)", u"^r", {}, u"X(r)", u"X\u00AE", 1},
                      {u"(tm)", u"^d", {}, u"Y(tm)", u"Y\u2122", 1},
                      {u"SS", u"^6", {}, u"SS 4", u"\u00A7 4", 1},
                      {u"PP", u"^7", {}, u"PP", u"\u00B6", 1},
                      {u"\"", u"^\"", {}, u"\"a\" \u201Cb\u201D", u"\"a\" \"b\"", 4},
                      {u"'", u"^'", {}, u"'a' \u2018b\u2019", u"'a' 'b'", 4},
                  });
}

TEST(Language, CaretCodes) {
  // Many stories hold a near relative of the character sought, which has to survive: ^S takes
  // U+202F and leaves U+00A0, and ^{ leaves both the closing and the straight quote. The wildcards
  // ^? and ^w stop short of a paragraph end, so "ab\r" gives two changes, not three. The last
  // three rows write many codes from one change field, so a wrong character or a wrong order shows
  // up there.
  run(Kind::Text, {
                      // symbols
                      {u"^8", u"*", {}, u"\u2022 a", u"* a", 1},
                      {u"^2", u"(c)", {}, u"\u00A9", u"(c)", 1},
                      {u"^e", u"...", {}, u"so\u2026", u"so...", 1},
                      {u"^7", u"P", {}, u"\u00B6", u"P", 1},
                      {u"^r", u"R", {}, u"\u00AE", u"R", 1},
                      {u"^6", u"S", {}, u"\u00A7", u"S", 1},
                      {u"^d", u"TM", {}, u"\u2122", u"TM", 1},
                      {u"^^", u"c", {}, u"2^3", u"2c3", 1},
                      // dashes and hyphens
                      {u"^_", u"--", {}, u"a\u2014b", u"a--b", 1},
                      {u"^=", u"-", {}, u"1\u20132", u"1-2", 1},
                      {u"^-", u"", {}, u"co\u00ADop", u"coop", 1},
                      {u"^~", u"-", {}, u"e\u2011mail", u"e-mail", 1},
                      // spaces
                      {u"^m", u" ", {}, u"\u2003", u" ", 1},
                      {u"^>", u" ", {}, u"\u2002", u" ", 1},
                      {u"^f", u" ", {}, u"\u2001", u" ", 1},
                      {u"^|", u" ", {}, u"\u200A", u" ", 1},
                      {u"^s", u" ", {}, u"\u00A0", u" ", 1},
                      {u"^S", u" ", {}, u"\u202F\u00A0", u" \u00A0", 1},
                      {u"^<", u" ", {}, u"\u2009", u" ", 1},
                      {u"^/", u" ", {}, u"\u2007", u" ", 1},
                      {u"^.", u" ", {}, u"\u2008", u" ", 1},
                      {u"^3", u" ", {}, u"\u2004", u" ", 1},
                      {u"^4", u" ", {}, u"\u2005", u" ", 1},
                      {u"^%", u" ", {}, u"\u2006", u" ", 1},
                      // quotes
                      {u"^{", u"<", {}, u"\u201C\u201D\"", u"<\u201D\"", 1},
                      {u"^}", u">", {}, u"\u201C\u201D\"", u"\u201C>\"", 1},
                      {u"^[", u"<", {}, u"\u2018\u2019'", u"<\u2019'", 1},
                      {u"^]", u">", {}, u"\u2018\u2019'", u"\u2018>'", 1},
                      {u"^\"", u"Q", {}, u"\"\u201C", u"Q\u201C", 1},
                      {u"^'", u"Q", {}, u"'\u2019", u"Q\u2019", 1},
                      {u"\"", u"Q", {}, u"\"\u201C\u201D'", u"QQQ'", 3},
                      {u"'", u"Q", {}, u"'\u2018\u2019\"", u"QQQ\"", 3},
                      // breaks and joiners
                      {u"^t", u" ", {}, u"a\tb", u"a b", 1},
                      {u"^p", u" ", {}, u"a\rb", u"a b", 1},
                      {u"^n", u" ", {}, u"a\nb", u"a b", 1},
                      {u"^j", u"", {}, u"a\u200Cb", u"ab", 1},
                      {u"^k", u"", {}, u"a\u200Bb", u"ab", 1},
                      // wildcards
                      {u"^9", u"#", {}, u"a1\u0663", u"a##", 2},
                      {u"^$", u"L", {}, u"a1\u00E9", u"L1L", 2},
                      {u"^?", u"x", {}, u"ab\r", u"xx\r", 2},
                      {u"^w", u"_", {}, u"a b\t\r", u"a_b_\r", 2},
                      // the characters of codes in the change field
                      {u"x",
                       u"^8^2^e^7^r^6^d^_^=^-^~",
                       {},
                       u"x",
                       u"\u2022\u00A9\u2026\u00B6\u00AE\u00A7\u2122\u2014\u2013\u00AD\u2011",
                       1},
                      {u"x",
                       u"^m^>^f^|^s^S^<^/^.^3^4^%",
                       {},
                       u"x",
                       u"\u2003\u2002\u2001\u200A\u00A0\u202F\u2009\u2007\u2008\u2004\u2005\u2006",
                       1},
                      {u"x",
                       u"^{^}^[^]^\"^'^t^p^n^j^k^^",
                       {},
                       u"x",
                       u"\u201C\u201D\u2018\u2019\"'\t\r\n\u200C\u200B^",
                       1},
                  });
}

// The symbols, dashes, spaces and quote codes mirror the caret table, but bare quotes differ: in
// grep a plain " matches the straight quote alone, and ~" is needed for the curly ones too. Tabs
// and breaks are written as backslash escapes here, and codes are also tried inside character
// classes.
TEST(Language, TildeCodesAndGrepSyntax) {
  // Some rows need tracing. \U means anything but an uppercase letter, so "aB1" becomes "-B-",
  // digit included. \bx\B. on "xy x" matches "xy" alone, because the last x has a word edge after
  // it. a\Kb matches "ab" but replaces just the "b", as \K moves the start of the match. [^[=a=]x]
  // excludes a, its accented forms and x, which leaves the b.
  run(Kind::Grep, {
                      // symbols
                      {u"~8", u"*", {}, u"\u2022 a", u"* a", 1},
                      {u"~2", u"(c)", {}, u"\u00A9", u"(c)", 1},
                      {u"~e", u"...", {}, u"so\u2026", u"so...", 1},
                      {u"~7", u"P", {}, u"\u00B6", u"P", 1},
                      {u"~r", u"R", {}, u"\u00AE", u"R", 1},
                      {u"~6", u"S", {}, u"\u00A7", u"S", 1},
                      {u"~d", u"TM", {}, u"\u2122", u"TM", 1},
                      // dashes and hyphens
                      {u"~_", u"--", {}, u"a\u2014b", u"a--b", 1},
                      {u"~=", u"-", {}, u"1\u20132", u"1-2", 1},
                      {u"~-", u"", {}, u"co\u00ADop", u"coop", 1},
                      {u"~~", u"-", {}, u"e\u2011mail", u"e-mail", 1},
                      // spaces
                      {u"~m", u" ", {}, u"\u2003", u" ", 1},
                      {u"~>", u" ", {}, u"\u2002", u" ", 1},
                      {u"~f", u" ", {}, u"\u2001", u" ", 1},
                      {u"~|", u" ", {}, u"\u200A", u" ", 1},
                      {u"~s", u" ", {}, u"\u00A0", u" ", 1},
                      {u"~S", u" ", {}, u"\u202F\u00A0", u" \u00A0", 1},
                      {u"~<", u" ", {}, u"\u2009", u" ", 1},
                      {u"~/", u" ", {}, u"\u2007", u" ", 1},
                      {u"~.", u" ", {}, u"\u2008", u" ", 1},
                      {u"~3", u" ", {}, u"\u2004", u" ", 1},
                      {u"~4", u" ", {}, u"\u2005", u" ", 1},
                      {u"~%", u" ", {}, u"\u2006", u" ", 1},
                      // quotes
                      {u"~{", u"<", {}, u"\u201C\u201D\"", u"<\u201D\"", 1},
                      {u"~}", u">", {}, u"\u201C\u201D\"", u"\u201C>\"", 1},
                      {u"~[", u"<", {}, u"\u2018\u2019'", u"<\u2019'", 1},
                      {u"~]", u">", {}, u"\u2018\u2019'", u"\u2018>'", 1},
                      {u"\"", u"Q", {}, u"\"\u201C", u"Q\u201C", 1},
                      {u"'", u"Q", {}, u"'\u2019", u"Q\u2019", 1},
                      {u"~\"", u"Q", {}, u"\"\u201C\u201D'", u"QQQ'", 3},
                      {u"[~']", u"Q", {}, u"'\u2018\u2019\"", u"QQQ\"", 3},
                      // breaks and joiners
                      {u"\\t", u" ", {}, u"a\tb", u"a b", 1},
                      {u"\\r", u" ", {}, u"a\rb", u"a b", 1},
                      {u"\\n", u" ", {}, u"a\nb", u"a b", 1},
                      {u"~j", u"", {}, u"a\u200Cb", u"ab", 1},
                      {u"~k", u"", {}, u"a\u200Bb", u"ab", 1},
                      // word start and end, letter case by Unicode properties
                      {u"\\<", u"|", {}, u"ab c-d", u"|ab |c-|d", 3},
                      {u"\\>", u"|", {}, u"ab c-d", u"ab| c|-d|", 3},
                      {u"\\u", u"U", {}, u"aB\u00C9\u03A3\u03C3", u"aUUU\u03C3", 3},
                      {u"\\l", u"l", {}, u"aB\u00E9\u03C3", u"lBll", 3},
                      {u"\\U", u"-", {}, u"aB1", u"-B-", 2},
                      {u"\\L", u"-", {}, u"aB1", u"a--", 2},
                      {u"[\\u\\d]", u"-", {}, u"aB1", u"a--", 2},
                      // [=c=]: with or without any diacritic, case as written
                      {u"[[=e=]]",
                       u"_",
                       {},
                       u"e\u00E9\u00E8\u00EA\u00EB\u0113\u1EC7E\u00C9",
                       u"_______E\u00C9",
                       7},
                      {u"[[=\u00C9=]]", u"_", {}, u"E\u00C9\u00C8e", u"___e", 3},
                      {u"[^[=a=]x]", u"_", {}, u"a\u00E1xb", u"a\u00E1x_", 1},
                      // the other escapes
                      {u"\\d\\D\\w\\W", u"M", {}, u"1a_ a1", u"Ma1", 1},
                      {u"\\d\\w\\W\\D", u"M", {}, u"1_ a", u"M", 1},
                      {u"\\s\\S", u"M", {}, u" x", u"M", 1},
                      {u"\\h+", u" ", {}, u"a\t\u00A0 b", u"a b", 1},
                      {u"\\v", u"|", {}, u"a\nb\rc", u"a|b|c", 2},
                      {u"\\H\\V", u"M", {}, u"ab", u"M", 1},
                      {u"\\bx\\B.", u"M", {}, u"xy x", u"M x", 1},
                      {u"\\Ax|x\\Z|x\\z", u"M", {}, u"xax", u"MaM", 2},
                      {u"a\\Kb", u"B", {}, u"ab", u"aB", 1},
                      {u"\\R", u" ", {}, u"a\nb", u"a b", 1},
                      {u"\\p{Lu}\\P{Lu}", u"M", {}, u"Ab", u"M", 1},
                      {u"\\x{2014}|\\xe9", u"-", {}, u"\u2014\u00E9", u"--", 2},
                      {u"\\Q.*~s\\E", u"M", {}, u"x.*~s", u"xM", 1},
                      {u"(a)\\1", u"M", {}, u"aa", u"M", 1},
                      {u"(a)\\10", u"M", {}, u"aa0", u"M", 1},  // group 1, then a zero
                      {u"\\.\\*\\~\\\\\\$", u"M", {}, u".*~\\$", u"M", 1},
                      {u"[\\<\\>]", u"M", {}, u"<>", u"MM", 2},  // in a class, < and > themselves
                      {u"[[:upper:]]", u"U", {}, u"aB\u00C9", u"aUU", 2},
                      // the change template
                      {u"(a)(b)", u"$2$1$0", {}, u"ab", u"baab", 1},
                      {u"a", u"\\x{2014}\\x{1F600}", {}, u"a", u"\u2014\U0001F600", 1},
                      {u"a", u"\\\\\\$\\~\\t\\r\\n", {}, u"a", u"\\$~\t\r\n", 1},
                      {u"a",
                       u"~8~2~e~7~r~6~d~_~=~-~~",
                       {},
                       u"a",
                       u"\u2022\u00A9\u2026\u00B6\u00AE\u00A7\u2122\u2014\u2013\u00AD\u2011",
                       1},
                      {u"a",
                       u"~m~>~f~|~s~S~<~/~.~3~4~%~{~}~[~]~j~k",
                       {},
                       u"a",
                       u"\u2003\u2002\u2001\u200A\u00A0\u202F\u2009\u2007\u2008\u2004\u2005"
                       u"\u2006\u201C\u201D\u2018\u2019\u200C\u200B",
                       1},
                  });
}

// Letters spelt decomposed: [=c=] takes a letter's combining marks with it, and words
// hold them (\w, \W, \b, \B, \<, \> and [:word:], inside classes too).
TEST(Language, CombiningMarks) {
  run(Kind::Grep,
      {
          {u"[[=e=]x]+", u"_", {}, u"e\u0301x\u00E8\u0323a", u"_a", 1},
          // negated: a letter with its marks that is none of them
          {u"[^[=e=]]", u"_", {}, u"e\u0301a\u0308\u00E9", u"e\u0301_\u00E9", 1},
          {u"[^\\W[=e=]]", u"_", {}, u"e\u0301a\u0308-", u"e\u0301_-", 1},
          // in a lookbehind, whose length is fixed, one character
          {u"(?<=[[=e=]])x", u"_", {}, u"\u00E9x ex e\u0301x", u"\u00E9_ e_ e\u0301x", 2},
          // words: letters, their marks, numbers and connectors
          {u"\\w+", u"_", {}, u"a\u0301\u203F1-b", u"_-_", 2},
          {u"\\W", u"_", {}, u"a\u0301-", u"a\u0301_", 1},
          {u"[\\Wa]", u"_", {}, u"a\u0301-b", u"_\u0301_b", 2},
          {u"[^a\\W]+", u"_", {}, u"ab\u0301-c1", u"a_-_", 2},
          {u"[[:word:]]+|[[:^word:]]", u"_", {}, u"e\u0301-x", u"___", 3},
          {u"\\b", u"|", {}, u"a\u0301 b", u"|a\u0301| |b|", 4},
          {u"\\B", u"|", {}, u"a\u0301 b", u"a|\u0301 b", 1},
          {u"\\<|\\>", u"|", {}, u"a\u0301 -\u0301", u"|a\u0301| -|\u0301|", 4},
          // word edges next to items that are no word characters, or may be none
          {u"\\x2d\\b|\\pP\\b", u"|", {}, u"a- -b .c", u"a- |b |c", 2},
          {u"(?x)\\ba ?-", u"X", {}, u" - a-", u" - X", 1},
      });
}

// Markers: found nowhere and never put in where the document cannot hold them; where
// it can, its character stands for them.
TEST(Language, Markers) {
  // Each character here is one marker code, written after ^ in a text query and after ~ in a grep
  // query. A new marker code needs its letter added to be covered by the loop.
  const char16_t* const markerCodes = u"a#NXxFIMRPLEhiy";
  for (const char16_t* c = markerCodes; *c; ++c) {
    // The leading x does occur in the story, so a query that dropped the marker instead of failing
    // to match it would make two changes and be noticed. Cutting off that x with substr(1) gives
    // the bare code for the checks below.
    std::u16string caret = std::u16string(u"x^") + *c, tilde = std::u16string(u"x~") + *c;
    SCOPED_TRACE(host::toUtf8(caret));
    // One story serves the three searches that follow. The first two must leave it alone, and the
    // third changes it, so the third has to stay last.
    StoryText s(u"x x");
    // A marker the document cannot hold is still a valid thing to look for: the query compiles and
    // finds nothing.
    EXPECT_EQ(compileText({caret, u"y"})->apply(s, 0, 3).edits.size(), 0u);
    EXPECT_EQ(compileGrep({tilde, u"y"})->apply(s, 0, 3).edits.size(), 0u);
    // Inside a class such a marker adds no character but must not spoil the rest: for the code a
    // the pattern is [~ax], which still finds both x's.
    EXPECT_EQ(compileGrep({u"[" + tilde.substr(1) + u"x]", u"y"})->apply(s, 0, 3).edits.size(), 2u);
    // In the change field the same code is an error at compile time, since there is no character
    // to write. The check looks for a part of the message because the rest of it varies with the
    // code.
    EXPECT_NE(errorOf([&] {
                compileText({u"x", caret.substr(1)});
              }).find("is a marker that this document cannot hold"),
              std::string::npos);
    EXPECT_NE(errorOf([&] {
                compileGrep({u"x", tilde.substr(1)});
              }).find("is a marker that this document cannot hold"),
              std::string::npos);
  }
  // Here the whole message is compared once, with the marker's name and its offset: "ab" comes
  // first, so the code stands at 2.
  EXPECT_EQ(errorOf([] {
              compileGrep({u"x", u"ab~M"});
            }),
            "changeTo: \"~M\" (column break) at offset 2 is a marker that this document cannot "
            "hold");

  // A document that can hold two of the markers. The array is indexed by the Marker value, and the
  // character stored there stands for the marker in the story's text. Markers not set here stay
  // unavailable.
  Markers held;
  held.character[std::size_t(Marker::ColumnBreak)] = 0x1D;
  held.character[std::size_t(Marker::AnyPageNumber)] = 0x1E;
  // The two rows go in opposite directions, so a held marker can be both found and written. The
  // literals are split after \x1D because a hex escape takes every hex digit that follows, and the
  // "b" would become part of it.
  run(Kind::Text,
      {
          {u"^M",
           u"^p",
           {},
           u"a\x1D"
           u"b",
           u"a\rb",
           1},
          {u"^p",
           u"^M",
           {},
           u"a\rb",
           u"a\x1D"
           u"b",
           1},
      },
      held);
  // One marker is found by its bare code and the other inside a class, so both ways of writing it
  // must use the held character. The second row writes a marker from the change field.
  run(Kind::Grep,
      {
          {u"~M|[~#]", u"|", {}, u"a\x1D\x1E", u"a||", 2},
          {u"\\r", u"~#", {}, u"a\r", u"a\x1E", 1},
      },
      held);
}

TEST(Language, UnknownEscapesAndCodesFailBeforeAnythingChanges) {
  // A query that must not compile, with the complete message expected. Comparing all of it also
  // pins the field name and the offset.
  struct Bad {
    Kind kind;
    const char16_t* find;
    const char16_t* change;
    // Offsets refer to the field as typed, neither to UTF-16 units nor to a pattern the codes were
    // expanded into. In "\U0001F600~s\F" the emoji is one character and ~s two, so \F is at 3. An
    // error found at the end of the pattern reports its length: 5 for ~"~"( and 3 for \<(.
    const char* error;
  } rows[] = {
      {Kind::Grep, u"a\\e", u"", "findWhat: unknown escape \"\\e\" at offset 1"},
      {Kind::Grep, u"\\G", u"", "findWhat: unknown escape \"\\G\" at offset 0"},
      {Kind::Grep, u"\\N", u"", "findWhat: unknown escape \"\\N\" at offset 0"},
      {Kind::Grep, u"\\0", u"", "findWhat: unknown escape \"\\0\" at offset 0"},
      {Kind::Grep, u"\\cA", u"", "findWhat: unknown escape \"\\c\" at offset 0"},
      {Kind::Grep, u"\\xg", u"", "findWhat: unknown escape \"\\x\" at offset 0"},
      {Kind::Grep, u"[\\y]", u"", "findWhat: unknown escape \"\\y\" at offset 1"},
      {Kind::Grep, u"\\\u00E9", u"", "findWhat: unknown escape \"\\\u00E9\" at offset 0"},
      // offsets count characters as the user wrote them
      {Kind::Grep, u"\U0001F600~s\\F", u"", "findWhat: unknown escape \"\\F\" at offset 3"},
      {Kind::Grep, u"~\"~\"(", u"", "findWhat: missing closing parenthesis at offset 5"},
      {Kind::Grep, u"\\<(", u"", "findWhat: missing closing parenthesis at offset 3"},
      {Kind::Grep, u"(?=a\\K)", u"", "findWhat: \\K is not allowed in lookarounds at offset 7"},
      {Kind::Grep, u"a", u"\\q", "changeTo: unknown escape \"\\q\" at offset 0"},
      {Kind::Grep, u"a", u"\U0001F600\\1", "changeTo: unknown escape \"\\1\" at offset 1"},
      {Kind::Grep, u"a", u"\\x41",
       "changeTo: \"\\x\" without a code point in braces (as in \\x{2014}) at offset 0"},
      {Kind::Grep, u"a", u"\\x{D800}", "changeTo: \\x{D800} is not a character at offset 0"},
      {Kind::Grep, u"a", u"\\x{110000}", "changeTo: \\x{110000} is not a character at offset 0"},
      {Kind::Grep, u"a", u"ab\\",
       "changeTo: \"\\\" at offset 2 ends the field without an escape (write \"\\\\\" for a "
       "backslash)"},
      {Kind::Text, u"a^z", u"", "findWhat: unknown code \"^z\" at offset 1"},
      {Kind::Text, u"a", u"\U0001F600^Z", "changeTo: unknown code \"^Z\" at offset 1"},
  };
  for (const Bad& b : rows) {
    // The story text, the expected text and the count are left empty because compile does not read
    // them and nothing is applied.
    Row r{b.find, b.change, {}, u"", u"", 0};
    // The compiled query is thrown away, so the error has to come from compiling itself and not
    // from a later apply.
    EXPECT_EQ(errorOf([&] { compile(b.kind, r); }), b.error) << show(b.find) << show(b.change);
  }
}

// A range that ends inside a word: the word goes on in the story, so no whole word and
// no word end is there, for either kind; a match never reaches past the range.
TEST(Language, RangeEdgesAreJudgedByTheStoryAroundThem) {
  // "two" covers units 4 to 7 and "fold" 7 to 11, so a range that ends or begins at 7 cuts the
  // word in half. The whole text is 17 units long.
  const std::u16string text = u"one twofold three";
  // A query and the half-open range [begin, end) it is applied to, in units of the story.
  struct Edge {
    Kind kind;
    const char16_t* find;
    Options options;
    std::size_t begin, end;
    // The full story after the pass, including the part outside the range. Text equal to the
    // original means no match, since no replacement leaves the story as it was. With \w+ on [2, 7)
    // the matches are "e" and "two", which gives "onX Xfold three": the first starts in mid-word
    // and the second stops at the range's end although the word goes on.
    const char16_t* expected;
  } rows[] = {
      {Kind::Text, u"two", kWholeWord, 0, 7, u"one twofold three"},
      {Kind::Text, u"one", kWholeWord, 0, 7, u"X twofold three"},
      {Kind::Text, u"fold", kWholeWord, 7, 17, u"one twofold three"},
      {Kind::Grep, u"\\btwo\\b", {}, 0, 7, u"one twofold three"},
      {Kind::Grep, u"two\\>", {}, 0, 7, u"one twofold three"},
      {Kind::Grep, u"two(?!f)", {}, 0, 7, u"one twofold three"},
      {Kind::Grep, u"two$", {}, 0, 7, u"one twofold three"},
      {Kind::Grep, u"\\<fold", {}, 7, 17, u"one twofold three"},
      {Kind::Grep, u"(?<=two)fold", {}, 7, 17, u"one twoX three"},
      {Kind::Grep, u"\\w+", {}, 2, 7, u"onX Xfold three"},  // matches stop at the range's end
      {Kind::Grep, u"tw.*", {}, 0, 7, u"one Xfold three"},
  };
  for (const Edge& e : rows) {
    SCOPED_TRACE(testing::Message() << show(e.find) << " in [" << e.begin << ", " << e.end << ")");
    // Each row needs its own story, because a matching row changes the text and would shift the
    // offsets of the next.
    StoryText s(text);
    // Every match is replaced by X; the last three values of the row are fillers that compile
    // ignores. The temporary query lives until the end of the statement, so applying it directly
    // is fine. Begin and end are passed as they are, which leaves apply with the entire story to
    // judge word edges and lookarounds by.
    compile(e.kind, {e.find, u"X", e.options, u"", u"", 0})->apply(s, e.begin, e.end);
    EXPECT_EQ(show(s.units()), show(e.expected));
  }
}

// A whole-word text query and grep's \b around the same word find the same words, on
// letters spelt either way: a combining mark belongs to the word of the letter before
// it, and so does a connector.
TEST(Language, WholeWordTextQueriesAndGrepWordEdgesAgree) {
  const char16_t* const texts[] = {
      u"cafe\u0301 cafe caf\u00E9 (cafe) cafe\u0301\u0323",
      u"na\u0308ive naive_ naive\u203Fx naive2 \u0301naive naive",
      u"a\u0301 a -\u0301a a\u0308\u0323 \u00E4",
  };
  const char16_t* const words[] = {u"cafe", u"caf\u00E9", u"cafe\u0301", u"naive",
                                   u"a",    u"\u0301a",   u"a\u0308",    u"\u00E4"};
  std::size_t changes = 0;
  for (const char16_t* text : texts) {
    for (const char16_t* word : words) {
      SCOPED_TRACE(testing::Message() << show(word) << " in " << show(text));
      StoryText byText(text), byGrep(text);
      changes += compileText({word, u"X", true, true})
                     ->apply(byText, 0, byText.units().size())
                     .edits.size();
      compileGrep({u"\\b" + std::u16string(word) + u"\\b", u"X"})
          ->apply(byGrep, 0, byGrep.units().size());
      EXPECT_EQ(show(byText.units()), show(byGrep.units()));
    }
  }
  EXPECT_EQ(changes, 8u);
}

}  // namespace
