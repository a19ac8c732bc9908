// The tool itself (Form1 with the scripted toolkit) driving the embedded host: a
// whole run with each target, and what the host holds afterwards.
#include <gtest/gtest.h>

#include "fixture.h"
#include "host/activation.h"
#include "host/embedded/persistence/files.h"
#include "host/filesystem/filesystem.h"
#include "host/text.h"
#include "support/scripted_toolkit.h"
#include "ui/form1.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;
namespace id = host::id;

const char* kList =
    "Squeeze spaces\n"
    "grep\t{findWhat:\" {2,}\"}\t{changeTo:\" \"}\t{includeFootnotes:false}\n"
    "text\t{findWhat:\"colour\"}\t{changeTo:\"color\"}\t{wholeWord:true}\n"
    "grep\t{findWhat:\"(\\\\d+)%\"}\t{changeTo:\"$1 percent\"}\t{}\n";

class ToolRunTest : public HostTest {
 protected:
  void SetUp() override {
    if (!grepAvailable()) GTEST_SKIP() << "the lists use grep queries, which are not in this build";
    tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt", kList);
    open("doc.txt", "The  colour is 5%.\nSecond  colour  line\n");
    host::clearRegistry();
    host::filesystem::registerBackend();
    host::embedded::registerBackend(config());
    // Flags that differ from the defaults, to see that the run puts them back.
    Object app = activate();
    app.getObject(id::pFCT).put(id::FCsS, Variant::boolean(true));
    app.getObject(id::pFCG).put(id::FIFN, Variant::boolean(true));
  }
  void TearDown() override { host::clearRegistry(); }

  int run(std::optional<std::vector<int>> answer = std::vector<int>{0}) {
    presenter.answer = std::move(answer);
    ui = support::ScriptedToolkit();
    ui.chosenFile = u"Cleanup.txt";
    ui.press = support::ScriptedToolkit::Press::Run;
    host::embedded::clearLastWriteBackError();
    host::takeReleaseFailures();
    ui::Form1 form(ui);
    int status = ui.run(form);
    EXPECT_FALSE(host::embedded::lastWriteBackError());
    return status;
  }
  /// What the run left in the host: preferences empty, flags as before.
  void expectSettingsPutBack() {
    Object app = activate();
    for (auto p : {id::pFTP, id::pFGP}) EXPECT_EQ(app.getObject(p).getText("FindWhat"), u"");
    for (auto p : {id::pCxP, id::pCGP}) EXPECT_EQ(app.getObject(p).getText("ChangeTo"), u"");
    EXPECT_TRUE(app.getObject(id::pFCT).getBool(id::FCsS));
    EXPECT_FALSE(app.getObject(id::pFCT).getBool(id::FHWd));
    EXPECT_TRUE(app.getObject(id::pFCG).getBool(id::FIFN));
  }

  support::ScriptedToolkit ui;
};

TEST_F(ToolRunTest, WithoutASelectionTheWholeDocumentIsChanged) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(ui.boxTexts(), std::vector<std::u16string>{u"Script Complete"});
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_EQ(shown(), "The color is 5 percent.\nSecond color line\n");
  expectSettingsPutBack();
}

TEST_F(ToolRunTest, TheSelectedStoryIsChanged) {
  ASSERT_EQ(cli({"select", "text", "4", "10", "Word"}).status, 0);
  EXPECT_EQ(run(std::vector<int>{0}), 0);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].groups[0].buttons.size(), 3u);
  EXPECT_EQ(shown(), "The color is 5 percent.\nSecond color line\n");
  expectSettingsPutBack();
}

TEST_F(ToolRunTest, TheSelectedTextIsChangedAndStaysSelected) {
  // "colour is 5%.\nSecond  colour " from offset 5 to 34: the second double space
  // straddles the selection's end, so it is not a match within the selection.
  ASSERT_EQ(cli({"select", "text", "5", "34", "Text"}).status, 0);
  EXPECT_EQ(run(std::vector<int>{2}), 0);
  EXPECT_EQ(ui.boxTexts(), std::vector<std::u16string>{u"Script Complete"});
  // The double space before the selection stays; the one inside it goes.
  EXPECT_EQ(shown(), "The  color is 5 percent.\nSecond color  line\n");
  EXPECT_NE(cli({"status"})
                .out.find("selection: Text, characters 5 to 38 of document 1: \"color is 5 "
                          "percent.\\rSecond color \""),
            std::string::npos)
      << cli({"status"}).out;
  expectSettingsPutBack();
}

TEST_F(ToolRunTest, AnInsertionPointOffersTheStoryAndTheDocumentOnly) {
  ASSERT_EQ(cli({"select", "insertion", "3"}).status, 0);
  EXPECT_EQ(run(std::vector<int>{1}), 0);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].groups[0].buttons,
            (std::vector<std::u16string>{u"Selected Story", u"Document"}));
  EXPECT_EQ(shown(), "The color is 5 percent.\nSecond color line\n");
}

TEST_F(ToolRunTest, ACancelledDialogChangesNothing) {
  ASSERT_EQ(cli({"select", "text", "4", "10", "Word"}).status, 0);
  EXPECT_EQ(run(std::nullopt), 0);
  EXPECT_EQ(shown(), "The  colour is 5%.\nSecond  colour  line\n");
  expectSettingsPutBack();
  EXPECT_EQ(activate().getObject("Dialogs").getInt("Count"), 0);
}

TEST_F(ToolRunTest, WithoutADocumentOrWithoutTextNothingIsProcessed) {
  ASSERT_EQ(cli({"close"}).status, 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(ui.boxTexts(), (std::vector<std::u16string>{
                               u"No documents are open. Please open a document and try again.",
                               u"Script Complete"}));
  ASSERT_EQ(cli({"new"}).status, 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(ui.boxTexts(),
            (std::vector<std::u16string>{u"The current document contains no text. Please open a "
                                         u"document containing text and try again.",
                                         u"Script Complete"}));
  expectSettingsPutBack();
}

TEST_F(ToolRunTest, AFailingLineStopsTheRunAndTheSettingsAreStillPutBack) {
  tmp.write("state/Scripts/VoriDizodiLists/Cleanup.txt",
            "grep\t{findWhat:\"  \"}\t{changeTo:\" \"}\t{}\n"
            "text\t\t\t\n"
            "grep\t{findWhat:\"colour\"}\t{changeTo:\"color\"}\t{}\n");
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(ui.boxTexts().size(), 1u);
  std::string box = host::toUtf8(ui.boxTexts()[0]);
  EXPECT_NE(box.find("Cleanup.txt:2:"), std::string::npos) << box;
  EXPECT_NE(box.find("SyntaxError"), std::string::npos) << box;
  EXPECT_EQ(shown(), "The colour is 5%.\nSecond colour line\n");
  expectSettingsPutBack();
}

}  // namespace
}  // namespace embedded_test
