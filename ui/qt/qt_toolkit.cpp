#include "ui/qt/qt_toolkit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <exception>
#include <iostream>

#include "host/text.h"
#include "ui/file_list.h"
#include "ui/qt/form1_window.h"
#include "ui/qt/qt_dialog_presenter.h"

namespace ui::qt {

namespace {

QString qs(const std::u16string& s) { return QString::fromStdU16String(s); }

std::unique_ptr<QApplication> makeApplicationIfNone() {
  if (QCoreApplication::instance()) return nullptr;
  // QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char arg0[] = "swapwright";
  static char* argv[] = {arg0, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

int titleBarWidth(const QString& title, const QFont& font, int buttons) {
  QFont bar = font;
  bar.setBold(true);
  const QFontMetrics m(bar);
  // A title-bar button is about as wide as the bar is high, itself about 1.5 lines.
  const int button = m.height() * 3 / 2;
  return m.horizontalAdvance(title) + buttons * button + 2 * m.height();
}

QtToolkit::QtToolkit()
    : ownApp_(makeApplicationIfNone()),
      window_(std::make_unique<Form1Window>()),
      presenter_(std::make_unique<QtDialogPresenter>()) {
  // The main window is hidden during a run while message boxes come and go; the
  // program ends only through endProgram or the close box, never because the last
  // visible window closed.
  QApplication::setQuitOnLastWindowClosed(false);
  window_->onCloseBox = [this] { closedByUser(); };
  QObject::connect(window_->command1(), &QPushButton::clicked, window_.get(),
                   [this] { deliver(&WindowEvents::command1Click); });
  QObject::connect(window_->command2(), &QPushButton::clicked, window_.get(),
                   [this] { deliver(&WindowEvents::command2Click); });
}

QtToolkit::~QtToolkit() = default;

void QtToolkit::pointFileList(const std::u16string& folder) {
  auto* list = window_->file1();
  list->clear();
  for (const auto& name : ui::listFileNames(folder)) list->addItem(qs(name));
}

std::optional<std::u16string> QtToolkit::selectedFileName() {
  const auto items = window_->file1()->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  return items.front()->text().toStdU16String();
}

void QtToolkit::hideMainWindow() { window_->hide(); }

void QtToolkit::messageBox(const std::u16string& text, Icon icon, const std::u16string& title) {
  // A stop box goes to standard error too, as the terminal shows it, like the run's
  // counts: whoever started the window (a terminal, a script) sees what stopped it.
  if (icon == Icon::Stop)
    std::cerr << "\n*** " << host::terminalText(title) << " ***\n"
              << host::terminalText(text, true) << '\n'
              << std::flush;
  QString body = qs(text);
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(icon == Icon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, qs(title),
                  QString(), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setTextFormat(Qt::PlainText);  // the text is shown as given, never as markup
  box.setText(body);
  // A box sizes itself by its text, so a short text ("Script Complete") left the
  // title bar too narrow for "Swapwright": the grid's last row holds the title's width.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(titleBarWidth(box.windowTitle(), box.font(), 3), 0,
                                  QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void QtToolkit::endProgram(int status) {
  if (ended_) return;
  ended_ = true;
  status_ = status;
  if (looping_) QCoreApplication::exit(status);
}

void QtToolkit::closedByUser() {
  // Closing the window is "Exit" without its handler: the program ends with status 0.
  if (!ended_) endProgram(0);
}

void QtToolkit::deliver(void (WindowEvents::*event)()) {
  if (ended_ || !events_) return;
  deliverGuarded(*this, *events_, event);
}

int QtToolkit::run(WindowEvents& events) {
  events_ = &events;
  deliver(&WindowEvents::load);
  if (ended_) {
    events_ = nullptr;
    return status_;
  }

  window_->show();
  if (!shownOnce_) {
    shownOnce_ = true;
    // Centred by its frame, which is known only once the window is shown.
    if (QScreen* screen = window_->screen()) {
      QRect frame = window_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
  }
  window_->activateWindow();
  window_->file1()->setFocus(Qt::ActiveWindowFocusReason);

  looping_ = true;
  const int loopStatus = QApplication::exec();
  looping_ = false;
  window_->hide();
  events_ = nullptr;
  return ended_ ? status_ : loopStatus;
}

host::DialogPresenter* QtToolkit::dialogPresenter() { return presenter_.get(); }

QWidget* QtToolkit::form1() const { return window_.get(); }
QListWidget* QtToolkit::file1() const { return window_->file1(); }
QPushButton* QtToolkit::command1() const { return window_->command1(); }
QPushButton* QtToolkit::command2() const { return window_->command2(); }

}  // namespace ui::qt
