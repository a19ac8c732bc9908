// The tool itself (Form1 with the scripted toolkit) driving the embedded host: a
// whole run with each target, and what the host holds afterwards.
#include <gtest/gtest.h>

#include "fixture.h"
#include "host/text.h"
#include "support/tool_run.h"

namespace embedded_test {
namespace {

// The title line is not a query; the others hold kind, find, change and options, separated by
// tabs. They run from top to bottom: "The  colour is 5%." loses its double space, then "colour"
// becomes "color", then "5%" becomes "5 percent".
const char* kList =
    "Squeeze spaces\n"
    "grep\t{findWhat:\" {2,}\"}\t{changeTo:\" \"}\t{includeFootnotes:false}\n"
    "text\t{findWhat:\"colour\"}\t{changeTo:\"color\"}\t{wholeWord:true}\n"
    "grep\t{findWhat:\"(\\\\d+)%\"}\t{changeTo:\"$1 percent\"}\t{}\n";

// The list and the document are the same for each test; what varies is the selection made
// beforehand and the answer given to the dialog.
class ToolRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!grepAvailable()) GTEST_SKIP() << "the lists use grep queries, which are not in this build";
    tool.tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt", kList);
  }

  /// Runs the list as the state folder holds it, the dialog answered with `answer`; each
  /// run starts with a fresh window, so `tool.ui` holds that run's boxes alone.
  int run(std::optional<std::vector<int>> answer = std::vector<int>{0}) {
    // The number is the button chosen, counted from 0; nullopt stands for a cancelled dialog.
    presenter.answer = std::move(answer);
    tool.ui = support::ScriptedToolkit();
    int status = tool.run();
    // State is written back when the application is released, where a failure is recorded and not
    // thrown, so it has to be asked for here.
    EXPECT_FALSE(host::embedded::lastWriteBackError());
    return status;
  }

  // Declared before tool, which keeps its address: members are built in this order and destroyed
  // in reverse, so the presenter outlives its user.
  ScriptedPresenter presenter;
  support::ToolRun tool{"The  colour is 5%.\nSecond  colour  line\n", {}, &presenter};
};

TEST_F(ToolRunTest, WithoutASelectionTheWholeDocumentIsChanged) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tool.ui.boxTexts(), std::vector<std::u16string>{u"Script Complete"});
  // Without a selection there is nothing to choose, so the prepared answer goes unused.
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_EQ(tool.document(), "The color is 5 percent.\nSecond color line\n");
  EXPECT_TRUE(tool.settingsPutBack());
}

// The selection lies in the first line, yet the second line changes too, because the answer picks
// the whole story.
TEST_F(ToolRunTest, TheSelectedStoryIsChanged) {
  ASSERT_EQ(tool.cli({"select", "text", "4", "10", "Word"}).status, 0);
  EXPECT_EQ(run(std::vector<int>{0}), 0);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].groups[0].buttons.size(), 3u);
  EXPECT_EQ(tool.document(), "The color is 5 percent.\nSecond color line\n");
  EXPECT_TRUE(tool.settingsPutBack());
}

TEST_F(ToolRunTest, TheSelectedTextIsChangedAndStaysSelected) {
  // "colour is 5%.\nSecond  colour " from offset 5 to 34: the second double space
  // straddles the selection's end, so it is not a match within the selection.
  ASSERT_EQ(tool.cli({"select", "text", "5", "34", "Text"}).status, 0);
  // Button 2 is the selected text itself, the choice that an insertion point does not get.
  EXPECT_EQ(run(std::vector<int>{2}), 0);
  EXPECT_EQ(tool.ui.boxTexts(), std::vector<std::u16string>{u"Script Complete"});
  // The double space before the selection stays; the one inside it goes.
  EXPECT_EQ(tool.document(), "The  color is 5 percent.\nSecond color  line\n");
  // The selection held 29 characters. Two "colour" and one double space lose one each, and "%" to
  // " percent" adds seven, which makes 33: from 5 to 38.
  EXPECT_NE(tool.cli({"status"})
                .out.find("selection: Text, characters 5 to 38 of document 1: \"color is 5 "
                          "percent.\\rSecond color \""),
            std::string::npos)
      << tool.cli({"status"}).out;
  EXPECT_TRUE(tool.settingsPutBack());
}

TEST_F(ToolRunTest, AnInsertionPointOffersTheStoryAndTheDocumentOnly) {
  ASSERT_EQ(tool.cli({"select", "insertion", "3"}).status, 0);
  // With only two buttons on offer, 1 is the document.
  EXPECT_EQ(run(std::vector<int>{1}), 0);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].groups[0].buttons,
            (std::vector<std::u16string>{u"Selected Story", u"Document"}));
  EXPECT_EQ(tool.document(), "The color is 5 percent.\nSecond color line\n");
}

TEST_F(ToolRunTest, ACancelledDialogChangesNothing) {
  ASSERT_EQ(tool.cli({"select", "text", "4", "10", "Word"}).status, 0);
  EXPECT_EQ(run(std::nullopt), 0);
  EXPECT_EQ(tool.document(), "The  colour is 5%.\nSecond  colour  line\n");
  EXPECT_TRUE(tool.settingsPutBack());
  // The dialog must not stay behind in the application's collection after a cancel.
  EXPECT_EQ(tool.activate().getObject("Dialogs").getInt("Count"), 0);
}

TEST_F(ToolRunTest, WithoutADocumentOrWithoutTextNothingIsProcessed) {
  // Nothing was edited yet, so close needs no --discard. Both runs end with status 0 and the usual
  // closing box: having nothing to process is no error.
  ASSERT_EQ(tool.cli({"close"}).status, 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tool.ui.boxTexts(), (std::vector<std::u16string>{
                                    u"No documents are open. Please open a document and try again.",
                                    u"Script Complete"}));
  ASSERT_EQ(tool.cli({"new"}).status, 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tool.ui.boxTexts(),
            (std::vector<std::u16string>{u"The current document contains no text. Please open a "
                                         u"document containing text and try again.",
                                         u"Script Complete"}));
  EXPECT_TRUE(tool.settingsPutBack());
}

TEST_F(ToolRunTest, AFailingLineStopsTheRunAndTheSettingsAreStillPutBack) {
  // Replaces the list from SetUp. The second line has empty fields, so its script assigns nothing
  // after "=" and is a syntax error.
  tool.tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt",
                 "grep\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"
                 "text\t\t\t\n"
                 "grep\t{findWhat:\"colour\"}\t{changeTo:\"color\"}\t{}\n");
  EXPECT_EQ(run(), 1);
  // A single box: the error takes the place of "Script Complete".
  ASSERT_EQ(tool.ui.boxTexts().size(), 1u);
  std::string box = host::toUtf8(tool.ui.boxTexts()[0]);
  EXPECT_NE(box.find("Cleanup.txt:2:"), std::string::npos) << box;
  EXPECT_NE(box.find("SyntaxError"), std::string::npos) << box;
  // There is no rollback: the first line's squeezed spaces stay, while "colour" shows that the
  // third line never ran.
  EXPECT_EQ(tool.document(), "The colour is 5%.\nSecond colour line\n");
  EXPECT_TRUE(tool.settingsPutBack());
}

}  // namespace
}  // namespace embedded_test
