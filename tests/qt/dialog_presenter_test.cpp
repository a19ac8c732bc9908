/*
 * Drives the presenter through real modal dialogs. Each test sets up a ModalScript before
 * present() blocks, and the script's action then runs inside the dialog's event loop, where it
 * reads the widgets and clicks them. The answer is one checked index per radio group, or nullopt
 * when the dialog is dismissed. What was on screen is copied into a Seen that outlives the dialog,
 * so it can be compared after present() returns.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "qt_test_support.h"
#include "ui/qt/qt_dialog_presenter.h"
#include "ui/qt/qt_toolkit.h"

namespace {

using qt_test::ModalScript;

host::DialogView searchRange(int buttons) {
  host::DialogView v;
  v.title = u"RaduVozaroViZaza";
  v.staticLabels = {u"Search Range"};
  host::DialogView::RadioGroup g;
  g.buttons = {u"Selected Story", u"Document", u"Selection"};
  // Keeps the first `buttons` captions, so 2 drops "Selection". A number above 3 would add empty
  // captions.
  g.buttons.resize(static_cast<std::size_t>(buttons));
  g.checked = 0;
  v.groups = {g};
  return v;
}

// Holds copies, not widget pointers, because the checks run after the dialog has closed.
struct Seen {
  QString title;
  QStringList labels, radios;
  QList<bool> checked;
  bool modal = false;
};

void read(QWidget* w, Seen& seen) {
  seen.title = w->windowTitle();
  seen.modal = w->isModal();
  // findChildren searches the whole widget tree, so the buttons of several groups end up in one
  // flat list, with `checked` parallel to `radios`.
  for (auto* l : w->findChildren<QLabel*>()) seen.labels << l->text();
  for (auto* r : w->findChildren<QRadioButton*>()) {
    seen.radios << r->text();
    seen.checked << r->isChecked();
  }
}

// Clicks the radio button with that text, on its indicator (a click on the empty
// part of a wide button's row does not count as a click on it).
void clickRadio(QWidget* w, const QString& text) {
  for (auto* r : w->findChildren<QRadioButton*>()) {
    if (r->text() == text) {
      QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2));
      return;
    }
  }
  // Reports a failure but does not stop the caller, which still presses its button and so lets the
  // dialog close.
  ADD_FAILURE() << "no radio button " << text.toStdString();
}

// Finds the button by its standard role, so its caption does not matter.
void press(QWidget* w, QDialogButtonBox::StandardButton which) {
  QTest::mouseClick(w->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

TEST(QtDialogPresenter, ShowsTheHostsTreeAndReturnsTheChosenButton) {
  struct Case {
    int buttons;
    const char* click;  // nullptr: confirm the checked one as it is
    int expected;
  };
  // The third case clicks no radio button: index 0, checked by searchRange, must come back as the
  // answer.
  for (const Case& c : {Case{3, "Selection", 2}, Case{3, "Document", 1}, Case{2, nullptr, 0}}) {
    SCOPED_TRACE(c.click ? c.click : "(as checked)");
    Seen seen;
    ModalScript script({[&](QWidget* w) {
      read(w, seen);
      if (c.click) clickRadio(w, QString::fromUtf8(c.click));
      press(w, QDialogButtonBox::Ok);
    }});
    ui::qt::QtDialogPresenter presenter;
    EXPECT_EQ(presenter.present(searchRange(c.buttons)), std::vector<int>{c.expected});
    EXPECT_EQ(seen.title, QStringLiteral("RaduVozaroViZaza"));
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.labels.contains(QStringLiteral("Search Range")));
    const QStringList all{"Selected Story", "Document", "Selection"};
    EXPECT_EQ(seen.radios, all.mid(0, c.buttons));
    // The state was read before the click, so button 0 is the checked one here even in the case
    // that returns 2.
    QList<bool> firstChecked(c.buttons, false);
    firstChecked[0] = true;
    EXPECT_EQ(seen.checked, firstChecked);
  }
}

TEST(QtDialogPresenter, CancelAndTheCloseBoxBothCancel) {
  using Close = std::function<void(QWidget*)>;
  for (const Close& close : {Close([](QWidget* w) { press(w, QDialogButtonBox::Cancel); }),
                             Close([](QWidget* w) { w->close(); }),
                             Close([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); })}) {
    // Another radio button is chosen first, so nullopt shows that a changed choice is dropped as
    // well.
    ModalScript script({[&](QWidget* w) {
      clickRadio(w, QStringLiteral("Selection"));
      close(w);
    }});
    ui::qt::QtDialogPresenter presenter;
    EXPECT_EQ(presenter.present(searchRange(3)), std::nullopt);
  }
}

TEST(QtDialogPresenter, SeveralGroupsAnswerInOrderAndLabelsStayLiteral) {
  host::DialogView v;
  v.title = u"Two & more";
  v.staticLabels = {u"<i>Range</i>", u"Case"};
  // The second number of each group is its initially checked index, and -1 means none. Clicking
  // "y" turns the second group's -1 into 1 while the first keeps its 1, hence {1, 1}.
  v.groups = {{{u"A&B", u"C"}, 1}, {{u"x", u"y", u"z"}, -1}};
  Seen seen;
  ModalScript script({[&](QWidget* w) {
    read(w, seen);
    clickRadio(w, QStringLiteral("y"));
    press(w, QDialogButtonBox::Ok);
  }});
  ui::qt::QtDialogPresenter presenter;
  EXPECT_EQ(presenter.present(v), (std::vector<int>{1, 1}));
  EXPECT_EQ(seen.title, QStringLiteral("Two & more"));
  EXPECT_TRUE(seen.labels.contains(QStringLiteral("<i>Range</i>")));
  // "&&" is how a button shows a literal ampersand.
  EXPECT_EQ(seen.radios, (QStringList{"A&&B", "C", "x", "y", "z"}));
  EXPECT_EQ(seen.checked, (QList<bool>{false, true, false, false, false}));
}

TEST(QtDialogPresenter, ConfirmingAGroupWithNothingCheckedGivesMinusOne) {
  host::DialogView v;
  v.title = u"Nothing checked";
  v.groups = {{{u"a", u"b"}, -1}};
  ModalScript script({[](QWidget* w) { press(w, QDialogButtonBox::Ok); }});
  ui::qt::QtDialogPresenter presenter;
  // A confirmed dialog without a choice stays distinct from a cancelled one: a vector holding -1,
  // not nullopt.
  EXPECT_EQ(presenter.present(v), std::vector<int>{-1});
}

TEST(QtDialogPresenter, TheToolkitHandsOutItsPresenter) {
  ui::qt::QtToolkit tk;
  ASSERT_NE(tk.dialogPresenter(), nullptr);
  ModalScript script({[](QWidget* w) { press(w, QDialogButtonBox::Cancel); }});
  // Presents through the toolkit's pointer, which shows that it leads to a working presenter and
  // not just to a non-null one.
  EXPECT_EQ(tk.dialogPresenter()->present(searchRange(2)), std::nullopt);
}

}  // namespace
