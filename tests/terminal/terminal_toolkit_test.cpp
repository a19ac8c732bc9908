/*
 * Tests the text-terminal front end by feeding typed lines through string streams and comparing
 * what it prints, selects and returns. The Terminal fixture builds a folder of files for each
 * test, and runWith starts a new toolkit on it with FakeEvents standing in for the form. The
 * handlers call back into the toolkit, so window commands and dialog answers are taken in turn
 * from one input stream. The TerminalDialog tests drive the presenter alone, with no window or
 * folder.
 */
#include "ui/terminal/terminal_toolkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/fake_events.h"

namespace {

namespace fs = std::filesystem;
using ui::terminal::TerminalDialogPresenter;
using ui::terminal::TerminalToolkit;

using support::FakeEvents;

host::DialogView searchRange(int buttons) {
  host::DialogView v;
  v.title = u"RaduVozaroViZaza";
  v.staticLabels = {u"Search Range"};
  host::DialogView::RadioGroup g{{u"Selected Story", u"Document", u"Selection"}, 0};
  // Cuts the three labels down to the count asked for: 2 drops Selection, 1 leaves just Selected
  // Story. Button 0 stays the marked one.
  g.buttons.resize(static_cast<std::size_t>(buttons));
  v.groups = {g};
  return v;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name plus a random number keeps tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("swapwright-term-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    // A directory with a list file's extension: it must not be listed, and it doubles as the empty
    // folder in a later test.
    fs::create_directories(dir_ / "folder.txt");
    // Three of these five should be listed; notes.doc has the wrong extension and .hidden.txt is a
    // hidden name. "1.txt" checks that a name starting with a digit is not taken for a number.
    for (const char* name : {"Typography.txt", "Cleanup.txt", "notes.doc", ".hidden.txt", "1.txt"})
      std::ofstream(dir_ / name) << "";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the toolkit on `input` with events that point the list at the folder.
  int runWith(const std::string& input, FakeEvents& ev, bool terminal = false) {
    // str() replaces the text but leaves the end-of-input state of an earlier run, which would
    // make every read fail. The output is not reset here, so tests that loop empty it themselves.
    in_.clear();
    in_.str(input);
    tk_ = std::make_unique<TerminalToolkit>(in_, out_, terminal);
    // A test that sets its own onLoad keeps it and must point the list itself if it needs one.
    if (!ev.onLoad) ev.onLoad = [&] { tk_->pointFileList(dir_.u16string()); };
    return tk_->run(ev);
  }

  fs::path dir_;
  std::istringstream in_;
  std::ostringstream out_;
  std::unique_ptr<TerminalToolkit> tk_;
};

TEST_F(Terminal, AWholeRunSelectsRunsAnswersTheDialogAndEnds) {
  FakeEvents ev;
  std::optional<std::u16string> selected;
  std::optional<std::vector<int>> answer;
  ev.onRun = [&] {
    selected = tk_->selectedFileName();
    tk_->hideMainWindow();
    answer = tk_->dialogPresenter()->present(searchRange(3));
    tk_->messageBox(u"Script Complete", ui::Icon::None, u"Swapwright");
    tk_->endProgram(0);
  };
  // The first "3" selects the third file, and "run" calls onRun. The second "3" is read by the
  // dialog and comes back as index 2, because answers count from 0. "exit" is never delivered,
  // since the program has already ended.
  EXPECT_EQ(runWith("3\nrun\n3\nexit\n", ev), 0);
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"load", "run"}))
      << "nothing is delivered after the end";
  EXPECT_EQ(selected, u"Typography.txt");
  EXPECT_EQ(answer, std::vector<int>{2});
  EXPECT_EQ(
      out_.str(),
      "Find/Change by List\n"
      "  1  1.txt\n"
      "  2  Cleanup.txt\n"
      "  3  Typography.txt\n"
      "Type a number or a file name to select a list, then run; or exit.\n"
      "Selected: Typography.txt\n"
      "\n"
      "RaduVozaroViZaza\n"
      "Search Range\n"
      "  [x] 1  Selected Story\n"
      "  [ ] 2  Document\n"
      "  [ ] 3  Selection\n"
      "Choose: type a number from 1 to 3 or a label, an empty line for the marked one, or cancel.\n"
      "Chosen: Selection\n"
      "\n"
      "--- Swapwright ---\n"
      "Script Complete\n");
}

