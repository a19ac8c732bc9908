// The program as a user runs it: a host state folder prepared with swapwright-host,
// swapwright fed on standard input, the result read back with swapwright-host.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A status of -1 means that the command did not exit normally, so it can't be mistaken for an exit
// code, which lies in 0..255.
struct Result {
  int status = -1;
  std::string out, err;
};

// Wraps a string for the shell command that run builds. Inside single quotes only the quote itself
// is special, so it is written by closing, escaping and reopening: it's becomes 'it'\''s'. Spaces
// and control bytes in paths pass through unchanged.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads in binary so that comparisons are byte for byte. A file that can't be opened gives an
// empty string and no error, so an unexpected "" may mean a wrong path.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Gives each test its own folder: the host's state in host/, the redirected streams in io/. Both
// programs are started through run as new processes, so what one call leaves for the next is what
// lies on disk. A typical test calls prepare, takes status, runs swapwright and then asks the host
// for the result.
class Program : public ::testing::Test {
 protected:
  // The test name and a random number keep runs going on at the same time apart. The io folder
  // must exist before the first run, since neither the output stream nor the shell's redirection
  // creates folders.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("swapwright-app-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "host");
    fs::create_directories(dir_ / "io");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a program with the host folder set, no display, and `input` on stdin.
  Result run(const std::string& program, const std::vector<std::string>& args,
             const std::string& input = "", const std::string& extraEnv = "") {
    // The temporary stream is closed at the end of this statement, so the input is completely
    // written before the command reads it.
    std::ofstream(dir_ / "io/in", std::ios::binary) << input;
    // The variables are cleared first and extraEnv is placed after that, so a test can set one of
    // them again. extraEnv is left unquoted on purpose of the shell's word splitting:
    // "SWAPWRIGHT_UI=qt DISPLAY=:987" becomes two assignments, and a value containing a space
    // would be split as well.
    std::string cmd =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u SWAPWRIGHT_UI "
        "SWAPWRIGHT_HOST_DIR=" +
        quoted((dir_ / "host").string()) + " " + extraEnv + " " + quoted(program);
    for (const auto& a : args) cmd += " " + quoted(a);
    // Both output files are overwritten by the next call. The Result therefore carries copies,
    // which stay valid while further programs run.
    cmd += " <" + quoted((dir_ / "io/in").string()) + " >" + quoted((dir_ / "io/out").string()) +
           " 2>" + quoted((dir_ / "io/err").string());
    const int raw = std::system(cmd.c_str());
    Result r;
    // std::system returns a wait status, not the exit code; the code has to be extracted before it
    // can be compared with 0, 1 or 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir_ / "io/out");
    r.err = slurp(dir_ / "io/err");
    return r;
  }
  // For host commands that must succeed. The check is not fatal, so the test goes on and later
  // checks may fail as a consequence. Tests that expect a refusal call run with
  // SWAPWRIGHT_HOST_PROGRAM instead.
  Result host(const std::vector<std::string>& args) {
    Result r = run(SWAPWRIGHT_HOST_PROGRAM, args);
    EXPECT_EQ(r.status, 0) << "swapwright-host failed: " << r.err;
    return r;
  }
  Result swapwright(const std::string& input) { return run(SWAPWRIGHT_PROGRAM, {}, input); }
  // Starts a host process on each call, so it shows the state as saved, not a cached one. Output
  // that isn't JSON makes the parse throw, which fails the test.
  json status() { return json::parse(host({"status", "--json"}).out); }

  // A host with one document open and a list folder holding these lists.
  void prepare(const std::string& document,
               const std::vector<std::pair<std::string, std::string>>& lists) {
    // The path of the list folder is taken from the host's first line of output rather than
    // assumed. If that output has no line break, find gives npos and substr keeps the whole
    // string. The document is opened before the lists are written, and it becomes the active one.
    std::ofstream(dir_ / "manuscript.txt", std::ios::binary) << document;
    host({"open", (dir_ / "manuscript.txt").string()});
    const std::string scripts = host({"scripts-folder"}).out;
    const fs::path listFolder = fs::path(scripts.substr(0, scripts.find('\n'))) / "VoriDizodiLists";
    fs::create_directories(listFolder);
    for (const auto& [name, text] : lists)
      std::ofstream(listFolder / name, std::ios::binary) << text;
  }

