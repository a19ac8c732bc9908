#include <gtest/gtest.h>
#include <map>

#include <fstream>

#include "fixture.h"
#include "host/embedded/persistence/files.h"
#include "host/embedded/persistence/platform.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;
using host::embedded::readWholeFile;

TEST_F(HostTest, StateSurvivesFromOneActivationToTheNext) {
  open("a.txt", "one two\n");
  ASSERT_EQ(cli({"select", "text", "4", "7", "Word"}).status, 0);
  {
    Object app = activate();
    doScript(
        app,
        u"app.findTextPreferences.properties = {findWhat:'one'};\r"
        u"app.changeTextPreferences.properties = {changeTo:'1'};\r"
        u"app.voriDizodiTextOptions.properties = {caseSensitive:true, includeMasterPages:true};\r");
    app.getObject(id::pacd).call("ChangeText");
    app.getObject(id::pFCG).put(id::FILS, Variant::boolean(true));
  }
  ASSERT_FALSE(host::embedded::lastWriteBackError());
  Object app = activate();
  EXPECT_EQ(app.getObject(id::pFTP).getText("FindWhat"), u"one");
  EXPECT_EQ(app.getObject(id::pCxP).getText("ChangeTo"), u"1");
  EXPECT_TRUE(app.getObject(id::pFCT).getBool(id::FCsS));
  EXPECT_TRUE(app.getObject(id::pFCT).getBool(id::FIMP));
  EXPECT_TRUE(app.getObject(id::pFCG).getBool(id::FILS));
  Object sel = app.getObject(id::sele).callObject("Item", {Variant::i32(1)});
  EXPECT_EQ(sel.typeName(), u"Word");
  EXPECT_EQ(sel.getText("Contents"), u"two");  // moved with the edit before it
  EXPECT_TRUE(app.getObject(id::pacd).getBool("Modified"));
}

TEST_F(HostTest, ASavedDocumentIsTheFileByteForByte) {
  const std::string original =
      "\xEF\xBB\xBFline one\r\nline two\nthird\xE2\x80\xA8with break\r\n\r\nlast";
  auto file = open("doc.txt", original);
  {
    Object app = activate();
    doScript(app, u"app.findTextPreferences.properties = {findWhat:'nowhere'};\r");
    app.getObject(id::pacd).call("ChangeText");
  }
  ASSERT_EQ(cli({"save"}).status, 0);
  EXPECT_EQ(readWholeFile(file), original);
  {
    Object app = activate();
    doScript(app,
             u"app.findTextPreferences.properties = {findWhat:'line'};\r"
             u"app.changeTextPreferences.properties = {changeTo:'row'};\r");
    app.getObject(id::pacd).call("ChangeText");
  }
  EXPECT_EQ(readWholeFile(file), original);  // only save writes the file
  ASSERT_EQ(cli({"save"}).status, 0);
  EXPECT_EQ(readWholeFile(file),
            "\xEF\xBB\xBFrow one\r\nrow two\nthird\xE2\x80\xA8with break\r\n\r\nlast");
}

TEST_F(HostTest, TheLockNamesTheProcessThatHoldsIt) {
  Object app = activate();
  std::string lock = readWholeFile(stateFolder() / "lock");
  std::string pid = std::to_string(host::embedded::platform::currentProcessId());
  EXPECT_EQ(lock.substr(0, lock.find('\n')), pid);
  try {
    activate();
    ADD_FAILURE() << "a second activation got the folder";
  } catch (const host::Failure& f) {
    EXPECT_EQ(f.operation(), host::Operation::Create);
    EXPECT_NE(std::string(f.what()).find("held by this process (pid " + pid + ")"),
              std::string::npos)
        << f.what();
  }
  app.reset();
  EXPECT_FALSE(std::filesystem::exists(stateFolder() / "lock"));
}

TEST_F(HostTest, ALockOfAnotherLiveProcessRefusesChangingVerbsAndAStaleOneIsTakenOver) {
  ASSERT_EQ(cli({"new"}).status, 0);
  {
    // Another holder: the operating system's lock on the file, as a live process has it.
    auto other = host::embedded::platform::tryLockFile(stateFolder() / "lock");
    ASSERT_TRUE(other.held());
    other.write("4242\nswapwright\n", stateFolder() / "lock");
    CliResult r = cli({"new"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "swapwright-host: the host's state folder " + stateFolder().string() +
                         " is held by process 4242 (swapwright); wait until it ends\n");
    EXPECT_THROW(activate(), host::Failure);
    EXPECT_EQ(cli({"documents"}).status, 0);  // reading needs no lock
  }
  // A lock file that nobody holds is stale, even when a live process has the number in
  // it now (numbers are reused): process 1 exists wherever there is one.
  tmp.write("state/lock", "1\ninit\n");
  EXPECT_EQ(cli({"new"}).status, 0);
  EXPECT_EQ(cli({"documents"}).out, "  1  Untitled-1\n* 2  Untitled-2\n");
  EXPECT_FALSE(std::filesystem::exists(stateFolder() / "lock"));
}

// Writes the first `allowed` bytes of the n-th file and then fails, as a full disk would.
class FailingWriter : public host::embedded::FileWriter {
 public:
  int failAt;
  int writes = 0;
  explicit FailingWriter(int n) : failAt(n) {}
  void writeDurable(const std::filesystem::path& path, std::string_view data) override {
    if (++writes == failAt) {
      std::ofstream(path, std::ios::binary)
          .write(data.data(), static_cast<std::streamsize>(data.size() / 2));
      throw std::runtime_error("No space left on device");
    }
    host::embedded::platformFileWriter().writeDurable(path, data);
  }
  void replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    host::embedded::platformFileWriter().replace(from, to);
  }
};

