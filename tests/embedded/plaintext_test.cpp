#include "host/embedded/plaintext.h"

#include <gtest/gtest.h>

namespace host::embedded {
namespace {

// Bytes in, story out, and the same bytes back.
TEST(PlainText, RoundTripsByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string story;
  };
  const Case cases[] = {
      {"empty file", "", u""},
      {"LF", "a\nb\n", u"a\rb\r"},
      {"CR LF, no final break", "a\r\nb", u"a\rb"},
      {"mixed breaks and a lone CR", "a\r\nb\nc\rd\r\n", u"a\rb\rc\rd\r"},
      {"byte-order mark", "\xEF\xBB\xBFhi\r\n", u"hi\r"},
      {"forced line break as U+2028", "one\xE2\x80\xA8two\n", u"one\ntwo\r"},
      {"non-BMP characters", "\xF0\x9F\x98\x80x\n", u"\U0001F600x\r"},
      {"empty lines", "\n\n\r\n", u"\r\r\r"},
  };
  for (const Case& c : cases) {
    LoadedText t = loadPlainText(c.bytes);
    EXPECT_EQ(t.story, c.story) << c.name;
    EXPECT_EQ(savePlainText(t.story, t.format), c.bytes) << c.name;
  }
}

TEST(PlainText, NewParagraphsTakeTheFirstLineBreakForm) {
  LoadedText t = loadPlainText("a\r\nb");
  EXPECT_EQ(savePlainText(u"a\rx\rb\r", t.format), "a\r\nx\r\nb\r\n");
  LoadedText none = loadPlainText("single line");
  EXPECT_EQ(savePlainText(u"single\rline", none.format), "single\nline");
}

TEST(PlainText, RefusesInvalidUtf8WithTheOffset) {
  struct Case {
    std::string bytes;
    std::size_t offset;
  };
  const Case cases[] = {{"ab\xFF", 2}, {"\xC0\x80", 0}, {"ok\n\xED\xA0\x80", 3}, {"x\xE2\x82", 1}};
  for (const Case& c : cases) {
    try {
      loadPlainText(c.bytes);
      ADD_FAILURE() << "accepted invalid bytes at " << c.offset;
    } catch (const PlainTextError& e) {
      EXPECT_EQ(e.offset(), c.offset);
      EXPECT_EQ(std::string(e.what()), "not valid UTF-8 at byte offset " + std::to_string(c.offset));
    }
  }
}

}  // namespace
}  // namespace host::embedded
