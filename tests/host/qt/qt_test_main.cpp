// Test entry for Qt host tests: Qt's offscreen platform, one QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "host/qt/application_setup.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  host::qt::configureApplication(application);
  return RUN_ALL_TESTS();
}
