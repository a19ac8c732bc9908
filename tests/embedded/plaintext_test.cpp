#include "host/embedded/formats/plaintext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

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
    } catch (const host::Error& e) {
      EXPECT_EQ(e.offset(), c.offset);
      EXPECT_EQ(std::string(e.what()),
                "not valid UTF-8 at byte offset " + std::to_string(c.offset));
    }
  }
}

// Runs of ASCII are converted sixteen at a time: line breaks, other characters and bad
// bytes at every place of such a block, and at the end of the file.
TEST(PlainText, LongLinesRoundTripAtEveryPlaceOfABlock) {
  std::string bytes;
  std::u16string story;
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  const char* const others[] = {"\xC3\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80", "\xE2\x80\xA8"};
  const char16_t* const otherUnits[] = {u"\u00E9", u"\u6771", u"\U0001F600", u"\n"};
  for (std::size_t k = 0; k < 40; ++k) {
    std::string run(k, char('a' + k % 26));
    bytes += run + others[k % 4] + run + breaks[k % 3];
    story += std::u16string(run.begin(), run.end()) + otherUnits[k % 4] +
             std::u16string(run.begin(), run.end()) + u"\r";
  }
  bytes += std::string(37, 'z');
  story += std::u16string(37, u'z');
  LoadedText t = loadPlainText(bytes);
  EXPECT_TRUE(t.story == story);
  EXPECT_EQ(savePlainText(t.story, t.format), bytes);
  for (std::size_t at : {std::size_t(5), std::size_t(16), std::size_t(31), bytes.size() - 1}) {
    while (bytes[at] < 'a' || bytes[at] > 'z') ++at;  // a letter of a run, not part of a sequence
    std::string bad = bytes;
    bad[at] = '\xFF';
    try {
      loadPlainText(bad);
      ADD_FAILURE() << "accepted a bad byte at " << at;
    } catch (const host::Error& e) {
      EXPECT_EQ(e.offset(), at);
    }
  }
}

// A file is read a megabyte at a time: sequences, CR LF pairs and a bad byte that
// straddle the end of a piece give what the whole file gives at once.
TEST(PlainText, AFileReadInPiecesLoadsAsAWhole) {
  support::TempFolder tmp;
  const std::size_t piece = 1 << 20;
  for (std::size_t shift = 0; shift < 5; ++shift) {
    SCOPED_TRACE(shift);
    std::string bytes = "\xEF\xBB\xBF" + std::string(piece - 3 - shift, 'a') +
                        "\xE6\x9D\xB1\r\n\xF0\x9F\x98\x80\r" + std::string(piece, 'b') + "\r";
    std::filesystem::path file = tmp.path() / "doc.txt";
    std::ofstream(file, std::ios::binary) << bytes;
    LoadedText whole = loadPlainText(bytes), pieces = loadPlainTextFile(file);
    EXPECT_TRUE(pieces.story == whole.story);
    EXPECT_EQ(pieces.format.bom, whole.format.bom);
    EXPECT_EQ(pieces.format.breaks, whole.format.breaks);
    EXPECT_EQ(savePlainText(pieces.story, pieces.format), bytes);

    bytes[piece - shift] = '\xFF';
    std::ofstream(file, std::ios::binary) << bytes;
    try {
      loadPlainTextFile(file);
      ADD_FAILURE() << "accepted a bad byte";
    } catch (const host::Error& e) {
      EXPECT_EQ(e.offset(), piece - shift);
    }
  }
}

}  // namespace
}  // namespace host::embedded

namespace host::embedded {
namespace {

// Each line keeps its own break when a pass removes or adds paragraphs before it; the
// forms must follow the paragraphs, not stay with their numbers.
TEST(PlainText, LineBreaksFollowTheParagraphsAPassRemovesOrAdds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string find, change;
    std::string expected;
  };
  const Case cases[] = {
      {"empty paragraph removed", "a\r\n\r\nb\nc\r\n", u"\\r\\r", u"\\r", "a\r\nb\nc\r\n"},
      {"two removed in one match", "a\n\r\n\r\nb\r\nc\n", u"\\r\\r\\r", u"\\r", "a\nb\r\nc\n"},
      {"paragraph added", "a\nb\r\nc\n", u"b", u"b\\rB", "a\nb\nB\r\nc\n"},
      {"joined lines", "one\r\ntwo\nthree\r\n", u"\\rtwo", u" two", "one two\nthree\r\n"},
      {"every line changed", "x\ny\r\nz\r", u"^(\\w)$", u"$1$1", "xx\nyy\r\nzz\r"},
  };
  for (const auto& c : cases) {
    LoadedText t = loadPlainText(c.bytes);
    StoryText story(t.story);
    PassResult r = compileGrep({c.find, c.change})->apply(story, 0, story.units().size());
    followParagraphEnds(t.format, r.paragraphEnds);
    EXPECT_EQ(savePlainText(story.units(), t.format), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace host::embedded
