/*
 * Builds the tool's search-range dialog through the host's object model, shows it and checks both
 * ends: what the presenter was handed and what the dialog's objects answer afterwards. The
 * fixture's presenter stands in for the user, so its answer must be set before Show is called.
 * Show returns true for a choice and false for a cancel, and the chosen button is then read from
 * the radio button group.
 */
#include <gtest/gtest.h>
#include <functional>

#include "fixture.h"

namespace embedded_test {
namespace {

using host::Object;
using host::Variant;

// Add returns the new element, so nested calls go down the dialog tree one level at a time.
Object add(const Object& parent, const char* collection) {
  return parent.getObject(collection).callObject("Add");
}

// Keeps the two objects the tests still need after building: the dialog to show or destroy, and
// the group to read the choice from.
struct SearchRangeDialog {
  Object dialog, group;
};

// The search-range dialog exactly as the tool builds it.
SearchRangeDialog build(const Object& app, bool withSelection) {
  Object dialog = add(app, "Dialogs");
  dialog.put("Name", Variant(u"RaduVozaroViZaza"));
  Object row = add(add(dialog, "DialogColumns"), "DialogRows");
  add(add(row, "DialogColumns"), "StaticTexts").put("StaticLabel", Variant(u"Search Range"));
  Object group = add(add(row, "DialogColumns"), "RadiobuttonGroups");
  Object b0 = add(group, "RadiobuttonControls");
  b0.put("StaticLabel", Variant(u"Selected Story"));
  b0.put("CheckedState", Variant::boolean(true));
  add(group, "RadiobuttonControls").put("StaticLabel", Variant(u"Document"));
  // The third button depends on the flag, so the group has 3 buttons with a selection and 2
  // without.
  if (withSelection) add(group, "RadiobuttonControls").put("StaticLabel", Variant(u"Selection"));
  return {dialog, group};
}

TEST_F(HostTest, ShowsTheDialogTreeAsBuiltAndReportsTheChoice) {
  Object app = activate();
  // The one entry is for the dialog's one group and counts from 0, so 2 means "Selection". It
  // differs from the button checked at the start, which shows that SelectedButton reports the
  // choice.
  presenter.answer = std::vector<int>{2};
  SearchRangeDialog d = build(app, true);
  EXPECT_EQ(d.dialog.typeName(), u"Dialog");
  EXPECT_EQ(d.group.typeName(), u"RadiobuttonGroup");
  EXPECT_EQ(d.dialog.call("Show"), Variant::boolean(true));
  ASSERT_EQ(presenter.shown.size(), 1u);
  const host::DialogView& v = presenter.shown[0];
  EXPECT_EQ(v.title, u"RaduVozaroViZaza");
  EXPECT_EQ(v.staticLabels, std::vector<std::u16string>{u"Search Range"});
  ASSERT_EQ(v.groups.size(), 1u);
  EXPECT_EQ(v.groups[0].buttons,
            (std::vector<std::u16string>{u"Selected Story", u"Document", u"Selection"}));
  EXPECT_EQ(v.groups[0].checked, 0);
  EXPECT_EQ(d.group.getInt("SelectedButton"), 2);
  // A confirmed dialog stays among the host's dialogs.
  EXPECT_EQ(app.getObject("Dialogs").getInt("Count"), 1);
}

TEST_F(HostTest, ACancelledDialogIsDestroyedAndLeavesDialogs) {
  Object app = activate();
  presenter.answer = std::nullopt;
  // Both dialogs have the same name, so the count below is what shows that one of them went.
  SearchRangeDialog keep = build(app, false);
  SearchRangeDialog d = build(app, false);
  EXPECT_EQ(d.dialog.call("Show"), Variant::boolean(false));
  d.dialog.call("Destroy");
  Object dialogs = app.getObject("Dialogs");
  EXPECT_EQ(dialogs.getInt("Count"), 1);
  EXPECT_EQ(dialogs.callObject("Item", {Variant::i32(1)}).getText("Name"), u"RaduVozaroViZaza");
  // The group was obtained before Destroy and is still held here; using it must give a failure
  // that names the member.
  try {
    d.group.getInt("SelectedButton");
    ADD_FAILURE() << "a destroyed dialog still answers";
  } catch (const host::Failure& f) {
    EXPECT_STREQ(f.what(), "SelectedButton: the dialog has been destroyed");
  }
}

TEST_F(HostTest, DialogMisuseFails) {
  Object app = activate();
  SearchRangeDialog d = build(app, false);
  auto failure = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const host::Failure& e) {
      return e.what();
    }
    return "(no failure)";
  };
  // Without a selection the group has buttons 0 and 1, so 5 is out of range and Show must refuse
  // it.
  presenter.answer = std::vector<int>{5};
  EXPECT_EQ(failure([&] { d.dialog.call("Show"); }),
            "Show: the dialog presenter chose button 5 of a group of 2");
  EXPECT_EQ(failure([&] { d.group.get("StaticLabel"); }),
            "StaticLabel: the RadiobuttonGroup object has no member StaticLabel");
  EXPECT_EQ(failure([&] { d.dialog.put("Name", Variant::i32(3)); }),
            "Name: Name must be text, got i32 3");
  // The presenter is part of the config passed at activation, so trying the host without one takes
  // a second activation.
  app.reset();
  host::embedded::HostConfig c = config();
  c.presenter = nullptr;
  app = host::embedded::activate(c);
  SearchRangeDialog none = build(app, false);
  EXPECT_EQ(failure([&] { none.dialog.call("Show"); }),
            "Show: this program supplies no way to show the host's dialogs");
}

}  // namespace
}  // namespace embedded_test
