#include "app/ProgramSetup.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace ombrell::test {
namespace {

// The save dialog and the other toolkit windows speak Japanese like the rest of the program (the
// install script installs the toolkit's translations).
TEST(ProgramSetupTest, TheToolkitsOwnTextsAreJapanese) {
  SetUpProgram();
  const QString fileName = QCoreApplication::translate("QFileDialog", "File &name:");
  EXPECT_NE(fileName, QStringLiteral("File &name:"));
  EXPECT_TRUE(fileName.contains(QStringLiteral("ファイル"))) << fileName.toStdString();
}

}  // namespace
}  // namespace ombrell::test
