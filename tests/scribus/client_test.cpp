// Scribus as the real client: Scribus 1.5 runs the Scribus scripts headless as its
// Script menu would (client.py plays the user), the tool's terminal front end answers
// from a scripted input, and the host works in its default state folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using support::readBytes;

const fs::path kSource(SWAPWRIGHT_SOURCE_DIR);
const fs::path kPrograms(SWAPWRIGHT_PROGRAM_DIR);
const fs::path kBuild(SWAPWRIGHT_BINARY_DIR);
const fs::path kFixture = kSource / "tests/scribus/fixtures/frames.sla";
const std::string kRun = (kSource / "scribus/swapwright.py").string();
const std::string kUndo = (kSource / "scribus/swapwright undo the last list run.py").string();

// What Scribus shows of frames.sla, by the names Scribus gives its frames (the file
// names only "Sidebar"; Text1 and Text3 hold one story over two pages).
const std::string kChain = "The  selected story , chained over two pages .";
const std::string kChainClean = "The selected story, chained over two pages.";
const std::map<std::string, std::string> kShown = {{"Text1", kChain},
                                                   {"Sidebar", "A  sidebar , left as it is ."},
                                                   {"Text3", kChain},
                                                   {"Text4", "Another  story ; also left ."}};

std::string quoted(const std::string& s) { return "'" + s + "'"; }  // our paths hold no '

// The PATH without the folders that hold the programs, so that only the script's own
// lookup can find them.
std::string pathWithoutPrograms() {
  std::string out, all = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::stringstream s(all);
  for (std::string dir; std::getline(s, dir, ':');)
    if (!dir.empty() && !fs::exists(fs::path(dir) / "swapwright-host"))
      out += (out.empty() ? "" : ":") + dir;
  return out;
}

struct Played {
  json shown;               // after each script: the document and its texts
  std::vector<json> boxes;  // every message box, question and status-bar text
  std::string boxTexts() const {
    std::string all;
    for (const json& b : boxes)
      if (b.contains("text")) all += b["text"].get<std::string>() + "\n";
    return all;
  }
};

class ScribusClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v scribus >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "Scribus is not installed (no scribus on the PATH): the Scribus "
                      "scripts were not run in it";
    doc_ = tmp_.path() / "frames.sla";
    fs::create_directories(tmp_.path() / "home");
    fresh();
  }

  /// The fixture's file as it is, and a host that holds nothing but the sample lists.
  void fresh() {
    fs::remove(doc_);
    fs::copy_file(kFixture, doc_);
    fs::remove_all(tmp_.path() / "data");
    host("lists --create --samples");
  }

  // The user's environment: a home and data folder of the test's own, the default state
  // folder in it.
  std::string env(const std::string& path) const {
    return "env -u SWAPWRIGHT_HOST_DIR -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME=" +
           quoted((tmp_.path() / "home").string()) +
           " XDG_DATA_HOME=" + quoted((tmp_.path() / "data").string()) + " PATH=" + quoted(path) +
           " ";
  }
  std::string userPath() const {
    return kPrograms.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  }

  /// swapwright-host in the user's state folder: what it printed, or "failed: ..."
  std::string host(const std::string& args) const { return program("swapwright-host " + args); }
  /// The tool in the terminal, as a user runs it there, answering from `input`.
  std::string tool(const std::string& input) const {
    const fs::path in = tmp_.write("terminal-input", input);
    return program("swapwright <" + quoted(in.string()));
  }
  std::string program(const std::string& line) const {
    std::string cmd = env(userPath()) + "SWAPWRIGHT_UI=terminal " + quoted(kPrograms.string()) +
                      "/" + line + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      if (pclose(p) != 0) out = "failed: " + out;
    }
    return out;
  }

  /// Scribus runs client.py on `c`; the tool reads `toolInput`, questions take `answers`.
  Played play(json c, const std::string& toolInput, const std::string& answers = "",
              const std::string& path = "") {
    const fs::path test = tmp_.path() / "test";
    fs::remove_all(test);
    fs::create_directories(test);
    tmp_.write("test/tool-input", toolInput);
    tmp_.write("test/answers", answers);
    const fs::path caseFile = tmp_.write("case.json", c.dump());
    const fs::path out = tmp_.path() / "shown.json", log = tmp_.path() / "scribus.log";
    fs::remove(out);
    std::string cmd = env(path.empty() ? userPath() : path) +
                      "SWAPWRIGHT_SCRIBUS_TEST_DIR=" + quoted(test.string()) +
                      " QT_QPA_PLATFORM=offscreen scribus -g -ns -py " +
                      quoted((kSource / "tests/scribus/client.py").string()) + " " +
                      quoted(caseFile.string()) + " " + quoted(out.string()) + " >" +
                      quoted(log.string()) + " 2>&1";
    int rc = std::system(cmd.c_str());
    Played p;
    std::ifstream shown(out);
    if (!shown) {
      ADD_FAILURE() << "Scribus wrote nothing (status " << rc << "); it said:\n"
                    << readBytes(log).substr(0, 4000);
      p.shown = json::array();
      return p;
    }
    p.shown = json::parse(shown);
    std::ifstream boxes(test / "boxes.jsonl");
    for (std::string line; std::getline(boxes, line);) p.boxes.push_back(json::parse(line));
    for (const json& s : p.shown)
      EXPECT_FALSE(s.contains("escaped")) << s["script"] << " let through " << s["escaped"];
    return p;
  }

  json opened(const std::string& select = "") const {
    json c = {{"open", doc_.string()}};
    if (!select.empty()) c["select"] = select;
    return c;
  }
  static std::map<std::string, std::string> texts(const json& shown) {
    return shown.at("texts").get<std::map<std::string, std::string>>();
  }

  support::TempFolder tmp_;
  fs::path doc_;
};

