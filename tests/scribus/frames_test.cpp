// Which frame of a file Scribus means: by a name the file gives once, else by page and
// place (frames.sla: the file names only "Sidebar"; the others are Scribus's own names).
// The frames are those the format lists, as `select frame --name` finds them.
#include "host/embedded/cli_frames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/embedded/formats/format.h"
#include "support/temp_folder.h"

namespace host::embedded {
namespace {

const std::filesystem::path kFixture =
    std::filesystem::path(SWAPWRIGHT_SOURCE_DIR) / "tests/scribus/fixtures/frames.sla";

std::string fixture() {
  std::ifstream in(kFixture, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<TextFrame> framesOf(const std::filesystem::path& file) {
  LoadedDocument d = formatForFile(file).load(file);
  return d.payload->textFrames().value();
}

// The file's frames: 0 and 2 the chain (pages 1 and 2), 1 "Sidebar", 3 another story.
TEST(Frames, ANameGivenOnceElseThePageAndThePlace) {
  std::string twice = fixture();
  twice.insert(twice.rfind("<PAGEOBJECT ") + 12, "ANNAME=\"Sidebar\" ");
  struct Case {
    bool named;  // the file names frame 3 "Sidebar" too
    FrameQuery q;
    std::ptrdiff_t frame;  // -1: refused with `message`
    const char* message;
  };
  const Case cases[] = {
      {false, {"Sidebar", {}, {}}, 1, ""},
      {false, {"Sidebar", 2, {{0, 0}}}, 1, ""},  // a name given once is enough
      {false, {"Text1", 1, {{160, 80}}}, 0, ""},
      {false, {"Text3", 2, {{160, 715}}}, 2, ""},
      {false, {"Text3", {}, {{160, 715.0004}}}, 2, ""},
      {false,
       {"Text3", 1, {{160, 715}}},
       -1,
       "no text frame \"Text3\" on page 1 at 160,715 is in the document"},
      {false, {"Text1", {}, {}}, -1, "no text frame \"Text1\" is in the document"},
      {true, {"Sidebar", 1, {{160, 320}}}, 1, ""},
      {true, {"Copy of Sidebar", 2, {{160, 955}}}, 3, ""},
      {true,
       {"Sidebar", {}, {}},
       -1,
       "2 text frames are named \"Sidebar\": give its page and place (--page P --at X,Y)"},
  };
  support::TempFolder folder;
  const std::vector<TextFrame> plain = framesOf(kFixture),
                               doubled = framesOf(folder.write("twice.sla", twice));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.q.name + (k.named ? " (named twice)" : ""));
    const std::vector<TextFrame>& frames = k.named ? doubled : plain;
    if (k.frame >= 0) {
      EXPECT_EQ(findFrame(frames, k.q), static_cast<std::size_t>(k.frame));
      continue;
    }
    try {
      findFrame(frames, k.q);
      ADD_FAILURE() << "found a frame";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), k.message);
    }
  }
}

TEST(Frames, TheCommandLineWordsOfAQuery) {
  FrameQuery q = frameQuery({"--name", "Text 3", "--page", "2", "--at", "160.5,-7"});
  EXPECT_EQ(q.name, "Text 3");
  EXPECT_EQ(q.page, 2);
  EXPECT_EQ(q.at, (std::pair<double, double>{160.5, -7}));
  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{},
                                             {"--page", "1"},
                                             {"--name"},
                                             {"--name", "a", "--page", "0"},
                                             {"--name", "a", "--page", "x"},
                                             {"--name", "a", "--at", "1"},
                                             {"--name", "a", "--at", "1,"},
                                             {"--name", "a", "--at", "1,2,3"},
                                             {"--name", "a", "--size", "3"}}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_THROW(frameQuery(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace host::embedded
