#include <gtest/gtest.h>

#include <algorithm>

#include "host/embedded/findchange/findchange.h"
#include "test_util.h"

namespace {

using namespace host::embedded;
using findchange_test::codeOf;
using findchange_test::errorOf;
using findchange_test::show;

#ifndef SWAPWRIGHT_NO_GREP

struct GrepRow {
  const char16_t* find;
  const char16_t* change;
  const char16_t* input;
  const char16_t* expected;
  std::size_t count;
};

void runRows(const std::vector<GrepRow>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "find " << show(r.find) << " change " << show(r.change)
                                    << " in " << show(r.input));
    std::unique_ptr<CompiledQuery> q;
    ASSERT_NO_THROW(q = compileGrep({r.find, r.change}));
    StoryText s(r.input);
    PassResult res = q->apply(s, 0, s.units().size());
    EXPECT_EQ(show(s.units()), show(r.expected));
    EXPECT_EQ(res.edits.size(), r.count);
  }
}

TEST(GrepQuery, Table) {
  runRows({
      {u" +", u" ", u"Hello  world   \r", u"Hello world \r", 2},
      // back-references
      {u"(\\w+) (\\w+)", u"$2 $1", u"one two\rthree four", u"two one\rfour three", 2},
      {u"(a)|(b)", u"[$1$2]", u"ab", u"[a][b]", 2},  // an unset group gives nothing
      {u"x+", u"<$0>", u"axxbx", u"a<xx>b<x>", 2},
      {u"(\\d)", u"$10", u"7", u"70", 1},  // $10 is group 1 and a zero
      {u"a", u"\\$1\\\\", u"a", u"$1\\", 1},
      // paragraph anchors: U+000D ends a paragraph
      {u"^", u"> ", u"one\rtwo\r\rthree", u"> one\r> two\r> \r> three", 4},
      {u"$", u";", u"one\rtwo", u"one;\rtwo;", 2},
      {u"^\\w+$", u"W", u"ab\rc d\ref", u"W\rc d\rW", 2},
      {u".+", u"L", u"ab\r\rcd\r", u"L\r\rL\r", 2},  // . does not match a paragraph end
      {u"\\r", u"\\n", u"a\rb\r", u"a\nb\n", 2},
      {u"\\n", u"\\r", u"a\nb", u"a\rb", 1},
      // empty matches advance one character
      {u"x*", u"-", u"abc", u"-a-b-c-", 4},
      {u"a*", u"X", u"aab", u"XXbX", 3},
      {u"\\b", u"|", u"ab cd", u"|ab| |cd|", 4},
      {u"(?=\U0001F600)", u"^", u"\U0001F600\U0001F600", u"^\U0001F600^\U0001F600", 2},
      // Unicode properties
      {u"\\w+", u"W", u"\u00E9t\u00E9 \u0434\u043E\u043C \u03B1\u03B2", u"W W W", 3},
      {u"\\d", u"D", u"1\u0663", u"DD", 2},
      {u"(?i)\u00E9T\u00C9", u"x", u"\u00C9t\u00E9", u"x", 1},
      {u"\\p{Lu}", u"U", u"aBc\u00C9", u"aUcU", 2},
      // tilde codes
      {u"~s", u" ", u"a\u00A0b\u00A0", u"a b ", 2},
      {u"~\"(\\w+)~\"", u"~{$1~}", u"\"a\" \u201Cb\u201D", u"\u201Ca\u201D \u201Cb\u201D", 2},
      {u"~'", u"'", u"\u2018x\u2019", u"'x'", 2},
      {u"[~=~_]", u"-", u"a\u2013b\u2014c", u"a-b-c", 2},
      {u"\\.\\.\\.", u"~e", u"wait...", u"wait\u2026", 1},
      {u"\\~", u"~~", u"a~b", u"a\u2011b", 1},
      // replacements longer and shorter than the match
      {u"\\s+", u"", u"a  b \t c", u"abc", 2},
      {u"o", u"0000", u"foo", u"f00000000", 2},
      // surrogate pairs are one character
      {u".", u"x", u"\U0001F600a", u"xx", 2},
      {u"\\x{1F600}", u"smile", u"a\U0001F600", u"asmile", 1},
      // former bugs
      {u"$", u"!", u"", u"!", 1},        // an empty story is one empty paragraph
      {u"a|", u"-", u"ba", u"-b--", 3},  // an empty match right after a match counts
      // after an empty match, a longer one at the same place comes before the advance
      {u"a*?", u"-", u"aab", u"-----b-", 6},
      {u"(?=a)|a", u"-", u"aab", u"----b", 4},
      // a leading lookahead's character is not also needed after it
      {u"(?=a)b?a", u"-", u"xa", u"x-", 1},
      {u"(?=a)-??a+\\W", u"<$0>", u" Aa-c", u" A<a->c", 1},
  });
}

