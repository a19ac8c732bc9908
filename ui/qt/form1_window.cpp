#include "ui/qt/form1_window.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>

#include "ui/qt/qt_toolkit.h"

namespace ui::qt {

namespace {

// File1 shows no list as chosen until the user chooses one. A list view makes its first
// row current when it gets the focus and fills that row, so the first list looked
// selected while Run would have run nothing, and the first Down moved on to the second
// list. Without a current row, the first Down or Up selects the first list.
class FileListBox final : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    const bool hadCurrent = currentIndex().isValid();
    QListWidget::focusInEvent(event);
    if (!hadCurrent && selectedItems().isEmpty()) selectionModel()->clearCurrentIndex();
  }
};

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, int left) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setGeometry(left, 272, 89, 25);
  // Enter and Escape must not press either button: neither is a default button.
  b->setAutoDefault(false);
  b->setDefault(false);
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

}  // namespace

Form1Window::Form1Window()
    // A dialog-type top-level: window managers give it a title bar with the close box
    // alone, where some of them keep minimise and maximise on a plain window whatever
    // its hints say.
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromStdU16String(std::u16string(kCaption)));
  setFixedSize(kClientWidth, kClientHeight);

  file1_ = new FileListBox(this);
  file1_->setObjectName(QStringLiteral("File1"));
  file1_->setGeometry(8, 8, 193, 253);
  file1_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click only selects: no editing, no dragging, nothing connected to activation.
  file1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  file1_->setDragEnabled(false);
  file1_->setFocusPolicy(Qt::StrongFocus);

  command1_ = makeButton(this, "Command1", "Run", 8);
  command2_ = makeButton(this, "Command2", "Exit", 112);

  setTabOrder(file1_, command1_);
  setTabOrder(command1_, command2_);
  file1_->setFocus(Qt::OtherFocusReason);
}

void Form1Window::closeEvent(QCloseEvent* event) {
  event->accept();
  if (onCloseBox) onCloseBox();
}

}  // namespace ui::qt
