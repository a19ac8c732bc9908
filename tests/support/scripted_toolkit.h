#pragma once
/// The scripted toolkit: plays the user from a script (the file chosen in File1, the
/// button pressed) and records everything the window logic asked of it.
///
///   support::ScriptedToolkit ui;
///   ui.chosenFile = u"Cleanup.txt";
///   ui.press = support::ScriptedToolkit::Press::Run;
///   ui::Form1 form(ui);
///   int status = ui.run(form);   // ui.boxes holds every message box
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace support {

class ScriptedToolkit : public ui::Toolkit {
 public:
  enum class Press { Run, Exit, CloseBox };
  struct Box {
    std::u16string text;
    ui::Icon icon;
    std::u16string title;
  };

  /// What File1 has selected when Run is pressed; nullopt for nothing selected.
  std::optional<std::u16string> chosenFile;
  Press press = Press::Run;
  /// Called as each message box is shown (to look at the state at that moment).
  std::function<void(const std::u16string& text)> onMessageBox;

  // What happened.
  std::vector<Box> boxes;
  std::optional<std::u16string> pointedFolder;
  bool shown = false;
  bool hidden = false;
  std::optional<int> exitStatus;
  /// Calls made after the program was ended (should stay empty).
  std::vector<std::string> afterEnd;
  /// The run's report lines, in order (kept apart from `events`).
  std::vector<std::u16string> reportLines;
  /// Every request in order: "point <folder>", "selected", "hide", "box <title>", "end <status>".
  std::vector<std::string> events;

  void pointFileList(const std::u16string& folder) override;
  std::optional<std::u16string> selectedFileName() override;
  void hideMainWindow() override;
  void messageBox(const std::u16string& text, ui::Icon icon, const std::u16string& title) override;
  void endProgram(int status) override;
  void reportLine(const std::u16string& line) override;
  int run(ui::WindowEvents& events) override;

  /// The texts of the boxes, in order.
  std::vector<std::u16string> boxTexts() const;

 private:
  void note(const std::string& what);
};

}  // namespace support
