/*
 * Runs the window and the host's dialogs as a line-based conversation over one input and one
 * output stream. The run loop delivers the load event, prints the file list, then hands each line
 * to a handler that either changes the selection or delivers a button event. Dialogs and message
 * boxes read from the same input, so in scripted use their answers must stand between the window's
 * actions in the order they are asked. Events pass through a guard, and once the program is marked
 * as ended no further event is delivered.
 */
#include "ui/terminal/terminal_toolkit.h"

#include <exception>
#include <istream>
#include <ostream>

#include "host/text.h"
#include "ui/file_list.h"

namespace ui::terminal {

namespace {

inline constexpr std::u16string_view kCaption = u"Find/Change by List";

// One line of input without its line break; a CR before the LF (input typed or
// saved on Windows) is part of the break, not of the action.
std::optional<std::string> readLine(std::istream& in) {
  std::string line;
  // Fails only when nothing is left to read; a last line without a line break is still returned.
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A whole line of decimal digits as a number; nullopt for anything else. A number
// too large for any list saturates, so it is reported as out of range, never wrapped.
std::optional<std::size_t> parseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Later digits are still checked but no longer added: 12345678901 stays at 1234567890, while
    // 12345678901x is still refused.
    if (n < 1000000000) n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

// Returns one button index per group, counted from 0 and in the order of the groups. Cancelling at
// any group drops the choices already made.
std::optional<std::vector<int>> TerminalDialogPresenter::present(const host::DialogView& view) {
  out_ << '\n' << host::terminalText(view.title) << '\n';
  for (const auto& label : view.staticLabels) out_ << host::terminalText(label) << '\n';
  std::vector<int> chosen;
  for (const auto& group : view.groups) {
    // The -1 holds the group's place, so later results still line up with their groups.
    if (group.buttons.empty()) {
      chosen.push_back(-1);  // nothing to choose from: asking would never end
      continue;
    }
    for (std::size_t i = 0; i < group.buttons.size(); ++i)
      out_ << "  " << (static_cast<int>(i) == group.checked ? "[x] " : "[ ] ") << (i + 1) << "  "
           << host::terminalText(group.buttons[i]) << '\n';
    const std::size_t count = group.buttons.size();
    const std::string hint = "type a number from 1 to " + std::to_string(count) +
                             " or a label, an empty line for the marked one, or cancel";
    out_ << "Choose: " << hint << ".\n" << std::flush;
    for (;;) {
      const auto line = readLine(in_);
      // Tested before the labels, so a button labelled "cancel" can be chosen only by its number.
      if (!line || *line == "cancel") {
        out_ << "Cancelled.\n" << std::flush;
        return std::nullopt;
      }
      std::optional<int> pick;
      if (line->empty()) {
        // The marked index comes from the view and may name no button; an empty line then has
        // nothing to confirm and the question is repeated.
        if (group.checked >= 0 && static_cast<std::size_t>(group.checked) < count) {
          pick = group.checked;
        } else {
          out_ << "No button is marked: " << hint << ".\n" << std::flush;
          continue;
        }
      } else if (const auto n = parseNumber(*line)) {
        // Digits are taken as a number, never as a label: with three buttons "2" gives index 1,
        // and "4" is refused even if a button is labelled 4.
        if (*n >= 1 && *n <= count) pick = static_cast<int>(*n - 1);
      } else {
        const std::u16string label = host::fromUtf8(*line);
        // Stops at the first match, so of two equal labels the later one needs its number.
        for (std::size_t i = 0; i < count && !pick; ++i)
          if (group.buttons[i] == label) pick = static_cast<int>(i);
      }
      if (!pick) {
        out_ << "Not a choice: \"" << host::terminalText(host::fromNativeBytes(*line)) << "\"; "
             << hint << ".\n"
             << std::flush;
        continue;
      }
      out_ << "Chosen: " << host::terminalText(group.buttons[static_cast<std::size_t>(*pick)])
           << '\n';
      chosen.push_back(*pick);
      break;
    }
  }
  return chosen;
}

TerminalToolkit::TerminalToolkit(std::istream& in, std::ostream& out, bool inputIsTerminal)
    : in_(in), out_(out), inputIsTerminal_(inputIsTerminal), presenter_(in, out) {}

void TerminalToolkit::pointFileList(const std::u16string& folder) {
  files_ = ui::listFileNames(folder);
  // The selection is an index into the old list and could point at another file, or past the end,
  // in the new one.
  selected_.reset();
}

std::optional<std::u16string> TerminalToolkit::selectedFileName() {
  if (!selected_) return std::nullopt;
  return files_[*selected_];
}

// There is no window here to hide.
void TerminalToolkit::hideMainWindow() {}

void TerminalToolkit::messageBox(const std::u16string& text, Icon icon,
                                 const std::u16string& title) {
  out_ << '\n'
       << (icon == Icon::Stop ? "*** " : "--- ") << host::terminalText(title)
       << (icon == Icon::Stop ? " ***" : " ---") << '\n'
       << host::terminalText(text, true) << '\n';
  // With piped input, waiting would swallow the next scripted action.
  if (inputIsTerminal_) {
    out_ << "[OK: press Enter]" << std::flush;
    readLine(in_);
  }
  out_ << std::flush;
}

void TerminalToolkit::reportLine(const std::u16string& line) {
  out_ << host::terminalText(line) << '\n' << std::flush;
}

void TerminalToolkit::endProgram(int status) {
  // The first call decides the exit status; a later one cannot overwrite it.
  if (ended_) return;
  ended_ = true;
  status_ = status;
}

// Returns whether the program is still running afterwards. Needs events_, which is set only while
// run is active.
bool TerminalToolkit::deliver(void (WindowEvents::*event)()) {
  if (ended_) return false;
  deliverGuarded(*this, *events_, event);
  return !ended_;
}

void TerminalToolkit::printWindow() {
  out_ << host::terminalText(kCaption) << '\n';
  if (files_.empty()) out_ << "  (no list files)\n";
  for (std::size_t i = 0; i < files_.size(); ++i)
    out_ << "  " << (i + 1) << "  " << host::terminalText(files_[i]) << '\n';
  out_ << "Type a number or a file name to select a list, then run; or exit.\n" << std::flush;
}

void TerminalToolkit::handle(const std::string& line) {
  // The two commands are matched before the list, so a file named "run" or "exit" can be selected
  // only by its number.
  if (line == "run") {
    deliver(&WindowEvents::command1Click);
    return;
  }
  if (line == "exit") {
    deliver(&WindowEvents::command2Click);
    return;
  }
  const std::string accepts = files_.empty()
                                  ? std::string("the list is empty: type run or exit")
                                  : "type a number from 1 to " + std::to_string(files_.size()) +
                                        ", a file name from the list, run or exit";
  // A name made up only of digits is likewise taken as a position: "3" selects index 2. A number
  // out of range keeps the earlier selection.
  if (const auto n = parseNumber(line)) {
    if (*n >= 1 && *n <= files_.size()) {
      selected_ = *n - 1;
      out_ << "Selected: " << host::terminalText(files_[*selected_]) << '\n' << std::flush;
    } else {
      out_ << "No file number " << line << "; " << accepts << ".\n" << std::flush;
    }
    return;
  }
  // The name's own bytes, or the name as the list shows it.
  const std::u16string name = host::fromNativeBytes(line);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == name || host::terminalText(files_[i]) == line) {
      selected_ = i;
      out_ << "Selected: " << host::terminalText(files_[i]) << '\n' << std::flush;
      return;
    }
  }
  out_ << "Not an action: \"" << host::terminalText(name) << "\"; " << accepts << ".\n"
       << std::flush;
}

// The events object is borrowed for the length of the call. The ended state is never cleared, so a
// second call would deliver nothing and return the same status.
int TerminalToolkit::run(WindowEvents& events) {
  events_ = &events;
  // When the load handler ends the program, neither the list nor a prompt appears.
  if (deliver(&WindowEvents::load)) {
    printWindow();
    while (!ended_) {
      if (inputIsTerminal_) out_ << "> " << std::flush;
      const auto line = readLine(in_);
      if (!line) {
        // The end of input is the close box: the program ends, no handler runs.
        endProgram(0);
        break;
      }
      handle(*line);
    }
  }
  events_ = nullptr;
  return status_;
}

}  // namespace ui::terminal
