// The search-range dialog, built, shown and read through the host's own dialog objects.
#include <algorithm>

#include "ui/form1.h"

namespace ui {
namespace {

using host::Object;
using host::Variant;

// Fetched afresh for every use: the host's selection may change under us.
Object firstSelectedItem(const Object& app) {
  return app.getObject("Selection").callObject("Item", {Variant::i32(1)});
}

// Reaches the parent's collection by name and returns what its Add call gives back, so the caller
// can fill in the new element.
Object addTo(const Object& parent, const char* collection) {
  return parent.getObject(collection).callObject("Add");
}

// Buttons are told apart later only by their position in the group, so the order of these calls
// matters to the switch in myDisplayDialog.
Object addButton(const Object& group, const char16_t* label) {
  Object button = addTo(group, "RadiobuttonControls");
  button.put("StaticLabel", Variant(label));
  return button;
}

bool isSelectionType(std::u16string_view typeName) {
  // The text selection types less the insertion point, which has no text of its own.
  return typeName != u"InsertionPoint" && isTextSelectionType(typeName);
}

}  // namespace

// Builds the dialog from the outside in, each element added to its parent, then turns the
// confirmed button into a range. A choice that does not fit the current selection leaves myObject
// as it was constructed, so callers must expect a confirmed dialog without a range.
DialogResult myDisplayDialog(const host::Object& shInDesign) {
  DialogResult result;
  result.myCheckSelection = false;

  Object dialog = addTo(shInDesign, "Dialogs");
  dialog.put("Name", Variant(u"RaduVozaroViZaza"));
  Object outerColumn = addTo(dialog, "DialogColumns");
  Object row = addTo(outerColumn, "DialogRows");
  Object leftColumn = addTo(row, "DialogColumns");
  Object staticText = addTo(leftColumn, "StaticTexts");
  staticText.put("StaticLabel", Variant(u"Search Range"));
  Object rightColumn = addTo(row, "DialogColumns");
  Object rangeGroup = addTo(rightColumn, "RadiobuttonGroups");
  Object selectedStory = addButton(rangeGroup, u"Selected Story");
  selectedStory.put("CheckedState", Variant::boolean(true));
  addButton(rangeGroup, u"Document");
  // Added last, so leaving it out does not shift the others: 0 is Selected Story, 1 is Document,
  // and 2 is Selection when present.
  if (!firstSelectedItem(shInDesign).getText("Contents").empty())
    addButton(rangeGroup, u"Selection");

  if (dialog.callBool("Show")) {
    switch (rangeGroup.getInt("SelectedButton")) {
      case 0:
        // An insertion point is enough here, because the item only serves to reach its story.
        if (isTextSelectionType(firstSelectedItem(shInDesign).typeName()))
          result.myObject = firstSelectedItem(shInDesign).getObject("ParentStory");
        break;
      case 1:
        result.myObject = shInDesign.getObject("ActiveDocument");
        break;
      case 2:
        // The button was offered on non-empty contents alone, so the type is tested here as well.
        if (isSelectionType(firstSelectedItem(shInDesign).typeName()) &&
            !firstSelectedItem(shInDesign).getText("Contents").empty()) {
          result.myObject = firstSelectedItem(shInDesign)
                                .getObject("Texts")
                                .callObject("Item", {Variant::i32(1)});
          // Set on this path only, so true means that the range is the selected text itself.
          result.myCheckSelection = true;
        }
        break;
      default:
        break;
    }
  } else {
    result.myObject.reset();
    result.myCheckSelection = false;
    dialog.callWithoutResult("Destroy");
  }
  return result;
}

}  // namespace ui
