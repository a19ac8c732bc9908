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

// File names are bytes: whatever is not UTF-8 comes back exactly, each such byte a lone
// surrogate in between; valid UTF-8 decodes as it always does.
TEST(Text, NativeBytesRoundTripThroughUtf16) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"caf\xC3\xA9.txt", u"caf\u00e9.txt"},
      {"caf\xE9.txt", u"caf\xDCE9.txt"},
      {"\xC3", u"\xDCC3"},                        // truncated
      {"\xC0\xAF", u"\xDCC0\xDCAF"},              // overlong
      {"x\xED\xA0\x80", u"x\xDCED\xDCA0\xDC80"},  // an encoded surrogate
      {"\xF0\x9F\x98\x80\xFF", u"\U0001F600\xDCFF"},
      {"\x80\x80\xC3\xA9", u"\xDC80\xDC80\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(host::fromNativeBytes(c.bytes), c.text);
    EXPECT_EQ(host::toNativeBytes(c.text), c.bytes);
    EXPECT_EQ(host::toUtf8(host::fromNativeBytes(c.bytes)), host::toUtf8(host::fromUtf8(c.bytes)));
  }
  // A lone surrogate that stands for no byte has no bytes of its own.
  EXPECT_EQ(host::toNativeBytes(u"a\xD800"
                                u"b\xDC7F"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}
