#pragma once
// Helpers for driving modal Qt widgets from inside their own event loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>

namespace qt_test {

/// Acts on each modal widget as it appears, in order: the first action on the first
/// modal widget, and so on. Fails the test and ends every loop when an expected
/// widget does not come within the time limit.
class ModalScript {
 public:
  using Action = std::function<void(QWidget*)>;
  explicit ModalScript(std::deque<Action> actions) : actions_(std::move(actions)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { tick(); });
    poll_.start(5);
    QObject::connect(&limit_, &QTimer::timeout, [this] {
      if (actions_.empty()) return;
      ADD_FAILURE() << actions_.size() << " modal widget(s) never appeared";
      actions_.clear();
      QCoreApplication::exit(99);
    });
    limit_.setSingleShot(true);
    limit_.start(10000);
  }
  bool done() const { return actions_.empty(); }

 private:
  void tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || actions_.empty() || w->property("handledByTest").toBool()) return;
    w->setProperty("handledByTest", true);
    Action act = std::move(actions_.front());
    actions_.pop_front();
    act(w);
  }
  std::deque<Action> actions_;
  QTimer poll_, limit_;
};

}  // namespace qt_test
