/*
 * Checks the text store that keeps a story as UTF-16 units and translates between unit offsets and
 * characters, where a surrogate pair counts as one character. The tests change a story through
 * replace, assign or replaceAll, and many of them then hand it to expectIndexConsistent, which
 * decodes the units afresh and compares both directions of the mapping. Positions and lengths
 * given to the edits count units, not characters. The other rules held here are that a refused
 * edit leaves the text as it was, and that a whole replaceAll pass counts as one edit.
 */
#include <gtest/gtest.h>

#include "host/embedded/findchange/findchange.h"
#include "host/text.h"

namespace {

using host::embedded::StoryText;

// Walks every character both ways and checks they agree with a plain decode.
void expectIndexConsistent(const StoryText& s) {
  const std::u16string& u = s.units();
  std::size_t c = 0;
  // i steps through units and c through characters, so i moves by two over a pair while c moves by
  // one. For "a", a pair and "b", the characters 0, 1, 2 start at units 0, 1, 3.
  for (std::size_t i = 0; i < u.size(); ++c) {
    ASSERT_EQ(s.unitOffset(c), i) << "character " << c;
    ASSERT_EQ(s.characterAt(i), c) << "unit " << i;
    bool pair = u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
                u[i + 1] <= 0xDFFF;
    // An offset in the middle of a pair belongs to the character that the pair forms, not to the
    // next one.
    if (pair) {
      ASSERT_EQ(s.characterAt(i + 1), c) << "second half at unit " << i + 1;
    }
    i += pair ? 2 : 1;
  }
  // The end is a valid position in both directions: one past the last character maps to the unit
  // count and back.
  EXPECT_EQ(s.characterCount(), c);
  EXPECT_EQ(s.unitOffset(c), u.size());
  EXPECT_EQ(s.characterAt(u.size()), c);
}

TEST(StoryText, CharactersAreCodePoints) {
  struct Row {
    const char16_t* text;
    std::size_t characters;
  } rows[] = {
      {u"", 0},
      {u"plain\rtext", 10},
      {u"a\U0001F600b", 3},
      {u"\U0001F600", 1},
      {u"\U0001F600\U0001D11E\r", 3},
      {u"x\xD800y", 3},      // a lone high surrogate is a character of its own
      {u"\xDC00\xD800", 2},  // halves in the wrong order are two characters
      {u"\xD800", 1},        // a high half at the very end
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "row with " << r.characters << " characters");
    StoryText s(r.text);
    EXPECT_EQ(s.characterCount(), r.characters);
    expectIndexConsistent(s);
  }
}

TEST(StoryText, ReplaceKeepsTheIndexAndCountsEdits) {
  StoryText s(u"abc\rdef");
  EXPECT_EQ(s.editCount(), 0u);
  // The "b" gives way to four units that are two characters, so seven characters become eight.
  s.replace(1, 1, u"\U0001F600\U0001F601");  // brings the first pair
  EXPECT_EQ(s.units(), u"a\U0001F600\U0001F601c\rdef");
  EXPECT_EQ(s.characterCount(), 8u);
  expectIndexConsistent(s);
  // Start and length are units, so a length of 2 takes out exactly one pair.
  s.replace(1, 2, u"");  // removes one pair, the other stays
  EXPECT_EQ(s.characterCount(), 7u);
  expectIndexConsistent(s);
  s.replace(1, 2, u"B");  // removes the last pair
  EXPECT_EQ(s.units(), u"aBc\rdef");
  expectIndexConsistent(s);
  s.assign(u"\U0001F600z");
  EXPECT_EQ(s.characterCount(), 2u);
  expectIndexConsistent(s);
  // Three replaces and one assign make four; assign counts as an edit and does not reset the
  // counter.
  EXPECT_EQ(s.editCount(), 4u);
}

TEST(StoryText, ReplaceThatJoinsHalvesIntoAPair) {
  // Deleting the "x" between a high and a low half makes one character of them.
  StoryText s(u"a\xD83Dx\xDE00");
  EXPECT_EQ(s.characterCount(), 4u);
  // One unit goes but the count falls by two, from 4 to 2. An index updated from the removed text
  // alone would miss that the units on either side have joined.
  s.replace(2, 1, u"");
  EXPECT_EQ(s.characterCount(), 2u);
  expectIndexConsistent(s);
}

TEST(StoryText, OutOfRangeIsAnErrorNotACrash) {
  StoryText s(u"ab");
  // Start 3 lies past the end at 2, even with nothing to remove; in the next line the start is
  // fine but 1 + 2 runs past the end.
  EXPECT_THROW(s.replace(3, 0, u"x"), std::out_of_range);
  EXPECT_THROW(s.replace(1, 2, u"x"), std::out_of_range);
  EXPECT_THROW(s.unitOffset(3), std::out_of_range);
  EXPECT_THROW(s.characterAt(3), std::out_of_range);
  EXPECT_EQ(s.units(), u"ab");
  EXPECT_EQ(s.editCount(), 0u);
}