// The main road: a frame of a story's chain selected (one the file gives no name), the
// list run on the selected story, the changes shown in Scribus with the counts; then the
// second entry takes the run back and the file is byte for byte as it was.
TEST_F(ScribusClientTest, ARunOnTheSelectedStoryShowsInScribusAndUndoBringsTheFileBack) {
  const std::string original = readBytes(doc_);
  json c = opened("Text3");
  c["scripts"] = {kRun, kUndo};
  Played p = play(c, "Spacing.txt\nrun\n1\n");
  ASSERT_EQ(p.shown.size(), 2u);

  auto after = kShown;
  after["Text1"] = after["Text3"] = kChainClean;
  EXPECT_EQ(texts(p.shown[0]), after);
  EXPECT_EQ(p.shown[0]["document"], doc_.string());
  ASSERT_GE(p.boxes.size(), 1u);
  const std::string counts = p.boxes[0].at("text");
  EXPECT_EQ(counts.rfind("Spacing.txt: in the selected story\nSpacing.txt:6: 1 change\n", 0), 0u)
      << counts;
  EXPECT_NE(counts.find("\nSpacing.txt: 3 changes by 9 query lines\n"), std::string::npos)
      << counts;
  // The host searched the story and nothing else; the file holds what Scribus shows.
  const std::string log = host("log");
  EXPECT_EQ(log.find("in the document"), std::string::npos) << log;
  EXPECT_NE(log.find("frames.sla, in the story: text"), std::string::npos) << log;

  EXPECT_EQ(texts(p.shown[1]), kShown);
  EXPECT_EQ(readBytes(doc_), original);
  EXPECT_NE(p.boxTexts().find("The last list run was undone"), std::string::npos) << p.boxTexts();
  EXPECT_NE(host("log").find("(undone)"), std::string::npos);
}

// A document with unsaved changes (a frame moved): the script asks in Scribus's words.
// Saved, the moved frame is still found (by its new place, since the file names it not);
// cancelled, nothing runs and the host never opens the file.
TEST_F(ScribusClientTest, UnsavedChangesAreSavedFirstOnlyWhenTheUserSaysSo) {
  struct Case {
    const char* answer;
    bool runs;
  };
  for (const Case& k : {Case{"save", true}, Case{"cancel", false}}) {
    SCOPED_TRACE(k.answer);
    fresh();
    json c = opened("Text1");
    c["move"] = "Text1";
    c["scripts"] = {kRun};
    Played p = play(c, "Spacing.txt\nrun\n1\n", k.answer);
    ASSERT_EQ(p.shown.size(), 1u);
    ASSERT_GE(p.boxes.size(), 2u);
    const std::string question = p.boxes[0].value("text", "");
    EXPECT_NE(
        question.find("Document:\n" + doc_.string() + "\nhas been changed since the last save."),
        std::string::npos)
        << question;
    EXPECT_EQ(p.boxes[0]["answer"], k.answer);
    if (k.runs) {
      EXPECT_EQ(texts(p.shown[0]).at("Text1"), kChainClean);
      EXPECT_EQ(texts(p.shown[0]).at("Sidebar"), kShown.at("Sidebar"));
      EXPECT_NE(readBytes(doc_), readBytes(kFixture));
    } else {
      EXPECT_EQ(p.boxes[1]["text"], "Nothing was run; the document is as it was.");
      EXPECT_EQ(readBytes(doc_), readBytes(kFixture));
      EXPECT_EQ(host("documents"), "");
    }
  }
}

