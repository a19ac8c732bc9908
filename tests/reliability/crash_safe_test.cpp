// The host's writers killed with SIGKILL at hundreds of points spread over the write
// (every write of at most 1 KiB, every flush, close and rename is a point), and writes
// that fail part-way as on a full disk: each file is then the old one or the new one,
// whole; a failed write leaves every file as it was and says so; and the host still
// takes its state folder over afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;  // path under the root -> bytes
using support::readBytes;

bool isTemporary(const std::string& name) {
  auto ends = [&](const std::string& s) {
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return ends(".tmp") || ends(".swapwright-tmp");
}

struct Outcome {
  bool killed = false;
  int status = -1;
  std::string err;
};

class CrashSafe : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(files.path());
    // About 256 KB: some 250 writes of 1 KiB for each file of it.
    std::string doc;
    for (int i = 0; doc.size() < 256'000; ++i)
      doc += "Paragraph " + std::to_string(i) + " has a banana and a pear.\n";
    files.write("doc.txt", doc);
    fs::last_write_time(root / "doc.txt", kRestoredTime);
    // The history records each run's time and process, which differ from run to run, and
    // these tests compare whole files: it keeps no run here (history.json is still
    // written with the rest).
    files.write("state/settings.json", "{\"historyLength\": 0}");
    std::ostringstream out, err;
    ASSERT_EQ(host::embedded::runCli({"open", (root / "doc.txt").string()}, out, err, config()), 0)
        << err.str();
  }

  host::embedded::HostConfig config() const {
    host::embedded::HostConfig c;
    c.stateFolder = root / "state";
    return c;
  }

  /// The files under the root. Working copies carry a token of the program that wrote
  /// them; it is left out of their names (and of the session that names them), so that
  /// the files of two runs compare. Restored, such a state is whole as it stands.
  Snapshot snapshot() const {
    static const std::regex token("-[0-9a-f]{16}\\.");
    static const std::regex savedTime("(\"onDisk\":\\s*\\{[^}]*\"time\":\\s*)-?[0-9]+");
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) {
        std::string name =
            std::regex_replace(fs::relative(e.path(), root).generic_string(), token, "-.");
        std::string bytes = readBytes(e.path());
        // So is the time the saved file got, which the session records to notice a
        // file changed behind its back: it reads as the time restored files get.
        if (name == "state/session.json")
          bytes =
              std::regex_replace(std::regex_replace(bytes, token, "-."), savedTime,
                                 "$1" + std::to_string(kRestoredTime.time_since_epoch().count()));
        s[name] = bytes;
      }
    s.erase("state/lock");
    return s;
  }

  // A save refuses a document whose file changed since it was opened; a restored file
  // must look untouched, so every restored file gets the time the document had.
  static inline const fs::file_time_type kRestoredTime =
      fs::file_time_type::clock::now() - std::chrono::hours(1);
  void restore(const Snapshot& s) const {
    for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
    for (const auto& [name, bytes] : s)
      fs::last_write_time(files.write(name, bytes), kRestoredTime);
    for (const auto& [file, link] : links) {
      fs::remove(root / link);
      fs::create_hard_link(root / file, root / link);
    }
  }
  /// Names that restore() makes hard links of a file (the file, its other name).
  std::vector<std::pair<std::string, std::string>> links;

  /// Runs the writer with the point library preloaded and the given settings.
  Outcome runWriter(const std::string& mode, const std::vector<std::string>& env) const {
    fs::path errFile = logs.path() / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      setenv("LD_PRELOAD", SWAPWRIGHT_WRITE_POINTS, 1);
      setenv("SWAPWRIGHT_POINTS_DIR", root.c_str(), 1);
      setenv("SWAPWRIGHT_SHORT_WRITES", "1024", 1);
      // A sanitizer build wants its runtime first; the point library comes first here.
      std::string asan = "verify_asan_link_order=0";
      if (const char* a = getenv("ASAN_OPTIONS")) asan = std::string(a) + ":" + asan;
      setenv("ASAN_OPTIONS", asan.c_str(), 1);
      for (const auto& kv : env) putenv(strdup(kv.c_str()));
      std::string state = (root / "state").string();
      execl(SWAPWRIGHT_CRASH_WRITER, "crash_writer", mode.c_str(), state.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = readBytes(errFile);
    return o;
  }

  /// The number of points a whole run of the writer passes.
  long countPoints(const std::string& mode) const {
    fs::path count = logs.path() / "points";
    Outcome o = runWriter(mode, {"SWAPWRIGHT_POINTS_FILE=" + count.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    return std::atol(readBytes(count).c_str());
  }

  struct Point {
    long number;
    std::string call, file;
  };
  /// Every point of a whole run of the writer, in order.
  std::vector<Point> listPoints(const std::string& mode) const {
    fs::path log = logs.path() / "points.log";
    fs::remove(log);
    Outcome o = runWriter(mode, {"SWAPWRIGHT_POINTS_LOG=" + log.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<Point> points;
    std::istringstream in(readBytes(log));
    Point p;
    while (in >> p.number >> p.call >> p.file) points.push_back(p);
    return points;
  }

  /// Every file is the one of `before` or of `after`, whole; what is in neither is a
  /// leftover temporary; the session on disk names working copies that are whole; and
  /// the host takes the folder over (the killed writer's lock included).
  void expectOldOrNew(const Snapshot& before, const Snapshot& after, long point,
                      const std::set<std::string>& unchecked = {}) const {
    SCOPED_TRACE("stopped at point " + std::to_string(point));
    Snapshot now = snapshot();
    for (const auto& [name, bytes] : now) {
      if (unchecked.count(name)) continue;
      auto b = before.find(name), a = after.find(name);
      bool known =
          (b != before.end() && b->second == bytes) || (a != after.end() && a->second == bytes);
      if (!known) {
        EXPECT_TRUE(isTemporary(name)) << name << " is neither the old nor the new file";
      }
    }
    ASSERT_TRUE(now.count("state/session.json")) << "the session is gone";
    const Snapshot& version =
        now["state/session.json"] == before.at("state/session.json") ? before : after;
    for (const auto& [name, bytes] : version) {
      if (name.rfind("state/documents/", 0) == 0) {
        EXPECT_EQ(now.count(name), 1u) << "the session names " << name << ", which is missing";
      }
    }
    std::ostringstream out, err;
    EXPECT_EQ(host::embedded::runCli({"select", "none"}, out, err, config()), 0) << err.str();
  }

  std::vector<long> spread(long points, long n = 250) const {
    std::vector<long> at;
    if (kills() > 0) n = kills();
    if (kills() < 0) n = points;
    if (points <= n) {
      for (long k = 1; k <= points; ++k) at.push_back(k);
    } else {
      for (long i = 0; i < n; ++i) at.push_back(1 + i * (points - 1) / (n - 1));
    }
    return at;
  }

  void killEverywhere(const std::string& mode, const Snapshot& before, const Snapshot& after) {
    restore(before);
    long points = countPoints(mode);
    ASSERT_GT(points, 200) << "too few points to spread the kills over";
    int killed = 0;
    for (long k : spread(points)) {
      restore(before);
      Outcome o = runWriter(mode, {"SWAPWRIGHT_KILL_AT=" + std::to_string(k)});
      ASSERT_TRUE(o.killed) << "point " << k << ": " << o.err;
      ++killed;
      expectOldOrNew(before, after, k);
      if (HasFatalFailure()) return;
    }
    std::printf("%s: killed at %d of %ld points\n", mode.c_str(), killed, points);
  }

  /// The points a failure test fails one at a time: every one that is no write, and the
  /// first, a middle and the last write of each file; not the lock file's, nor the
  /// flushes of folders after a rename, which are best effort (some file systems refuse
  /// them). `firstRename` is set to the first rename's point.
  std::vector<long> failurePoints(const std::vector<Point>& points, long& firstRename) const {
    std::vector<long> chosen;
    firstRename = 0;
    std::map<std::string, std::vector<long>> writesOf;
    for (const Point& p : points) {
      if (p.file == "/state/lock" || fs::is_directory(root / p.file.substr(1))) continue;
      if (p.call == "write") {
        writesOf[p.file].push_back(p.number);
      } else {
        chosen.push_back(p.number);
        if (p.call == "rename" && firstRename == 0) firstRename = p.number;
      }
    }
    for (const auto& [file, writes] : writesOf)
      for (long k : {writes.front(), writes[writes.size() / 2], writes.back()}) chosen.push_back(k);
    return chosen;
  }

  /// SWAPWRIGHT_CRASH_KILLS: how many points each kill test stops at (spread over all
  /// of them), or "all"; -1 for all, 0 when unset (each test's own number).
  static long kills() {
    const char* v = std::getenv("SWAPWRIGHT_CRASH_KILLS");
    if (!v || !*v) return 0;
    return std::string(v) == "all" ? -1 : std::atol(v);
  }

  /// Two names of one file, doc.txt and other/doc.txt, from here on.
  void linkTheDocument() {
    fs::create_directories(root / "other");
    fs::create_hard_link(root / "doc.txt", root / "other/doc.txt");
    links = {{"doc.txt", "other/doc.txt"}};
  }
  /// The two names are still one file, and have no others.
  void expectLinked() const {
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((root / "doc.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat((root / "other/doc.txt").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "the hard link was split";
    EXPECT_EQ(a.st_nlink, 2u);
  }
  /// A save of the linked document stopped anywhere: the names are still one file, and
  /// either it is the old or the new one whole, or its backup is there holding the old
  /// one whole, and the next save and open refuse and point to it.
  void expectLinkedOldOrNew(const Snapshot& before, const Snapshot& after, long point) const {
    SCOPED_TRACE("stopped at point " + std::to_string(point));
    expectLinked();
    fs::path backup = root / "doc.txt.swapwright-backup";
    if (!fs::exists(backup)) {
      expectOldOrNew(before, after, point);
      return;
    }
    EXPECT_EQ(readBytes(backup), before.at("doc.txt")) << "the backup is not the old file whole";
    expectOldOrNew(before, after, point, {"doc.txt", "other/doc.txt", "doc.txt.swapwright-backup"});
    const std::string pointed = backup.string() + " is there, left by a save that was cut off";
    std::ostringstream out, err;
    EXPECT_EQ(host::embedded::runCli({"save"}, out, err, config()), 1);
    EXPECT_NE(err.str().find(pointed), std::string::npos) << err.str();
    EXPECT_EQ(host::embedded::runCli({"close", "--discard"}, out, err, config()), 0) << err.str();
    err.str("");
    EXPECT_EQ(host::embedded::runCli({"open", (root / "doc.txt").string()}, out, err, config()), 1);
    EXPECT_NE(err.str().find(pointed), std::string::npos) << err.str();
  }

  support::TempFolder files, logs;
  fs::path root;
};

TEST_F(CrashSafe, StateWriteBackKilledAnywhereLeavesOldOrNewFiles) {
  Snapshot before = snapshot();
  restore(before);
  ASSERT_EQ(runWriter("change", {}).status, 0);
  Snapshot after = snapshot();
  ASSERT_NE(after.at("state/session.json"), before.at("state/session.json"));
  killEverywhere("change", before, after);
}

TEST_F(CrashSafe, SaveKilledAnywhereLeavesOldOrNewFiles) {
  ASSERT_EQ(runWriter("change", {}).status, 0);
  Snapshot before = snapshot();
  ASSERT_EQ(runWriter("save", {}).status, 0);
  Snapshot after = snapshot();
  ASSERT_NE(after.at("doc.txt"), before.at("doc.txt"));
  killEverywhere("save", before, after);
}

// A file with several hard links is written in place, after a backup beside it: killed
// while the backup is made, while the file is written or before the backup goes, it is
// still one file under both names, and what is on disk is whole or pointed to. Every
// point that is no write is among the kills, and a spread of the writes.
TEST_F(CrashSafe, SaveOfAFileWithHardLinksKilledAnywhereKeepsThemAndLeavesOldNewOrBackup) {
  linkTheDocument();
  ASSERT_EQ(runWriter("change", {}).status, 0);
  Snapshot before = snapshot();
  restore(before);
  ASSERT_EQ(runWriter("save", {}).status, 0);
  expectLinked();
  Snapshot after = snapshot();
  ASSERT_NE(after.at("doc.txt"), before.at("doc.txt"));
  restore(before);
  std::vector<Point> points = listPoints("save");
  std::set<long> at;
  for (const Point& p : points)
    if (p.call != "write") at.insert(p.number);
  for (long k : spread(static_cast<long>(points.size()), 60)) at.insert(k);
  int backups = 0;
  for (long k : at) {
    restore(before);
    Outcome o = runWriter("save", {"SWAPWRIGHT_KILL_AT=" + std::to_string(k)});
    ASSERT_TRUE(o.killed) << "point " << k << ": " << o.err;
    backups += fs::exists(root / "doc.txt.swapwright-backup");
    expectLinkedOldOrNew(before, after, k);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(backups, 0) << "no kill fell between the backup and its removal";
  std::printf("save of a linked file: killed at %zu of %zu points, %d left a backup\n", at.size(),
              points.size(), backups);
}

// A write that fails part-way (a full disk at the first, a middle and the last write
// of a file, a flush, a close or a rename that fails) is reported; before anything is
// renamed into place it leaves every file as it was with nothing left over, and after
// that every file is still the old or the new one, whole. The lock file is left out:
// failing to take it is a failed activation, which is reported before anything else.
// So are the flushes of folders after a rename, which the host makes on a best-effort
// basis.
TEST_F(CrashSafe, AFailedWriteIsReportedAndLeavesOldOrNewFiles) {
  struct Mode {
    const char* name;
    const char* message;
  } modes[] = {{"change", "cannot write the host's state"}, {"save", "cannot save"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    if (std::string(m.name) == "save") {
      ASSERT_EQ(runWriter("change", {}).status, 0);
    }
    Snapshot before = snapshot();
    // Listed on the state as each failing run gets it (restored, its names without the
    // writer's token), so that the points are numbered alike in all of them.
    restore(before);
    std::vector<Point> points = listPoints(m.name);
    restore(before);
    ASSERT_EQ(runWriter(m.name, {}).status, 0);
    Snapshot after = snapshot();

    long firstRename = 0;
    std::vector<long> chosen = failurePoints(points, firstRename);
    ASSERT_GT(firstRename, 0);

    for (long k : chosen) {
      SCOPED_TRACE("failed at point " + std::to_string(k) + " of " + std::to_string(points.size()));
      restore(before);
      Outcome o = runWriter(m.name, {"SWAPWRIGHT_FAIL_AT=" + std::to_string(k)});
      EXPECT_EQ(o.status, 1) << o.err;
      Snapshot now = snapshot();
      if (k <= firstRename) {
        EXPECT_NE(o.err.find(m.message), std::string::npos) << o.err;
        EXPECT_EQ(now, before);
      } else {
        EXPECT_NE(o.err.find("cannot"), std::string::npos) << o.err;
        expectOldOrNew(before, after, k);
      }
    }
    restore(before);
  }
}

// A save in place that fails part-way (a full disk at the first, a middle and the last
// write of the backup or of the file, a truncation, flush, close, rename or removal that
// fails) is reported and puts the file back as it was, under both names, with nothing
// left over; only when the backup cannot be removed is the file saved, and the message
// names the backup to remove. Failures in the state's write-back after it leave every
// file old or new.
TEST_F(CrashSafe, AFailedInPlaceSaveIsReportedAndPutsTheFileBack) {
  linkTheDocument();
  ASSERT_EQ(runWriter("change", {}).status, 0);
  Snapshot before = snapshot();
  restore(before);
  std::vector<Point> points = listPoints("save");
  restore(before);
  ASSERT_EQ(runWriter("save", {}).status, 0);
  Snapshot after = snapshot();
  long firstRename = 0;
  int putBack = 0, backupLeft = 0;
  for (long k : failurePoints(points, firstRename)) {
    const Point& p = points[static_cast<std::size_t>(k - 1)];
    SCOPED_TRACE("failed at point " + std::to_string(k) + " of " + std::to_string(points.size()) +
                 ": " + p.call + " " + p.file);
    restore(before);
    Outcome o = runWriter("save", {"SWAPWRIGHT_FAIL_AT=" + std::to_string(k)});
    EXPECT_EQ(o.status, 1) << o.err;
    expectLinked();
    fs::path backup = root / "doc.txt.swapwright-backup";
    if (o.err.find("cannot save") != std::string::npos) {
      ++putBack;
      EXPECT_EQ(snapshot(), before) << o.err;
    } else if (fs::exists(backup)) {
      ++backupLeft;
      EXPECT_NE(o.err.find("its backup could not be removed"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("remove " + backup.string() + " now"), std::string::npos) << o.err;
      EXPECT_EQ(readBytes(root / "doc.txt"), after.at("doc.txt"));
      EXPECT_EQ(readBytes(backup), before.at("doc.txt"));
    } else {
      EXPECT_NE(o.err.find("cannot"), std::string::npos) << o.err;
      expectOldOrNew(before, after, k);
    }
  }
  EXPECT_GT(putBack, 0);
  EXPECT_EQ(backupLeft, 1) << "removing the backup is one point";
}

}  // namespace
}  // namespace reliability
