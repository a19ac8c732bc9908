/*
 * Plays a user's session without a window: preset fields supply the answers, and each request is
 * recorded for the test to check. run calls load, then plays the one scripted press, and the
 * form's handlers call back into the other methods here. Once exitStatus is set, note also copies
 * requests to afterEnd, which exposes work done after the end.
 */
#include "scripted_toolkit.h"

#include "host/text.h"

namespace support {

void ScriptedToolkit::note(const std::string& what) {
  if (exitStatus) afterEnd.push_back(what);
  events.push_back(what);
}

void ScriptedToolkit::pointFileList(const std::u16string& folder) {
  note("point " + host::toUtf8(folder));
  pointedFolder = folder;
}

std::optional<std::u16string> ScriptedToolkit::selectedFileName() {
  note("selected");
  return chosenFile;
}

void ScriptedToolkit::hideMainWindow() {
  note("hide");
  hidden = true;
}

void ScriptedToolkit::messageBox(const std::u16string& text, ui::Icon icon,
                                 const std::u16string& title) {
  note("box " + host::toUtf8(title));
  // Stored before the callback runs, so onMessageBox already finds this box in boxes.
  boxes.push_back({text, icon, title});
  if (onMessageBox) onMessageBox(text);
}

void ScriptedToolkit::endProgram(int status) {
  note("end " + std::to_string(status));
  // The first status wins: 1 followed by 0 leaves 1, and the second request shows up in afterEnd.
  if (!exitStatus) exitStatus = status;
}

void ScriptedToolkit::reportLine(const std::u16string& line) { reportLines.push_back(line); }

int ScriptedToolkit::run(ui::WindowEvents& ev) {
  ev.load();
  if (exitStatus) return *exitStatus;
  shown = true;
  switch (press) {
    case Press::Run:
      ev.command1Click();
      break;
    case Press::Exit:
      ev.command2Click();
      break;
    case Press::CloseBox:
      endProgram(0);
      break;
  }
  // A click that did not end the program would leave the window waiting forever.
  return exitStatus.value_or(-1);
}

std::vector<std::u16string> ScriptedToolkit::boxTexts() const {
  std::vector<std::u16string> out;
  for (const auto& b : boxes) out.push_back(b.text);
  return out;
}

}  // namespace support
