// The state folder is the host's, but not all that is in it: it removes only working
// copies it recorded as its own, never takes another file for one of them, and stops
// writing into a folder it lost while it ran.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "host/embedded/cli.h"
#include "host/embedded/domain/host.h"
#include "host/embedded/embedded.h"
#include "host/embedded/persistence/files.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using host::embedded::Host;
using host::embedded::readWholeFile;

class StateFolder : public ::testing::Test {
 protected:
  fs::path state() const { return tmp.path() / "state"; }
  host::embedded::HostConfig config() const { return support::hostOn(state()); }
  using Result = support::CliResult;
  Result cli(std::vector<std::string> args) const {
    return support::runCli(std::move(args), config());
  }
  /// The working copies in documents/ (names only).
  std::vector<std::string> workingCopies() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(state() / "documents"))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  support::TempFolder tmp;
};

TEST_F(StateFolder, FilesItDidNotWriteAreNeverRemoved) {
  tmp.write("state/documents/manuscript.txt", "the user's own\n");
  tmp.write("state/documents/notes/keep.txt", "also\n");
  fs::path a = tmp.write("a.txt", "alpha\n"), b = tmp.write("b.txt", "beta\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  ASSERT_EQ(cli({"open", b.string()}).status, 0);
  ASSERT_EQ(cli({"select", "text", "0", "1"}).status, 0);
  ASSERT_EQ(cli({"close", "--discard"}).status, 0);
  ASSERT_EQ(cli({"close", "--discard"}).status, 0);
  EXPECT_EQ(readWholeFile(state() / "documents/manuscript.txt"), "the user's own\n");
  EXPECT_EQ(readWholeFile(state() / "documents/notes/keep.txt"), "also\n");
  // Its own working copies did go, as the documents closed.
  EXPECT_EQ(workingCopies(), (std::vector<std::string>{"manuscript.txt", "notes"}));
}

// What a write-back killed part-way leaves: its temporaries go at the next start under
// the lock (the program that wrote them is gone); files of other names stay, and a verb
// that only reads removes nothing.
TEST_F(StateFolder, TemporariesOfAKilledWriteBackGoAtTheNextStart) {
  struct Row {
    const char* file;
    bool removed;
  };
  const Row rows[] = {
      {"session.json.tmp", true},
      {"history.json.tmp", true},
      {"documents/3-7-0123456789abcdef.txt.tmp", true},
      {"documents/3-8-0123456789abcdef.sla.tmp", true},
      {"documents/manuscript.txt.tmp", false},
      {"documents/3-7-0123456789ABCDEF.txt.tmp", false},
      {"documents/3-7-0123456789abcdef.txt", false},
      {"documents/notes.tmp", false},
  };
  fs::path a = tmp.write("a.txt", "alpha\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  for (const Row& row : rows) tmp.write(std::string("state/") + row.file, "left\n");
  ASSERT_EQ(cli({"status"}).status, 0);
  for (const Row& row : rows) EXPECT_TRUE(fs::exists(state() / row.file)) << row.file;
  ASSERT_EQ(cli({"select", "none"}).status, 0);
  for (const Row& row : rows) EXPECT_EQ(!fs::exists(state() / row.file), row.removed) << row.file;
}

// The folder removed while a host holds it, and a new one made in its place (ids and
// generations start over there): the first host's write-back refuses, and what the
// new folder holds stays as it is.
TEST_F(StateFolder, AHostThatLostItsFolderWritesNothingBack) {
  fs::path a = tmp.write("a.txt", "alpha\n"), b = tmp.write("b.txt", "beta\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  for (const char* how : {"removed", "replaced"}) {
    SCOPED_TRACE(how);
    auto h = Host::open(config());
    if (std::string(how) == "removed") {
      fs::remove_all(state());
      ASSERT_EQ(cli({"open", b.string()}).status, 0);
    } else {
      fs::remove(state() / "lock");
      tmp.write("state/lock", "4242\nanother\n");
    }
    std::string session = readWholeFile(state() / "session.json");
    try {
      h->release();
      ADD_FAILURE() << "wrote back into a folder it lost";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("lost its state folder"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readWholeFile(state() / "session.json"), session);
  }
  EXPECT_EQ(readWholeFile(state() / "lock"), "4242\nanother\n");
  fs::remove(state() / "lock");
  EXPECT_EQ(cli({"show"}).out, "beta\n");
}

// What went missing or is no longer its own is written again from memory.
TEST_F(StateFolder, WorkingCopiesMissingOrNotItsOwnAreWrittenFromMemory) {
  fs::path a = tmp.write("a.txt", "alpha\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  for (const char* how : {"documents removed", "another file under its name"}) {
    SCOPED_TRACE(how);
    auto h = Host::open(config());
    std::string mine = workingCopies().at(0);
    if (std::string(how) == "documents removed")
      fs::remove_all(state() / "documents");
    else
      tmp.write("state/documents/" + mine, "someone else's\n");
    h->release();
    h.reset();
    EXPECT_EQ(cli({"show"}).out, "alpha\n");
    if (std::string(how) != "documents removed") {
      EXPECT_EQ(readWholeFile(state() / "documents" / mine), "someone else's\n");
    }
  }
}

// A working copy gone before the host starts: every verb that needs the state says
// which document and how to recover; close --discard N always works.
TEST_F(StateFolder, AMissingWorkingCopyIsReportedWithTheVerbThatRecovers) {
  fs::path a = tmp.write("a.txt", "alpha\n"), b = tmp.write("b.txt", "beta\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  ASSERT_EQ(cli({"open", b.string()}).status, 0);
  std::string first;
  for (const std::string& name : workingCopies())
    if (readWholeFile(state() / "documents" / name) == "alpha\n") first = name;
  ASSERT_FALSE(first.empty());
  fs::remove(state() / "documents" / first);
  Result r = cli({"documents"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("document 1 (\"a.txt\"): its working copy documents/" + first +
                       " is missing; swapwright-host close --discard 1 closes it"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(cli({"close", "--discard", "3"}).status, 1);
  r = cli({"close", "--discard", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli({"documents"}).out, "* 1  b.txt  " + b.string() + "\n");
  EXPECT_EQ(cli({"show"}).out, "beta\n");
}

// A state folder from a host that hashed with FNV-1a (16 bare hex digits) keeps working:
// its hashes are checked as that host made them, so a file that matches is its own and
// one that does not is still caught.
TEST_F(StateFolder, HashesOfAnEarlierHostAreStillChecked) {
  using nlohmann::json;
  auto fnv = [](std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(hex);
  };
  fs::path a = tmp.write("a.txt", "alpha\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  json j = json::parse(readWholeFile(state() / "session.json"));
  ASSERT_EQ(j["documents"][0]["hash"].get<std::string>().rfind("xxh3:", 0), 0u);
  auto writeSession = [&](const std::string& working, const std::string& onDisk) {
    j["documents"][0]["hash"] = working;
    j["documents"][0]["onDisk"]["hash"] = onDisk;
    tmp.write("state/session.json", j.dump(2));
  };

  writeSession(fnv("alpha\n"), fnv("alpha\n"));
  Result r = cli({"show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alpha\n");
  // The file on disk is as that host saw it: save does not take it for changed.
  r = cli({"save"});
  EXPECT_EQ(r.status, 0) << r.err;

  j = json::parse(readWholeFile(state() / "session.json"));
  writeSession(fnv("someone else's\n"), fnv("alpha\n"));
  r = cli({"show"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not the file this host wrote"), std::string::npos) << r.err;

  writeSession(fnv("alpha\n"), fnv("older bytes\n"));
  r = cli({"save"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("changed its bytes"), std::string::npos) << r.err;
}

// A symbolic link planted as the lock file is not followed: its target stays whole.
TEST_F(StateFolder, ALockFileThatIsASymbolicLinkIsNotFollowed) {
  fs::path target = tmp.write("precious.txt", "do not truncate\n");
  fs::create_directories(state());
  fs::create_symlink(target, state() / "lock");
  fs::path a = tmp.write("a.txt", "alpha\n");
  Result r = cli({"open", a.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lock"), std::string::npos) << r.err;
  EXPECT_EQ(readWholeFile(target), "do not truncate\n");
}

// Opening a file that is open already activates it: a second copy could later be
// saved over the first one's changes. A file that cannot be read says why.
TEST_F(StateFolder, OpenFindsTheDocumentAlreadyOpenAndSaysWhyAFileCannotBeRead) {
  fs::path a = tmp.write("a.txt", "alpha\n"), b = tmp.write("b.txt", "beta\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  ASSERT_EQ(cli({"open", b.string()}).status, 0);
  fs::create_symlink(a, tmp.path() / "link.txt");
  for (const fs::path& again : {a, tmp.path() / "link.txt"}) {
    Result r = cli({"open", again.string()});
    EXPECT_EQ(r.out, "\"a.txt\" is open already as document 1; it is the active one now\n");
    EXPECT_EQ(cli({"documents"}).out,
              "* 1  a.txt  " + a.string() + "\n  2  b.txt  " + b.string() + "\n");
    ASSERT_EQ(cli({"activate", "2"}).status, 0);
  }
  Result r = cli({"open", (tmp.path() / "missing.txt").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.txt: No such file or directory"), std::string::npos) << r.err;
}

// A session of a version this host does not know is refused, not rewritten as its own.
TEST_F(StateFolder, ASessionOfAnUnknownVersionIsRefused) {
  tmp.write("state/session.json", "{\"version\": 2, \"documents\": []}\n");
  Result r = cli({"new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("session.json: version 2 is not one this host knows"), std::string::npos)
      << r.err;
  EXPECT_EQ(readWholeFile(state() / "session.json"), "{\"version\": 2, \"documents\": []}\n");
}

// A verb says what it did only once the state is on the disk: a write-back that fails
// leaves no "opened ... as document 2" behind for a state that never had it.
TEST_F(StateFolder, AVerbWhoseWriteBackFailsSaysNothingOfWhatItDid) {
  fs::path a = tmp.write("a.txt", "alpha\n"), b = tmp.write("b.txt", "beta\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  fs::create_directories(state() / "session.json.tmp" / "keep");  // every write-back fails
  Result r = cli({"open", b.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot write the host's state"), std::string::npos) << r.err;
  fs::remove_all(state() / "session.json.tmp");
  EXPECT_EQ(cli({"documents"}).out, "* 1  a.txt  " + a.string() + "\n");
}

// A session.json broken by hand or cut off: every verb refuses it naming the key and
// the type it must have, and how to get past it; the file stays as it was, and the way
// out it names works.
TEST_F(StateFolder, ABrokenSessionNamesTheKeyItsTypeAndTheWayOut) {
  using nlohmann::json;
  fs::path a = tmp.write("a.txt", "alpha\n"), b = tmp.write("b.txt", "beta\n");
  ASSERT_EQ(cli({"open", a.string()}).status, 0);
  ASSERT_EQ(cli({"open", b.string()}).status, 0);
  ASSERT_EQ(cli({"select", "text", "0", "2"}).status, 0);
  const std::string good = readWholeFile(state() / "session.json");
  const std::vector<std::string> copies = workingCopies();
  auto edited = [&](const char* pointer, const json& value) {
    json j = json::parse(good);
    if (value.is_discarded())
      j[json::json_pointer(pointer).parent_pointer()].erase(json::json_pointer(pointer).back());
    else
      j[json::json_pointer(pointer)] = value;
    return j.dump(2);
  };
  const json gone(json::value_t::discarded);
  const std::string discard2 = "swapwright-host close --discard 2 closes document 2";
  const std::string aside = "move " + (state() / "session.json").string() + " aside";
  struct Case {
    std::string session, error, wayOut;
  };
  const Case cases[] = {
      {edited("/documents/1/path", 5), "documents[1].path must be a string, not 5", discard2},
      {edited("/documents/1/id", gone), "documents[1].id is missing (it must be a whole number",
       discard2},
      {edited("/documents/1/onDisk/size", "6"),
       "documents[1].onDisk.size must be a whole number from 0, not \"6\"", discard2},
      {edited("/documents/1/bom", "no"), "documents[1].bom must be true or false, not \"no\"",
       discard2},
      {edited("/documents/1", json::array()),
       "documents[1] must be an object ({...}), not an array", discard2},
      {edited("/selection/start", -1), "selection.start must be a whole number from 0, not -1",
       "remove \"selection\""},
      {edited("/nextDocumentId", 2.5), "nextDocumentId must be a whole number from 0, not 2.5",
       aside},
      {edited("/documents", json::object()), "documents must be an array ([...]), not an object",
       aside},
      {edited("/documents", gone), "documents is missing", aside},
      {good.substr(0, good.size() / 2), "is not valid JSON (parse error at line", aside},
      {"", "is not valid JSON", aside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    tmp.write("state/session.json", c.session);
    for (const char* verb : {"documents", "new"}) {
      Result r = cli({verb});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.wayOut), std::string::npos) << r.err;
      EXPECT_EQ(readWholeFile(state() / "session.json"), c.session);
    }
    EXPECT_EQ(workingCopies(), copies);
  }
  // The ways out, as the messages give them.
  tmp.write("state/session.json", edited("/documents/1/path", 5));
  Result r = cli({"close", "--discard", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli({"documents"}).out, "* 1  a.txt  " + a.string() + "\n");
  tmp.write("state/session.json", "{\"documents\": {}}");
  const std::vector<std::string> left = workingCopies();
  fs::rename(state() / "session.json", state() / "session.json.broken");
  r = cli({"open", b.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli({"show"}).out, "beta\n");
  for (const std::string& name : left)
    EXPECT_TRUE(fs::exists(state() / "documents" / name)) << name;
}

}  // namespace
}  // namespace reliability