  fs::path dir_;
};

// Holds three doubled spaces, one in the first paragraph and two in the second, so a run limited
// to the first paragraph can be told from one over the whole document.
const char* kDocument = "Some  text -- with \"quotes\" .\n\nAnd  more  text , here.\n";

// Options as the host keeps them before any run, to compare after one.
json optionsOf(const json& status) { return status.at("options"); }

// Find and change settings count as cleared when they are "" or 0. Any other value is reported
// with its set and name, so a failure shows which setting a run left behind.
void expectPreferencesEmpty(const json& status) {
  for (const auto& [set, values] : status.at("preferences").items())
    for (const auto& [name, value] : values.items())
      EXPECT_TRUE(value == "" || value == 0) << set << "." << name << " is " << value;
}

// The empty list goes first as a control: selecting a list, answering the range dialog and
// completing the run must not alter the text by themselves. The second run then shows the effect
// of real query lines.
TEST_F(Program, RunsAListOnTheSelectedTextChosenInTheHostsDialog) {
  prepare(kDocument,
          {{"Cleanup.txt",
            "Spaces, then dashes; the options field changes a flag the run must put back.\n"
            "grep\t{findWhat:\" {2,}\"}\t{changeTo:\" \"}\t{}\n"
            "text\t{findWhat:\" --\"}\t{changeTo:\"^_\"}\t{caseSensitive:true}\n"},
           {"Other.txt", ""}});
  // The range ends right after "with": 4 + 2 + 4 characters for "Some  text", then " --" and "
  // with" make 18.
  host({"select", "text", "0", "18", "Word"});  // "Some  text -- with"
  const json before = status();

  // Select by number, run, choose "Selection" (3) in the dialog.
  const Result r = swapwright("2\nrun\n3\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  1  Cleanup.txt\n  2  Other.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Selected: Other.txt\n"), std::string::npos);

  // Other.txt is empty: nothing changes, and the run still completes.
  EXPECT_NE(
      r.out.find("Search Range\n  [x] 1  Selected Story\n  [ ] 2  Document\n  [ ] 3  Selection\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("--- Swapwright ---\nScript Complete\n"), std::string::npos) << r.out;
  EXPECT_EQ(host({"show"}).out, kDocument);

  // Now the real list: only the selected text changes.
  const Result r2 = swapwright("Cleanup.txt\nrun\nSelection\n");
  EXPECT_EQ(r2.status, 0) << r2.out << r2.err;
  EXPECT_EQ(host({"show"}).out,
            "Some text\xE2\x80\x94 with \"quotes\" .\n\nAnd  more  text , here.\n");
  const json after = status();
  expectPreferencesEmpty(after);
  // The list set caseSensitive to true on its last line, so an option that isn't restored would
  // show up here.
  EXPECT_EQ(optionsOf(after), optionsOf(before)) << "the option flags were not put back";
  // The selection has to shrink with its text: 18 characters lose one to the doubled space and two
  // to the dash, which leaves 15.
  EXPECT_EQ(after.at("selection").at("contents"), "Some text\xE2\x80\x94 with");
  EXPECT_NE(host({"diff"}).out.find("+Some text\xE2\x80\x94 with \"quotes\" ."), std::string::npos);
}

// The second query line has only two fields, so it fails between two well-formed ones. That
// placement shows three things at once: earlier work is kept, later lines are not reached, and the
// settings are cleaned up although the run broke off.
TEST_F(Program, AFailingListLineStopsTheRunAndTheHostIsStillPutBack) {
  prepare(kDocument, {{"Broken.txt",
                       "grep\t{findWhat:\" {2,}\"}\t{changeTo:\" \"}\t{includeFootnotes:false}\n"
                       "text\t{findWhat:\",\"}\n"
                       "text\t{findWhat:\" .\"}\t{changeTo:\".\"}\t{}\n"}});
  const json before = status();
  const Result r = swapwright("1\nrun\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Broken.txt:2: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Script Complete"), std::string::npos) << r.out;
  // Line 1 stays done, line 3 never ran.
  EXPECT_EQ(host({"show"}).out, "Some text -- with \"quotes\" .\n\nAnd more text , here.\n");
  const json after = status();
  expectPreferencesEmpty(after);
  EXPECT_EQ(optionsOf(after), optionsOf(before));
}

