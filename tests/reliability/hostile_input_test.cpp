// Lists nobody would write by hand: lines of megabytes, random bytes. Each gives a
// clear message at the line it concerns, or runs; the failure policy holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/filesystem/line_reader.h"
#include "support/tool_run.h"

namespace reliability {

using support::ToolRun;

namespace {

const std::string kDocument = "one  two\nthree  four\n";
const std::string kLine1 = "grep\t{findWhat:\" +\"}\t{changeTo:\" \"}\t{}\n";
const std::string kLine3 = "text\t{findWhat:\"one\"}\t{changeTo:\"1\"}\t{}\n";

TEST(HostileLists, AQueryLineOfMegabytesIsRefusedAtThatLine) {
  ToolRun tool(kDocument);
  const std::string line2 = "text\t{findWhat:\"" + std::string(2'000'000, 'a') + "\"}\t{}\t{}";
  EXPECT_EQ(tool.run(kLine1 + line2 + "\n" + kLine3), 1);
  EXPECT_EQ(tool.messages(),
            std::vector<std::string>{"Cleanup.txt:2: the line is over 1048576 characters long, "
                                     "the most a query line may have\r\n"
                                     "1 query line ran (line 1); its 2 changes stay applied.\r\n"
                                     "The lines after line 2 were not run.\r\n"
                                     "The find/change settings were put back."});
  EXPECT_EQ(tool.document(), "one two\nthree four\n");
  EXPECT_TRUE(tool.settingsPutBack());
}

TEST(HostileLists, ANoteOfMegabytesIsIgnoredLikeAnyOther) {
  ToolRun tool(kDocument);
  EXPECT_EQ(tool.run("Note " + std::string(2'000'000, 'n') + "\n" + kLine3), 0);
  EXPECT_EQ(tool.messages(), std::vector<std::string>{"Script Complete"});
  EXPECT_EQ(tool.document(), "1  two\nthree  four\n");
}

// Random bytes (a fixed seed) with no line that starts like a query, then one query
// line of random fields: the noise is ignored, and the random query fails at its line.
TEST(HostileLists, RandomBytesAreIgnoredAndARandomQueryFailsAtItsLine) {
  std::uint64_t s = 12345;
  auto next = [&] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<char>(s >> 56);
  };
  std::string noise;
  for (int i = 0; i < 200'000; ++i) noise += next();
  // Keep the noise from starting a query line anywhere: no line may begin with t, g.
  for (std::size_t i = 0; i < noise.size(); ++i)
    if ((i == 0 || noise[i - 1] == '\n' || noise[i - 1] == '\r') &&
        (noise[i] == 't' || noise[i] == 'g'))
      noise[i] = 'x';
  std::string field;
  for (int i = 0; i < 300; ++i) {
    char c = next();
    field += (c == '\t' || c == '\n' || c == '\r') ? '?' : c;
  }
  // The noise ends with a line break of its own, so the query starts a line.
  std::string before = noise + "\n";
  std::size_t queryLine = 1;  // CR LF, LF and a lone CR each end a line
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\r' && i + 1 < before.size() && before[i + 1] == '\n') ++i;
    if (before[i] == '\r' || before[i] == '\n') ++queryLine;
  }
  std::string list = before + "grep\t" + field + "\t" + field + "\t" + field + "\n" + kLine3;
  ToolRun tool(kDocument);
  EXPECT_EQ(tool.run(list), 1);
  ASSERT_EQ(tool.messages().size(), 1u);
  const std::string box = tool.messages()[0];
  EXPECT_EQ(box.rfind("Cleanup.txt:" + std::to_string(queryLine) + ": ", 0), 0u)
      << box.substr(0, 200);
  EXPECT_EQ(tool.document(), kDocument);
  EXPECT_TRUE(tool.settingsPutBack());
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// A FIFO waits for a writer forever and /dev/zero never ends: as a list or a document
// they are refused at once, with what they are.
TEST(HostileLists, ListsAndDocumentsThatAreNotRegularFilesAreRefused) {
  for (const char* kind : {"a FIFO", "/dev/zero"}) {
    SCOPED_TRACE(kind);
    ToolRun tool(kDocument);
    std::filesystem::path special = tool.tmp.path() / "special";
    if (std::string(kind) == "a FIFO")
      ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
    else
      std::filesystem::create_symlink("/dev/zero", special);
    std::string said = tool.cli({"open", special.string()}).said();
    EXPECT_NE(said.find("is not a regular file"), std::string::npos) << said;
    EXPECT_EQ(tool.cli({"documents"}).said().substr(0, 9), "* 1  doc.");

    std::filesystem::path lists = tool.tmp.path() / "state/Scripts/VoriDizodiLists";
    std::filesystem::create_directories(lists);
    std::filesystem::rename(special, lists / "Cleanup.txt");
    EXPECT_NE(tool.run(), 0);
    auto boxes = tool.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("it is not a regular file"), std::string::npos) << boxes[0];
    EXPECT_EQ(tool.document(), kDocument);
  }
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// The opened file replaced behind the host's back by something that is not a file (or a
// link to one): save refuses and leaves it there, and no verb waits on it or reads it
// without end. An alarm ends the test should one of them block.
TEST(HostileLists, APathThatIsNoLongerAFileIsNeitherSavedOverNorRead) {
  struct Row {
    const char* what;
    void (*make)(const std::filesystem::path& at, const std::filesystem::path& aside);
  };
  const Row rows[] = {
      {"a FIFO", [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to a FIFO",
       [](const auto& at, const auto& aside) {
         ASSERT_EQ(::mkfifo(aside.c_str(), 0600), 0);
         std::filesystem::create_symlink(aside, at);
       }},
      {"a link to a device",
       [](const auto& at, const auto&) { std::filesystem::create_symlink("/dev/zero", at); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ToolRun tool(kDocument);
    ASSERT_EQ(tool.run(kLine1), 0);
    const std::filesystem::path doc = tool.tmp.path() / "doc.txt";
    std::filesystem::remove(doc);
    row.make(doc, tool.tmp.path() / "aside");
    ::alarm(60);
    support::CliResult save = tool.cli({"save"});
    EXPECT_EQ(save.status, 1);
    EXPECT_NE(save.err.find("is not a regular file (a FIFO, a device or a socket) now"),
              std::string::npos)
        << save.err;
    EXPECT_FALSE(std::filesystem::is_regular_file(doc));
    for (std::vector<std::string> verb : {std::vector<std::string>{"diff"}, {"revert"}}) {
      support::CliResult r = tool.cli(verb);
      EXPECT_EQ(r.status, 1) << verb[0];
      EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(tool.cli({"status"}).status, 0);
    EXPECT_EQ(tool.cli({"undo"}).status, 0);  // the working copy goes back; the path is not read
    EXPECT_EQ(tool.document(), kDocument);
    ::alarm(0);
  }
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// A document named with an escape sequence: log and undo show the name escaped, as
// every other verb does, so it cannot clear the screen or retitle the terminal.
TEST(HostileLists, LogAndUndoShowANamesControlCharactersEscaped) {
  ToolRun tool(kDocument);
  const std::filesystem::path named = tool.tmp.write("doc\x1b[2J.txt", kDocument);
  ASSERT_EQ(tool.cli({"open", named.string()}).status, 0);
  ASSERT_EQ(tool.run(kLine1), 0);
  for (const char* verb : {"log", "undo"}) {
    support::CliResult r = tool.cli({verb});
    EXPECT_EQ(r.status, 0) << verb << ": " << r.err;
    EXPECT_EQ(r.said().find('\x1b'), std::string::npos) << verb << ": " << r.said();
    EXPECT_NE(r.out.find("doc\\x1b[2J.txt"), std::string::npos) << verb << ": " << r.out;
  }
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// A list line of a gigabyte, made as it is read: the reader keeps its first megabytes
// and passes over the rest, and the line after it reads as it is.
TEST(HostileLists, ALineOfAGigabyteIsNeverHeldWhole) {
  class Endless final : public host::filesystem::ByteSource {
   public:
    std::size_t read(char* buffer, std::size_t n) override {
      std::size_t k = std::min(n, kLine - std::min(kLine, at_));
      std::memset(buffer, 'a', k);
      at_ += k;
      for (; k < n && at_ - kLine < kTail.size(); ++k, ++at_) buffer[k] = kTail[at_ - kLine];
      return k;
    }

   private:
    const std::size_t kLine = std::size_t{1} << 30;
    const std::string_view kTail = "\nnext line\n";
    std::size_t at_ = 0;
  };
  host::filesystem::LineReader reader(std::make_unique<Endless>());
  auto first = reader.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), host::filesystem::kMaxLineBytes);
  EXPECT_GT(first->capacity(), 0u);
  EXPECT_LE(first->capacity(), 2 * host::filesystem::kMaxLineBytes);
  EXPECT_EQ(reader.next(), std::optional<std::string>("next line"));
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace reliability