TEST_F(Terminal, SelectsByNumberOrExactNameAndRefusesAnythingElse) {
  struct Case {
    std::string input;
    std::optional<std::u16string> selected;
    std::string expectedLine;  // the last thing printed before the end of input
  };
  const std::string accepts =
      "type a number from 1 to 3, a file name from the list, run or exit.\n";
  // Numbers count from 1 and names must match exactly, case and spaces included, though a trailing
  // carriage return is dropped. The twenty-digit number is too large for 64 bits and must be
  // refused like any other missing number, not wrap round to a valid one.
  const Case cases[] = {
      {"2\n", u"Cleanup.txt", "Selected: Cleanup.txt\n"},
      {"Cleanup.txt\r\n", u"Cleanup.txt", "Selected: Cleanup.txt\n"},
      {"1.txt\n", u"1.txt", "Selected: 1.txt\n"},
      {"0\n", std::nullopt, "No file number 0; " + accepts},
      {"4\n", std::nullopt, "No file number 4; " + accepts},
      {"99999999999999999999\n", std::nullopt, "No file number 99999999999999999999; " + accepts},
      {"cleanup.txt\n", std::nullopt, "Not an action: \"cleanup.txt\"; " + accepts},
      {" 2\n", std::nullopt, "Not an action: \" 2\"; " + accepts},
      {"Run\n", std::nullopt, "Not an action: \"Run\"; " + accepts},
      {"notes.doc\n", std::nullopt, "Not an action: \"notes.doc\"; " + accepts},
      {"\n", std::nullopt, "Not an action: \"\"; " + accepts},
      {"2\n7\n", u"Cleanup.txt", "No file number 7; " + accepts},  // a refusal keeps the selection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    out_.str("");
    FakeEvents ev;
    std::optional<std::u16string> selected;
    ev.onRun = [&] {
      selected = tk_->selectedFileName();
      tk_->endProgram(0);
    };
    // The added "run" line calls onRun, which reads the selection after the case's own input has
    // been handled.
    EXPECT_EQ(runWith(c.input + "run\n", ev), 0);
    EXPECT_EQ(selected, c.selected);
    const std::string out = out_.str();
    // Compares just the tail of the output. The min keeps the start at 0 when the output is
    // shorter than expected, so the check fails instead of substr throwing.
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.expectedLine.size())), c.expectedLine);
  }
}

TEST_F(Terminal, EndOfInputClosesTheWindowAndExitGoesToItsHandler) {
  FakeEvents closed;
  EXPECT_EQ(runWith("2", closed), 0);  // a last line without a break still counts
  // End of input acts like the close box: status 0, and neither the run nor the exit handler is
  // called.
  EXPECT_EQ(closed.seen, std::vector<std::string>{"load"});
  EXPECT_EQ(tk_->selectedFileName(), u"Cleanup.txt");

  FakeEvents exited;
  exited.onExit = [&] { tk_->endProgram(4); };
  EXPECT_EQ(runWith("exit\nrun\n", exited), 4);
  EXPECT_EQ(exited.seen, (std::vector<std::string>{"load", "exit"}));
}

TEST_F(Terminal, AnEmptyListSaysWhatItAccepts) {
  FakeEvents ev;
  ev.onLoad = [&] { tk_->pointFileList((dir_ / "folder.txt").u16string()); };
  // The input ends after the refused "1", so the window closes with status 0.
  EXPECT_EQ(runWith("1\n", ev), 0);
  EXPECT_NE(out_.str().find("  (no list files)\n"), std::string::npos);
  EXPECT_NE(out_.str().find("No file number 1; the list is empty: type run or exit.\n"),
            std::string::npos);
}

