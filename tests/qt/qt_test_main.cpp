#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // Never open windows on the developer's display, also when run outside ctest.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
