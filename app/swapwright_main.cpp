// swapwright: the tool. It takes no arguments but --help and keeps no settings; the only
// choice it makes is which window to draw (SWAPWRIGHT_UI=qt|terminal, else Qt when a
// display is there). It registers the backends this platform links and never learns more.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/display_probe.h"
#include "app/swapwright_toolkits.h"
#include "host/embedded/embedded.h"
#include "host/filesystem/filesystem.h"
#include "host/text.h"
#include "ui/form1.h"
#include "ui/terminal/terminal_toolkit.h"

namespace {

constexpr const char* kUsage = "usage: swapwright [--help]\n";

std::string u8(const std::filesystem::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The help names the folders of this very run, so a user sees where to look.
std::string helpText() {
  const std::filesystem::path state = host::embedded::stateFolderFromEnvironment();
  return std::string(kUsage) +
         "\n"
         "Applies a find/change list to the document open in the host: each query line of\n"
         "the list is run by the host's own find/change engine, in the whole document, the\n"
         "selected story or the selected text, and the number of changes each line made is\n"
         "printed as it ends.\n"
         "\n"
         "Where it looks:\n"
         "  the host's state   " +
         u8(state) +
         "\n"
         "                     (SWAPWRIGHT_HOST_DIR, by default $XDG_DATA_HOME/swapwright/host)\n"
         "  the lists          the *.txt files of " +
         u8(state / "Scripts" / "VoriDizodiLists") +
         "\n"
         "                     (swapwright-host lists --create --samples makes it, with samples)\n"
         "\n"
         "A session:\n"
         "  swapwright-host open FILE       open a document; it becomes the active one\n"
         "  swapwright                      pick a list and run it\n"
         "  swapwright-host diff --words    review the changes, word by word\n"
         "  swapwright-host save            write them to the file\n"
         "  swapwright-host undo            take the run back (redo brings it back again)\n"
         "  swapwright-host log             what each run changed\n"
         "The changes stay in the host's working copy until save; swapwright-host --help\n"
         "lists every verb.\n"
         "\n"
         "The window: SWAPWRIGHT_UI=qt or SWAPWRIGHT_UI=terminal; by default the Qt window\n"
         "when a display is there, the terminal otherwise.\n"
         "Exit status: 0 done, 1 start-up or the run failed, 2 wrong arguments or window.\n";
}

// What the terminal front end adds on standard error once the window is gone: where to
// look when start-up found no lists, and where a run's changes are and what to do next.
void printHints(const ui::Form1& form) {
  const std::string folder = host::toUtf8(form.myListFolderPath());
  const std::string state = u8(host::embedded::stateFolderFromEnvironment());
  switch (form.ending()) {
    case ui::Ending::ListFolderMissing:
      std::cerr << "swapwright: the list folder is " << folder
                << "\n  swapwright-host lists --create --samples   creates it with the sample "
                   "lists\n";
      break;
    case ui::Ending::ListFolderEmpty:
      std::cerr << "swapwright: the list folder " << folder
                << " has no lists\n  swapwright-host lists --samples   puts the sample lists "
                   "in it\n";
      break;
    case ui::Ending::RunComplete:
      // "Run" with no list chosen runs nothing: there is no run to review or take back,
      // and an undo then would take back the run before.
      if (form.myListFilePath().empty()) {
        std::cerr << "swapwright: no list was chosen, so nothing ran; choose one (its number or "
                     "its name) before run.\n";
        break;
      }
      if (form.changesMade() == std::optional<std::size_t>(0)) {
        std::cerr << "swapwright: the run changed nothing.\n";
        break;
      }
      std::cerr << "swapwright: the changes are in the host's working copy (in " << state
                << "), not yet in the file:\n"
                   "  swapwright-host diff --words   review them, word by word\n"
                   "  swapwright-host save           write them to the file\n"
                   "  swapwright-host undo           take the run back\n";
      break;
    default:
      break;
  }
}

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << helpText();
    return 0;
  }
  if (argc > 1) {
    std::cerr << "swapwright: no arguments are taken but --help\n" << kUsage;
    return 2;
  }

  std::string choice = set("SWAPWRIGHT_UI") ? std::getenv("SWAPWRIGHT_UI") : "";
  if (choice.empty()) {
    choice = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM") ? "qt" : "terminal";
    if (choice == "qt" && !set("QT_QPA_PLATFORM") && !app::displayAnswers()) {
      std::cerr << "swapwright: the display does not answer; using the terminal\n";
      choice = "terminal";
    }
  } else if (choice == "qt" && !set("QT_QPA_PLATFORM")) {
    // Qt aborts the program when it finds no display; say so and leave the host untouched.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
      std::cerr << "swapwright: SWAPWRIGHT_UI=qt needs a display, and neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set; use SWAPWRIGHT_UI=terminal\n";
      return 2;
    }
    if (!app::displayAnswers()) {
      std::cerr << "swapwright: SWAPWRIGHT_UI=qt needs a display, and the one named does not "
                   "answer; use SWAPWRIGHT_UI=terminal\n";
      return 2;
    }
  }
  if (choice != "qt" && choice != "terminal") {
    std::cerr << "swapwright: SWAPWRIGHT_UI is \"" << choice << "\"; it takes qt or terminal\n";
    return 2;
  }

  std::unique_ptr<ui::Toolkit> toolkit;
  if (choice == "qt") {
    toolkit = app::makeQtToolkit();
    if (!toolkit) {
      std::cerr << "swapwright: this build has no Qt window; use SWAPWRIGHT_UI=terminal\n";
      return 2;
    }
  } else {
    toolkit = std::make_unique<ui::terminal::TerminalToolkit>(
        std::cin, std::cout, ui::terminal::standardInputIsTerminal());
  }

  host::filesystem::registerBackend();
  host::embedded::registerBackend(toolkit->dialogPresenter());

  int status = 0;
  {
    ui::Form1 form(*toolkit);
    status = toolkit->run(form);
    if (choice == "terminal") printHints(form);
  }  // the window's last references to the host go here, and the host saves its state

  // A host cannot throw from its release, so it posts a failed save instead. The window
  // reports what its own release met; whatever is left came with the program's end
  // ("Exit", the close box) and must not end as a success either.
  for (const auto& error : host::takeReleaseFailures()) {
    std::cerr << "swapwright: the host could not save its state: " << error.hostMessage() << '\n';
    toolkit->messageBox(
        u"The host could not save its state:\r\n" + host::fromUtf8(error.hostMessage()),
        ui::Icon::Stop, u"Error!");
    if (status == 0) status = 1;
  }
  return status;
}
