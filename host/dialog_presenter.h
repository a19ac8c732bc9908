#pragma once
/// How a host shows one of its scripting dialogs: the host hands the tree it holds
/// to a presenter that the program supplies (the toolkit's own, or a scripted one
/// in tests) and learns whether the user confirmed and which buttons were chosen.
#include <optional>
#include <string>
#include <vector>

namespace host {

struct DialogView {
  struct RadioGroup {
    std::vector<std::u16string> buttons;  // labels, in the order they were added
    int checked = -1;                     // the button that starts selected, -1 for none
  };
  std::u16string title;                      // the dialog's Name
  std::vector<std::u16string> staticLabels;  // every static text, in tree order
  std::vector<RadioGroup> groups;            // every radio-button group, in tree order
};

class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  /// Shows the dialog modally. nullopt when cancelled; otherwise the chosen button
  /// of each group, in the order of `view.groups`.
  virtual std::optional<std::vector<int>> present(const DialogView& view) = 0;
};

}  // namespace host