// The first input leaves by command, the second simply ends after a list was selected. Neither
// says run, so both must finish with status 0 and without a completion message. The two rounds can
// share one prepared host because neither may change it.
TEST_F(Program, ExitAndEndOfInputLeaveTheDocumentAsItWas) {
  prepare(kDocument, {{"Cleanup.txt", "grep\t{findWhat:\" {2,}\"}\t{changeTo:\" \"}\t{}\n"}});
  for (const char* input : {"1\nexit\n", "1\n"}) {
    SCOPED_TRACE(input);
    const Result r = swapwright(input);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Script Complete"), std::string::npos);
    EXPECT_EQ(host({"show"}).out, kDocument);
  }
}

// Opens the document by hand, because prepare would also create the list folder whose absence is
// tested.
TEST_F(Program, AMissingListFolderStopsTheStartWithAFailedStatus) {
  std::ofstream(dir_ / "manuscript.txt") << kDocument;
  host({"open", (dir_ / "manuscript.txt").string()});
  const Result r = swapwright("run\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("*** Error! ***\nCan\xE2\x80\x99t find folder with Find-Change Lists."),
            std::string::npos)
      << r.out;
  // The window's title must be absent from the output, which shows that the check comes before the
  // list is offered and "run" is read.
  EXPECT_EQ(r.out.find("Find/Change by List"), std::string::npos) << "the window must not be shown";
}