// A file that names two frames alike (Scribus renames the second "Copy of Sidebar" as
// it loads, the file keeps both): the page and the place tell them apart.
TEST_F(ScribusClientTest, FramesTheFileNamesAlikeAreToldApartByPageAndPlace) {
  std::string bytes = readBytes(kFixture);
  // The last page object is the page-2 frame Scribus calls Text4.
  const std::size_t at = bytes.rfind("<PAGEOBJECT ");
  ASSERT_NE(at, std::string::npos);
  bytes.insert(at + 12, "ANNAME=\"Sidebar\" ");
  struct Case {
    const char* select;
    const char* changed;  // as Scribus names it once the file is loaded
  };
  for (const Case& k : {Case{"Copy of Sidebar", "Copy of Sidebar"}, Case{"Sidebar", "Sidebar"}}) {
    SCOPED_TRACE(k.select);
    fresh();
    tmp_.write("frames.sla", bytes);
    json c = opened(k.select);
    c["scripts"] = {kRun};
    Played p = play(c, "Spacing.txt\nrun\n1\n");
    ASSERT_EQ(p.shown.size(), 1u);
    auto shown = texts(p.shown[0]);
    ASSERT_EQ(shown.size(), 4u) << p.shown[0].dump();
    for (const auto& [name, text] : shown) {
      bool clean = text.find("  ") == std::string::npos;
      EXPECT_EQ(clean, name == k.changed) << name << ": " << text << "\n" << p.boxTexts();
    }
  }
}

