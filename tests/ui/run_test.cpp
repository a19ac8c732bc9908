/*
 * Runs the tool from start to end against the recording host and checks what is left behind: the
 * call log, the message boxes, the report lines and the option flags. The fixture supplies one
 * list file and a known set of flags; a test then adjusts `setup`, the toolkit or single host
 * objects, calls start() and reads the results. `setup` is filled in before the first makeHost(),
 * which builds the host from it once and afterwards returns that same host. Runs that get as far
 * as the documents check are expected to finish with the same 23 closing writes, whether or not a
 * step before them failed.
 */
#include "form1_fixture.h"
#include "text_classes.h"

namespace {

using host::InvokeKind;
using host::Variant;
using support::SelectedItem;
using ui::Icon;

// Neighbouring flags differ, so a closing sequence shifted by one place, or with two neighbours
// swapped, does not match. The same property also differs between groups: 'FIFN' is true for text
// (index 1) and grep (index 7) but false for glyph (index 12).
const std::array<bool, 17> kFlags = {false, true,  false, true,  false, true,  false, true, false,
                                     true,  false, true,  false, true,  false, true,  false};

class RunTest : public Form1Test {
 protected:
  // The base SetUp comes first because it clears the registry and points `setup` at the temporary
  // scripts folder. The list holds a single query of four tab-separated fields, so a plain run
  // makes one ChangeText call; tests that need other lines write the same file again.
  void SetUp() override {
    Form1Test::SetUp();
    setup.optionFlags = kFlags;
    toolkit.chosenFile = u"Cleanup.txt";
    writeList("Cleanup.txt", "text\t{findWhat:\"--\"}\t{changeTo:\"-\"}\t{}\r\n");
  }
  // Scripts that change the option objects, as a list's options expressions do.
  void scriptsChangeTheOptions() {
    // Builds the host, so `setup` must be complete before this is called. The handler keeps a
    // reference to the host, which the fixture owns for the whole test. Each DoScript sets five
    // flags on each of the three option objects, 15 of the 17; 'FCsS' and 'FHWd' belong to the
    // text options alone and are left as they were. Since kFlags has false values among those 15,
    // the flags can only match it again if the tool writes the saved values back.
    auto& h = makeHost();
    h.app().on(InvokeKind::Call, "DoScript", [&h](std::span<Variant>) {
      for (const char* o : {"textOptions", "grepOptions", "glyphOptions"})
        for (auto f :
             {host::id::FIFN, host::id::FIHL, host::id::FILL, host::id::FILS, host::id::FIMP})
          h.find(o)->value(f, Variant::boolean(true));
      return Variant();
    });
  }
  // Texts alone, for tests that compare all the boxes of a run in one go.
  std::vector<std::u16string> boxTexts() const { return toolkit.boxTexts(); }
};

TEST_F(RunTest, AWholeDocumentRunRestoresTheHostAndSaysScriptComplete) {
  scriptsChangeTheOptions();
  bool releasedAtLastBox = false;
  // The release is sampled while the box is up. Checked after start() it would prove less, because
  // the host could then have been released after the box was closed.
  toolkit.onMessageBox = [&](const std::u16string&) {
    releasedAtLastBox = hostObj->applicationReleasedByTool();
  };
  EXPECT_EQ(start(), 0);

  EXPECT_EQ(host::toUtf8(form->myListFilePath()), listFolder() + sep() + "Cleanup.txt");
  // The last four events fix the order at the end: the choice is taken, the window is hidden, and
  // only then does the box appear, followed by the end with status 0.
  EXPECT_EQ(std::vector<std::string>(toolkit.events.end() - 4, toolkit.events.end()),
            (std::vector<std::string>{"selected", "hide", "box Swapwright", "end 0"}));
  ASSERT_EQ(toolkit.boxes.size(), 1u);
  EXPECT_EQ(toolkit.boxes[0].text, u"Script Complete");
  EXPECT_EQ(toolkit.boxes[0].icon, Icon::None);
  EXPECT_EQ(toolkit.boxes[0].title, u"Swapwright");
  EXPECT_TRUE(releasedAtLastBox);

  auto run = callsFrom("app get 'docs'");
  // The run first counts the documents, then the stories of the active document, then the selected
  // items. With nothing selected it reads 'pacd' a second time and uses the document as the
  // target.
  std::vector<std::string> checks = {
      "app get 'docs'",     "documents get 'cnte'", "app get 'pacd'",      "document get 'flos'",
      "stories get 'cnte'", "app get 'sele'",       "selection get Count", "app get 'pacd'"};
  EXPECT_EQ(std::vector<std::string>(run.begin(), run.begin() + 8), checks);
  EXPECT_FALSE(
      hostObj->log->linesWith("documents as {1A5E8DB5-3443-11D1-803C-0060B03C02E4}").empty());
  EXPECT_FALSE(
      hostObj->log->linesWith("stories as {A3736540-4F5C-11D2-AB07-00C04FA349C7}").empty());
  // The checks above read 'pacd' twice, and the document is asked for this interface just as
  // often.
  EXPECT_EQ(hostObj->log->linesWith("document as {1A5E8DB4-3443-11D1-803C-0060B03C02E4}").size(),
            2u);
  EXPECT_EQ(hostObj->log->linesWith("document call ChangeText").size(), 1u);
  // The closing sequence: the six null writes, then the saved flags, in order.
  std::vector<std::string> tail(run.end() - 23, run.end());
  EXPECT_EQ(tail, closingWrites(kFlags));
  // The log shows that the writes were made; this shows that they took effect after the scripts
  // had set 15 of the flags to true.
  EXPECT_EQ(hostObj->currentFlags(), kFlags);
}

// Having no document is not a failure: the status is 0 and the box has no icon.
TEST_F(RunTest, NoDocumentShowsItsMessageAndStillRestores) {
  setup.documentCount = 0;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{
                            u"No documents are open. Please open a document and try again.",
                            u"Script Complete"}));
  EXPECT_EQ(toolkit.boxes[0].icon, Icon::None);
  EXPECT_EQ(toolkit.boxes[0].title, u"Swapwright");
  auto run = callsFrom("app get 'docs'");
  // Two calls make up the check, 'docs' and its 'cnte'; the other 23 are the six null writes and
  // the 17 flags. An exact size proves that neither the stories nor the selection were looked at
  // in between.
  ASSERT_EQ(run.size(), 2u + 23u);
  EXPECT_EQ(std::vector<std::string>(run.begin() + 2, run.end()), closingWrites(kFlags));
}

