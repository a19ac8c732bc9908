/*
 * Tests the main window and its message boxes by running the toolkit's real event loop with a
 * FakeEvents in place of the program. run() delivers the load event before the window shows. An
 * action queued with whenShown then clicks or types, and the handlers answer through the toolkit
 * until endProgram, or closing the window, makes run() return the exit status. Message boxes block
 * inside a handler, so a ModalScript prepared beforehand reads and confirms them. Results are
 * stored in locals of the test and mostly compared after run() returns.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <random>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qt_test_support.h"
#include "support/fake_events.h"
#include "ui/qt/qt_toolkit.h"

namespace {

namespace fs = std::filesystem;
using qt_test::ModalScript;
using ui::qt::QtToolkit;

using support::FakeEvents;

// Gives each test a folder of its own with a fixed set of files. The test's name and a random
// number in the path keep tests that run at the same time apart.
class QtWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("swapwright-qt-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "nested.txt");  // a folder whose name matches is no file
    // Three of the seven names should be listed. Cleanup.txt.bak is there because it contains .txt
    // without ending in it.
    for (const char* name : {"Typography.txt", "Cleanup.txt", "notes.doc", "upper.TXT",
                             ".hidden.txt", "Cleanup.txt.bak", "Quotes & dashes.txt"})
      std::ofstream(dir_ / name) << "text\t{}\t{}\t{}\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::u16string folder() const { return dir_.u16string(); }

  // Runs `act` once the window is shown and its loop is running.
  static void whenShown(std::function<void()> act) { QTimer::singleShot(0, std::move(act)); }

  fs::path dir_;
};

// Reads the rows from top to bottom, so comparing the result checks the sorting as well as the
// content.
QStringList items(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

TEST(QtForm1, WindowHasTheDesignedCaptionSizesAndButtons) {
  QtToolkit tk;
  QWidget* w = tk.form1();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Find/Change by List"));
  EXPECT_EQ(w->size(), QSize(209, 311));
  EXPECT_EQ(w->minimumSize(), QSize(209, 311)) << "the window must not be resizable";
  EXPECT_EQ(w->maximumSize(), QSize(209, 311)) << "the window must not be resizable";

  const Qt::WindowFlags f = w->windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));

  // The list ends at x = 8 + 193 = 201, and so does the Exit button at 112 + 89, which leaves the
  // same margin of 8 on the right of the 209 wide window as on the left.
  EXPECT_EQ(tk.file1()->geometry(), QRect(8, 8, 193, 253));
  EXPECT_EQ(tk.file1()->selectionMode(), QAbstractItemView::SingleSelection);
  struct Button {
    QPushButton* b;
    const char* caption;
    QRect rect;
  };
  for (const Button& c : {Button{tk.command1(), "Run", QRect(8, 272, 89, 25)},
                          Button{tk.command2(), "Exit", QRect(112, 272, 89, 25)}}) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.b->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(c.b->geometry(), c.rect);
    // Both properties count: in a dialog, an auto-default button acts on Enter when it has the
    // focus, even if it was not made the default.
    EXPECT_FALSE(c.b->isDefault());
    EXPECT_FALSE(c.b->autoDefault());
  }
}

// Also run with QT_SCALE_FACTOR=2 (tests/qt/CMakeLists.txt): the title bar scales with
// the window, so the caption must fit at both scales.
TEST(QtForm1, CaptionFitsTheTitleBarWithItsCloseBox) {
  QtToolkit tk;
  QWidget* w = tk.form1();
  EXPECT_LE(ui::qt::titleBarWidth(w->windowTitle(), w->font(), 1), w->width())
      << "at device pixel ratio " << w->devicePixelRatioF();
}

TEST_F(QtWindow, ListShowsOnlyMatchingFilesSortedByName) {
  QtToolkit tk;
  tk.pointFileList(folder());
  // No folder, no other extension, no hidden file; the pattern's letter case counts here.
  EXPECT_EQ(items(tk.file1()),
            (QStringList{"Cleanup.txt", "Quotes & dashes.txt", "Typography.txt"}));
  EXPECT_EQ(tk.selectedFileName(), std::nullopt);

  // Pointing at another folder replaces the list and forgets the selection.
  tk.file1()->item(0)->setSelected(true);
  // This is the folder from SetUp that the first listing had to leave out; here it is the one
  // being listed.
  const fs::path other = dir_ / "nested.txt";
  std::ofstream(other / "Only.txt") << "";
  tk.pointFileList(other.u16string());
  EXPECT_EQ(items(tk.file1()), QStringList{"Only.txt"});
  EXPECT_EQ(tk.selectedFileName(), std::nullopt);
}

TEST_F(QtWindow, FirstShowIsCentredWithFocusOnTheListAndTabOrderListRunExit) {
  QtToolkit tk;
  FakeEvents ev;
  // The list is filled in the load event, before the window shows, so the focus and selection
  // checks start with rows in place.
  ev.onLoad = [&] { tk.pointFileList(folder()); };
  ev.onExit = [&] { tk.endProgram(0); };
  std::vector<QWidget*> focusOrder;
  whenShown([&] {
    QWidget* w = tk.form1();
    // The application has no focus widget until one of its windows is active, so the wait must
    // come before the loop below uses focusWidget().
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of difference is allowed because the centre of a rectangle with an even side is
    // rounded.
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 1);
    // Each round records the focus before pressing Tab. There are three stops, so the fourth entry
    // shows that the order wraps round to the list.
    for (int i = 0; i < 4; ++i) {
      focusOrder.push_back(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Clicking Exit leads to onExit, whose endProgram(0) lets run() return.
    QTest::mouseClick(tk.command2(), Qt::LeftButton);
  });
  EXPECT_EQ(tk.run(ev), 0);
  EXPECT_EQ(focusOrder,
            (std::vector<QWidget*>{tk.file1(), tk.command1(), tk.command2(), tk.file1()}));
}

TEST_F(QtWindow, NoListLooksChosenUntilTheUserChoosesAndTheFirstDownChoosesTheFirst) {
  QtToolkit tk;
  FakeEvents ev;
  ev.onLoad = [&] { tk.pointFileList(folder()); };
  ev.onExit = [&] { tk.endProgram(0); };
  // Both start as true, so the checks for false cannot pass unless the action really ran and
  // stored its findings.
  bool currentWhenShown = true, currentAfterTab = true;
  std::vector<std::optional<std::u16string>> afterKeys;
  whenShown([&] {
    QListWidget* list = tk.file1();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tk.form1()));
    ASSERT_EQ(QApplication::focusWidget(), list);
    currentWhenShown = list->currentIndex().isValid();
    // Focus that comes back by Tab makes no row current either.
    QTest::keyClick(list, Qt::Key_Tab);
    // With the Tab before it, this goes from the list to Run, to Exit and back to the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    currentAfterTab = list->currentIndex().isValid();
    afterKeys.push_back(tk.selectedFileName());
    // The entry stored before any arrow key is nullopt. The first Down selects row 0, the second
    // row 1, and Up returns to row 0, which gives the four values expected below.
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
      QTest::keyClick(list, k);
      afterKeys.push_back(tk.selectedFileName());
    }
    QTest::mouseClick(tk.command2(), Qt::LeftButton);
  });
  EXPECT_EQ(tk.run(ev), 0);
  EXPECT_FALSE(currentWhenShown) << "a current row is drawn filled, as if chosen";
  EXPECT_FALSE(currentAfterTab);
  EXPECT_EQ(afterKeys, (std::vector<std::optional<std::u16string>>{
                           std::nullopt, u"Cleanup.txt", u"Quotes & dashes.txt", u"Cleanup.txt"}));
}

TEST_F(QtWindow, RunDeliversTheClickAndSeesTheSelectedFile) {
  QtToolkit tk;
  FakeEvents ev;
  std::optional<std::u16string> selectedAtRun;
  // Starts as true so that only a real hide, seen inside the handler, can make it false.
  bool visibleAfterHide = true;
  ev.onLoad = [&] { tk.pointFileList(folder()); };
  ev.onRun = [&] {
    // The selection is read inside the handler, as a program would do it, to show that clicking
    // Run does not clear it.
    selectedAtRun = tk.selectedFileName();
    tk.hideMainWindow();
    visibleAfterHide = tk.form1()->isVisible();
    tk.endProgram(0);
  };
  whenShown([&] {
    QListWidget* list = tk.file1();
    // An item view takes mouse events on its viewport, and visualItemRect gives coordinates
    // relative to it. Row 2 of the sorted list is Typography.txt.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    QTest::mouseClick(tk.command1(), Qt::LeftButton);
  });
  EXPECT_EQ(tk.run(ev), 0);
  // There is no "exit" entry: ending the program from the run handler does not raise the exit
  // event too.
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"load", "run"}));
  EXPECT_EQ(selectedAtRun, u"Typography.txt");
  EXPECT_FALSE(visibleAfterHide);
}

TEST_F(QtWindow, DoubleClickOnlySelectsAndKeysPressNoButton) {
  QtToolkit tk;
  FakeEvents ev;
  ev.onLoad = [&] { tk.pointFileList(folder()); };
  ev.onExit = [&] { tk.endProgram(0); };
  std::optional<std::u16string> selected;
  bool stillShown = false;
  whenShown([&] {
    QListWidget* list = tk.file1();
    const QPoint p = list->visualItemRect(list->item(1)).center();
    // A double click must not count as Run; if it did, "run" would show up in ev.seen.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
    // Enter and Escape: neither button is the default or the cancel button.
    for (QWidget* target : {static_cast<QWidget*>(list), static_cast<QWidget*>(tk.command1())}) {
      // Both the list and the Run button get the keys, since a focused button could react where
      // the list does not.
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Enter);
      QTest::keyClick(target, Qt::Key_Escape);
    }
    // Lets anything the keys queued take effect before the state is read; otherwise a late close
    // could go unnoticed.
    QApplication::processEvents();
    selected = tk.selectedFileName();
    stillShown = tk.form1()->isVisible();
    QTest::mouseClick(tk.command2(), Qt::LeftButton);
  });
  EXPECT_EQ(tk.run(ev), 0);
  // The single "exit" comes from the click that ends the test. A key that pressed a button would
  // have added another entry or ended the run earlier.
  EXPECT_EQ(ev.seen, (std::vector<std::string>{"load", "exit"}));
  EXPECT_EQ(selected, u"Quotes & dashes.txt");
  EXPECT_TRUE(stillShown);
}

TEST_F(QtWindow, ExitHandlersStatusIsTheProgramsStatus) {
  QtToolkit tk;
  FakeEvents ev;
  ev.onExit = [&] {
    tk.endProgram(7);
    tk.endProgram(0);  // only the first end counts
  };
  whenShown([&] { QTest::mouseClick(tk.command2(), Qt::LeftButton); });
  // The second call's 0 must not replace the 7.
  EXPECT_EQ(tk.run(ev), 7);
}

TEST_F(QtWindow, CloseBoxEndsWithStatusZeroAndNoHandler) {
  QtToolkit tk;
  FakeEvents ev;
  ev.onLoad = [&] { tk.pointFileList(folder()); };
  // Closes the window itself without touching the Exit button, so no "exit" may be recorded.
  whenShown([&] { tk.form1()->close(); });
  EXPECT_EQ(tk.run(ev), 0);
  EXPECT_EQ(ev.seen, std::vector<std::string>{"load"});
  EXPECT_FALSE(tk.form1()->isVisible());
}

// What a message box showed, read while it was up.
struct SeenBox {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool modal = false;
  // Tells whether the main window, not the box, was visible at that moment.
  bool mainWindowVisible = false;
  int width = 0, titleWidth = 0;
};

// The action keeps references to `seen` and `tk`, so both must outlive the ModalScript that holds
// it. Everything is copied before the click on OK, because that click ends the box.
ModalScript::Action readAndOk(SeenBox& seen, QtToolkit& tk) {
  return [&seen, &tk](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(),
            box->icon(),        static_cast<int>(box->buttons().size()),
            box->isModal(),     tk.form1()->isVisible(),
            box->width(),       ui::qt::titleBarWidth(box->windowTitle(), box->font(), 3)};
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  };
}

TEST_F(QtWindow, LoadCanStopTheProgramWithAnErrorBoxBeforeTheWindowShows) {
  QtToolkit tk;
  FakeEvents ev;
  SeenBox box;
  // Must exist before run(), because the box blocks inside onLoad and only the script's timer can
  // then press OK. The main window is never shown here, so whenShown is not used.
  ModalScript script({readAndOk(box, tk)});
  ev.onLoad = [&] {
    tk.messageBox(
        u"VoriDizodiLists folder is empty.\r\nPlease put your Find-Change Lists into this folder.",
        ui::Icon::Stop, u"Error!");
    tk.endProgram(1);
  };
  EXPECT_EQ(tk.run(ev), 1);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(box.title, QStringLiteral("Error!"));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  // The CR LF passed in comes back as a single line feed.
  EXPECT_EQ(box.text, QStringLiteral("VoriDizodiLists folder is empty.\n"
                                     "Please put your Find-Change Lists into this folder."));
  EXPECT_EQ(box.buttons, 1);
  EXPECT_TRUE(box.modal);
  EXPECT_FALSE(box.mainWindowVisible);
  EXPECT_EQ(ev.seen, std::vector<std::string>{"load"});
}

TEST_F(QtWindow, RunsMessagesComeOneAfterAnotherWithTheWindowHidden) {
  QtToolkit tk;
  FakeEvents ev;
  SeenBox first, second;
  // Actions are used up in order, one per modal widget, so `first` belongs to the first box and
  // `second` to the one that follows it.
  ModalScript script({readAndOk(first, tk), readAndOk(second, tk)});
  ev.onLoad = [&] { tk.pointFileList(folder()); };
  ev.onRun = [&] {
    // Hiding comes first, so each box in turn is the only visible window. Closing it must not end
    // the program before endProgram is called.
    tk.hideMainWindow();
    tk.messageBox(u"No documents are open. Please open a document and try again.", ui::Icon::None,
                  std::u16string(ui::kAppTitle));
    tk.messageBox(u"<b>Script Complete</b>", ui::Icon::None, std::u16string(ui::kAppTitle));
    tk.endProgram(0);
  };
  whenShown([&] { QTest::mouseClick(tk.command1(), Qt::LeftButton); });
  EXPECT_EQ(tk.run(ev), 0);
  EXPECT_TRUE(script.done()) << "the second box never appeared: hiding the window ended the loop";
  EXPECT_EQ(first.text,
            QStringLiteral("No documents are open. Please open a document and try again."));
  EXPECT_EQ(first.icon, QMessageBox::NoIcon);
  EXPECT_EQ(first.title, QStringLiteral("Swapwright"));
  EXPECT_FALSE(first.mainWindowVisible);
  EXPECT_EQ(second.text, QStringLiteral("<b>Script Complete</b>"));
  // Checked on the second box because its short message asks for little width, so the title has to
  // set the minimum.
  EXPECT_GE(second.width, second.titleWidth) << "the title bar would cut \"Swapwright\"";
}

TEST_F(QtWindow, AnEscapedExceptionBecomesAnErrorBoxAndAFailedExit) {
  QtToolkit tk;
  FakeEvents ev;
  SeenBox box;
  ModalScript script({readAndOk(box, tk)});
  // The exception leaves the handler while a click is being delivered. It must not get out of
  // run(), which shows its text in a box and returns 1 although endProgram was never called.
  ev.onRun = [] { throw std::runtime_error("host went away"); };
  whenShown([&] { QTest::mouseClick(tk.command1(), Qt::LeftButton); });
  EXPECT_EQ(tk.run(ev), 1);
  EXPECT_EQ(box.text, QStringLiteral("host went away"));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
}

}  // namespace
