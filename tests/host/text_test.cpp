#include "host/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8RoundTripsEveryPlane) {
  std::u16string s = u"a\u00e9\u4e2d\U0001F600\r";
  EXPECT_EQ(host::fromUtf8(host::toUtf8(s)), s);
}

TEST(Text, InvalidUtf8IsFoundAtItsOffset) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> offset;
  };
  const Case cases[] = {
      {"plain", std::nullopt},
      {"ab\xC3\xA9", std::nullopt},
      {"ab\xC3", 2},              // truncated
      {"\xC0\xAF", 0},            // overlong
      {"x\xED\xA0\x80", 1},       // surrogate
      {"xy\xF4\x90\x80\x80", 2},  // past U+10FFFF
      {"caf\xE9", 3},             // a Windows-1252 e-acute
  };
  for (const auto& c : cases) EXPECT_EQ(host::firstInvalidUtf8(c.bytes), c.offset) << c.bytes;
}

TEST(Text, Windows1252MapsTheHighBlock) {
  EXPECT_EQ(host::fromWindows1252("\x93quoted\x94 \x80 caf\xE9"),
            u"\u201Cquoted\u201D \u20AC caf\u00E9");
}