TEST_F(RunTest, ADocumentWithoutTextShowsItsMessage) {
  setup.storyCount = 0;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(boxTexts(),
            (std::vector<std::u16string>{u"The current document contains no text. Please open a "
                                         u"document containing text and try again.",
                                         u"Script Complete"}));
  // The story check ends the run before the selection is read, so no range dialog can appear for a
  // document without text.
  EXPECT_TRUE(hostObj->log->linesWith("'sele'").empty());
}

// One selection, the answer given in the dialog, and what the run is then expected to do.
struct TargetCase {
  const char* name;
  // The two numbers of an item are the ends of its range and reappear in the label of its text: 3
  // and 8 give "range1[3..8]".
  std::vector<SelectedItem> selection;
  bool confirmed;
  // Index of the radio button reported as chosen: 0 is the story, 1 the document, 2 the selection.
  // It has no effect where no dialog is built.
  int button;
  bool dialog;            // whether the search-range dialog was built
  const char* processed;  // the object the list ran on; "" when the list was not read
  bool tracking;          // whether the selection was rebuilt and selected
};

class TargetTest : public RunTest, public testing::WithParamInterface<TargetCase> {};

// The target is recognised by the label in front of ChangeText, so the one logged line shows both
// that the query ran once and on which object.
TEST_P(TargetTest, TheSelectionChoosesTheTarget) {
  const auto& c = GetParam();
  setup.selection = c.selection;
  setup.dialogConfirmed = c.confirmed;
  setup.selectedButton = c.button;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"Script Complete"});
  EXPECT_EQ(!hostObj->log->linesWith("app.Dialogs call Add").empty(), c.dialog);
  auto changed = hostObj->log->linesWith(" call ChangeText");
  // An empty label stands for a cancelled dialog. Then it is not enough that nothing was changed:
  // the list file must not have been opened either.
  if (*c.processed) {
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], std::string(c.processed) + " call ChangeText");
  } else {
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(hostObj->log->linesWith("OpenTextFile").empty());
  }
  // Select is expected once when the target is the selected text and not at all for a story or a
  // document.
  EXPECT_EQ(hostObj->log->linesWith("app call Select").size(), c.tracking ? 1u : 0u);
}

