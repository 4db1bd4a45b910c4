/*
 * Writes settings to a configuration file, reads them back through other objects, and checks the
 * values together with the list of keys that could not be read. A test loads the store before it
 * asks for values, and what it sets reaches the file through Save. Protected folders get the
 * closest look: they are one setting holding a list of key:inode:path entries, which may be
 * malformed, in an older form, or changed by another window meanwhile. A bad value is reported by
 * its key and replaced by a default, while a bad folder entry costs just itself.
 */
#include "app/ProgramSettings.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

TEST(ProgramSettings, FiltersGroupsResultsAndProtectedFoldersComeBackAsSaved) {
  test::TempDir dir;
  const QString path = QString::fromStdString(dir / "ombrell.conf");
  TFilterChoices filters;
  // The second path has bytes that are not UTF-8, the last of them equal to a backslash, so saving
  // must neither convert it nor take it for an escape.
  filters.excludedFolders = {"/home/u/キャッシュ", "/data/\x95\x5c"};
  filters.patterns = {"*.tmp", "/home/*/[ab]?.log"};
  filters.hiddenFolders = true;
  filters.minSize = 1024;
  filters.onlyExtensions = {"jpg", "ＰＮＧ"};
  // The first inode number needs more than 32 bits. The second path contains a colon, the
  // separator of the stored form, so reading may split at the first two colons and no further.
  const std::vector<TProtectedFolder> folders = {
      {"/写真/原本", {2049, 1234567890123}, "f53ef000000000000a1b2c3d4e5f60718", true},
      {"/odd/\x95\x5c:name", {7, 42}, "d7", true}};
  {
    // The inner scope ends the saving object before the next is made, so what is compared below
    // has come from the file.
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
  // The device number is left out of the comparison: an entry stored with a file system key is
  // read back with device 0, as the next test shows. found was saved as true but must come back
  // false.
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].path, folders[i].path);
    EXPECT_EQ(back[i].identity.inode, folders[i].identity.inode);
    EXPECT_EQ(back[i].fileSystem, folders[i].fileSystem);
    EXPECT_FALSE(back[i].found) << "found only once looked up";
  }
}

// A folder is kept by its file system's key; the entries of earlier versions, which kept its device
// number, are read with that number as the key.
TEST(ProgramSettings, AProtectedFolderIsReadWithItsFileSystemOrTheDeviceItHad) {
  struct Case {
    const char* stored;
    const char* fileSystem;
    uint32_t device;
  };
  // A bare number is the older form: 2049 becomes the key "d2049" and is also kept as the device.
  // The same key already written as "d2049" leaves the device at 0.
  const Case cases[] = {
      {"fef530000ab12:12:/a", "fef530000ab12", 0},
      {"d2049:12:/a", "d2049", 0},
      {"2049:12:/a", "d2049", 2049},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    test::TempDir dir;
    const std::string path =
        dir.writeFile("ombrell.conf", std::string("[protection]\nfolders=") + c.stored + "\n");
    TProgramSettings settings(QString::fromStdString(path));
    settings.Store.Load();
    ASSERT_TRUE(settings.Store.BadKeys().isEmpty());
    ASSERT_EQ(settings.ProtectedFolders.Get().size(), 1u);
    const TProtectedFolder& folder = settings.ProtectedFolders.Get().front();
    EXPECT_EQ(folder.fileSystem, c.fileSystem);
    EXPECT_EQ(folder.identity.inode, 12u);
    EXPECT_EQ(folder.identity.device, c.device);
    EXPECT_EQ(folder.path, "/a");
  }
}

