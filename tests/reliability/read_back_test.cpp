// A save never writes what it did not read back: through a format that damages what it
// writes on purpose, a save and a write-back of a working copy each find the damage
// before anything is replaced, say so, and leave the file and the state as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "host/embedded/formats/format.h"
#include "host/embedded/formats/plaintext.h"
#include "host/embedded/persistence/files.h"
#include "host/files.h"
#include "support/tool_run.h"

namespace reliability {
namespace {

using host::embedded::DocumentData;
using host::embedded::DocumentFormat;
using host::embedded::plainTextFormat;
using support::ToolRun;

enum class Damage { None, Unreadable, OtherText, OtherBytes };
Damage damage = Damage::None;

// Plain text, but what it writes is damaged as `damage` says: bytes that are not UTF-8,
// a story with other text, or the same story in other bytes (a byte-order mark added).
class DamagingFormat final : public DocumentFormat {
 public:
  std::string_view name() const override { return "damaging"; }
  std::string_view description() const override { return "a file that saves damaged"; }
  std::string_view extension() const override { return ".damaged"; }
  bool claims(const std::filesystem::path& file) const override {
    return file.extension() == ".damaged";
  }
  std::unique_ptr<host::embedded::FormatPayload> emptyPayload() const override {
    return plainTextFormat().emptyPayload();
  }
  host::embedded::LoadedDocument load(const std::filesystem::path& file) const override {
    return plainTextFormat().load(file);
  }
  host::Pieces save(const DocumentData& document) const override {
    std::string bytes;
    host::Pieces all = plainTextFormat().save(document);
    while (all(bytes)) {
    }
    switch (damage) {
      case Damage::None:
        break;
      case Damage::Unreadable:
        bytes += "\xff";
        break;
      case Damage::OtherText:
        if (!bytes.empty()) bytes[0] = bytes[0] == 'x' ? 'y' : 'x';
        break;
      case Damage::OtherBytes:
        bytes = "\xEF\xBB\xBF" + bytes;
        break;
    }
    return [bytes, done = false](std::string& piece) mutable {
      if (done) return false;
      piece += bytes;
      done = true;
      return true;
    };
  }
  void saveSession(const host::embedded::FormatPayload& p, nlohmann::json& j) const override {
    plainTextFormat().saveSession(p, j);
  }
  void loadSession(host::embedded::FormatPayload& p, const nlohmann::json& j) const override {
    plainTextFormat().loadSession(p, j);
  }
};

class ReadBack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static DamagingFormat format;
    static bool added = false;
    if (!std::exchange(added, true)) host::embedded::addDocumentFormat(format);
  }
  void TearDown() override { damage = Damage::None; }
};

const std::string kDocument = "one  two\n";
const std::string kLine = "grep\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n";

// Each damage, at a save: the file stays as it was, the message says why, and the
// working copy keeps the changes.
TEST_F(ReadBack, ASaveThatDoesNotReadBackReplacesNothing) {
  struct Row {
    Damage damage;
    bool changed;  // a run changed the document before the save
    const char* said;
  };
  const Row rows[] = {
      {Damage::Unreadable, true, "does not read back as the document (not valid UTF-8"},
      {Damage::OtherText, true, "story 1 reads back with other text than the host holds"},
      {Damage::OtherBytes, false, "is not the file's own bytes, though nothing changed it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.said);
    ToolRun tool(kDocument);
    const auto file = tool.tmp.write("doc.damaged", kDocument);
    ASSERT_EQ(tool.cli({"open", file.string()}).status, 0);
    if (row.changed) {
      ASSERT_EQ(tool.run(kLine), 0);
    }
    const std::string held = tool.document();
    damage = row.damage;
    support::CliResult save = tool.cli({"save"});
    damage = Damage::None;
    EXPECT_EQ(save.status, 1);
    EXPECT_NE(save.err.find(row.said), std::string::npos) << save.err;
    EXPECT_NE(save.err.find("nothing was replaced"), std::string::npos) << save.err;
    EXPECT_EQ(host::readWholeFile(file), kDocument);
    EXPECT_EQ(tool.document(), held);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tool.tmp.path()))
      files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // doc.txt and doc.damaged, no temporary left
    EXPECT_EQ(tool.cli({"save"}).status, 0);
  }
}

// A working copy that would not read back is never written: the run's write-back
// fails, saying so, and the state is the one before the run.
TEST_F(ReadBack, AWriteBackThatDoesNotReadBackLeavesTheStateAsItWas) {
  for (Damage d : {Damage::Unreadable, Damage::OtherText}) {
    SCOPED_TRACE(static_cast<int>(d));
    ToolRun tool(kDocument);
    const auto file = tool.tmp.write("doc.damaged", kDocument);
    ASSERT_EQ(tool.cli({"open", file.string()}).status, 0);
    damage = d;
    EXPECT_EQ(tool.run(kLine), 1);
    damage = Damage::None;
    auto boxes = tool.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("the working copy of \"doc.damaged\": what was written does not read "
                            "back as the document"),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("nothing was written back"), std::string::npos) << boxes[0];
    EXPECT_EQ(tool.document(), kDocument);
    EXPECT_EQ(tool.cli({"status"}).status, 0);
  }
}

