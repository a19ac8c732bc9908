// The history's copies on the disk: compressed against their neighbour, checked against
// their hash before undo or redo uses them, and gone when the settings, a close or the
// size limit say so; a history an earlier host wrote still loads, and a long change
// text is kept by its length and hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/automation.h"
#include "host/embedded/cli.h"
#include "host/embedded/embedded.h"
#include "host/embedded/persistence/delta.h"
#include "host/embedded/persistence/files.h"
#include "host/ids.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using host::embedded::readWholeFile;
using nlohmann::json;

class History : public ::testing::Test {
 public:
  void SetUp() override {
    // Large enough that a copy compressed against the next state is far smaller.
    for (int i = 0; i < 3000; ++i) original += "Paragraph " + std::to_string(i) + " has a pear.\n";
    doc = tmp.write("doc.txt", original);
    ASSERT_EQ(cli({"open", doc.string()}).status, 0);
  }
  fs::path state() const { return tmp.path() / "state"; }
  host::embedded::HostConfig config() const { return support::hostOn(state()); }
  using Result = support::CliResult;
  Result cli(std::vector<std::string> args) const {
    return support::runCli(std::move(args), config());
  }
  /// One run of a program on the active document: a grep change of every match.
  void run(const std::u16string& find, const std::u16string& change) const {
    host::Object app = host::embedded::activate(config());
    host::Variant script(u"app.findGrepPreferences.properties = {findWhat:\"" + find +
                         u"\"};\rapp.changeGrepPreferences.properties = {changeTo:\"" + change +
                         u"\"};\r");
    app.call("DoScript", {host::Variant::ref(script), host::Variant::i32(host::enumv::JSLg)});
    app.getObject("ActiveDocument").call("ChangeGrep");
    app.reset();
    ASSERT_FALSE(host::embedded::lastWriteBackError());
  }
  /// Three runs, each of which changes every paragraph; the texts after each.
  std::vector<std::string> threeRuns() const {
    std::vector<std::string> texts{original};
    for (const char16_t* mark : {u"a", u"b", u"c"}) {
      run(u"(\\\\d+)", u"$1" + std::u16string(mark));
      texts.push_back(cli({"show"}).out);
    }
    return texts;
  }
  /// The files in documents/ whose names end so.
  std::vector<fs::path> files(const std::string& ending) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state() / "documents", ec)) {
      const std::string n = e.path().filename().string();
      if (n.size() >= ending.size() &&
          n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
        out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  json history() const { return json::parse(readWholeFile(state() / "history.json")); }
  /// The compressed file of the copy before run `n` (from 1).
  fs::path compactBefore(std::size_t n) const {
    const json h = history();
    const std::string name = h["activations"][n - 1]["documents"][0]["before"].get<std::string>();
    for (const json& c : h["copies"])
      if (c["name"] == name) return state() / c["compact"].get<std::string>();
    return {};
  }
  void settings(const std::string& s) const { tmp.write("state/settings.json", s); }

  support::TempFolder tmp;
  std::string original;
  fs::path doc;
};

// After runs, each copy the documents no longer use is compressed, and undo and redo
// give every text back to the byte.
TEST_F(History, CopiesAreCompressedAndUndoAndRedoGiveEveryTextBack) {
  const std::vector<std::string> texts = threeRuns();
  EXPECT_EQ(files(".txt").size(), 1u);
  ASSERT_EQ(files(".zst").size(), 3u);
  for (const fs::path& f : files(".zst")) EXPECT_LT(fs::file_size(f), original.size() / 10) << f;
  for (int i = 2; i >= 0; --i) {
    EXPECT_EQ(cli({"undo"}).status, 0);
    EXPECT_EQ(cli({"show"}).out, texts[static_cast<std::size_t>(i)]);
  }
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(cli({"redo"}).status, 0);
    EXPECT_EQ(cli({"show"}).out, texts[static_cast<std::size_t>(i)]);
  }
  // The first verb after them compresses again what undo and redo left whole.
  EXPECT_EQ(cli({"select", "none"}).status, 0);
  EXPECT_EQ(files(".txt").size(), 1u);
  EXPECT_EQ(files(".zst").size(), 3u);
}

