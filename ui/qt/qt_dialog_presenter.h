#pragma once
/// The host's scripting dialogs drawn as modal Qt dialogs: the dialog's name as the
/// title, its static labels, each radio-button group with its checked button
/// selected, and OK and Cancel.
#include "host/dialog_presenter.h"

namespace ui::qt {

class QtDialogPresenter final : public host::DialogPresenter {
 public:
  std::optional<std::vector<int>> present(const host::DialogView& view) override;
};

}  // namespace ui::qt
