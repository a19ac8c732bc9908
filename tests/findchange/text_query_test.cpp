#include <gtest/gtest.h>

#include "host/embedded/findchange/findchange.h"
#include "test_util.h"

namespace {

using namespace host::embedded;
using findchange_test::errorOf;
using findchange_test::show;

struct TextRow {
  const char16_t* find;
  const char16_t* change;
  bool caseSensitive, wholeWord;
  const char16_t* input;
  const char16_t* expected;
  std::size_t count;
};

void runRows(const std::vector<TextRow>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "find " << show(r.find) << " change " << show(r.change)
                                    << " in " << show(r.input) << (r.caseSensitive ? " case" : "")
                                    << (r.wholeWord ? " word" : ""));
    auto q = compileText({r.find, r.change, r.caseSensitive, r.wholeWord});
    StoryText s(r.input);
    PassResult res = q->apply(s, 0, s.units().size());
    EXPECT_EQ(show(s.units()), show(r.expected));
    EXPECT_EQ(res.edits.size(), r.count);
  }
}

TEST(TextQuery, Table) {
  runRows({
      {u"cat", u"dog", false, false, u"cat Cat CAT", u"dog dog dog", 3},
      {u"cat", u"dog", true, false, u"cat Cat CAT", u"dog Cat CAT", 1},
      {u"Cat", u"dog", true, false, u"cat Cat CAT", u"cat dog CAT", 1},
      // case folding beyond ASCII, from our own table
      {u"stra\u00DFe", u"x", false, false, u"STRA\u1E9EE", u"x", 1},
      {u"\u03C3", u"s", false, false, u"\u03A3\u03C3\u03C2", u"sss", 3},
      {u"\u0434\u043E\u043C", u"x", false, false, u"\u0414\u041E\u041C", u"x", 1},
      {u"k", u"x", false, false, u"kK\u212A", u"xxx", 3},
      {u"\U00010428", u"x", false, false, u"\U00010400\U00010428", u"xx", 2},  // Deseret
      // whole word
      {u"cat", u"dog", false, true, u"cat cats scat cat_ cat.", u"dog cats scat cat_ dog.", 2},
      {u"caf\u00E9", u"x", false, true, u"caf\u00E9 caf\u00E9s", u"x caf\u00E9s", 1},
      {u"\u0434\u043E\u043C", u"x", false, true, u"\u0434\u043E\u043C\u0430 \u0434\u043E\u043C",
       u"\u0434\u043E\u043C\u0430 x", 1},
      {u"a", u"b", false, true, u"a1 a\u0301 a", u"a1 a\u0301 b",
       1},  // digits and marks are word characters
      // caret codes
      {u"^p^p", u"^p", true, false, u"a\r\r\rb\r\r", u"a\r\rb\r", 2},
      {u"^t", u"^s", true, false, u"a\tb\t", u"a\u00A0b\u00A0", 2},
      {u"--", u"^_", true, false, u"a--b---c", u"a\u2014b\u2014-c", 2},
      {u"^^", u"^e", true, false, u"2^3", u"2\u20263", 1},
      {u"^n", u"^p", true, false, u"a\nb", u"a\rb", 1},
      {u"^{^}", u"\"\"", true, false, u"\u201C\u201D", u"\"\"", 1},
      // wildcards
      {u"^9^9", u"NN", true, false, u"a1b22 \u0663\u0664 333", u"a1bNN NN NN3", 3},
      {u"^$^$", u"L", true, false, u"ab1\u00E9\u0416", u"L1L", 2},
      {u"a^?c", u"X", true, false, u"abc a\U0001F600c a\rc", u"X X a\rc", 2},
      {u"^w", u"_", true, false, u"a b\tc\u2003d\re", u"a_b_c_d\re", 3},
      // replacements longer, shorter, empty
      {u"o", u"ooo", true, false, u"foo", u"foooooo", 2},
      {u"long", u"", true, false, u"a long long day", u"a   day", 2},
      {u"aa", u"b", true, false, u"aaaaa", u"bba", 2},  // matches do not overlap
      {u"nothing", u"x", true, false, u"here", u"here", 0},
      // surrogate pairs are one character
      {u"\U0001F600", u"^t", true, false, u"x\U0001F600y\U0001F600", u"x\ty\t", 2},
      {u"^?", u"-", true, false, u"\U0001F600a", u"--", 2},
      // former bugs
      {u"aab", u"X", true, false, u"aaab", u"aX", 1},  // a failed start must not skip the next one
      {u"k", u"x", false, false, u"\u212A", u"x", 1},  // the Kelvin sign is found from 'k'
  });
}