// The first three cases must skip the dialog; lower-case "word" is among them because class names
// are compared exactly. "Cancelled" has button 2 set, yet nothing is processed: the unconfirmed
// dialog outweighs the button. It still ends with status 0 and "Script Complete".
INSTANTIATE_TEST_SUITE_P(
    Selections, TargetTest,
    testing::Values(
        TargetCase{"NothingSelected", {}, true, 0, false, "document", false},
        TargetCase{"NotText", {{u"Rectangle", 0, 0, u""}}, true, 0, false, "document", false},
        TargetCase{"ClassNameIsCaseSensitive",
                   {{u"word", 3, 4, u"ab"}},
                   true,
                   0,
                   false,
                   "document",
                   false},
        TargetCase{
            "InsertionPointStory", {{u"InsertionPoint", 5, 4, u""}}, true, 0, true, "story", false},
        TargetCase{"InsertionPointDocument",
                   {{u"InsertionPoint", 5, 4, u""}},
                   true,
                   1,
                   true,
                   "document",
                   false},
        TargetCase{
            "WordsSelection", {{u"Word", 3, 8, u"two words"}}, true, 2, true, "range1[3..8]", true},
        TargetCase{"Cancelled", {{u"Word", 3, 8, u"two words"}}, false, 2, true, "", false}),
    [](const testing::TestParamInfo<TargetCase>& p) { return std::string(p.param.name); });

// A selection of one of the nine text classes asks for the search range (here its
// story); any other class runs the list on the whole document without asking.
class SelectionClassTest : public RunTest, public testing::WithParamInterface<SelectionClass> {};

// Button 0 is set for every class but matters only where the dialog is built. A text class
// therefore ends on its story, and any other class on the document.
TEST_P(SelectionClassTest, OnlyTheTextClassesAskForTheRange) {
  const SelectionClass& c = GetParam();
  setup.selection = {{c.name, 3, 4, u"ab"}};
  setup.selectedButton = 0;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(!hostObj->log->linesWith("app.Dialogs call Add").empty(), c.text);
  EXPECT_EQ(
      hostObj->log->linesWith(" call ChangeText"),
      std::vector<std::string>{c.text ? "story call ChangeText" : "document call ChangeText"});
}

INSTANTIATE_TEST_SUITE_P(Classes, SelectionClassTest, testing::ValuesIn(kSelectionClasses),
                         [](const testing::TestParamInfo<SelectionClass>& p) {
                           // The class name doubles as the test name, so the names in the table
                           // must be unique and made of characters that GoogleTest accepts in a
                           // name.
                           return host::toUtf8(p.param.name);
                         });

// Every message a run ends with or shows on its way, with its icon and title.
struct MessageCase {
  const char* name;
  int documents, stories;
  const char* list;
  struct Box {
    // Only the start of the text is compared, so a case can leave out the part of a long message
    // that other tests check in full.
    std::u16string_view textStart;
    Icon icon;
  };
  std::vector<Box> boxes;  // all titled "Swapwright"
};

class RunMessageTest : public RunTest, public testing::WithParamInterface<MessageCase> {};

// The list written here takes the place of the one from SetUp. The number of boxes is asserted
// before the loop, because the loop indexes toolkit.boxes by the expected boxes and would read
// past its end if one were absent.
TEST_P(RunMessageTest, IconAndTitle) {
  const MessageCase& c = GetParam();
  setup.documentCount = c.documents;
  setup.storyCount = c.stories;
  writeList("Cleanup.txt", c.list);
  start();
  ASSERT_EQ(toolkit.boxes.size(), c.boxes.size());
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    SCOPED_TRACE(host::toUtf8(toolkit.boxes[i].text));
    EXPECT_EQ(toolkit.boxes[i].text.substr(0, c.boxes[i].textStart.size()), c.boxes[i].textStart);
    EXPECT_EQ(toolkit.boxes[i].icon, c.boxes[i].icon);
    EXPECT_EQ(toolkit.boxes[i].title, u"Swapwright");
  }
}

// "Failed" has a line with two fields where a query needs four. It gets a single stop box, without
// "Script Complete" after it, while the two runs that find nothing to work on show both boxes.
INSTANTIATE_TEST_SUITE_P(
    Messages, RunMessageTest,
    testing::Values(
        MessageCase{"Complete", 1, 1, "text\t1\t1\t1\n", {{u"Script Complete", Icon::None}}},
        MessageCase{"NoDocuments",
                    0,
                    1,
                    "",
                    {{u"No documents are open.", Icon::None}, {u"Script Complete", Icon::None}}},
        MessageCase{"NoText",
                    1,
                    0,
                    "",
                    {{u"The current document contains no text.", Icon::None},
                     {u"Script Complete", Icon::None}}},
        MessageCase{"Failed", 1, 1, "text\tshort\n", {{u"Cleanup.txt:1: ", Icon::Stop}}}),
    [](const testing::TestParamInfo<MessageCase>& p) { return std::string(p.param.name); });

