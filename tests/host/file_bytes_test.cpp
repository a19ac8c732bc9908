// A file's bytes held mapped (or read whole): the same bytes as the file's, whatever is
// forgotten, moved or renamed over the file meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/files.h"
#include "support/temp_folder.h"

namespace {

using host::FileBytes;

struct Case {
  const char* name;
  std::string bytes;
};

class FileBytesTest : public ::testing::TestWithParam<Case> {};

// Past a page and not a whole number of pages, so that forget() rounds at both ends.
std::string longText() {
  std::string s;
  for (int i = 0; s.size() < 3 * 4096 + 100; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST_P(FileBytesTest, HoldsTheFileThroughForgetMoveAndRename) {
  support::TempFolder dir;
  const std::string& want = GetParam().bytes;
  auto file = dir.write("doc.sla", want);
  FileBytes bytes = FileBytes::map(file);
  EXPECT_EQ(bytes.view(), want);

  // Forgotten pages are read again, the same bytes: all, a middle cut, less than a page.
  for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, std::string::npos},
                          {100, 2 * 4096 + 7},
                          {5, 9},
                          {want.size(), want.size() + 10}}) {
    bytes.forget(from, to);
    EXPECT_EQ(bytes.view(), want) << "after forget(" << from << ", " << to << ")";
  }

  // The working copy is replaced by a rename, never rewritten in place: what was mapped
  // stays the old file's bytes.
  auto next = dir.write("next.tmp", "other bytes");
  std::filesystem::rename(next, file);
  EXPECT_EQ(bytes.view(), want);

  FileBytes moved(std::move(bytes));
  EXPECT_EQ(moved.view(), want);
  EXPECT_TRUE(bytes.view().empty());
  FileBytes assigned(std::string("held before"));
  assigned = std::move(moved);
  EXPECT_EQ(assigned.view(), want);
  EXPECT_EQ(std::string_view(assigned).size(), want.size());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileBytesTest,
                         ::testing::Values(Case{"Empty", ""}, Case{"Short", "<SCRIBUSUTF8NEW/>"},
                                           Case{"SeveralPages", longText()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileBytes, ReadWholeBytesMoveWithTheirText) {
  // A short string moves by copy: the bytes must follow it, not stay behind.
  FileBytes a(std::string("short"));
  FileBytes b(std::move(a));
  EXPECT_EQ(b.view(), "short");
  b.forget();
  EXPECT_EQ(b.view(), "short");
}

TEST(FileBytes, AFileOfSeveralNamesKeepsItsBytesWhenWrittenInPlaceThroughAnother) {
  // As a save writes a hard-linked document: in place, shorter, through its other name.
  support::TempFolder dir;
  std::string want = longText();
  auto file = dir.write("doc.sla", want);
  std::filesystem::create_hard_link(file, dir.path() / "other name.sla");
  FileBytes bytes = FileBytes::map(file);
  std::ofstream(dir.path() / "other name.sla", std::ios::binary | std::ios::trunc) << "short";
  EXPECT_EQ(bytes.view(), want);
}

TEST(FileBytes, AMissingFileIsNamed) {
  support::TempFolder dir;
  auto missing = dir.path() / "gone.sla";
  try {
    FileBytes::map(missing);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
}

}  // namespace