// No document, and one never saved: the message, and nothing else happens (the host is
// not even asked; its state folder holds only the lists).
TEST_F(ScribusClientTest, NoDocumentOrANeverSavedOneGetsItsMessageAndChangesNothing) {
  struct Case {
    json c;
    const char* message;
  };
  const Case cases[] = {
      {{{"scripts", {kRun, kUndo}}},
       "No documents are open. Please open a document and try again."},
      {{{"new", true}, {"scripts", {kRun, kUndo}}},
       "The document has never been saved, so it has no file for a list to run on. Save it "
       "(File > Save As...) and try again."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    Played p = play(k.c, "Spacing.txt\nrun\n1\n");
    ASSERT_EQ(p.boxes.size(), 2u) << p.boxTexts();
    for (const json& b : p.boxes) EXPECT_EQ(b["text"], k.message);
    if (k.c.contains("new")) {
      EXPECT_EQ(texts(p.shown.at(1)),
                (std::map<std::string, std::string>{{"Text1", "Never  saved ."}}));
    }
    EXPECT_EQ(host("documents"), "");
    EXPECT_EQ(host("log"), "no run is recorded yet\n");
  }
}

// A list that fails at its second line, a file the host may not write, and Exit: the
// user's file stays as it was and Scribus shows what it showed; a failure says why and
// how to get the run back, Exit says nothing.
TEST_F(ScribusClientTest, FailuresLeaveTheFileAsItWasAndSayWhatToDo) {
  struct Case {
    const char* name;
    const char* input;
    bool readOnly;
    std::vector<std::string> said;  // in the one box; none when empty
  };
  const Case cases[] = {
      {"a failing list line",
       "Broken.txt\nrun\n1\n",
       false,
       {"The list run failed:\nBroken.txt:2: the query script failed in its find expression",
        "Your file is as it was", "swapwright-host undo"}},
      {"a read-only file",
       "Spacing.txt\nrun\n1\n",
       true,
       {"The run's changes could not be saved", "read-only",
        "Your file is as the host last saved it", "swapwright-host undo takes the run back"}},
      {"Exit", "exit\n", false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    const std::string lists = host("lists");
    std::ofstream(lists.substr(0, lists.find('\n')) + "/Broken.txt")
        << "text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"
        << "grep\t{findWhat:\"(}\t{changeTo:\"x\"}\t{}\n";
    if (k.readOnly) fs::permissions(doc_, fs::perms::owner_read | fs::perms::group_read);
    json c = opened("Text1");
    c["scripts"] = {kRun};
    Played p = play(c, k.input);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(texts(p.shown[0]), kShown);
    EXPECT_EQ(readBytes(doc_), readBytes(kFixture));
    if (k.said.empty()) {
      EXPECT_TRUE(p.boxes.empty()) << p.boxTexts();
      continue;
    }
    ASSERT_EQ(p.boxes.size(), 1u) << p.boxTexts();
    for (const std::string& s : k.said)
      EXPECT_NE(p.boxTexts().find(s), std::string::npos) << s << "\nin:\n" << p.boxTexts();
  }
}

// The second entry takes a run back only where that loses nothing: not over changes in
// Scribus that are not saved, not when the host's last run was on another document.
TEST_F(ScribusClientTest, UndoRefusesWhereItWouldTakeBackTheWrongThing) {
  struct Case {
    const char* name;
    bool moved;      // a frame moved in Scribus, not saved
    bool elsewhere;  // a run on another document came last, from the terminal
    const char* said;
  };
  const Case cases[] = {
      {"unsaved changes", true, false, "has been changed since the last save."},
      {"another document", false, true, "The host's last list run was not on this document"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    json c = opened("Text3");
    c["scripts"] = {kRun};
    ASSERT_EQ(texts(play(c, "Spacing.txt\nrun\n1\n").shown.at(0)).at("Text1"), kChainClean);
    const std::string ran = readBytes(doc_);
    if (k.elsewhere) {
      const fs::path other = tmp_.write("other.txt", "Another  document .\n");
      ASSERT_EQ(host("open " + quoted(other.string())).rfind("opened", 0), 0u);
      ASSERT_NE(tool("Spacing.txt\nrun\n").find("Spacing.txt: 2 changes"), std::string::npos);
    }
    json u = opened();
    if (k.moved) u["move"] = "Sidebar";
    u["scripts"] = {kUndo};
    Played p = play(u, "");
    ASSERT_EQ(p.boxes.size(), 1u) << p.boxTexts();
    EXPECT_NE(p.boxTexts().find(k.said), std::string::npos) << p.boxTexts();
    EXPECT_EQ(readBytes(doc_), ran);
    EXPECT_EQ(host("log").find("(undone)"), std::string::npos) << host("log");
  }
}

// Where the programs are: not on the PATH nor beside the script is a clear message; an
// installed script finds them where `cmake --install` put them, and a whole-system
// install puts the scripts in Scribus's own script folder with that folder named.
TEST_F(ScribusClientTest, TheScriptFindsTheProgramsOnThePathElseWhereTheyWereInstalled) {
  json c = opened("Text1");
  c["scripts"] = {kRun};
  Played missing = play(c, "Spacing.txt\nrun\n1\n", "", pathWithoutPrograms());
  ASSERT_EQ(missing.boxes.size(), 1u);
  EXPECT_EQ(missing.boxTexts().rfind("swapwright and swapwright-host were not found.", 0), 0u)
      << missing.boxTexts();
  EXPECT_EQ(readBytes(doc_), readBytes(kFixture));

  const fs::path prefix = tmp_.path() / "prefix", root = tmp_.path() / "root";
  const std::string install =
      quoted(SWAPWRIGHT_CMAKE) + " --install " + quoted(kBuild.string()) + " >/dev/null";
  ASSERT_EQ(std::system((install + " --prefix " + quoted(prefix.string())).c_str()), 0);
  const fs::path installed = prefix / "share/swapwright/scribus/swapwright.py";
  ASSERT_TRUE(fs::exists(installed));
  c["scripts"] = {installed.string()};
  Played found = play(c, "Spacing.txt\nrun\n1\n", "", pathWithoutPrograms());
  EXPECT_EQ(texts(found.shown.at(0)).at("Text1"), kChainClean) << found.boxTexts();

  if (!fs::is_directory("/usr/share/scribus/scripts")) return;
  ASSERT_EQ(
      std::system(("DESTDIR=" + quoted(root.string()) + " " + install + " --prefix /usr").c_str()),
      0);
  for (const char* name : {"swapwright.py", "swapwright undo the last list run.py"})
    EXPECT_TRUE(fs::exists(root / "usr/share/scribus/scripts" / name)) << name;
  EXPECT_NE(readBytes(root / "usr/share/scribus/scripts/swapwright.py")
                .find("\nINSTALLED_BINDIR = \"/usr/bin\"\n"),
            std::string::npos);
}

}  // namespace
