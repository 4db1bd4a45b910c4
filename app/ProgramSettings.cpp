/*
 * Translates between the stored settings and the structures that the program works with. Protected
 * folders are written as one text per folder and parsed back with checks, so that a damaged entry
 * is dropped without losing the others. The filter, group and result choices are copied field by
 * field between their structures and the single settings, and two tests decide which block sizes
 * and column widths are acceptable.
 */
#include "app/ProgramSettings.h"

#include <QStringList>
#include <algorithm>

#include "engine/SearchMode.h"
#include "platform/core/FileSystemKey.h"

namespace ombrell {

// An entry is file system, inode and path, joined by colons. The path stands last because it may
// hold colons itself; the first two fields must not. It is also filled in last, so a percent sign
// in it is not taken for a placeholder.
QVariant SettingCodec<std::vector<TProtectedFolder>>::Encode(const std::vector<TProtectedFolder>& value) {
  QStringList list;
  for (const TProtectedFolder& folder : value)
    list << QStringLiteral("%1:%2:%3")
                .arg(QString::fromStdString(folder.fileSystem))
                .arg(folder.identity.inode)
                .arg(StoredBytes(folder.path));
  return list;
}

namespace {

// The file system as an entry records it: its key, or, in the entries of earlier versions, the
// device number it had then.
bool FileSystemOfEntry(const QString& field, TProtectedFolder& folder) {
  // A field that reads as a number is a device number, so "2049" gives device 2049 and a key made
  // from it; other text must pass as a key.
  bool isDevice = false;
  const uint32_t device = field.toUInt(&isDevice);
  if (isDevice) {
    folder.identity.device = device;
    folder.fileSystem = DeviceFileSystemKey(device);
    return true;
  }
  folder.fileSystem = field.toStdString();
  return IsFileSystemKey(folder.fileSystem);
}

// One entry; nothing where it cannot be read.
std::optional<TProtectedFolder> ProtectedFolderOf(const QString& entry) {
  // Splits at the first two colons alone: in "2049:131:/home/a:b" they are at 4 and 8, which gives
  // the inode 131 and the path "/home/a:b".
  const qsizetype first = entry.indexOf(QLatin1Char(':'));
  const qsizetype second = first < 0 ? -1 : entry.indexOf(QLatin1Char(':'), first + 1);
  bool inodeOk = false;
  TProtectedFolder folder;
  // The missing colon is tested first, since the cuts below need both positions.
  if (second < 0 || !FileSystemOfEntry(entry.left(first), folder)) return std::nullopt;
  folder.identity.inode = entry.mid(first + 1, second - first - 1).toULongLong(&inodeOk);
  std::optional<std::string> path = BytesStored(entry.mid(second + 1));
  // Refuses an inode that is no number, a path that can't be restored and one that is empty or not
  // absolute.
  if (!inodeOk || !path || path->empty() || path->front() != '/') return std::nullopt;
  folder.path = std::move(*path);
  folder.found = false;  // until the path is looked up
  return folder;
}

}  // namespace

// Gives nothing when the stored value is no list of texts at all. Entries that can't be read are
// left out, so the result may be shorter than what was stored, or empty.
std::optional<std::vector<TProtectedFolder>> SettingCodec<std::vector<TProtectedFolder>>::Decode(
    const QVariant& stored) {
  const std::optional<std::vector<std::string>> texts =
      SettingCodec<std::vector<std::string>>::Decode(stored);
  if (!texts) return std::nullopt;
  std::vector<TProtectedFolder> folders;
  for (const std::string& text : *texts)
    if (std::optional<TProtectedFolder> folder = ProtectedFolderOf(QString::fromStdString(text)))
      folders.push_back(std::move(*folder));
  return folders;
}

// The counterpart of SetFilters: a new filter field has to be added to both, or it would be lost
// between saving and reading.
TFilterChoices TProgramSettings::Filters() const {
  TFilterChoices filters;
  filters.excludedFolders = ExcludedFolders.Get();
  filters.patterns = Patterns.Get();
  filters.hiddenFolders = HiddenFolders.Get();
  filters.minSize = MinSize.Get();
  filters.maxSize = MaxSize.Get();
  filters.onlyExtensions = OnlyExtensions.Get();
  filters.skipExtensions = SkipExtensions.Get();
  return filters;
}

void TProgramSettings::SetFilters(const TFilterChoices& filters) {
  ExcludedFolders.Set(filters.excludedFolders);
  Patterns.Set(filters.patterns);
  HiddenFolders.Set(filters.hiddenFolders);
  MinSize.Set(filters.minSize);
  MaxSize.Set(filters.maxSize);
  OnlyExtensions.Set(filters.onlyExtensions);
  SkipExtensions.Set(filters.skipExtensions);
}

void TProgramSettings::SetGroups(const TGroupChoices& groups) {
  AcrossRoots.Set(groups.acrossRoots);
  WithProtected.Set(groups.withProtected);
}

void TProgramSettings::SetResults(const TResultSettings& results) {
  HardLinksAsFiles.Set(results.HardLinksAsFiles);
  HideSharedGroups.Set(results.HideSharedGroups);
}

bool TProgramSettings::IsBlockSize(const int& size) {
  return IsBlockSizeChoice(size);
}

// Accepts an empty list or exactly six widths from 0 to 10000, both ends included; five widths, or
// one of -1, fail the whole list.
bool TProgramSettings::AreColumnWidths(const std::vector<int>& widths) {
  return widths.empty() || (widths.size() == 6 && std::all_of(widths.begin(), widths.end(),
                                                              [](int w) { return w >= 0 && w <= 10000; }));
}

}  // namespace ombrell
