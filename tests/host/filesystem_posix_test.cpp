/*
 * Checks how list files reach the program, from raw bytes to lines, decoded text, the file system
 * object and the names shown in a file list. `LineReader` cuts bytes into lines, `readListLines`
 * decodes them, and the service tests go through late-bound calls as a script would. The fixture
 * gives each test its own temporary folder and turns failures into text, so messages can be
 * compared whole. Some expectations hold on POSIX alone, such as letter case in patterns and the
 * system's error texts.
 */
#include "host/filesystem/filesystem.h"

#include <gtest/gtest.h>

#include "host/filesystem/line_reader.h"
#include "host/text.h"
#include "support/temp_folder.h"
#include "ui/file_list.h"

namespace {

using host::Variant;
using host::filesystem::LineReader;
using host::filesystem::MemorySource;

// Reads until `next` gives no line, then requires `atEnd` to agree. A blank line is a present but
// empty string, so it does not end the loop.
std::vector<std::string> rawLines(const std::string& bytes, std::size_t bufferSize) {
  LineReader r(std::make_unique<MemorySource>(bytes), bufferSize);
  std::vector<std::string> out;
  while (auto line = r.next()) out.push_back(*line);
  EXPECT_TRUE(r.atEnd());
  return out;
}

struct BreakCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// In "a\r\n\nb\n\rc" the CR LF ends "a", the next LF ends a blank line, LF ends "b", and the CR
// after it ends another blank line before "c". The result is five lines.
TEST(LineReader, LineBreaks) {
  const BreakCase cases[] = {
      {"empty file", "", {}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"last line without a break", "a\nb", {"a", "b"}},
      {"lone CR ends a line", "a\rb\r", {"a", "b"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"blank lines", "\n\r\n\r", {"", "", ""}},
      {"CR LF is one break, LF CR two", "a\r\n\nb\n\rc", {"a", "", "b", "", "c"}},
      {"tabs and blanks kept", " \ta\t \r\n", {" \ta\t "}},
  };
  // Buffers of one and two bytes split CR LF across refills.
  for (std::size_t size : {1u, 2u, 3u, 65536u})
    for (const auto& c : cases)
      EXPECT_EQ(rawLines(c.bytes, size), c.lines) << c.name << ", buffer " << size;
}

TEST(ListDecoding, Utf8WhenValidElseWindows1252PerLine) {
  auto lines = host::filesystem::readListLines(
      "text\t{findWhat:\"caf\xC3\xA9\"}\n"  // UTF-8
      "text\t{findWhat:\"caf\xE9\"}\n"      // Windows-1252 from a list written on Windows
      "\x93quoted\x94 \x80\n"
      "plain ascii");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], u"text\t{findWhat:\"caf\u00E9\"}");
  EXPECT_EQ(lines[1], u"text\t{findWhat:\"caf\u00E9\"}");
  EXPECT_EQ(lines[2], u"\u201Cquoted\u201D \u20AC");
  EXPECT_EQ(lines[3], u"plain ascii");
}

TEST(ListDecoding, AByteOrderMarkStaysAtTheStartOfTheFirstLine) {
  // The mark is kept as U+FEFF and not dropped, so code that looks at how the first line begins
  // has to allow for it.
  EXPECT_EQ(host::filesystem::readListLines("\xEF\xBB\xBFtext\ta\tb\tc\r\ntext\n"),
            (std::vector<std::u16string>{u"\uFEFFtext\ta\tb\tc", u"text"}));
  // Even when the rest of the line is not UTF-8.
  EXPECT_EQ(host::filesystem::readListLines("\xEF\xBB\xBFgrep\xE9"),
            (std::vector<std::u16string>{u"\uFEFFgrep\u00E9"}));
}

class FileSystemService : public testing::Test {
 protected:
  Variant call(const char* member, std::vector<Variant> args = {}) {
    return fso_.call(member, std::move(args));
  }
  // Joins the name to the temporary folder and passes it as UTF-16 text, the form in which the
  // calls take paths.
  Variant path(const std::string& relative) const {
    return Variant::text(host::fromUtf8((dir_.path() / relative).string()));
  }
  // Gives "member | message", or "no failure" when nothing was thrown, so a call that wrongly
  // succeeds shows up as a plain mismatch.
  std::string failureOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const host::Failure& e) {
      return e.member() + " | " + e.hostMessage();
    }
    return "no failure";
  }

  support::TempFolder dir_;
  host::Object fso_ = host::filesystem::createFileSystemObject();
};

