// Main of the window tests: an offscreen QApplication exists before any test runs, and the
// window's verdict cache lives in a scratch folder of the test program's own (never the user's).
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const ombrell::test::TempDir cache;
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.path()));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