// Pressing on without a chosen file leaves the list path empty. The range is still asked for, but
// no file is opened, and the run counts as complete with status 0.
TEST_F(RunTest, NoFileSelectedReadsNoListButStillAsksForTheRange) {
  toolkit.chosenFile.reset();
  setup.selection = {{u"Word", 3, 8, u"two words"}};
  setup.selectedButton = 2;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(form->myListFilePath(), u"");
  EXPECT_FALSE(hostObj->log->linesWith("app.Dialogs call Add").empty());
  EXPECT_TRUE(hostObj->log->linesWith("OpenTextFile").empty());
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"Script Complete"});
}

TEST_F(RunTest, AFailingThirdLineStopsTheRunButTheHostIsStillRestored) {
  writeList("Cleanup.txt",
            "text\t1\t1\t1\ngrep\t2\t2\t2\nglyph\t3\t3\t3\ntext\t4\t4\t4\ngrep\t5\t5\t5\n");
  // One count for each query that gets as far as changing something. The third fails in its script
  // before that, so two entries are enough.
  setup.changeCounts = {3, 0};
  scriptsChangeTheOptions();
  makeHost().app().failOn(InvokeKind::Call, "DoScript",
                          "SyntaxError: unterminated string literal (line 2)", 3);
  EXPECT_EQ(start(), 1);

  // Three reads for a list of five lines show that lines are read one at a time as they are run,
  // and that reading stops at the failure.
  EXPECT_EQ(hostObj->log->linesWith("stream call ReadLine").size(), 3u);
  EXPECT_TRUE(hostObj->log->linesWith(" call ChangeGlyph").empty());
  EXPECT_EQ(hostObj->log->linesWith("DoScript").size(), 3u);
  auto run = hostObj->log->hostCalls();
  EXPECT_EQ(std::vector<std::string>(run.end() - 23, run.end()), closingWrites(kFlags));
  EXPECT_EQ(hostObj->currentFlags(), kFlags);
  EXPECT_TRUE(hostObj->applicationReleasedByTool());
  ASSERT_EQ(toolkit.boxes.size(), 1u);
  EXPECT_EQ(toolkit.boxes[0].text,
            u"Cleanup.txt:3: the query script failed in its change expression: SyntaxError: "
            u"unterminated string literal\r\n"
            u"2 query lines ran (lines 1 to 2); their 3 changes stay applied.\r\n"
            u"The lines after line 3 were not run.\r\n"
            u"The find/change settings were put back.");
  EXPECT_EQ(toolkit.boxes[0].icon, Icon::Stop);
  EXPECT_EQ(toolkit.boxes[0].title, u"Swapwright");
  // Each line's count as it ended; no totals, for the list did not get through.
  EXPECT_EQ(toolkit.reportLines, (std::vector<std::u16string>{u"Cleanup.txt: in the document",
                                                              u"Cleanup.txt:1: 3 changes",
                                                              u"Cleanup.txt:2: no change"}));
}

TEST_F(RunTest, TheReportSaysTheTargetEachLinesCountAndTheTotals) {
  writeList("Cleanup.txt",
            "Notes\ntext\t1\t1\t1\ngrep\t2\t2\t2\n\nglyph\t3\t3\t3\ntext\t4\t4\t4\n");
  setup.changeCounts = {12, 1, 0, 27};
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(toolkit.reportLines,
            (std::vector<std::u16string>{u"Cleanup.txt: in the document",
                                         u"Cleanup.txt:2: 12 changes", u"Cleanup.txt:3: 1 change",
                                         u"Cleanup.txt:5: no change", u"Cleanup.txt:6: 27 changes",
                                         u"Cleanup.txt: 40 changes by 4 query lines"}));
  EXPECT_EQ(form->changesMade(), 40u);
  EXPECT_EQ(form->ending(), ui::Ending::RunComplete);
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"Script Complete"});
}

TEST_F(RunTest, ALineTheHostDoesNotCountIsSaidSoAndTheTotalsAreWhatWasCounted) {
  writeList("Cleanup.txt", "text\t1\t1\t1\ntext\t2\t2\t2\n");
  setup.changeCounts = {1};  // the second result answers no Count
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(toolkit.reportLines, (std::vector<std::u16string>{
                                     u"Cleanup.txt: in the document", u"Cleanup.txt:1: 1 change",
                                     u"Cleanup.txt:2: the host did not say how many changes",
                                     u"Cleanup.txt: 1 change counted by 2 query lines"}));
  // One uncounted line makes the whole total unknown. The report may still give the 1 that was
  // counted, but changesMade() must not pass it off as the full number.
  EXPECT_EQ(form->changesMade(), std::nullopt);
}

