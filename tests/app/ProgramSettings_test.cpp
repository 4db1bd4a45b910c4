#include "app/ProgramSettings.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

TEST(ProgramSettings, FiltersGroupsResultsAndProtectedFoldersComeBackAsSaved) {
  test::TempDir dir;
  const QString path = QString::fromStdString(dir / "ombrell.conf");
  TFilterChoices filters;
  filters.excludedFolders = {"/home/u/キャッシュ", "/data/\x95\x5c"};
  filters.patterns = {"*.tmp", "/home/*/[ab]?.log"};
  filters.hiddenFolders = true;
  filters.minSize = 1024;
  filters.onlyExtensions = {"jpg", "ＰＮＧ"};
  const std::vector<TProtectedFolder> folders = {{"/写真/原本", {2049, 1234567890123}, true},
                                                 {"/odd/\x95\x5c:name", {7, 42}, true}};
  {
    TProgramSettings settings(path);
    settings.Store.Load();
    settings.SetFilters(filters);
    settings.SetGroups({true, false});
    settings.SetResults({false, true});
    settings.ProtectedFolders.Set(folders);
    ASSERT_TRUE(settings.Store.Save());
  }
  TProgramSettings settings(path);
  settings.Store.Load();
  EXPECT_TRUE(settings.Store.BadKeys().isEmpty());
  EXPECT_EQ(settings.Filters(), filters);
  EXPECT_EQ(settings.Groups(), (TGroupChoices{true, false}));
  EXPECT_EQ(settings.Results(), (TResultSettings{false, true}));
  const std::vector<TProtectedFolder> back = settings.ProtectedFolders.Get();
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].path, folders[i].path);
    EXPECT_EQ(back[i].identity, folders[i].identity);
    EXPECT_FALSE(back[i].found) << "found only once looked up";
  }
}

TEST(ProgramSettings, ValuesThatCannotBeAreNamed) {
  test::TempDir dir;
  const std::string path =
      dir.writeFile("ombrell.conf",
                    "[search]\nmode=8\nblockSize=1000\n[filters]\nminSize=-5\n"
                    "[protection]\nfolders=12:x:/a\n[window]\ncolumnWidths=1, 2, 3\npreviewWidth=5\n");
  TProgramSettings settings(QString::fromStdString(path));
  settings.Store.Load();
  EXPECT_EQ(settings.Store.BadKeys(),
            (QStringList{"search/mode", "search/blockSize", "filters/minSize", "protection/folders",
                         "window/previewWidth", "window/columnWidths"}));
  EXPECT_EQ(settings.Mode.Get(), 0);
  EXPECT_EQ(settings.BlockSize.Get(), 1024);
  EXPECT_TRUE(settings.ProtectedFolders.Get().empty());
  EXPECT_EQ(settings.PreviewWidth.Get(), 320);
}

}  // namespace
}  // namespace ombrell
