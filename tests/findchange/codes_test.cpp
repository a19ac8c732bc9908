/*
 * Checks the translation of find and change fields, where text queries use caret codes and grep
 * queries use tilde codes. Text finds become a list of elements, grep finds a pattern with a map
 * back to the offsets of the field, and grep changes a template that is parsed once and then
 * expanded for a match. Errors must name the field, the code and its offset as written, not as
 * translated.
 */
#include <gtest/gtest.h>

#include "host/embedded/findchange/codes.h"
#include "test_util.h"

namespace {

namespace codes = host::embedded::codes;
using codes::TextElement;
using codes::Wildcard;
using findchange_test::errorOf;
using findchange_test::show;

TEST(Codes, CaretCodesGiveTheirCharactersInBothFields) {
  struct Row {
    const char16_t* in;
    const char16_t* out;
  } rows[] = {
      {u"^p^n^t^^", u"\r\n\t^"},
      {u"^_^=^~^-", u"\u2014\u2013\u2011\u00AD"},
      {u"^s^m^>^<^|^f", u"\u00A0\u2003\u2002\u2009\u200A\u2001"},
      {u"^8^e^{^}^[^]", u"\u2022\u2026\u201C\u201D\u2018\u2019"},
      {u"a^^p", u"a^p"},         // an escaped caret does not start a code
      {u"~s\\n$1", u"~s\\n$1"},  // grep's codes mean nothing here
      {u"\U0001F600^t", u"\U0001F600\t"},
  };
  // A row is used twice: the change translation must give the text itself, the find translation
  // one plain element per character of it.
  for (const auto& r : rows) {
    EXPECT_EQ(show(codes::translateTextChange(r.in)), show(r.out)) << show(r.in);
    std::vector<TextElement> want;
    std::u16string_view o = r.out;
    for (std::size_t i = 0; i < o.size(); ++i) {
      char32_t c = o[i];
      // A surrogate pair must become a single element. For U+1F600 the units are D83D and DE00:
      // 0x3D shifted by ten bits is 0xF400, and with 0x200 and 0x10000 the sum is 0x1F600. The
      // increment inside the expression skips the second unit.
      if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (o[++i] - 0xDC00);
      want.push_back({c, Wildcard::None});
    }
    EXPECT_EQ(codes::translateTextFind(r.in), want) << show(r.in);
  }
}

TEST(Codes, WildcardsOnlyInFindWhat) {
  // A wildcard element has 0 as its character and is told apart by its second member; a literal
  // carries None.
  EXPECT_EQ(codes::translateTextFind(u"^9^$x^?^w"),
            (std::vector<TextElement>{{0, Wildcard::Digit},
                                      {0, Wildcard::Letter},
                                      {u'x', Wildcard::None},
                                      {0, Wildcard::Any},
                                      {0, Wildcard::Space}}));
  // A wildcard stands for many characters, so a change field could not tell which one to write. It
  // is an error there and not literal text.
  EXPECT_EQ(errorOf([] { codes::translateTextChange(u"ab^9"); }),
            "changeTo: \"^9\" (any digit) at offset 2 can only be used in findWhat");
  EXPECT_EQ(errorOf([] { codes::translateGrepChange(u"~\""); }),
            "changeTo: \"~\"\" (any double quote) at offset 0 can only be used in findWhat");
}

TEST(Codes, UnknownAndUnfinishedCodesNameThemselves) {
  struct Row {
    // Both change translators share this signature. A call through the pointer must pass the
    // markers too, since default arguments do not apply to it.
    std::u16string (*translate)(std::u16string_view, const host::embedded::Markers&);
    const char16_t* in;
    const char* error;
  } rows[] = {
      {codes::translateTextChange, u"ab^z", "changeTo: unknown code \"^z\" at offset 2"},
      {codes::translateTextChange, u"^\U0001F600",
       "changeTo: unknown code \"^\U0001F600\" at offset 0"},
      {codes::translateTextChange, u"x^",
       "changeTo: \"^\" at offset 1 ends the field without a code (write \"^^\" for a caret)"},
      {codes::translateGrepChange, u"~p", "changeTo: unknown code \"~p\" at offset 0"},
      {codes::translateGrepChange, u"a~",
       "changeTo: \"~\" at offset 1 ends the field without a code (write \"\\~\" for a tilde)"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(errorOf([&] { r.translate(r.in, {}); }), r.error) << show(r.in);
  // The offset is that of the field as written: "^p" takes two units there and one after
  // translation, and 2 is reported.
  EXPECT_EQ(errorOf([] { codes::translateTextFind(u"^p^Q"); }),
            "findWhat: unknown code \"^Q\" at offset 2");
  EXPECT_EQ(errorOf([] { codes::translateGrepFind(u"(a)~z"); }),
            "findWhat: unknown code \"~z\" at offset 3");
  EXPECT_EQ(
      errorOf([] { codes::translateGrepFind(u"a~"); }),
      "findWhat: \"~\" at offset 1 ends the field without a code (write \"\\~\" for a tilde)");
}

TEST(Codes, GrepFindWhatKeepsPcreSyntaxAndMapsOffsetsBack) {
  struct Row {
    const char16_t* in;
    const char16_t* out;
  } rows[] = {
      {u"~s+~e", u"\u00A0+\u2026"},
      {u"~\"x~'", u"[\"\u201C\u201D]x['\u2018\u2019]"},
      {u"[~\"a]", u"[\"\u201C\u201Da]"},  // inside a class: its members only
      {u"[]~\"]", u"[]\"\u201C\u201D]"},  // ']' first is a member, the class goes on
      {u"[^]~']~'", u"[^]'\u2018\u2019]['\u2018\u2019]"},
      {u"[[:alpha:]~s]~s", u"[[:alpha:]\u00A0]\u00A0"},  // ":]" does not end the class
      {u"\\[~\"", u"\\[[\"\u201C\u201D]"},               // an escaped '[' opens no class
      {u"\\~s", u"\\~s"},                                // an escaped tilde stays literal
      {u"\\Q~x\\E~s", u"\\Q~x\\E\u00A0"},                // quoted text is left alone
      {u"\\r\\n.", u"\\r\\n."},
  };
  for (const auto& r : rows) {
    auto t = codes::translateGrepFind(r.in);
    EXPECT_EQ(show(t.pattern), show(r.out)) << show(r.in);
    // The map has one entry for each unit of the pattern and one more for its end, so a position
    // just past the last unit can be mapped as well.
    ASSERT_EQ(t.origin.size(), t.pattern.size() + 1);
  }
  auto t = codes::translateGrepFind(u"a~\"b");
  // The five units of the inserted class all map to 1, where the code starts. The letter b maps to
  // 3 and the end to 4, the length of the field.
  EXPECT_EQ(t.origin, (std::vector<std::size_t>{0, 1, 1, 1, 1, 1, 3, 4}));
}

TEST(Codes, ChangeTemplateParsesOnceAndExpandsGroups) {
  // References take a single digit, so "$10" is group 1 followed by a zero. A backslash makes the
  // next dollar literal, while two dollars in a row stay as they are.
  auto t = codes::parseChangeTemplate(u"<$2|$0>\\r\\n\\t\\$1\\\\$$x$10");
  EXPECT_EQ(t.highestGroup, 2);
  std::u16string subject = u"abcdef";
  // whole match "bcde", group 1 unset, group 2 "cd"
  std::size_t ov[] = {1, 5, std::size_t(-1), std::size_t(-1), 2, 4};
  std::u16string out;
  codes::expandTemplate(t, subject, ov, 3, out);
  EXPECT_EQ(show(out), show(u"<cd|bcde>\r\n\t$1\\$$x0"));
  // A group past the number of pairs that matched gives nothing.
  out.clear();
  // The array still holds a pair for group 2, but the count of 1 says that just the whole match is
  // valid, so the pair must not be read.
  codes::expandTemplate(codes::parseChangeTemplate(u"[$2]"), subject, ov, 1, out);
  EXPECT_EQ(show(out), show(u"[]"));

  // -1 means that the template names no group; 0 would not do, as it is the number of the whole
  // match.
  EXPECT_EQ(codes::parseChangeTemplate(u"no groups").highestGroup, -1);
  EXPECT_EQ(codes::parseChangeTemplate(u"").pieces.size(), 0u);
}

}  // namespace