// Each case changes the state after three runs, then a verb must give what it says.
TEST_F(History, WhatTheDiskHoldsFollowsTheSettingsTheClosesAndTheHashes) {
  struct Case {
    const char* name;
    std::function<void(History&)> before;  // after the three runs
    std::vector<std::string> verb;
    int status;
    std::string message;  // in stdout or stderr
    std::function<void(History&, const std::vector<std::string>&)> check;
  };
  auto flipAByte = [](const fs::path& f) {
    std::string bytes = readWholeFile(f);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    std::ofstream(f, std::ios::binary) << bytes;
  };
  const Case cases[] = {
      {"a compressed copy changed on the disk is refused by undo",
       [&](History& t) { flipAByte(t.compactBefore(3)); },
       {"undo"},
       1,
       "cannot undo run 3 (",
       [](History& t, const std::vector<std::string>& texts) {
         EXPECT_NE(t.cli({"undo"}).err.find("is not the one this host wrote"), std::string::npos);
         EXPECT_EQ(t.cli({"show"}).out, texts[3]);
       }},
      {"a whole copy changed on the disk is refused by redo",
       [&](History& t) {
         ASSERT_EQ(t.cli({"undo"}).status, 0);  // leaves the copy after run 3 whole
         std::ofstream(
             t.state() / t.history()["activations"][2]["documents"][0]["after"].get<std::string>(),
             std::ios::app)
             << "another line\n";
       },
       {"redo"},
       1,
       "is not the one this host wrote (its size or hash differs)",
       [](History& t, const std::vector<std::string>& texts) {
         EXPECT_EQ(t.cli({"show"}).out, texts[2]);
       }},
      {"a lower historyLength drops the oldest copies at the next write-back",
       [](History& t) { t.settings("{\"historyLength\": 1}"); },
       {"select", "none"},
       0,
       "",
       [](History& t, const std::vector<std::string>& texts) {
         EXPECT_EQ(t.files(".zst").size(), 1u);
         EXPECT_EQ(t.history()["copies"].size(), 2u);
         EXPECT_EQ(t.cli({"log"}).out.rfind("run 3  ", 0), 0u);
         EXPECT_EQ(t.cli({"undo"}).status, 0);
         EXPECT_EQ(t.cli({"show"}).out, texts[2]);
         EXPECT_EQ(t.cli({"undo"}).status, 1);
       }},
      {"closing a document drops its copies; its runs stay in the log",
       [](History&) {},
       {"close", "--discard"},
       0,
       "",
       [](History& t, const std::vector<std::string>&) {
         EXPECT_TRUE(t.files(".zst").empty());
         EXPECT_TRUE(t.files(".txt").empty());
         EXPECT_TRUE(t.history()["copies"].empty());
         EXPECT_NE(t.cli({"log"}).out.find("run 3  "), std::string::npos);
       }},
      {"close --keep-history keeps them until they age out",
       [](History&) {},
       {"close", "--discard", "--keep-history"},
       0,
       "",
       [](History& t, const std::vector<std::string>&) {
         // No document uses them: the last one too is compressed, on its own.
         EXPECT_EQ(t.files(".zst").size(), 4u);
         EXPECT_TRUE(t.files(".txt").empty());
         t.settings("{\"historyLength\": 0}");
         EXPECT_EQ(t.cli({"new"}).status, 0);
         EXPECT_TRUE(t.files(".zst").empty());
         EXPECT_TRUE(t.files(".txt").empty());
       }},
      {"close --discard N --keep-history keeps them too",
       [](History&) {},
       {"close", "--discard", "1", "--keep-history"},
       0,
       "",
       [](History& t, const std::vector<std::string>&) {
         EXPECT_EQ(t.files(".zst").size(), 4u);
         EXPECT_EQ(t.cli({"documents"}).out, "");
       }},
      {"over the size limit the oldest runs go first",
       [](History& t) {
         const auto copies = t.history()["copies"];
         std::uint64_t newest = 0;
         for (const auto& c : copies)
           if (c.contains("compact"))
             newest = std::max(newest, c["compactSize"].get<std::uint64_t>());
         // Room for a little more than one compressed copy.
         t.settings("{\"historySizeLimitMegabytes\": " +
                    std::to_string(static_cast<double>(newest) * 1.5 / 1048576) + "}");
       },
       {"select", "none"},
       0,
       "",
       [](History& t, const std::vector<std::string>& texts) {
         EXPECT_EQ(t.files(".zst").size(), 1u);
         EXPECT_EQ(t.cli({"log"}).out.rfind("run 3  ", 0), 0u) << t.cli({"log"}).out;
         EXPECT_EQ(t.cli({"undo"}).status, 0);
         EXPECT_EQ(t.cli({"show"}).out, texts[2]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state());
    tmp.write("doc.txt", original);
    ASSERT_EQ(cli({"open", doc.string()}).status, 0);
    const std::vector<std::string> texts = threeRuns();
    c.before(*this);
    Result r = cli(c.verb);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    c.check(*this, texts);
  }
}

// A history.json of the version before (no hashes, no compressed copies: every copy whole)
// still undoes and redoes, and the next write-back compresses its copies.
TEST_F(History, AHistoryOfTheVersionBeforeLoads) {
  const std::vector<std::string> texts = threeRuns();
  // The older host kept each copy whole, under its name, and nothing about it.
  json h = history();
  for (std::size_t i = 0; i < 3; ++i)
    for (const char* side : {"before", "after"})
      tmp.write("state/" + h["activations"][i]["documents"][0][side].get<std::string>(),
                texts[i + (side[0] == 'a')]);
  for (const fs::path& f : files(".zst")) fs::remove(f);
  h.erase("copies");
  h.erase("nextCompact");
  h["version"] = 1;
  tmp.write("state/history.json", h.dump(2));
  ASSERT_EQ(files(".txt").size(), 4u);

  Result r = cli({"undo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli({"show"}).out, texts[2]);
  EXPECT_EQ(cli({"redo"}).status, 0);
  EXPECT_EQ(cli({"select", "none"}).status, 0);
  EXPECT_EQ(history()["version"], 2);
  EXPECT_EQ(files(".txt").size(), 1u);
  EXPECT_EQ(files(".zst").size(), 3u);
  for (int i = 2; i >= 0; --i) {
    EXPECT_EQ(cli({"undo"}).status, 0);
    EXPECT_EQ(cli({"show"}).out, texts[static_cast<std::size_t>(i)]);
  }
}

// A change text far longer than the history keeps (here one that changes nothing) is
// kept by its length, hash and how it begins; the log shows that much.
TEST_F(History, ALongChangeTextIsKeptByItsLengthAndHash) {
  run(u"no such text", std::u16string(100000, u'x'));
  EXPECT_LT(fs::file_size(state() / "history.json"), 4096u);
  const json change = history()["activations"][0]["calls"][0]["change"]["changeTo"];
  EXPECT_EQ(change["characters"], 100000);
  EXPECT_EQ(change["hash"].get<std::string>().rfind("xxh3:", 0), 0u);
  const std::string log = cli({"log"}).out;
  EXPECT_NE(
      log.find("-> {\"changeTo\":\"" + std::string(40, 'x') + "\u2026\" (100000 characters, xxh3:"),
      std::string::npos)
      << log;
  // One that fits is kept whole, as before.
  settings("{\"historyPropertyLimitCharacters\": 16}");
  run(u"pear", u"a short one");
  EXPECT_EQ(history()["activations"][1]["calls"][0]["change"]["changeTo"], "a short one");
}

// A copy of 32 MB and more goes in parts, each against its own stretch of the reference:
// two states that differ in every paragraph still make a small copy that expands to the
// byte, also where lines came and went, and a damaged one is refused.
TEST(HistoryCompression, ALargeCopyInPartsExpandsToTheByteAndRefusesDamage) {
  if (!host::embedded::compactionAvailable()) GTEST_SKIP() << "no zstd in this build";
  std::string before, after;
  for (int i = 0; before.size() < 36'000'000; ++i) {
    const std::string line = "Line " + std::to_string(static_cast<long long>(i) * 7919 % 100003) +
                             " of a long text, said " + std::to_string(i) + " times.\n";
    before += line;
    if (i % 5000 == 0) continue;  // lines that go
    after += "#" + line;
    if (i % 7000 == 0) after += "A new line.\n";
  }
  const std::string packed = host::embedded::compactAgainst(before, after);
  EXPECT_LT(packed.size(), before.size() / 4);
  EXPECT_EQ(host::embedded::expandAgainst(packed, after, before.size()), before);
  // The same read from the files a part at a time, as a run's write-back does.
  support::TempFolder files;
  const std::string fromFiles =
      host::embedded::compactFiles(files.write("before", before), files.write("after", after));
  EXPECT_LT(fromFiles.size(), before.size() / 4);
  EXPECT_EQ(host::embedded::expandAgainst(fromFiles, after, before.size()), before);
  std::string damaged = packed;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
  EXPECT_THROW(host::embedded::expandAgainst(damaged, after, before.size()), std::runtime_error);
  EXPECT_THROW(host::embedded::expandAgainst(packed.substr(0, 100), after, before.size()),
               std::runtime_error);
}

}  // namespace
}  // namespace reliability
