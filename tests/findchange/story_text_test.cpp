#include <gtest/gtest.h>

#include "host/embedded/findchange/findchange.h"

namespace {

using host::embedded::StoryText;

// Walks every character both ways and checks they agree with a plain decode.
void expectIndexConsistent(const StoryText& s) {
  const std::u16string& u = s.units();
  std::size_t c = 0;
  for (std::size_t i = 0; i < u.size(); ++c) {
    ASSERT_EQ(s.unitOffset(c), i) << "character " << c;
    ASSERT_EQ(s.characterAt(i), c) << "unit " << i;
    bool pair = u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
                u[i + 1] <= 0xDFFF;
    if (pair) {
      ASSERT_EQ(s.characterAt(i + 1), c) << "second half at unit " << i + 1;
    }
    i += pair ? 2 : 1;
  }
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
      {u"x\xD800y", 3},        // a lone high surrogate is a character of its own
      {u"\xDC00\xD800", 2},    // halves in the wrong order are two characters
      {u"\xD800", 1},          // a high half at the very end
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
  s.replace(1, 1, u"\U0001F600\U0001F601");  // brings the first pair
  EXPECT_EQ(s.units(), u"a\U0001F600\U0001F601c\rdef");
  EXPECT_EQ(s.characterCount(), 8u);
  expectIndexConsistent(s);
  s.replace(1, 2, u"");  // removes one pair, the other stays
  EXPECT_EQ(s.characterCount(), 7u);
  expectIndexConsistent(s);
  s.replace(1, 2, u"B");  // removes the last pair
  EXPECT_EQ(s.units(), u"aBc\rdef");
  expectIndexConsistent(s);
  s.assign(u"\U0001F600z");
  EXPECT_EQ(s.characterCount(), 2u);
  expectIndexConsistent(s);
  EXPECT_EQ(s.editCount(), 4u);
}

TEST(StoryText, ReplaceThatJoinsHalvesIntoAPair) {
  // Deleting the "x" between a high and a low half makes one character of them.
  StoryText s(u"a\xD83Dx\xDE00");
  EXPECT_EQ(s.characterCount(), 4u);
  s.replace(2, 1, u"");
  EXPECT_EQ(s.characterCount(), 2u);
  expectIndexConsistent(s);
}

TEST(StoryText, OutOfRangeIsAnErrorNotACrash) {
  StoryText s(u"ab");
  EXPECT_THROW(s.replace(3, 0, u"x"), std::out_of_range);
  EXPECT_THROW(s.replace(1, 2, u"x"), std::out_of_range);
  EXPECT_THROW(s.unitOffset(3), std::out_of_range);
  EXPECT_THROW(s.characterAt(3), std::out_of_range);
  EXPECT_EQ(s.units(), u"ab");
  EXPECT_EQ(s.editCount(), 0u);
}

}  // namespace
