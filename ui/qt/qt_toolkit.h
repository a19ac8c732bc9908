#pragma once
/// The desktop window: Form1 drawn with Qt Widgets. Sizes are device-independent
/// pixels at 96 dots per inch; Qt scales them by the screen's device pixel ratio.
///
///   ui::qt::QtToolkit toolkit;            // makes the QApplication unless one exists
///   ui::Form1 form(toolkit);
///   return toolkit.run(form);
#include <memory>
#include <optional>
#include <string>

#include "ui/toolkit.h"

class QApplication;
class QFont;
class QString;
class QListWidget;
class QPushButton;
class QWidget;

namespace ui::qt {

inline constexpr std::u16string_view kCaption = u"Find/Change by List";

/// The width in device-independent pixels that a window needs for its title bar to show
/// `title` whole: the title in `font` made bold, as title bars commonly draw it, and
/// room for `buttons` title-bar buttons and the bar's margins. The window manager has
/// the last word; this is what the window asks for.
int titleBarWidth(const QString& title, const QFont& font, int buttons);

class Form1Window;
class QtDialogPresenter;

class QtToolkit final : public Toolkit {
 public:
  QtToolkit();
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  void pointFileList(const std::u16string& folder) override;
  std::optional<std::u16string> selectedFileName() override;
  void hideMainWindow() override;
  void messageBox(const std::u16string& text, Icon icon, const std::u16string& title) override;
  void endProgram(int status) override;
  int run(WindowEvents& events) override;
  host::DialogPresenter* dialogPresenter() override;

  // The window and its controls, for tests.
  QWidget* form1() const;
  QListWidget* file1() const;
  QPushButton* command1() const;
  QPushButton* command2() const;

 private:
  void deliver(void (WindowEvents::*event)());
  void closedByUser();

  std::unique_ptr<QApplication> ownApp_;  // only when no QApplication existed before
  std::unique_ptr<Form1Window> window_;
  std::unique_ptr<QtDialogPresenter> presenter_;
  WindowEvents* events_ = nullptr;
  bool ended_ = false;
  bool looping_ = false;
  bool shownOnce_ = false;
  int status_ = 0;
};

}  // namespace ui::qt
