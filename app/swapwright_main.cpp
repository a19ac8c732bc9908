// swapwright: the tool. It takes no arguments and keeps no settings; the only choice
// it makes is which window to draw (SWAPWRIGHT_UI=qt|terminal, else Qt when a display
// is there). It registers the backends this platform links and never learns more.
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

constexpr const char* kUsage =
    "usage: swapwright\n"
    "  Applies a find/change list to the host's open document. It takes no arguments:\n"
    "  the lists are the *.txt files of the host's Scripts/VoriDizodiLists folder.\n"
    "  SWAPWRIGHT_UI=qt or SWAPWRIGHT_UI=terminal chooses the window; by default the\n"
    "  Qt window when a display is available, the terminal otherwise.\n";

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 1) {
    std::cerr << "swapwright: no arguments are taken\n" << kUsage;
    return 2;
  }

  std::string choice = set("SWAPWRIGHT_UI") ? std::getenv("SWAPWRIGHT_UI") : "";
  if (choice.empty()) {
    choice = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM") ? "qt" : "terminal";
    if (choice == "qt" && !set("QT_QPA_PLATFORM") && !app::displayAnswers()) {
      std::cerr << "swapwright: the display does not answer; using the terminal\n";
      choice = "terminal";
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