TEST_F(RunTest, EveryFailureIsListedAndEveryClosingWriteAttempted) {
  // The first line runs and the second has too few fields, so the run has already failed when the
  // closing writes start to fail as well.
  writeList("Cleanup.txt", "text\t1\t1\t1\ntext\tshort\n");
  auto& h = makeHost();
  h.app().failOn(InvokeKind::Put, host::id::pFGP, "the host went away",
                 2);  // the first is start-up's
  // Start-up only reads the option objects, so these two failures can hit nothing but the closing
  // writes.
  h.find("textOptions")->failOn(InvokeKind::Put, host::id::FIFN, "locked");
  h.find("glyphOptions")->failOn(InvokeKind::Put, host::id::FIMP, "locked too");
  EXPECT_EQ(start(), 1);

  EXPECT_EQ(hostObj->log->linesWith(" nothing").size(), 12u);  // six at start-up, six closing
  // All 17 writes are logged although the second and the last of them fail: a failed write must
  // not keep the later flags from being restored.
  EXPECT_EQ(hostObj->log->linesWith("Options put").size(), 17u);
  // The causes appear in the order they arose. Of several failed option writes the first is
  // spelled out and the others are only counted: 'FIFN' is named and 'FIMP' becomes "1 more". The
  // line saying that the settings were put back is absent, since that did not succeed.
  EXPECT_EQ(boxTexts(),
            std::vector<std::u16string>{
                u"Cleanup.txt:2: the line has 2 tab-separated fields; a query needs 4\r\n"
                u"1 query line ran (line 1); its changes stay applied.\r\n"
                u"The lines after line 2 were not run.\r\n"
                u"Emptying the find/change preferences failed: put 'pFGP': the host went away\r\n"
                u"Restoring the find/change options failed: put 'FIFN': locked "
                u"(1 more of its writes failed too)"});
  EXPECT_TRUE(hostObj->applicationReleasedByTool());
}

// The failure comes before any target is known, so the report stays empty, but the flags were
// saved at start-up and are written back all the same.
TEST_F(RunTest, AFailedDocumentsCheckIsReportedAndTheClosingSequenceRuns) {
  makeHost().find("documents")->failOn(InvokeKind::Get, host::id::cnte, "the documents are busy");
  EXPECT_EQ(start(), 1);
  EXPECT_EQ(boxTexts(),
            std::vector<std::u16string>{
                u"Checking the open documents failed: get 'cnte': the documents are busy\r\n"
                u"The find/change settings were put back."});
  EXPECT_EQ(toolkit.boxes[0].icon, Icon::Stop);
  EXPECT_TRUE(toolkit.reportLines.empty());
  auto run = hostObj->log->hostCalls();
  EXPECT_EQ(std::vector<std::string>(run.end() - 23, run.end()), closingWrites(kFlags));
}

// 'FILS' of the grep options is the eleventh of the 17 flags; the six after it must still be
// written. The queries themselves succeeded, yet the status is 1 and the failure replaces "Script
// Complete".
TEST_F(RunTest, AFailedClosingAfterACleanRunIsAFailedRun) {
  makeHost().find("grepOptions")->failOn(InvokeKind::Put, host::id::FILS, "locked");
  EXPECT_EQ(start(), 1);
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{
                            u"Restoring the find/change options failed: put 'FILS': locked"});
  EXPECT_EQ(hostObj->log->linesWith("Options put").size(), 17u);
}

TEST_F(RunTest, AHostThatCannotSaveAsItIsReleasedMakesAFailedRun) {
  // A host that writes its state back when the last reference goes posts the failure
  // as it is released; the run must report it in place of "Script Complete".
  makeHost().find("glyphOptions")->on(InvokeKind::Put, host::id::FIMP, [](std::span<Variant>) {
    // The failure is posted on the last of the closing writes, and the handler then returns
    // normally. The write itself therefore succeeds, and the failure can reach the run only
    // through the list of release failures.
    host::postReleaseFailure(
        host::Failure("InDesign.Application.CS5", host::Operation::Release, "disk full"));
    return Variant();
  });
  EXPECT_EQ(start(), 1);
  EXPECT_EQ(boxTexts(),
            std::vector<std::u16string>{
                u"Releasing the host failed: release InDesign.Application.CS5: disk full"});
  // The run must have taken the posted failure off the list; one left there could turn up in a
  // later test.
  EXPECT_TRUE(host::takeReleaseFailures().empty());
}

}  // namespace
