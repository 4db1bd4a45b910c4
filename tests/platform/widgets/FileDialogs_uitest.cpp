// The real save dialog, answered with keys as a person would.
#include "platform/widgets/FileDialogs.h"

#include <gtest/gtest.h>

#include "tests/support/ModalFileDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

const std::vector<TSaveFileType> kTypes = {{QStringLiteral("CSV (*.csv)"), QStringLiteral("csv")},
                                           {QStringLiteral("JSON (*.json)"), QStringLiteral("json")}};

TEST(FileDialogsTest, TheToolkitsDialogOpensAtTheSuggestionAndGivesTheChosenType) {
  test::TempDir dir;
  test::SeenFileDialog seen;
  // A name without an extension gets the extension of the type chosen in the dialog.
  test::saveWhenShown(QString::fromStdString(dir / "chosen"), QStringLiteral("JSON (*.json)"), seen);
  const std::optional<TSaveFileChoice> choice =
      WidgetFileDialogs().SaveFileName(nullptr, QStringLiteral("保存"), dir / "結果.csv", kTypes, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->path, dir / "chosen.json");
  EXPECT_EQ(choice->type, 1);
  EXPECT_EQ(seen.title, QStringLiteral("保存"));
  EXPECT_EQ(seen.filters, QStringList({QStringLiteral("CSV (*.csv)"), QStringLiteral("JSON (*.json)")}));
  EXPECT_EQ(seen.filter, QStringLiteral("CSV (*.csv)"));
  EXPECT_EQ(seen.name, QStringLiteral("結果.csv"));
}

TEST(FileDialogsTest, EscapeCancels) {
  test::TempDir dir;
  test::SeenFileDialog seen;
  test::cancelWhenShown(seen);
  EXPECT_FALSE(WidgetFileDialogs().SaveFileName(nullptr, QStringLiteral("保存"), dir / "a.csv", kTypes, 0));
}

}  // namespace
}  // namespace ombrell