// A working copy that does not read (as an earlier host could write one): the verbs
// that need the document say what is wrong and which verbs recover it, and each of
// those does.
TEST_F(ReadBack, AWorkingCopyThatDoesNotReadNamesTheVerbsThatRecover) {
  for (const std::vector<std::string>& recover :
       {std::vector<std::string>{"revert"}, {"undo"}, {"close", "--discard", "1"}}) {
    SCOPED_TRACE(recover[0]);
    ToolRun tool(kDocument);
    ASSERT_EQ(tool.run(kLine), 0);
    // Broken behind the host's back, with no hash left to tell it.
    const auto sessionFile = tool.tmp.path() / "state/session.json";
    nlohmann::json session = nlohmann::json::parse(host::readWholeFile(sessionFile));
    nlohmann::json& doc = session["documents"][0];
    doc.erase("hash");
    doc.erase("size");
    for (auto& own : session["ownWorkingCopies"])
      if (own["name"] == doc["working"]) own["hash"] = "";
    tool.tmp.write("state/session.json", session.dump());
    tool.tmp.write("state/" + doc["working"].get<std::string>(), "one \xff two\n");
    for (const char* verb : {"status", "diff", "show", "save"}) {
      support::CliResult r = tool.cli({verb});
      EXPECT_EQ(r.status, 1) << verb;
      EXPECT_NE(r.err.find("document 1 (\"doc.txt\") does not read from its working copy"),
                std::string::npos)
          << verb << ": " << r.err;
      EXPECT_NE(r.err.find("revert reads the file again, undo goes back to before the last run, "
                           "close --discard 1"),
                std::string::npos)
          << r.err;
    }
    tool.run(kLine);  // a run finds nothing in it and changes nothing
    EXPECT_EQ(host::readWholeFile(tool.tmp.path() / "doc.txt"), kDocument);
    support::CliResult r = tool.cli(recover);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tool.cli({"status"}).status, 0);
    if (recover[0] != "close") {
      EXPECT_EQ(tool.document(), kDocument);
    }
  }
}

// A save copies a Scribus working copy unread, byte for byte. It skips reading it back
// only where the session says this host read it back when it wrote it: a copy an earlier
// host wrote (no such mark), which does not read, is refused before it replaces the file.
TEST_F(ReadBack, AScribusWorkingCopyNotReadBackWhenWrittenIsReadBeforeASaveCopiesIt) {
  const std::string sla =
      "<SCRIBUSUTF8NEW Version=\"1.5.8\">\n<DOCUMENT ANZPAGES=\"1\">\n"
      "<PAGEOBJECT ItemID=\"1\" PTYPE=\"4\" OwnPage=\"0\" LAYER=\"0\" NEXTITEM=\"-1\" "
      "BACKITEM=\"-1\"><StoryText><DefaultStyle/><ITEXT CH=\"one  two\"/><trail/></StoryText>"
      "</PAGEOBJECT>\n</DOCUMENT>\n</SCRIBUSUTF8NEW>\n";
  for (bool markKept : {true, false}) {
    SCOPED_TRACE(markKept ? "read back when written" : "written by an earlier host");
    ToolRun tool("text\n");
    const std::filesystem::path file = tool.tmp.write("doc.sla", sla);
    ASSERT_EQ(tool.cli({"open", file.string()}).status, 0);
    ASSERT_EQ(tool.run(kLine), 0);
    const auto sessionFile = tool.tmp.path() / "state/session.json";
    nlohmann::json session = nlohmann::json::parse(host::readWholeFile(sessionFile));
    nlohmann::json* found = nullptr;  // the tool's run keeps a text document open too
    for (auto& d : session["documents"])
      if (d["name"] == "doc.sla") found = &d;
    ASSERT_NE(found, nullptr);
    nlohmann::json& doc = *found;
    EXPECT_EQ(doc.value("readBack", false), true);
    if (markKept) {
      ASSERT_EQ(tool.cli({"save"}).status, 0);
      EXPECT_NE(host::readWholeFile(file).find("CH=\"one two\""), std::string::npos);
      continue;
    }
    // The raw control character an earlier host wrote into a story, with its own
    // record of the copy's size and hash, and no mark.
    std::string broken = sla;
    broken.replace(broken.find("one  two"), 8, "one \x0c two");
    host::embedded::Fingerprint f;
    f.add(broken);
    doc.erase("readBack");
    doc["size"] = f.size;
    doc["hash"] = f.hex();
    for (auto& own : session["ownWorkingCopies"])
      if (own["name"] == doc["working"]) {
        own["size"] = f.size;
        own["hash"] = f.hex();
      }
    tool.tmp.write("state/session.json", session.dump());
    tool.tmp.write("state/" + doc["working"].get<std::string>(), broken);
    support::CliResult r = tool.cli({"save"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("does not read back"), std::string::npos) << r.err;
    EXPECT_EQ(host::readWholeFile(file), sla);
  }
}

}  // namespace
}  // namespace reliability
