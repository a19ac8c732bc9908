#pragma once
/// Form1 in a terminal, for machines without a display and for scripted use.
/// It prints the caption and the numbered list, then takes one action per line:
///   3            selects the third file as printed (numbers start at 1)
///   Cleanup.txt  selects that file (the exact name)
///   run / exit   presses "Run" / "Exit"
///   end of input closes the window (status 0, no handler runs)
/// A message box prints its title and text, and waits for Enter only when the input
/// is a terminal. The run's report lines (target, counts, totals) go to the same output.
/// The host's dialogs are asked the same way (see TerminalDialogPresenter).
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace ui::terminal {

/// The host's dialogs as text: the static labels, then each group's buttons numbered
/// from 1 with the checked one marked. A number or the exact label chooses and
/// confirms, an empty line confirms the checked button, `cancel` or the end of input
/// cancels; anything else is refused with a hint and asked again.
class TerminalDialogPresenter final : public host::DialogPresenter {
 public:
  TerminalDialogPresenter(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
  std::optional<std::vector<int>> present(const host::DialogView& view) override;

 private:
  std::istream& in_;
  std::ostream& out_;
};

class TerminalToolkit final : public Toolkit {
 public:
  /// `inputIsTerminal`: a person types (message boxes wait for Enter); false for pipes.
  TerminalToolkit(std::istream& in, std::ostream& out, bool inputIsTerminal);

  void pointFileList(const std::u16string& folder) override;
  std::optional<std::u16string> selectedFileName() override;
  void hideMainWindow() override;
  void messageBox(const std::u16string& text, Icon icon, const std::u16string& title) override;
  void reportLine(const std::u16string& line) override;
  void endProgram(int status) override;
  int run(WindowEvents& events) override;
  host::DialogPresenter* dialogPresenter() override { return &presenter_; }

 private:
  void printWindow();
  bool deliver(void (WindowEvents::*event)());
  void handle(const std::string& line);

  std::istream& in_;
  std::ostream& out_;
  bool inputIsTerminal_;
  TerminalDialogPresenter presenter_;
  std::vector<std::u16string> files_;
  std::optional<std::size_t> selected_;
  WindowEvents* events_ = nullptr;
  bool ended_ = false;
  int status_ = 0;
};

/// Whether standard input is a terminal.
bool standardInputIsTerminal();

}  // namespace ui::terminal