TEST(TextQuery, RangeInTheMiddleChangesNothingOutside) {
  StoryText s(u"cat cat cat\rcat");
  auto q = compileText({u"cat", u"dog"});
  std::size_t begin = 2, end = 12;  // "t cat cat\r"
  PassResult r = q->apply(s, begin, end);
  EXPECT_EQ(show(s.units()), show(u"cat dog dog\rcat"));
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_EQ(r.edits[0].oldStart, 4u);
  EXPECT_EQ(r.edits[1].oldStart, 8u);
  // A match may not run past the end of the range.
  StoryText t(u"abcabc");
  compileText({u"abc", u"X"})->apply(t, 1, 5);
  EXPECT_EQ(show(t.units()), show(u"abcabc"));
  // Whole word looks past the range: "cat" at the range's edge is inside "scats".
  StoryText w(u"scats");
  compileText({u"cat", u"X", false, true})->apply(w, 1, 4);
  EXPECT_EQ(show(w.units()), show(u"scats"));
}

TEST(TextQuery, EditsGiveOldAndNewPositions) {
  StoryText s(u"a--b--c");
  PassResult r = compileText({u"--", u"^_^_^_"})->apply(s, 0, s.units().size());
  ASSERT_EQ(r.edits.size(), 2u);
  EXPECT_EQ(r.edits[0].oldStart, 1u);
  EXPECT_EQ(r.edits[0].oldLength, 2u);
  EXPECT_EQ(r.edits[0].newStart, 1u);
  EXPECT_EQ(r.edits[0].newLength, 3u);
  EXPECT_EQ(r.edits[1].oldStart, 4u);
  EXPECT_EQ(r.edits[1].newStart, 5u);
  EXPECT_EQ(s.editCount(), 1u);  // the whole pass is one edit of the story
  StoryText none(u"abc");
  compileText({u"x", u"y"})->apply(none, 0, 3);
  EXPECT_EQ(none.editCount(), 0u);  // no match, the story is not touched
}

TEST(TextQuery, BadQueriesFailBeforeAnythingChanges) {
  EXPECT_EQ(errorOf([] { compileText({u"", u"x"}); }), "findWhat is empty");
  EXPECT_EQ(errorOf([] {
              compileText({u"a^z", u"x"});
            }),
            "findWhat: unknown code \"^z\" at offset 1");
  EXPECT_EQ(errorOf([] {
              compileText({u"a", u"^?"});
            }),
            "changeTo: \"^?\" (any character) at offset 0 can only be used in findWhat");
  StoryText s(u"abc");
  auto q = compileText({u"a", u"b"});
  EXPECT_EQ(errorOf([&] { q->apply(s, 2, 4); }), "range 2..4 is outside the story (3 units)");
  EXPECT_EQ(s.units(), u"abc");
}

// Candidates are looked for eight units at a time, by the first character and the
// last of the word: matches and near misses at every place of such a block, with the
// case variants that fold alike (K, k and the Kelvin sign).
TEST(TextQuery, ALongStoryFindsEveryMatchAtEveryPlaceOfABlock) {
  const char16_t* const forms[] = {u"kelvin", u"KELVIN",  u"\u212Aelvin",
                                   u"Kelvix", u"kelvins", u"kelvi"};
  const bool matches[] = {true, true, true, false, false, false};
  std::u16string input, expected;
  std::size_t count = 0;
  for (std::size_t k = 0; k < 60; ++k) {
    std::u16string pad(k % 19, u'.');
    input += pad + forms[k % 6] + u" ";
    expected += pad + (matches[k % 6] ? std::u16string(u"K") : std::u16string(forms[k % 6])) + u" ";
    count += matches[k % 6];
  }
  auto q = compileText({u"kelvin", u"K", false, true});
  StoryText s(input);
  PassResult r = q->apply(s, 0, s.units().size());
  EXPECT_EQ(show(s.units()), show(expected));
  EXPECT_EQ(r.edits.size(), count);
}

}  // namespace