// Covers two ways out under the same fault: a run whose query line is valid, and a plain exit with
// no run at all. Both have to end in status 1, so a script calling the program learns that the
// state was not kept.
TEST_F(Program, AHostThatCannotSaveItsStateEndsInFailureOnEveryPath) {
  prepare(kDocument, {{"Cleanup.txt", "grep\t{findWhat:\" {2,}\"}\t{changeTo:\" \"}\t{}\n"}});
  // The host saves through a temporary beside session.json; a folder in its place
  // (not empty, so it stays) makes every save fail.
  const fs::path blocker = dir_ / "host" / "session.json.tmp";
  fs::create_directories(blocker / "keep");

  const Result run = swapwright("1\nrun\n");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // The query line itself can succeed here, yet completion must not be announced when the host's
  // state could not be saved.
  EXPECT_EQ(run.out.find("Script Complete"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Releasing the host failed"), std::string::npos) << run.out;

  const Result exited = swapwright("exit\n");
  EXPECT_EQ(exited.status, 1) << exited.out << exited.err;
  EXPECT_NE(exited.out.find("*** Error! ***\nThe host could not save its state:\n"),
            std::string::npos)
      << exited.out;
  // The failure is expected twice, in the window's output and on standard error.
  EXPECT_NE(exited.err.find("swapwright: the host could not save its state: "), std::string::npos);

  // Nothing of the failed saves reached the disk.
  fs::remove_all(blocker);
  // Runs only after the blocker is gone, since host expects success. The original text shows that
  // the changes of the failed run were not picked up later.
  EXPECT_EQ(host({"show"}).out, kDocument);
}

// File names are bytes: a document and a list whose names are not UTF-8, and hold
// escape sequences, open, run, show and save under exactly their own names; the
// session keeps those bytes, and both programs show the names escaped.
TEST_F(Program, NamesThatAreNotUtf8RoundTripAndShowEscaped) {
  // E9 at the end of a name is a lead byte with no continuation, and FF can't occur in UTF-8 at
  // all. ESC [2J in the document's name and text would clear a terminal if it were printed raw.
  // The file system must accept such names for this test to work.
  const fs::path folder = dir_ / "caf\xE9";
  fs::create_directories(folder);
  const fs::path doc = folder / "d\xFF\x1B[2J.txt";
  std::ofstream(doc, std::ios::binary) << "old\x1B[2J text\n";
  EXPECT_EQ(host({"open", doc.string()}).out,
            "opened \"d\\xff\\x1b[2J.txt\" as document 1 (active)\n");
  // Opening the same bytes again must find document 1 instead of adding a second entry, so the
  // stored path has to match exactly.
  EXPECT_EQ(host({"open", doc.string()}).out,
            "\"d\\xff\\x1b[2J.txt\" is open already as document 1; it is the active one now\n");
  EXPECT_EQ(host({"documents"}).out,
            "* 1  d\\xff\\x1b[2J.txt  " + (dir_ / "caf\\xe9/d\\xff\\x1b[2J.txt").string() + "\n");
  // Builds the expected pathBytes, two lower-case digits per byte with the high half first: E9
  // gives "e9". The unsigned loop variable matters, as a negative char would index outside the
  // digits.
  std::string hex;
  for (unsigned char c : doc.string()) {
    static const char digits[] = "0123456789abcdef";
    hex += {digits[c >> 4], digits[c & 15]};
  }
  EXPECT_EQ(status().at("documents").at(0).at("pathBytes"), hex);
  const json session = json::parse(slurp(dir_ / "host" / "session.json"));
  // The value is compared in the session file as well as in the status output, so a loss in
  // storing can be told from one in reporting.
  EXPECT_EQ(session.at("documents").at(0).at("pathBytes"), hex);

  const std::string scripts = host({"scripts-folder"}).out;
  const fs::path lists = fs::path(scripts.substr(0, scripts.find('\n'))) / "VoriDizodiLists";
  fs::create_directories(lists);
  std::ofstream(lists / "l\xFE\x1B]0;x\x07.txt", std::ios::binary)
      << "text\t{findWhat:\"old\"}\t{changeTo:\"new\"}\t{}\n";
  const Result r = swapwright("1\nrun\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  1  l\\xfe\\x1b]0;x\\x07.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Script Complete"), std::string::npos) << r.out;
  // No raw ESC may appear anywhere in the transcript, although the document's name, its text and
  // the list's name all contain one.
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  EXPECT_EQ(host({"show"}).out, "new\x1B[2J text\n");
  // Seven characters cover "new" and the four of ESC [2J, so the status line has to escape
  // selected text too.
  host({"select", "text", "0", "7"});
  EXPECT_NE(host({"status"}).out.find(": \"new\\x1b[2J\"\n"), std::string::npos);
  host({"save"});
  // Escaping is for display only: the saved file holds the real ESC byte, under the name made of
  // the original bytes.
  EXPECT_EQ(slurp(doc), "new\x1B[2J text\n");
}

// Wrong usage has its own status, 2, apart from the 1 of a failed run. The second case sets
// SWAPWRIGHT_UI through extraEnv, after run has cleared any value inherited from the caller.
TEST_F(Program, RefusesArgumentsAndAnUnknownWindowChoice) {
  const Result args = run(SWAPWRIGHT_PROGRAM, {"list.txt"});
  EXPECT_EQ(args.status, 2);
  EXPECT_NE(args.err.find("usage: swapwright"), std::string::npos) << args.err;

  const Result ui = run(SWAPWRIGHT_PROGRAM, {}, "", "SWAPWRIGHT_UI=curses");
  EXPECT_EQ(ui.status, 2);
  EXPECT_NE(ui.err.find("SWAPWRIGHT_UI is \"curses\"; it takes qt or terminal"), std::string::npos)
      << ui.err;
}

// The sample manuscript through the sample list, as the README's session runs it: the
// target, each query line's count as it ends, the totals, then what to do next.
TEST_F(Program, TheSampleListOverTheSampleManuscriptCountsEachLine) {
  const fs::path samples = SWAPWRIGHT_SAMPLES;
  const std::string list = "Manuscript cleanup.txt";
  prepare(slurp(samples / "manuscript.txt"), {{list, slurp(samples / "VoriDizodiLists" / list)}});
  const Result r = swapwright("1\nrun\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Compares the whole transcript, so an extra or reordered line fails as well. The figures depend
  // on the sample files and must be updated with them: 49 + 26 + 4 + 9 + 23 + 14 + 15 + 36 = 176,
  // and the ten query lines are 4 to 12 and 15.
  EXPECT_EQ(r.out,
            "Find/Change by List\n"
            "  1  Manuscript cleanup.txt\n"
            "Type a number or a file name to select a list, then run; or exit.\n"
            "Selected: Manuscript cleanup.txt\n"
            "Manuscript cleanup.txt: in the document\n"
            "Manuscript cleanup.txt:4: 49 changes\n"
            "Manuscript cleanup.txt:5: no change\n"
            "Manuscript cleanup.txt:6: 26 changes\n"
            "Manuscript cleanup.txt:7: 4 changes\n"
            "Manuscript cleanup.txt:8: 9 changes\n"
            "Manuscript cleanup.txt:9: 23 changes\n"
            "Manuscript cleanup.txt:10: 14 changes\n"
            "Manuscript cleanup.txt:11: 15 changes\n"
            "Manuscript cleanup.txt:12: no change\n"
            "Manuscript cleanup.txt:15: 36 changes\n"
            "Manuscript cleanup.txt: 176 changes by 10 query lines\n"
            "\n"
            "--- Swapwright ---\n"
            "Script Complete\n");
  // The advice on what to do next goes to standard error, which keeps standard output to the
  // transcript checked above.
  EXPECT_EQ(r.err, "swapwright: the changes are in the host's working copy (in " +
                       (dir_ / "host").string() +
                       "), not yet in the file:\n"
                       "  swapwright-host diff --words   review them, word by word\n"
                       "  swapwright-host save           write them to the file\n"
                       "  swapwright-host undo           take the run back\n");
}

// "Run" before any list is chosen runs nothing: it still ends with "Script Complete", and
// the hint says so rather than offering an undo, which would take back the run before.
TEST_F(Program, RunWithNoListChosenSaysNothingRanAndOffersNoUndo) {
  prepare("a  b\n", {{"Spacing.txt", "text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"}});
  ASSERT_EQ(swapwright("1\nrun\n").status, 0);
  const Result r = swapwright("run\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Script Complete"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "swapwright: no list was chosen, so nothing ran; choose one (its number or its name) "
            "before run.\n");
  EXPECT_EQ(host({"show"}).out, "a b\n");  // the run before stays
}

// The script engine's own message, its "(line 1)" taken as the find expression it is.
TEST_F(Program, AFailedLineSaysWhatFailedWhatRanAndWhatWasPutBack) {
  prepare("a  b\n", {{"Syntax.txt",
                      "text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"
                      "text\t{findWhat:\"x}\t{}\t{}\n"
                      "text\t{findWhat:\"b\"}\t{changeTo:\"c\"}\t{}\n"}});
  const Result r = swapwright("1\nrun\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Syntax.txt: in the document\n"
                       "Syntax.txt:1: 1 change\n"
                       "\n"
                       "*** Swapwright ***\n"
                       "Syntax.txt:2: the query script failed in its find expression: SyntaxError: "
                       "unterminated string\n"
                       "1 query line ran (line 1); its 1 change stays applied.\n"
                       "The lines after line 2 were not run.\n"
                       "The find/change settings were put back.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(host({"show"}).out, "a b\n");
}

// The two states need different advice: an empty folder only has to be filled, an absent one must
// be created first. The input is empty in both cases, so the status of 1 can't come from a command
// that was typed.
TEST_F(Program, AMissingOrEmptyListFolderSaysWhereAndHowToMakeIt) {
  prepare(kDocument, {});
  const std::string scripts = host({"scripts-folder"}).out;
  const fs::path folder = fs::path(scripts.substr(0, scripts.find('\n'))) / "VoriDizodiLists";
  const Result empty = swapwright("");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "swapwright: the list folder " + folder.string() +
                           " has no lists\n  swapwright-host lists --samples   puts the sample "
                           "lists in it\n");
  fs::remove_all(folder);
  const Result missing = swapwright("");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "swapwright: the list folder is " + folder.string() +
                             "\n  swapwright-host lists --create --samples   creates it with the "
                             "sample lists\n");
}

// Three runs, the last on a selection, then undo and redo back and forth: the
// document's text and the selection come back byte for byte, whatever was saved between.
TEST_F(Program, UndoAndRedoWalkTheRunsBackAndForthToTheByte) {
  const fs::path samples = SWAPWRIGHT_SAMPLES;
  const std::string manuscript = slurp(samples / "manuscript.txt");
  std::vector<std::pair<std::string, std::string>> lists;
  for (const char* name : {"Manuscript cleanup.txt", "Spacing.txt", "Typography.txt"})
    lists.push_back({name, slurp(samples / "VoriDizodiLists" / name)});
  prepare(manuscript, lists);

  // What undo and redo must give back: the text, the selection, the working copy's bytes.
  struct Snapshot {
    std::string text;
    json selection;
    bool operator==(const Snapshot&) const = default;
  };
  // Asks the host afresh for both parts, so a snapshot reflects what is stored, not what the test
  // believes it changed.
  auto snapshot = [&] { return Snapshot{host({"show"}).out, status().at("selection")}; };
  // Undo of run k gives back what was before it, redo what it left.
  std::vector<Snapshot> before, after;
  for (const char* input : {"Spacing.txt\nrun\n", "Typography.txt\nrun\n",
                            "Manuscript cleanup.txt\nrun\nSelection\n"}) {
    // With two snapshots taken, this is the third round. The selection must be made before the
    // snapshot, so that undoing run 3 is also expected to bring back the range 0 to 400.
    if (before.size() == 2) host({"select", "text", "0", "400"});  // the third on a selection
    before.push_back(snapshot());
    EXPECT_EQ(swapwright(input).status, 0);
    after.push_back(snapshot());
  }
  // If the third run changed nothing, its before and after would be equal and the walk below could
  // pass without any undo. These two stop the test in that case.
  ASSERT_NE(after[2].text, before[2].text);
  ASSERT_NE(after[2].selection, before[2].selection) << "the run moved the selection's end";

  const std::string log = host({"log"}).out;
  EXPECT_NE(log.find("run 1  "), std::string::npos) << log;
  // Two levels of escaping meet here: the four backslashes in the source are two in the log, which
  // is JSON for the single one in \r.
  EXPECT_NE(log.find("manuscript.txt, in characters 0 to 400: grep {\"findWhat\":\"\\\\r{2,}\"} -> "
                     "{\"changeTo\":\"\\\\r\"}: "),
            std::string::npos)
      << log;
  // rfind from position 0 tests for a prefix. Limited to one entry, the log must start with the
  // newest run.
  EXPECT_EQ(host({"log", "1"}).out.rfind("run 3  ", 0), 0u);

  // A save between does not end the history; undo changes the working copy only.
  host({"save"});
  const std::string saved = slurp(dir_ / "manuscript.txt");
  EXPECT_EQ(saved, after[2].text);

  struct Step {
    const char* verb;
    std::size_t run;  // from 0: the run it takes back or brings back
  };
  // Starts with three runs applied. The steps turn round in the middle, at the oldest run and at
  // the newest, and end with everything undone, which the refusals below rely on.
  const Step walk[] = {{"undo", 2}, {"undo", 1}, {"redo", 1}, {"undo", 1}, {"undo", 0}, {"redo", 0},
                       {"redo", 1}, {"redo", 2}, {"undo", 2}, {"undo", 1}, {"undo", 0}};
  for (const Step& step : walk) {
    SCOPED_TRACE(std::string(step.verb) + " of run " + std::to_string(step.run + 1));
    host({step.verb});
    // Undoing run k must give before[k], redoing it after[k]. The verb is compared as a
    // std::string because two char pointers would be compared by address.
    EXPECT_TRUE(snapshot() == (step.verb == std::string("undo") ? before : after)[step.run]);
  }
  EXPECT_EQ(slurp(dir_ / "manuscript.txt"), saved) << "undo wrote to the file";
  // The working copy is back at the original text while the file holds the saved result of three
  // runs, so the document counts as modified.
  EXPECT_EQ(status().at("documents").at(0).at("modified"), true);
  const Result none = run(SWAPWRIGHT_HOST_PROGRAM, {"undo"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "swapwright-host: every run the history holds is undone\n");
  EXPECT_EQ(host({"show"}).out, manuscript);

  // Something new ends what could be redone.
  EXPECT_EQ(swapwright("Spacing.txt\nrun\n").status, 0);
  const Result redo = run(SWAPWRIGHT_HOST_PROGRAM, {"redo"});
  EXPECT_EQ(redo.status, 1);
  EXPECT_EQ(redo.err, "swapwright-host: there is no undone run to redo\n");
  host({"undo"});
  EXPECT_EQ(host({"show"}).out, manuscript);
}

// The texts go from "a  b" through "a b" and "a c" to "a d". With room for two runs, two undos
// lead back to "a b" and a third is refused, so the change of run 1 can no longer be taken back.
TEST_F(Program, TheHistoryKeepsAsManyRunsAsSettingsSay) {
  prepare("a  b\n", {{"One.txt", "text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"},
                     {"Two.txt", "text\t{findWhat:\"b\"}\t{changeTo:\"c\"}\t{}\n"},
                     {"Three.txt", "text\t{findWhat:\"c\"}\t{changeTo:\"d\"}\t{}\n"}});
  std::ofstream(dir_ / "host" / "settings.json") << "{\"historyLength\": 2}";
  for (const char* list : {"One.txt", "Two.txt", "Three.txt"})
    EXPECT_EQ(swapwright(std::string(list) + "\nrun\n").status, 0);
  const std::string log = host({"log"}).out;
  EXPECT_EQ(log.find("run 1  "), std::string::npos) << log;
  EXPECT_NE(log.find("run 3  "), std::string::npos) << log;
  host({"undo"});
  host({"undo"});
  EXPECT_EQ(run(SWAPWRIGHT_HOST_PROGRAM, {"undo"}).status, 1);
  EXPECT_EQ(host({"show"}).out, "a b\n");
  // Only the working copies the history still needs are kept.
  std::size_t copies = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "host" / "documents"))
    copies += e.is_regular_file();
  // The two runs still held have three states between them: the text before the older run, the one
  // between, and the one after the newer.
  EXPECT_EQ(copies, 3u);

  // A negative length has to be refused with the permitted range, even by a command that only
  // reads the history.
  std::ofstream(dir_ / "host" / "settings.json") << "{\"historyLength\": -1}";
  const Result bad = run(SWAPWRIGHT_HOST_PROGRAM, {"log"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("historyLength must be a whole number of activations from 0 to 1000"),
            std::string::npos)
      << bad.err;
}

// Walks through the folder's life: absent, created, then filled. Asking about an absent folder is
// not an error, as host expects status 0 there.
TEST_F(Program, ListsPrintsTheListFolderAndPutsTheSamplesInIt) {
  const Result before = host({"lists"});
  const std::string folder = (dir_ / "host" / "Scripts" / "VoriDizodiLists").string();
  EXPECT_EQ(before.out, folder + "  (missing: lists --create makes it)\n");
  EXPECT_EQ(host({"lists", "--create"}).out, folder + "\n");
  EXPECT_TRUE(fs::is_directory(folder));
  // Puts a user's list under the name of a sample. Adding the samples must leave it untouched and
  // say so, while the other two are copied unchanged.
  std::ofstream(fs::path(folder) / "Spacing.txt") << "mine\n";
  EXPECT_EQ(host({"lists", "--samples"}).out,
            folder +
                "\n  added Manuscript cleanup.txt\n  kept Spacing.txt (a list of that name is "
                "there)\n  added Typography.txt\n");
  EXPECT_EQ(slurp(fs::path(folder) / "Spacing.txt"), "mine\n");
  EXPECT_EQ(slurp(fs::path(folder) / "Typography.txt"),
            slurp(fs::path(SWAPWRIGHT_SAMPLES) / "VoriDizodiLists" / "Typography.txt"));
  EXPECT_EQ(run(SWAPWRIGHT_HOST_PROGRAM, {"lists", "--all"}).status, 2);
}

// Checks the help text literally, with this test's state folder in the places where a path is
// printed. It shows that help reports the folder actually in use, not just the default, and goes
// to standard output with status 0.
TEST_F(Program, HelpSaysWhereItLooksAndHowASessionGoes) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const Result r = run(SWAPWRIGHT_PROGRAM, {flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string state = (dir_ / "host").string();
    EXPECT_EQ(r.out,
              "usage: swapwright [--help]\n"
              "\n"
              "Applies a find/change list to the document open in the host: each query line of\n"
              "the list is run by the host's own find/change engine, in the whole document, the\n"
              "selected story or the selected text, and the number of changes each line made is\n"
              "printed as it ends.\n"
              "\n"
              "Where it looks:\n"
              "  the host's state   " +
                  state +
                  "\n"
                  "                     (SWAPWRIGHT_HOST_DIR, by default "
                  "$XDG_DATA_HOME/swapwright/host)\n"
                  "  the lists          the *.txt files of " +
                  state +
                  "/Scripts/VoriDizodiLists\n"
                  "                     (swapwright-host lists --create --samples makes it, with "
                  "samples)\n"
                  "\n"
                  "A session:\n"
                  "  swapwright-host open FILE       open a document; it becomes the active one\n"
                  "  swapwright                      pick a list and run it\n"
                  "  swapwright-host diff --words    review the changes, word by word\n"
                  "  swapwright-host save            write them to the file\n"
                  "  swapwright-host undo            take the run back (redo brings it back "
                  "again)\n"
                  "  swapwright-host log             what each run changed\n"
                  "The changes stay in the host's working copy until save; swapwright-host "
                  "--help\n"
                  "lists every verb.\n"
                  "\n"
                  "The window: SWAPWRIGHT_UI=qt or SWAPWRIGHT_UI=terminal; by default the Qt "
                  "window\n"
                  "when a display is there, the terminal otherwise.\n"
                  "Exit status: 0 done, 1 start-up or the run failed, 2 wrong arguments or "
                  "window.\n");
  }
  // Help is the only argument; anything beside it is still wrong usage.
  EXPECT_EQ(run(SWAPWRIGHT_PROGRAM, {"--help", "x"}).status, 2);
  EXPECT_EQ(run(SWAPWRIGHT_PROGRAM, {"--version"}).status, 2);
}

// An explicit request for qt must not fall back to the terminal. The input would select and run a
// list if it did, so the unchanged status and text below show that it was never acted on.
TEST_F(Program, TheQtWindowWithoutADisplayIsRefusedBeforeTheHostIsTouched) {
  prepare(kDocument, {{"Cleanup.txt", "text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"}});
  const json before = status();
  // The first case has no display set at all; the second names one that is expected not to answer.
  for (const char* env : {"SWAPWRIGHT_UI=qt", "SWAPWRIGHT_UI=qt DISPLAY=:987"}) {
    SCOPED_TRACE(env);
    const Result r = run(SWAPWRIGHT_PROGRAM, {}, "1\nrun\n", env);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("swapwright: SWAPWRIGHT_UI=qt needs a display"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("use SWAPWRIGHT_UI=terminal"), std::string::npos) << r.err;
  }
  EXPECT_EQ(status(), before);
  EXPECT_EQ(host({"show"}).out, kDocument);
}

// The counterpart of the explicit request: with SWAPWRIGHT_UI unset, a display that doesn't answer
// leads to a notice on standard error, and the run still completes in the terminal.
TEST_F(Program, ADisplayThatDoesNotAnswerFallsBackToTheTerminal) {
  prepare(kDocument, {{"Cleanup.txt", "text\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"}});
  const Result r = run(SWAPWRIGHT_PROGRAM, {}, "1\nrun\n", "DISPLAY=:987");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the display does not answer; using the terminal"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Script Complete"), std::string::npos) << r.out;
}

}  // namespace
