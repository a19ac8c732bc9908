#pragma once
/// The window toolkit the tool's window logic talks to. The Qt window, the terminal
/// front end, the Win32 window and the scripted toolkit of the tests implement it;
/// Form1 never knows which one it got.
#include <optional>
#include <string>

#include "host/dialog_presenter.h"

namespace ui {

/// The application title that the run's message boxes carry.
inline constexpr std::u16string_view kAppTitle = u"Swapwright";
/// The fixed pattern of File1.
inline constexpr std::u16string_view kFilePattern = u"*.txt";

enum class Icon { None, Stop };

/// The three events of the main window, delivered by the toolkit's loop.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void load() = 0;           // Form1's Load: before the window is first shown
  virtual void command1Click() = 0;  // "Run"
  virtual void command2Click() = 0;  // "Exit"
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  /// Points File1 at a folder; it then lists that folder's files matching kFilePattern.
  virtual void pointFileList(const std::u16string& folder) = 0;
  /// The selected file's name, without its folder; nullopt when none is selected.
  virtual std::optional<std::u16string> selectedFileName() = 0;
  /// Hides the main window.
  virtual void hideMainWindow() = 0;
  /// A modal message box with one OK button; returns when the user has closed it.
  virtual void messageBox(const std::u16string& text, Icon icon, const std::u16string& title) = 0;
  /// Ends the program with this exit status: the loop delivers no further event and
  /// run() returns it. The caller returns straight after calling it.
  virtual void endProgram(int status) = 0;
  /// One line of what the run is doing ("Cleanup.txt:3: 12 changes"), outside any box.
  /// By default it goes to standard error, where a window started from a terminal
  /// shows it; the terminal front end prints it with the rest of its output.
  virtual void reportLine(const std::u16string& line);

  /// The loop: delivers load(); unless the program was ended there, shows the main
  /// window (centred, focus on File1) and delivers clicks until the program is ended.
  /// Closing the window ends the program with status 0 and delivers no event.
  /// Returns the exit status.
  virtual int run(WindowEvents& events) = 0;

  /// The presenter for the host's own dialogs, when the toolkit draws them (nullptr
  /// where the host draws its dialogs itself).
  virtual host::DialogPresenter* dialogPresenter() { return nullptr; }
};

/// Delivers one event for a toolkit's loop. An exception must not unwind through a
/// toolkit's event loop: one that escapes a handler is shown in a stop-icon "Error!"
/// box and ends the program with status 1.
void deliverGuarded(Toolkit& toolkit, WindowEvents& events, void (WindowEvents::*event)());

}  // namespace ui
