// Saving keeps the file the user has: a link stays a link, the permissions, owner and
// group stay, a read-only file is not replaced unless asked, and nothing planted beside
// the file can redirect the write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/automation.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "host/embedded/persistence/files.h"
#include "host/ids.h"
#include "support/temp_folder.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using host::embedded::readWholeFile;

class Save : public ::testing::Test {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };
  Result cli(std::vector<std::string> args) const {
    host::embedded::HostConfig c;
    c.stateFolder = tmp.path() / "state";
    std::ostringstream out, err;
    int status = host::embedded::runCli(args, out, err, c);
    return {status, out.str(), err.str()};
  }
  /// Changes every "o" of the active document to "0", as a run would.
  void changeOs() const {
    host::embedded::HostConfig c;
    c.stateFolder = tmp.path() / "state";
    host::Object app = host::embedded::activate(c);
    host::Variant script(
        u"app.findGrepPreferences.properties = {findWhat:\"o\"};\r"
        u"app.changeGrepPreferences.properties = {changeTo:\"0\"};\r");
    app.call("DoScript", {host::Variant::ref(script), host::Variant::i32(host::enumv::JSLg)});
    app.getObject("ActiveDocument").call("ChangeGrep");
  }
  static struct stat info(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  support::TempFolder tmp;
};

TEST_F(Save, ASymbolicLinkIsSavedThroughAndStaysALink) {
  fs::path doc = tmp.write("real/doc.txt", "one  two\n");
  fs::path link = tmp.path() / "link.txt";
  fs::create_symlink(doc, link);
  ASSERT_EQ(cli({"open", link.string()}).status, 0);
  Result r = cli({"save"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), doc);
  EXPECT_EQ(readWholeFile(doc), "one  two\n");
}

TEST_F(Save, PermissionsStayAsTheyWere) {
  fs::path doc = tmp.write("doc.txt", "text\n");
  ASSERT_EQ(::chmod(doc.c_str(), 0600), 0);
  ASSERT_EQ(cli({"open", doc.string()}).status, 0);
  ASSERT_EQ(cli({"save"}).status, 0);
  EXPECT_EQ(mode(doc), 0600u);
}