// A pass's edits made at once: shrinking and growing ones in place, a mix of both or
// growth past the buffer in a new one; the result and the new positions are the same.
TEST(StoryText, ReplaceAllMakesEveryEditOfAPass) {
  struct E {
    std::size_t start, length;
    const char16_t* with;
  };
  struct Row {
    const char* name;
    const char16_t* text;
    std::size_t room;  // capacity asked for beforehand
    std::vector<E> edits;
    const char16_t* expected;
  };
  const Row rows[] = {
      {"shrinks", u"a  b   c", 0, {{1, 2, u" "}, {4, 3, u" "}}, u"a b c"},
      {"grows in its room", u"a.b.c", 64, {{1, 1, u". "}, {3, 1, u". "}}, u"a. b. c"},
      {"grows past its buffer",
       u"a.b.c",
       0,
       {{1, 1, u"...................."}, {3, 1, u"!"}},
       u"a....................b!c"},
      {"grows in place at both ends", u"ab  cd", 64, {{0, 1, u"xyz"}, {2, 2, u""}}, u"xyzbcd"},
      {"grows, then shrinks below its length",
       u"ab  cdef",
       64,
       {{0, 1, u"xy"}, {2, 4, u""}},
       u"xybef"},
      {"shrinks, then grows past its length",
       u"ab  cdef",
       64,
       {{0, 3, u""}, {5, 1, u"uvwxyz"}},
       u" cuvwxyzef"},
      {"an insertion before a change at the same place",
       u"abc",
       64,
       {{0, 0, u"<"}, {0, 1, u"A"}},
       u"<Abc"},
      {"the whole text", u"abc", 0, {{0, 3, u""}}, u""},
      {"edits at both ends", u"abc", 0, {{0, 1, u"x"}, {2, 1, u"yy"}}, u"xbyy"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::u16string units = r.text;
    units.reserve(r.room);
    StoryText s(std::move(units));
    std::vector<host::embedded::Edit> edits;
    std::u16string inserted;
    for (const E& e : r.edits) {
      // The new start goes in as 0 because replaceAll fills it in; the new length must be right
      // beforehand, as it tells how much of the joined text belongs to this edit.
      edits.push_back({e.start, e.length, 0, std::u16string_view(e.with).size()});
      inserted += e.with;
    }
    auto before = s.editCount();
    s.replaceAll(edits, inserted);
    EXPECT_TRUE(s.units() == r.expected) << host::toUtf8(s.units());
    EXPECT_EQ(s.editCount(), before + 1);
    // Each new start is the old one moved by what the earlier edits added or removed. In "a.b.c"
    // with ". " for each dot, the first edit stays at 1 and adds one unit, so the second moves
    // from 3 to 4.
    std::ptrdiff_t shift = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      EXPECT_EQ(std::ptrdiff_t(edits[i].newStart), std::ptrdiff_t(edits[i].oldStart) + shift)
          << "edit " << i;
      EXPECT_TRUE(s.units().substr(edits[i].newStart, edits[i].newLength) == r.edits[i].with)
          << "edit " << i;
      shift += std::ptrdiff_t(edits[i].newLength) - std::ptrdiff_t(edits[i].oldLength);
    }
  }
}

TEST(StoryText, ReplaceAllKeepsTheCharacterIndex) {
  StoryText s(u"ab\U0001F600cd");
  // The first edit turns "a" into a pair of two units; the second deletes "c", which is unit 4
  // because the pair already in the text takes units 2 and 3.
  std::vector<host::embedded::Edit> edits{{0, 1, 0, 2}, {4, 1, 0, 0}};
  s.replaceAll(edits, u"\U0001D11E");
  EXPECT_TRUE(s.units() == u"\U0001D11Eb\U0001F600d");
  expectIndexConsistent(s);
  StoryText plain(u"x\U0001F600y");
  // Replacing the sole pair must also clear the surrogate flag.
  std::vector<host::embedded::Edit> away{{1, 2, 0, 1}};
  plain.replaceAll(away, u"-");
  EXPECT_FALSE(plain.hasSurrogates());
  expectIndexConsistent(plain);
}

TEST(StoryText, ReplaceAllRefusesEditsOutOfOrder) {
  StoryText s(u"abcdef");
  // The first edit covers units 1 to 3, so one starting at 2 overlaps it.
  std::vector<host::embedded::Edit> overlapping{{1, 3, 0, 0}, {2, 1, 0, 0}};
  EXPECT_THROW(s.replaceAll(overlapping, u""), std::out_of_range);
  std::vector<host::embedded::Edit> past{{4, 3, 0, 0}};
  EXPECT_THROW(s.replaceAll(past, u""), std::out_of_range);
  EXPECT_TRUE(s.units() == u"abcdef");
}

}  // namespace