TEST_F(FileSystemService, FolderExistsOnlyForFolders) {
  dir_.write("Lists/a.txt", "x");
  EXPECT_TRUE(call("FolderExists", {path("Lists")}).toBool());
  EXPECT_FALSE(call("FolderExists", {path("Lists/a.txt")}).toBool());
  EXPECT_FALSE(call("FolderExists", {path("Missing")}).toBool());
  std::string where = (dir_.path() / "Missing").string();
  EXPECT_EQ(failureOf([&] { call("GetFolder", {path("Missing")}); }),
            "GetFolder | folder not found: \"" + where + "\"");
}

TEST_F(FileSystemService, FilesCountsFilesDirectlyInTheFolder) {
  dir_.write("Lists/a.txt", "");
  dir_.write("Lists/notes.doc", "");
  dir_.write("Lists/.hidden.txt", "");
  dir_.write("Lists/Sub/deep.txt", "");
  dir_.mkdir("Lists/also.txt");  // a folder, whatever its name
  // Counts a.txt and notes.doc, so 2: the extension does not matter, but the dot file, the file
  // one level down and the folder named also.txt are left out.
  host::Object files = call("GetFolder", {path("Lists")}).toObject().getObject("Files");
  EXPECT_EQ(files.getInt("Count"), 2);
  dir_.mkdir("OnlyFolders/Sub");
  EXPECT_EQ(call("GetFolder", {path("OnlyFolders")}).toObject().getObject("Files").getInt("Count"),
            0);
}

TEST_F(FileSystemService, TextStreamReadsLinesToTheEnd) {
  dir_.write("l.txt", "one\r\ntwo\rthree");
  host::Object s = call("OpenTextFile", {path("l.txt")}).toObject();
  std::vector<std::u16string> lines;
  while (!s.getBool("AtEndOfStream")) lines.push_back(s.call("ReadLine").toText());
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"one", u"two", u"three"}));
  // Compares the first 28 characters, exactly the length of the expected text, and leaves the rest
  // of the message open.
  EXPECT_EQ(failureOf([&] { s.call("ReadLine"); }).substr(0, 28), "ReadLine | input past end of");
  s.call("Close");
  // A closed stream fails even when asked whether it is at its end, instead of answering true.
  EXPECT_EQ(failureOf([&] { s.getBool("AtEndOfStream"); }), "AtEndOfStream | the stream is closed");
}

TEST_F(FileSystemService, OpeningFailsWithThePathAndTheSystemsReason) {
  dir_.mkdir("AFolder");
  std::string base = dir_.path().string();
  EXPECT_EQ(failureOf([&] { call("OpenTextFile", {path("Gone.txt")}); }),
            "OpenTextFile | cannot open \"" + base + "/Gone.txt\": No such file or directory");
  // POSIX lets a folder be opened for reading and refuses the read itself, so the folder must be
  // noticed when the stream is opened and not at the first line.
  EXPECT_EQ(failureOf([&] { call("OpenTextFile", {path("AFolder")}); }),
            "OpenTextFile | cannot open \"" + base + "/AFolder\": Is a directory");
  EXPECT_EQ(failureOf([&] { call("OpenTextFile"); }), "OpenTextFile | a path argument is required");
  EXPECT_EQ(failureOf([&] { call("DeleteFile", {path("x")}); }),
            "DeleteFile | the FileSystemObject object has no member DeleteFile");
}

TEST(FileList, TxtFilesSortedWithoutHiddenFilesOrFolders) {
  support::TempFolder dir;
  for (const char* name :
       {"b.txt", "A.txt", "c.txt.bak", "notes.doc", ".hidden.txt", "UPPER.TXT", "x.txt "})
    dir.write(name, "");
  dir.mkdir("folder.txt");
  // Capitals sort before small letters, so A.txt comes first. UPPER.TXT is out for its letter
  // case, and "x.txt " for the blank at its end.
  EXPECT_EQ(ui::listFileNames(dir.u16()), (std::vector<std::u16string>{u"A.txt", u"b.txt"}));
}

TEST(FileList, PatternMatching) {
  // A star may stand for nothing, so ".txt" matches. For "a.txt.txt" the star has to reach past
  // the first ".txt", because the pattern must use up the whole name.
  struct {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"a.txt", u"*.txt", true},   {u".txt", u"*.txt", true},   {u"a.txt.txt", u"*.txt", true},
      {u"a.txta", u"*.txt", false}, {u"a.TXT", u"*.txt", false},  // POSIX: letter case counts
      {u"atxt", u"*.txt", false},   {u"a.b.c", u"*.*.*", true},  {u"", u"*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::matchesFilePattern(c.name, c.pattern), c.match) << host::toUtf8(c.name);
}

}  // namespace