// Root could replace it anyway; the host still asks for --force, and keeps the mode.
TEST_F(Save, AReadOnlyFileIsReplacedOnlyWithForce) {
  fs::path doc = tmp.write("doc.txt", "text\n");
  ASSERT_EQ(::chmod(doc.c_str(), 0444), 0);
  ASSERT_EQ(cli({"open", doc.string()}).status, 0);
  struct stat before {};
  ASSERT_EQ(::stat(doc.c_str(), &before), 0);
  Result refused = cli({"save"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("read-only; save --force"), std::string::npos) << refused.err;
  struct stat after {};
  ASSERT_EQ(::stat(doc.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  Result forced = cli({"save", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(mode(doc), 0444u);
  EXPECT_EQ(readWholeFile(doc), "text\n");
}

// A name as long as the system allows: its temporary (and, for a file with hard links,
// its backup) gets a short name of its own beside it, and none is left afterwards.
TEST_F(Save, AFileNameOf255BytesSaves) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a second hard link" : "with one name");
    support::TempFolder folder;
    fs::path doc = folder.write(std::string(251, linked ? 'l' : 'n') + ".txt", "one two\n");
    if (linked) fs::create_hard_link(doc, folder.path() / "other.txt");
    ASSERT_EQ(cli({"open", doc.string()}).status, 0);
    changeOs();
    Result r = cli({"save"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readWholeFile(doc), "0ne tw0\n");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder.path())) files += e.is_regular_file();
    EXPECT_EQ(files, linked ? 2u : 1u);
    ASSERT_EQ(cli({"close"}).status, 0);
  }
}

// Renaming a new file over one name would split it from its other names: a file with
// several is written in place, and the backup made for that is gone afterwards.
TEST_F(Save, AFileWithSeveralHardLinksKeepsThem) {
  fs::path doc = tmp.write("doc.txt", "one two\n");
  fs::path other = tmp.path() / "elsewhere" / "same.txt";
  fs::create_directories(other.parent_path());
  fs::create_hard_link(doc, other);
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  struct stat before = info(doc);
  ASSERT_EQ(cli({"open", doc.string()}).status, 0);
  changeOs();
  Result r = cli({"save"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat after = info(doc);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(info(other).st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(readWholeFile(other), "0ne tw0\n");
  EXPECT_FALSE(fs::exists(tmp.path() / "doc.txt.swapwright-backup"));
  EXPECT_FALSE(fs::exists(tmp.path() / "doc.txt.swapwright-tmp"));
  // Saved over a longer file (written in place under the other name): no old tail stays.
  tmp.write("elsewhere/same.txt", "a much longer line than the document\n");
  r = cli({"save", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readWholeFile(doc), "0ne tw0\n");
  EXPECT_EQ(info(other).st_ino, before.st_ino);
}

// A backup beside the file means a save that wrote it in place was cut off: open, save
// and revert refuse and say how to recover, and what they say works.
TEST_F(Save, ABackupLeftByACutOffSaveIsPointedTo) {
  fs::path doc = tmp.write("doc.txt", "half wri");
  ASSERT_EQ(cli({"open", doc.string()}).status, 0);
  fs::path backup = tmp.write("doc.txt.swapwright-backup", "half written? no, whole\n");
  for (const char* verb : {"save", "revert"}) {
    SCOPED_TRACE(verb);
    Result r = cli({verb});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot " + std::string(verb) + " " + doc.string() + ": " +
                         backup.string() + " is there, left by a save that was cut off"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readWholeFile(doc), "half wri");
  }
  ASSERT_EQ(cli({"close", "--discard"}).status, 0);
  Result r = cli({"open", doc.string()});
  EXPECT_NE(r.status, 0);
  std::string::size_type at = r.err.find("To go back to it: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  at += std::string("To go back to it: ").size();
  std::string command = r.err.substr(at, r.err.find(';', at) - at);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(readWholeFile(doc), "half written? no, whole\n");
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(cli({"open", doc.string()}).status, 0);
}

TEST_F(Save, ALinkPlantedAsTheTemporaryIsNotWrittenThrough) {
  fs::path doc = tmp.write("doc.txt", "text\n");
  fs::path victim = tmp.write("victim.txt", "keep me\n");
  fs::create_symlink(victim, tmp.path() / "doc.txt.swapwright-tmp");
  ASSERT_EQ(cli({"open", doc.string()}).status, 0);
  Result r = cli({"save"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readWholeFile(victim), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(doc));
  EXPECT_EQ(readWholeFile(doc), "text\n");
}

TEST_F(Save, AFileChangedOnDiskIsNotOverwrittenUnlessForced) {
  fs::path doc = tmp.write("doc.txt", "as opened\n");
  ASSERT_EQ(cli({"open", doc.string()}).status, 0);
  tmp.write("doc.txt", "another program's words\n");
  Result refused = cli({"save"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("changed size on disk since it was opened"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("save --force"), std::string::npos) << refused.err;
  EXPECT_EQ(readWholeFile(doc), "another program's words\n");
  // Reverting reads the new text, after which saving is the user's own choice again.
  ASSERT_EQ(cli({"revert"}).status, 0);
  EXPECT_EQ(cli({"save"}).status, 0);
  EXPECT_EQ(readWholeFile(doc), "another program's words\n");
  tmp.write("doc.txt", "changed again\n");
  ASSERT_EQ(cli({"save", "--force"}).status, 0);
  EXPECT_EQ(readWholeFile(doc), "another program's words\n");
}

// Each way another program can change the file is named; the bytes changed at the same
// size with the time put back are caught by the hash alone.
TEST_F(Save, SaveNamesWhatChangedOnDisk) {
  struct Case {
    const char* bytes;  // what the other program writes; the same bytes = only touched
    bool keepTime;      // the modification time put back afterwards
    const char* named;
  } cases[] = {
      {"as opened\n", false, "changed its modification time (not its bytes)"},
      {"AS OPENED\n", false, "changed its bytes and its modification time"},
      {"AS OPENED\n", true, "changed its bytes (not its size or modification time)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    fs::path doc = tmp.write("doc.txt", "as opened\n");
    auto opened = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(doc, opened);
    ASSERT_EQ(cli({"open", doc.string()}).status, 0);
    tmp.write("doc.txt", c.bytes);
    fs::last_write_time(doc, c.keepTime ? opened : opened + std::chrono::seconds(5));
    Result refused = cli({"save"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find(std::string("the file ") + c.named + " on disk since it was opened"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(readWholeFile(doc), c.bytes);
    ASSERT_EQ(cli({"close", "--discard"}).status, 0);
  }
}

}  // namespace
}  // namespace reliability