TEST_F(Terminal, LoadThatEndsTheProgramShowsNoWindowAndReadsNoInput) {
  FakeEvents ev;
  ev.onLoad = [&] {
    tk_->messageBox(
        u"VoriDizodiLists folder is empty.\r\nPlease put your Find-Change Lists into this folder.",
        ui::Icon::Stop, u"Error!");
    tk_->endProgram(1);
  };
  EXPECT_EQ(runWith("run\n", ev), 1);
  EXPECT_EQ(out_.str(),
            "\n*** Error! ***\n"
            "VoriDizodiLists folder is empty.\n"
            "Please put your Find-Change Lists into this folder.\n");
  // "run" must still be in the stream, which proves that no input was read once load had ended the
  // program.
  std::string rest;
  std::getline(in_, rest);
  EXPECT_EQ(rest, "run");
}

TEST_F(Terminal, MessageBoxesWaitForEnterOnlyWhenAPersonTypes) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    out_.str("");
    FakeEvents ev;
    std::string next;
    ev.onRun = [&] {
      tk_->messageBox(u"first", ui::Icon::None, u"Swapwright");
      std::getline(in_, next);
      tk_->endProgram(0);
    };
    // The blank line after "run" is the Enter for the box. With a terminal the box consumes it and
    // the handler reads "after"; with a pipe the box does not wait, so the handler reads the blank
    // line itself.
    EXPECT_EQ(runWith("run\n\nafter\n", ev, terminal), 0);
    EXPECT_EQ(next, terminal ? "after" : "");
    EXPECT_EQ(out_.str().find("[OK: press Enter]") != std::string::npos, terminal);
  }
}

TEST_F(Terminal, AnEscapedExceptionIsAnErrorAndAFailedExit) {
  FakeEvents ev;
  ev.onRun = [] { throw std::runtime_error("host went away"); };
  // The exception's text is shown as an error box and the run ends with 1; the "exit" line is not
  // delivered.
  EXPECT_EQ(runWith("run\nexit\n", ev), 1);
  EXPECT_NE(out_.str().find("*** Error! ***\nhost went away\n"), std::string::npos);
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"load", "run"}));
}

// A name could carry escape sequences (clear the screen, set the window title) or bytes
// that are not UTF-8: the terminal shows both escaped, and either the name's bytes or
// the name as shown selects it.
TEST_F(Terminal, ControlCharactersAndBytesThatAreNotUtf8ShowEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names hold no control characters";
#else
  struct Name {
    std::string bytes, shown;
  };
  const Name names[] = {
      {"A\xFF.txt", "A\\xff.txt"},
      {"B\x1B[2J.txt", "B\\x1b[2J.txt"},
      {"C\xC2\x9B"
       "2J.txt",
       "C\\u009b2J.txt"},  // a C1 control, CSI to some terminals
      {"D\r\t\x7F\n.txt", "D\\x0d\\x09\\x7f\\x0a.txt"},
      {"E\xC3\xA9.txt", "E\xC3\xA9.txt"},
  };
  const fs::path folder = dir_ / "names";
  fs::create_directories(folder);
  for (const Name& n : names) std::ofstream(folder / n.bytes) << "";
  FakeEvents ev;
  ev.onLoad = [&] { tk_->pointFileList(folder.u16string()); };
  std::vector<std::u16string> selected;
  ev.onRun = [&] {
    selected.push_back(*tk_->selectedFileName());
    // The first run only records its selection and returns without ending the program, so the
    // window goes on to read the second name.
    if (selected.size() < 2) return;
    host::DialogView v = searchRange(1);
    v.groups[0].buttons[0] = u"\x1B[1mBold";
    tk_->dialogPresenter()->present(v);
    tk_->reportLine(u"story 1: \"\x1B]0;title\x07\"");
    tk_->messageBox(u"List \"B\x1B[2J.txt\":\r\nline 1\tfailed", ui::Icon::Stop, u"T\x07");
    tk_->endProgram(0);
  };
  // Selects the first file by its name as shown and the second by its raw bytes. The last empty
  // line answers the dialog with its marked button.
  EXPECT_EQ(runWith("A\\xff.txt\nrun\n" + names[1].bytes + "\nrun\n\n", ev), 0);
  const std::string out = out_.str();
  std::string list;
  for (std::size_t i = 0; i < std::size(names); ++i)
    list += "  " + std::to_string(i + 1) + "  " + names[i].shown + "\n";
  EXPECT_NE(out.find("Find/Change by List\n" + list), std::string::npos) << out;
  EXPECT_NE(out.find("Selected: A\\xff.txt\nSelected: B\\x1b[2J.txt\n"), std::string::npos) << out;
  // The invalid byte 0xFF is carried as the lone surrogate 0xDC00 + 0xFF = 0xDCFF, so it is not
  // lost to a replacement character.
  EXPECT_EQ(selected, (std::vector<std::u16string>{u"A\xDCFF.txt", u"B\x1B[2J.txt"}));
  EXPECT_NE(out.find("  [x] 1  \\x1b[1mBold\n"), std::string::npos) << out;
  EXPECT_NE(out.find("story 1: \"\\x1b]0;title\\x07\"\n"), std::string::npos) << out;
  // Box text keeps its tab and line break, with "\r\n" printed as "\n", whereas a tab in a file
  // name is escaped.
  EXPECT_NE(out.find("*** T\\x07 ***\nList \"B\\x1b[2J.txt\":\nline 1\tfailed\n"),
            std::string::npos)
      << out;
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and fail
  // the comparison.
  for (char c : out)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t')
        << "a control character reached the terminal: " << static_cast<int>(c);
#endif
}