TEST(GrepQuery, RangeInTheMiddleOfAParagraph) {
  // "one two three\rfour": the range is "two three\rfo".
  const std::u16string text = u"one two three\rfour";
  struct Row {
    const char16_t* find;
    const char16_t* change;
    const char16_t* expected;
  } rows[] = {
      {u"\\w+", u"W", u"one W W\rWur"},
      {u"^\\w", u"^", u"one two three\r^our"},        // no paragraph starts at the range's start
      {u"\\w$", u"$", u"one two thre$\rfour"},        // nor ends at the range's end
      {u"(?<=one )two", u"2", u"one 2 three\rfour"},  // lookbehind sees the text before it
      {u"\\btwo", u"2", u"one 2 three\rfour"},
      {u"x*", u"", u"one two three\rfour"},
  };
  for (const auto& r : rows) {
    StoryText s(text);
    compileGrep({r.find, r.change})->apply(s, 4, 16);
    EXPECT_EQ(show(s.units()), show(r.expected)) << show(r.find);
  }
  // A range that ends at a paragraph end: $ matches there.
  StoryText s(text);
  compileGrep({u"three$", u"3"})->apply(s, 4, 13);
  EXPECT_EQ(show(s.units()), show(u"one two 3\rfour"));
}

TEST(GrepQuery, EditsGiveOldAndNewPositions) {
  StoryText s(u"ab\U0001F600cd");
  PassResult r = compileGrep({u"\\x{1F600}|d", u"<$0>"})->apply(s, 0, s.units().size());
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_EQ(r.edits[0].oldStart, 2u);
  EXPECT_EQ(r.edits[0].oldLength, 2u);
  EXPECT_EQ(r.edits[0].newStart, 2u);
  EXPECT_EQ(r.edits[0].newLength, 4u);
  EXPECT_EQ(r.edits[1].oldStart, 5u);
  EXPECT_EQ(r.edits[1].newStart, 7u);
  EXPECT_EQ(r.edits[1].newLength, 3u);
  EXPECT_EQ(show(s.units()), show(u"ab<\U0001F600>c<d>"));
  EXPECT_EQ(s.characterCount(), 9u);
  EXPECT_EQ(s.characterAt(4), 3u);  // the index follows the pass
  EXPECT_EQ(s.unitOffset(4), 5u);
}

TEST(GrepQuery, BadQueriesFailBeforeAnythingChanges) {
  // The code says which side of the query is at fault, as the list's failure text tells it.
  constexpr auto kFind = host::ErrorCode::Query, kChange = host::ErrorCode::Change;
  struct Row {
    const char16_t* find;
    const char16_t* change;
    const char* error;
    host::ErrorCode code;
  } rows[] = {
      {u"", u"x", "findWhat is empty", kFind},
      {u"a(b", u"", "findWhat: missing closing parenthesis at offset 3", kFind},
      {u"~\"[", u"", "findWhat: missing terminating ] for character class at offset 3", kFind},
      {u"x**+", u"", "findWhat: quantifier does not follow a repeatable item at offset 2", kFind},
      {u"~z", u"", "findWhat: unknown code \"~z\" at offset 0", kFind},
      {u"(a)", u"$2", "changeTo: $2 refers to a group that findWhat does not have (it has 1 group)",
       kChange},
      {u"a", u"$1", "changeTo: $1 refers to a group that findWhat does not have (it has 0 groups)",
       kChange},
      {u"a", u"~'", "changeTo: \"~'\" (any single quote) at offset 0 can only be used in findWhat",
       kChange},
      {u"a", u"~z", "changeTo: unknown code \"~z\" at offset 0", kChange},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.error);
    EXPECT_EQ(errorOf([&] { compileGrep({r.find, r.change}); }), r.error);
    EXPECT_EQ(codeOf([&] { compileGrep({r.find, r.change}); }), r.code);
  }
}

TEST(GrepQuery, RunawayBacktrackingStopsWithAnError) {
  // The "b" far away keeps the engine from ruling the match out before it starts.
  std::u16string text(40, u'a');
  text += u"\rb";
  StoryText s(text);
  auto q = compileGrep({u"(a+)+b", u"x"});
  EXPECT_EQ(errorOf([&] { q->apply(s, 0, s.units().size()); }),
            "findWhat: match limit reached (the pattern backtracks too much)");
  EXPECT_EQ(s.units(), text);
  EXPECT_EQ(s.editCount(), 0u);
}