std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), folder).string()] = readWholeFile(e.path());
  return files;
}

TEST_F(HostTest, AWriteBackThatFailsPartWayLeavesTheFilesAsTheyWere) {
  open("a.txt", "alpha\n");
  auto before = snapshot(stateFolder());
  for (int failAt : {1, 2}) {  // the working copy, then session.json
    SCOPED_TRACE(failAt);
    FailingWriter writer(failAt);
    host::embedded::clearLastWriteBackError();
    {
      host::embedded::HostConfig c = config();
      c.writer = &writer;
      Object app = host::embedded::activate(c);
      doScript(app,
               u"app.findTextPreferences.properties = {findWhat:'alpha'};\r"
               u"app.changeTextPreferences.properties = {changeTo:'beta'};\r");
      app.getObject(id::pacd).call("ChangeText");
    }
    auto error = host::embedded::lastWriteBackError();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "cannot write the host's state to " + stateFolder().string() +
                          ": No space left on device");
    // The code that released the application collects the same failure.
    auto posted = host::takeReleaseFailures();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hostMessage(), *error);
    EXPECT_EQ(snapshot(stateFolder()), before);
  }
  host::embedded::clearLastWriteBackError();
  EXPECT_EQ(shown(), "alpha\n");
}

TEST_F(HostTest, AWorkingCopyThatIsNotUtf8IsRefusedAtActivation) {
  open("a.txt", "alpha\n");
  for (const auto& e : std::filesystem::directory_iterator(stateFolder() / "documents"))
    std::ofstream(e.path(), std::ios::binary) << "al\xFFpha\n";
  try {
    activate();
    ADD_FAILURE() << "activated on a broken working copy";
  } catch (const host::Failure& f) {
    // A working copy changed behind the host's back is not its own any more.
    EXPECT_NE(std::string(f.what()).find("is not the file this host wrote"), std::string::npos)
        << f.what();
  }
  EXPECT_FALSE(std::filesystem::exists(stateFolder() / "lock"));
}

// A session written by a program that knows more formats: its documents are not taken
// for plain text, and the host refuses to start rather than lose them on write-back.
TEST_F(HostTest, ADocumentOfAnUnknownFormatIsRefusedAtActivation) {
  open("a.txt", "alpha\n");
  std::string session = readWholeFile(stateFolder() / "session.json");
  const std::string known = "\"format\": \"text\"";
  ASSERT_NE(session.find(known), std::string::npos) << session;
  session.replace(session.find(known), known.size(), "\"format\": \"odt\"");
  tmp.write("state/session.json", session);
  try {
    activate();
    ADD_FAILURE() << "activated on a document of an unknown format";
  } catch (const host::Failure& f) {
    EXPECT_NE(std::string(f.what()).find(
                  "session.json: documents[0].format names a document format this host does not "
                  "know: 'odt'"),
              std::string::npos)
        << f.what();
  }
  EXPECT_EQ(readWholeFile(stateFolder() / "session.json"), session);
  EXPECT_FALSE(std::filesystem::exists(stateFolder() / "lock"));
}

// A write-back leaves the working copy of a story that nothing edited as it is (no
// conversion of the whole document), and writes a new one once the story changes.
TEST_F(HostTest, AnUneditedStoryKeepsItsWorkingCopy) {
  tmp.write("state/settings.json", "{\"historyLength\": 0}");  // no older copies kept for undo
  open("k.txt", "keep  me\n");
  auto working = [&] {  // the one working copy there is
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(stateFolder() / "documents"))
      files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files[0];
  };
  const std::filesystem::path first = working();
  ASSERT_EQ(cli({"select", "text", "0", "4"}).status, 0);
  { Object app = activate(); }
  ASSERT_FALSE(host::embedded::lastWriteBackError());
  EXPECT_EQ(working(), first);
  EXPECT_EQ(readWholeFile(first), "keep  me\n");
  {
    Object app = activate();
    doScript(app,
             u"app.findTextPreferences.properties = {findWhat:'  '};\r"
             u"app.changeTextPreferences.properties = {changeTo:' '};\r");
    app.getObject(id::pacd).call("ChangeText");
  }
  const std::filesystem::path second = working();
  EXPECT_NE(second, first);
  EXPECT_EQ(readWholeFile(second), "keep me\n");
  { Object app = activate(); }
  EXPECT_EQ(working(), second);
  EXPECT_EQ(shown(), "keep me\n");
}

}  // namespace
}  // namespace embedded_test
