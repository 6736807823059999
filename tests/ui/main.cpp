// Test main: a QApplication on the offscreen platform, and no real message box ever shown.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "messagebox.h"

int main(int argc, char** argv) {
  // Also when ctest lists the tests, which runs without the tests' environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A test that forgets to answer its boxes must not hang on one.
  ui::SetMessageBoxHook([](const ui::MessageBoxRequest& request) {
    ADD_FAILURE() << "unexpected message box: " << request.text;
    return ui::MessageResult::Ok;
  });
  return RUN_ALL_TESTS();
}