// Each place tried costs the length of the paragraph and no backtracking, so the match
// limit never stops the pass; the time limit does, on threads and in one search alike.
TEST(GrepQuery, APassPastTheTimeLimitStopsAndChangesNothing) {
  const std::u16string text = u"x\r" + std::u16string(200'000, u'a') + u"\r1";
  for (const char16_t* find : {u"(?=(.*))\\1\\d", u"(?=(.*))\\1\\d|$"}) {
    SCOPED_TRACE(show(find));
    StoryText s(text);
    auto q = compileGrep({find, u"x", 0.05});
    EXPECT_EQ(errorOf([&] { q->apply(s, 0, s.units().size()); }),
              "findWhat: the search did not finish within the time limit of 0.05 seconds "
              "(queryTimeLimitSeconds in settings.json) and was stopped");
    EXPECT_TRUE(s.units() == text);
    EXPECT_EQ(s.editCount(), 0u);
  }
  EXPECT_EQ(errorOf([] { compileGrep({u"a", u"b", 0}); }), "the query time limit must be positive");
}

TEST(GrepQuery, UnpairedSurrogateIsAnError) {
  StoryText s(
      u"ab\xD800"
      u"cd");
  EXPECT_EQ(errorOf([&] {
              compileGrep({u"c", u"x"})->apply(s, 0, 5);
            }),
            "the story has an unpaired surrogate at offset 2, which grep queries cannot search");
}

TEST(GrepQuery, CompiledOnceAppliesToManyStories) {
  auto q = compileGrep({u"(\\d+)", u"#$1"});
  StoryText a(u"1 22"), b(u"x333");
  q->apply(a, 0, a.units().size());
  q->apply(b, 0, b.units().size());
  EXPECT_EQ(show(a.units()), show(u"#1 #22"));
  EXPECT_EQ(show(b.units()), show(u"x#333"));
}

// A long range is searched in parts at once; the result must be the one search from
// the range's start finds. The stories put part boundaries inside matches, inside
// words (\b), at paragraph starts (^) and under matches that span several parts.
TEST(GrepQuery, ALongStoryChangesAsInOneSearch) {
  struct Row {
    const char* name;
    const char16_t* find;
    const char16_t* change;
    std::u16string input, expected;
    std::size_t count;
  };
  const std::size_t n = 600'000;
  auto repeat = [](std::u16string_view unit, std::size_t times) {
    std::u16string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
  };
  // Triples of a run of a's counted from the run's start, whatever part a triple is in.
  std::u16string run = u"x" + std::u16string(n + 1, u'a') + u"x";
  std::u16string triples =
      u"x" + std::u16string((n + 1) / 3, u'b') + std::u16string((n + 1) % 3, u'a') + u"x";
  const Row rows[] = {
      {"a run of triples", u"aaa", u"b", run, triples, (n + 1) / 3},
      {"whole words", u"\\bab\\b", u"X", repeat(u"ab abab ", n / 8), repeat(u"X abab ", n / 8),
       n / 8},
      {"paragraph starts", u"^(.)", u"<$1", repeat(u"one\rtwo\r", n / 8),
       repeat(u"<one\r<two\r", n / 8), n / 4},
      {"one match over every part", u"\\[[^\\]]*\\]", u"[]",
       u"a[" + std::u16string(n, u'b') + u"]c[d]", u"a[]c[]", 2},
      {"matches that run into the next one's start", u"ab|ba", u"-", repeat(u"aba", n / 3),
       repeat(u"-a", n / 3), n / 3},
      // after (*COMMIT) fails, one search tries no later start (as perl's s///g)
      {"no later start after a failed commit", u"a(*COMMIT)b", u"X",
       u"ac" + std::u16string(n, u'x') + u"ab", u"ac" + std::u16string(n, u'x') + u"ab", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto q = compileGrep({r.find, r.change});
    StoryText s(r.input);
    PassResult res = q->apply(s, 0, s.units().size());
    EXPECT_TRUE(s.units() == r.expected)
        << "first difference at unit "
        << std::mismatch(s.units().begin(), s.units().end(), r.expected.begin(), r.expected.end())
                   .first -
               s.units().begin();
    EXPECT_EQ(res.edits.size(), r.count);
    // Edits stay in text order and their new positions add up.
    std::size_t shift = 0;
    for (const Edit& e : res.edits) {
      ASSERT_EQ(e.newStart, e.oldStart + shift);
      shift = shift + e.newLength - e.oldLength;
    }
  }
}

#else

TEST(GrepQuery, NotAvailableInThisBuild) {
  EXPECT_EQ(errorOf([] {
              compileGrep({u"a", u"b"});
            }),
            "grep queries are not available in this build");
}

#endif

}  // namespace
