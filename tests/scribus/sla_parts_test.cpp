// A long story is read in parts on several threads: the parts, cut wherever they may be,
// must join to just what one reading in one go gives, and a fault must be told as that
// reading tells it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/embedded/formats/sla/sla.h"
#include "host/embedded/formats/sla/sla_read.h"
#include "host/error.h"
#include "support/file_bytes.h"

namespace host::embedded::sla {
namespace {

namespace fs = std::filesystem;
const fs::path kSource = SWAPWRIGHT_SOURCE_DIR;
using support::readBytes;

const Split kInOneGo{.parts = 1};

// features.sla with the body of its main story (every kind of story element, a
// footnote's mark, soft hyphens) replaced: `body` stands for it where it holds "@";
// `after` follows its end tag.
std::string withStory(const std::string& body, const std::string& after = "") {
  static const std::string file = readBytes(kSource / "tests/scribus/fixtures/features.sla");
  std::size_t open = file.rfind("<StoryText>", file.find("The first para"));
  std::size_t begin = open + std::string("<StoryText>").size();
  std::size_t end = file.find("</StoryText>", begin);
  std::string own = file.substr(begin, end - begin);
  std::string replaced;
  for (char c : body) replaced += c == '@' ? own : std::string(1, c);
  std::size_t close = end + std::string("</StoryText>").size();
  return file.substr(0, begin) + replaced + file.substr(end, close - end) + after +
         file.substr(close);
}

TEST(SlaParts, EveryDocumentReadsAlikeInPartsAndInOneGo) {
  for (const char* dir : {"tests/scribus/fixtures", "tests/formatting/fixtures", "samples"})
    for (const auto& e : fs::recursive_directory_iterator(kSource / dir)) {
      std::string name = e.path().filename().string();
      if (!e.is_regular_file() || !(name.ends_with(".sla") || name.ends_with(".sla.gz"))) continue;
      std::string bytes = readBytes(e.path());
      Document whole = read(bytes, {}, kInOneGo);
      for (std::size_t parts : {3, 1000})
        EXPECT_TRUE(read(bytes, {}, {.partBytes = 1, .parts = parts}) == whole)
            << e.path() << " in " << parts << " parts";
    }
}

// Every place a part can begin, in stories that hold what a part cannot see alone: the
// run before it (a line end or breakline first), a soft hyphen that doubles one before
// it, the trail, a paragraph end with children, and markup a cut would break.
TEST(SlaParts, APartBegunAnywhereJoinsToTheStory) {
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"the story thrice", "@@@"},
      {"line ends first",
       "@<ITEXT FCOLOR=\"Red\" CH=\"red\"/><breakline/><ITEXT CH=\"a&#10;b\nc\"/><para/>"
       "<ITEXT FCOLOR=\"Red\" CH=\"&#10;red again\"/><breakline/>@"},
      {"soft hyphens at a run's start",
       "@<ITEXT CH=\"ab\xC2\xAD\"/><ITEXT CH=\"\xC2\xAD\x63\xC2\xAD\"/>"
       "<ITEXT CH=\"\xC2\xAD\xC2\xAD\"/><para/><ITEXT CH=\"\xC2\xAD\"/>@"},
      {"a paragraph end with tab stops",
       "@<para PARENT=\"Caption\">\n<Tabs Type=\"0\" Pos=\"20\" Fill=\"\"/>\n"
       "<Tabs Type=\"1\" Pos=\"40\" Fill=\".\"/></para><trail PARENT=\"Caption\"/>@"},
      {"a comment and a CDATA section holding tags",
       "@<!-- <ITEXT CH=\"not text\"/> <para/> --><ITEXT CH=\"x\"/>"
       "<![CDATA[<ITEXT CH=\"nor this\"/>]]>@<?pi <ITEXT CH=\"x\"/>?>@"},
      {"text of many bytes a character",
       "@<ITEXT CH=\"\xF0\x9F\x98\x80 caf\xC3\xA9 \xE6\x97\xA5\"/>@"},
  };
  for (const auto& c : cases) {
    const std::string bytes = withStory(c.body);
    const Document whole = read(bytes, {}, kInOneGo);
    std::size_t inParts = 0;
    // Parts of a byte or more each begin at every child; fewer, at places between.
    for (std::size_t parts : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 64, 1000}) {
      Document d = read(bytes, {}, {.partBytes = 1, .parts = parts, .inParts = &inParts});
      ASSERT_TRUE(d == whole) << c.what << ": in " << parts << " parts";
    }
    EXPECT_GT(inParts, 0u) << c.what << ": never read in parts";
  }
}

TEST(SlaParts, AFaultIsToldAsOneReadingTellsIt) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an unknown element in the story", withStory("@@<Unknown/>@")},
      {"a marker character in it", withStory("@@<ITEXT CH=\"\xEE\x80\x8C\"/>@")},
      {"broken XML in it", withStory("@@<ITEXT CH=\"x\">@")},
      {"broken XML after it", withStory("@@@", "\n<ITEXT CH=\"x\" CH=\"y\"/>")},
  };
  for (const auto& c : cases) {
    std::string want;
    try {
      read(c.bytes, {}, kInOneGo);
      ADD_FAILURE() << c.what << ": read";
    } catch (const Error& e) {
      want = std::string(e.what()) + " at " + std::to_string(e.where().line) + ":" +
             std::to_string(e.where().column);
    }
    for (std::size_t partBytes : {16, 100, 700}) {
      try {
        read(c.bytes, {}, {.partBytes = partBytes, .parts = 4});
        ADD_FAILURE() << c.what << ": read in parts";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()) + " at " + std::to_string(e.where().line) + ":" +
                      std::to_string(e.where().column),
                  want)
            << c.what << " in parts of " << partBytes;
      }
    }
  }
}

}  // namespace
}  // namespace host::embedded::sla
