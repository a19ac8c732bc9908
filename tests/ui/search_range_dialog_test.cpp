/*
 * Calls ui::myDisplayDialog directly on the recording host, without a Form1, and checks which
 * dialog it builds and which target it returns. Each test describes one selected item and the
 * user's answer through selected(), then compares the returned object with the host's object of
 * the expected label. The answer is fixed in advance: the recorded Show returns at once with the
 * confirmation and button from the setup.
 */
#include <gtest/gtest.h>

#include "host/text.h"
#include "support/recording_host.h"
#include "text_classes.h"
#include "ui/form1.h"

namespace {

using support::HostSetup;
using support::RecordingHost;

// One selected item whose range runs from 3 to 8, hence the label "range1[3..8]" below. By default
// the dialog is confirmed with button 0, the story.
HostSetup selected(const char16_t* type, const char16_t* contents, bool confirmed = true,
                   int button = 0) {
  HostSetup s;
  s.selection = {{type, 3, 8, contents}};
  s.dialogConfirmed = confirmed;
  s.selectedButton = button;
  return s;
}

TEST(SearchRangeDialog, BuildsShowsAndReadsTheDialogInOrder) {
  RecordingHost h(selected(u"Word", u"two words", true, 2));
  auto r = ui::myDisplayDialog(h.application());
  // The whole sequence is compared, so the order of the calls counts too. The contents are read
  // before the third button is added, because an item without contents is not offered as the
  // selection; the chosen button is read only after Show.
  EXPECT_EQ(
      h.log->hostCalls(),
      (std::vector<std::string>{
          "app get Dialogs", "app.Dialogs call Add", "Dialog1 put Name text \"RaduVozaroViZaza\"",
          "Dialog1 get DialogColumns", "Dialog1.DialogColumns call Add",
          "DialogColumn1 get DialogRows", "DialogColumn1.DialogRows call Add",
          "DialogRow1 get DialogColumns", "DialogRow1.DialogColumns call Add",
          "DialogColumn2 get StaticTexts", "DialogColumn2.StaticTexts call Add",
          "StaticText1 put StaticLabel text \"Search Range\"", "DialogRow1 get DialogColumns",
          "DialogRow1.DialogColumns call Add", "DialogColumn3 get RadiobuttonGroups",
          "DialogColumn3.RadiobuttonGroups call Add", "RadiobuttonGroup1 get RadiobuttonControls",
          "RadiobuttonGroup1.RadiobuttonControls call Add",
          "RadiobuttonControl1 put StaticLabel text \"Selected Story\"",
          "RadiobuttonControl1 put CheckedState bool true",
          "RadiobuttonGroup1 get RadiobuttonControls",
          "RadiobuttonGroup1.RadiobuttonControls call Add",
          "RadiobuttonControl2 put StaticLabel text \"Document\"", "app get Selection",
          "selection call Item i32 1", "item1 get Contents",
          "RadiobuttonGroup1 get RadiobuttonControls",
          "RadiobuttonGroup1.RadiobuttonControls call Add",
          "RadiobuttonControl3 put StaticLabel text \"Selection\"", "Dialog1 call Show",
          "RadiobuttonGroup1 get SelectedButton",
          // the first selected item is fetched afresh for every use
          "app get Selection", "selection call Item i32 1", "app get Selection",
          "selection call Item i32 1", "item1 get Contents", "app get Selection",
          "selection call Item i32 1", "item1 get Texts", "item1.Texts call Item i32 1"}));
  EXPECT_EQ(r.myObject, h.object("range1[3..8]"));
  // True tells the caller that the target is the selection itself, not a story or the document.
  EXPECT_TRUE(r.myCheckSelection);
  EXPECT_TRUE(h.destroyedDialogs().empty());
}

// One selected item and one answer, with the dialog and the result they should lead to.
struct Outcome {
  const char* name;
  const char16_t* type;
  const char16_t* contents;
  bool confirmed;
  int button;
  // Two when only story and document are offered, three when the selection is offered as well.
  std::size_t buttons;  // radio buttons built
  const char* target;   // label of the result, "" for a null reference
  bool flag;
};

class DialogOutcome : public testing::TestWithParam<Outcome> {};

// Buttons are counted by their Add calls, so a button that is built but not chosen is checked too.
// A null target always comes with a false flag in these cases.
TEST_P(DialogOutcome, TargetAndFlag) {
  const auto& c = GetParam();
  RecordingHost h(selected(c.type, c.contents, c.confirmed, c.button));
  auto r = ui::myDisplayDialog(h.application());
  EXPECT_EQ(h.log->linesWith("RadiobuttonControls call Add").size(), c.buttons);
  if (*c.target) {
    EXPECT_EQ(r.myObject, h.object(c.target));
  } else {
    EXPECT_TRUE(r.myObject.isNull());
  }
  EXPECT_EQ(r.myCheckSelection, c.flag);
  // Only a cancelled dialog is destroyed.
  EXPECT_EQ(h.destroyedDialogs(),
            c.confirmed ? std::vector<std::string>{} : std::vector<std::string>{"Dialog1"});
}

// Two cases choose button 2 and still get no target. The empty text has only buttons 0 and 1, so 2
// matches none of them. The insertion point with contents "x" does get a third button, because
// that depends on the contents alone, but its class is refused when the choice is evaluated.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogOutcome,
    testing::Values(
        Outcome{"InsertionPointStory", u"InsertionPoint", u"", true, 0, 2, "story", false},
        Outcome{"InsertionPointDocument", u"InsertionPoint", u"", true, 1, 2, "document", false},
        Outcome{"WordsSelection", u"Word", u"two words", true, 2, 3, "range1[3..8]", true},
        Outcome{"FrameSelection", u"TextFrame", u"frame text", true, 2, 3, "range1[3..8]", true},
        Outcome{"FrameStory", u"TextFrame", u"frame text", true, 0, 3, "story", false},
        Outcome{"EmptyCharacterHasNoSelectionButton", u"Character", u"", true, 0, 2, "story",
                false},
        Outcome{"EmptyTextCannotBeTheSelection", u"Text", u"", true, 2, 2, "", false},
        Outcome{"InsertionPointCannotBeTheSelection", u"InsertionPoint", u"x", true, 2, 3, "",
                false},
        Outcome{"Cancelled", u"Word", u"two words", false, 2, 3, "", false}),
    [](const testing::TestParamInfo<Outcome>& p) { return std::string(p.param.name); });

// Each of the nine text classes offers its story and, but for the insertion point, which
// has no text of its own, the selection; a class that is none of them is neither.
TEST(SearchRangeDialog, TheTextClassesChooseTheirStoryOrTheSelection) {
  for (const SelectionClass& c : kSelectionClasses) {
    SCOPED_TRACE(host::toUtf8(c.name));
    // Each class gets a separate host for each of the two answers, since the answer is part of the
    // setup a host is built from.
    RecordingHost story(selected(c.name, u"ab", true, 0));
    EXPECT_EQ(ui::myDisplayDialog(story.application()).myObject,
              c.text ? story.object("story") : host::Object());
    RecordingHost selection(selected(c.name, u"ab", true, 2));
    auto r = ui::myDisplayDialog(selection.application());
    // The contents are "ab" for every class, so the third button is never lacking and the class
    // alone decides whether the selection can be the target.
    bool offered = c.text && std::u16string_view(c.name) != u"InsertionPoint";
    // Where the selection is not offered the expected object is a null one, and the flag must be
    // false with it.
    EXPECT_EQ(r.myObject, offered ? selection.object("range1[3..8]") : host::Object());
    EXPECT_EQ(r.myCheckSelection, offered);
  }
}

}  // namespace