// Entries that cannot be read are left out one by one: the others stay protected, the setting is
// named once, and the next save writes the list without them.
TEST(ProgramSettings, AProtectedFolderEntryThatCannotBeReadLeavesTheOthers) {
  // In turn: an inode that is no number, a key of no known form, a path that is not absolute, an
  // empty path, and no path at all.
  const char* const bad[] = {"12:x:/a", "nokey:12:/a", "d7:12:relative", "d7:12:", "d7:12"};
  for (const char* entry : bad) {
    SCOPED_TRACE(entry);
    test::TempDir dir;
    // The bad entry stands between two good ones, so reading has to go on past it.
    const std::string path = dir.writeFile(
        "ombrell.conf", std::string("[protection]\nfolders=d7:1:/good, ") + entry + ", fab12:2:/also\n");
    {
      TProgramSettings settings(QString::fromStdString(path));
      settings.Store.Load();
      EXPECT_EQ(settings.Store.BadKeys(), QStringList{"protection/folders"});
      ASSERT_EQ(settings.ProtectedFolders.Get().size(), 2u);
      EXPECT_EQ(settings.ProtectedFolders.Get()[0].path, "/good");
      EXPECT_EQ(settings.ProtectedFolders.Get()[1].path, "/also");
      ASSERT_TRUE(settings.Store.Save());
    }
    // Loading the saved file anew shows that the bad entry is gone from disk, not just from
    // memory.
    TProgramSettings again(QString::fromStdString(path));
    again.Store.Load();
    EXPECT_TRUE(again.Store.BadKeys().isEmpty());
    EXPECT_EQ(again.ProtectedFolders.Get().size(), 2u);
  }
}

// Two windows open at once, neither reading the file again: a folder each protects stays
// protected, and one taken out of the list stays out, also where the file has it in the form of
// an earlier version.
TEST(ProgramSettings, TwoWindowsEachKeepTheFoldersTheOtherProtected) {
  test::TempDir dir;
  const QString path =
      QString::fromStdString(dir.writeFile("ombrell.conf", "[protection]\nfolders=2049:12:/old\n"));
  // Both objects load before either changes anything, so each starts out holding /old.
  TProgramSettings a(path);
  a.Store.Load();
  TProgramSettings b(path);
  b.Store.Load();
  const TProtectedFolder x{"/x", {7, 1}, "d7", true}, y{"/y", {8, 2}, "d8", true};
  a.ProtectedFolders.Set({x});  // /old taken out
  ASSERT_TRUE(a.Store.Save());
  // b still lists /old here and knows nothing of /x. Its save must therefore merge its own change,
  // the added /y, into what the file now holds; writing its list as it stands would bring /old
  // back and lose /x.
  std::vector<TProtectedFolder> folders = b.ProtectedFolders.Get();
  folders.push_back(y);
  b.ProtectedFolders.Set(folders);
  ASSERT_TRUE(b.Store.Save());
  TProgramSettings c(path);
  c.Store.Load();
  std::vector<std::string> paths;
  for (const TProtectedFolder& folder : c.ProtectedFolders.Get())
    paths.push_back(folder.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/x", "/y"}));
}

TEST(ProgramSettings, ValuesThatCannotBeAreNamed) {
  test::TempDir dir;
  const std::string path =
      dir.writeFile("ombrell.conf",
                    "[search]\nmode=8\nblockSize=1000\n[filters]\nminSize=-5\n"
                    "[protection]\nfolders=12:x:/a\n[window]\ncolumnWidths=1, 2, 3\npreviewWidth=5\n");
  TProgramSettings settings(QString::fromStdString(path));
  settings.Store.Load();
  // The keys are not named in the order of the file: previewWidth comes after columnWidths there
  // but before it here.
  EXPECT_EQ(settings.Store.BadKeys(),
            (QStringList{"search/mode", "search/blockSize", "filters/minSize", "protection/folders",
                         "window/previewWidth", "window/columnWidths"}));
  // Rejected values fall back to defaults and are not clamped: a preview width of 5 gives 320, and
  // a block size of 1000 gives 1024.
  EXPECT_EQ(settings.Mode.Get(), 0);
  EXPECT_EQ(settings.BlockSize.Get(), 1024);
  EXPECT_TRUE(settings.ProtectedFolders.Get().empty());
  EXPECT_EQ(settings.PreviewWidth.Get(), 320);
}

}  // namespace
}  // namespace ombrell