TEST(TerminalDialog, AnswersByNumberLabelOrEmptyLineAndCancels) {
  struct Case {
    const char* input;
    int buttons;
    std::optional<std::vector<int>> expected;
    const char* printed;  // a text the answer must have printed, or ""
  };
  using V = std::vector<int>;
  // Labels and "cancel" are case-sensitive, and a refused line leads to another read. With two
  // buttons, "3" is refused and the empty line after it takes the marked button, index 0. Input
  // that ends without an answer counts as cancelling.
  const Case cases[] = {
      {"\n", 3, V{0}, "Chosen: Selected Story\n"},
      {"2\n", 3, V{1}, "Chosen: Document\n"},
      {"Selection\n", 3, V{2}, "Chosen: Selection\n"},
      {"cancel\n", 3, std::nullopt, "Cancelled.\n"},
      {"", 3, std::nullopt, "Cancelled.\n"},
      {"3\n\n", 2, V{0}, "Not a choice: \"3\"; type a number from 1 to 2 or a label"},
      {"selection\ncancel\n", 3, std::nullopt, "Not a choice: \"selection\""},
      {"0\nDocument\r\n", 3, V{1}, "Not a choice: \"0\""},
      {"Cancel\n1\n", 3, V{0}, "Not a choice: \"Cancel\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    TerminalDialogPresenter presenter(in, out);
    EXPECT_EQ(presenter.present(searchRange(c.buttons)), c.expected);
    EXPECT_NE(out.str().find(c.printed), std::string::npos) << out.str();
  }
}

TEST(TerminalDialog, EmptyLineNeedsAMarkedButtonAndGroupsAreAskedInOrderSkippingEmptyOnes) {
  host::DialogView v;
  v.title = u"Two groups";
  v.groups = {{{u"a", u"b"}, -1}, {{}, -1}, {{u"x", u"y"}, 1}};
  // The first empty line is refused because group one has no marked button, then "b" gives 1. The
  // group without buttons gives -1 and uses up no input, so the last empty line reaches group
  // three and takes its marked button, 1.
  std::istringstream in("\nb\n\n");
  std::ostringstream out;
  TerminalDialogPresenter presenter(in, out);
  EXPECT_EQ(presenter.present(v), (std::vector<int>{1, -1, 1}));
  EXPECT_NE(out.str().find("No button is marked: "), std::string::npos) << out.str();
}

}  // namespace
