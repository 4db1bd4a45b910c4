#pragma once
// The settings of the program that last from one run to the next, one line each: its key in the
// file, its default and the values it takes (see SettingsStore). A new value is one more line here,
// set and read where the window keeps it.
#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "engine/GroupFilter.h"
#include "engine/ProtectedFolders.h"
#include "engine/ResultSettings.h"
#include "engine/TargetFilter.h"
#include "platform/core/SettingsStore.h"

namespace ombrell {

// The protected folders: "file system:inode:path" each, the file system's key (FileSystemKey; a
// device number in the entries of earlier versions), the path as SettingCodec keeps raw bytes. An
// entry that cannot be read is left out.
template <>
struct SettingCodec<std::vector<TProtectedFolder>> {
  static QVariant Encode(const std::vector<TProtectedFolder>& value);
  static std::optional<std::vector<TProtectedFolder>> Decode(const QVariant& stored);
};

class TProgramSettings {
 public:
  explicit TProgramSettings(const QString& filePath) : Store(filePath) {}

  SettingsStore Store;

  // The search: the mode (TSearchMode), the block size or whole files, the extra columns.
  Setting<int> Mode{Store, "search/mode", 0, InRange(0, 7)};
  Setting<int> BlockSize{Store, "search/blockSize", 1024, IsBlockSize};
  Setting<bool> WholeFile{Store, "search/wholeFile", false};
  Setting<bool> SizeColumn{Store, "search/sizeColumn", false};
  Setting<bool> DateColumn{Store, "search/dateColumn", false};
  Setting<bool> ExtColumn{Store, "search/extColumn", false};

  // What the target list leaves out.
  EntryListSetting<std::vector<std::string>> ExcludedFolders{Store, "filters/excludedFolders", {}};
  EntryListSetting<std::vector<std::string>> Patterns{Store, "filters/patterns", {}};
  Setting<bool> HiddenFolders{Store, "filters/hiddenFolders", false};
  Setting<std::optional<int64_t>> MinSize{Store, "filters/minSize", {}, IsSize};
  Setting<std::optional<int64_t>> MaxSize{Store, "filters/maxSize", {}, IsSize};
  EntryListSetting<std::vector<std::string>> OnlyExtensions{Store, "filters/onlyExtensions", {}};
  EntryListSetting<std::vector<std::string>> SkipExtensions{Store, "filters/skipExtensions", {}};

  // Which groups a search keeps.
  Setting<bool> AcrossRoots{Store, "results/acrossRoots", false};
  Setting<bool> WithProtected{Store, "results/withProtected", false};
  // Which files make the content modes' groups, and whether groups of shared copies are shown.
  Setting<bool> HardLinksAsFiles{Store, "results/hardLinksAsFiles", false};
  Setting<bool> HideSharedGroups{Store, "results/hideSharedGroups", false};

  EntryListSetting<std::vector<TProtectedFolder>> ProtectedFolders{Store, "protection/folders", {}};

  // Whether content searches use the verdict cache.
  Setting<bool> UseCache{Store, "cache/use", true};

  // The window: its place and size, the target area's height and the folder tree's width, whether
  // the picture preview shows and its width, and the widths of the result list's six columns.
  Setting<QByteArray> WindowGeometry{Store, "window/geometry", {}};
  Setting<int> TargetAreaHeight{Store, "window/targetAreaHeight", 142, InRange(30, 10000)};
  Setting<int> FolderTreeWidth{Store, "window/folderTreeWidth", 193, InRange(30, 10000)};
  Setting<bool> PreviewShown{Store, "window/previewShown", false};
  Setting<int> PreviewWidth{Store, "window/previewWidth", 320, InRange(30, 10000)};
  Setting<std::vector<int>> ColumnWidths{Store, "window/columnWidths", {}, AreColumnWidths};

  TFilterChoices Filters() const;
  void SetFilters(const TFilterChoices& filters);
  TGroupChoices Groups() const { return {AcrossRoots.Get(), WithProtected.Get()}; }
  void SetGroups(const TGroupChoices& groups);
  TResultSettings Results() const { return {HardLinksAsFiles.Get(), HideSharedGroups.Get()}; }
  void SetResults(const TResultSettings& results);

 private:
  static bool IsBlockSize(const int& size);
  static bool IsSize(const std::optional<int64_t>& size) { return !size || *size >= 0; }
  static bool AreColumnWidths(const std::vector<int>& widths);
};

}  // namespace ombrell
