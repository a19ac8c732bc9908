#pragma once
/// The widgets of Form1: the list File1 and the buttons Command1 ("Run") and
/// Command2 ("Exit"), placed as the window's design fixes them.
#include <QWidget>
#include <functional>

class QListWidget;
class QPushButton;

namespace ui::qt {

/// Client area and control rectangles, in pixels at 96 dots per inch.
inline constexpr int kClientWidth = 209, kClientHeight = 311;

class Form1Window final : public QWidget {
 public:
  Form1Window();

  QListWidget* file1() const { return file1_; }
  QPushButton* command1() const { return command1_; }
  QPushButton* command2() const { return command2_; }

  /// Called when the user closes the window with its close box.
  std::function<void()> onCloseBox;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QListWidget* file1_;
  QPushButton* command1_;
  QPushButton* command2_;
};

}  // namespace ui::qt
