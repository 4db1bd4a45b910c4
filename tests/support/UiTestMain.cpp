// Main of the window tests: an offscreen QApplication exists before any test runs, and the
// program's configuration folder and the window's verdict cache are in folders of the test
// program's own (never the user's, and ones that a test rerun without root's rights can read too).
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const ombrell::test::TempDir configHome;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome.path()));
  const ombrell::test::TempDir cacheHome;
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cacheHome.path()));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
