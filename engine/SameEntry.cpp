#include "engine/SameEntry.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "engine/EqualGroups.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {
namespace {

// The folder a path's entry lies in, and the entry's name.
struct EntryPlace {
  FolderIdentity folder;
  std::string_view name;
};

std::optional<EntryPlace> PlaceOf(std::string_view path, TFolderLookup& folders) {
  const std::string_view name = LastPathPart(path);
  if (name.empty() || name.size() == path.size()) return std::nullopt;  // no folder part
  const std::optional<FolderIdentity> folder = folders.FolderOf(ParentPath(path));
  if (!folder) return std::nullopt;
  return EntryPlace{*folder, name};
}

struct EntryKey {
  uint32_t device;
  uint64_t inode;
  std::string_view name;
  bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
  std::size_t operator()(const EntryKey& key) const {
    return std::hash<std::string_view>{}(key.name) ^ MixBits(key.inode ^ MixBits(key.device));
  }
};

}  // namespace

std::vector<FolderIdentity> TFolderLookup::FoldersAbove(const std::string& folder) {
  std::vector<FolderIdentity> folders;
  if (!FolderOf(folder)) return folders;
  for (std::string at = folder;; at = ParentPath(at)) {
    if (const std::optional<FolderIdentity> identity = FolderOf(at)) folders.push_back(*identity);
    if (at == kPathDelimiter || at == ".") return folders;
  }
}

std::vector<FolderIdentity> TCachedFolderLookup::FoldersAbove(const std::string& folder) {
  return ancestry_.Of(folder);
}

std::optional<FolderIdentity> TCachedFolderLookup::FolderOf(const std::string& folder) {
  if (const auto known = known_.find(folder); known != known_.end()) return known->second;
  const std::optional<FolderIdentity> identity = CurrentFolderIdentity(folder);
  known_.emplace(folder, identity);
  return identity;
}

bool SameEntry(std::string_view a, std::string_view b, TFolderLookup& folders) {
  if (a == b) return true;
  const std::optional<EntryPlace> first = PlaceOf(a, folders);
  const std::optional<EntryPlace> second = PlaceOf(b, folders);
  return first && second && first->folder == second->folder && first->name == second->name;
}

std::vector<std::size_t> LaterPathsOfOneEntry(
    std::size_t count, const std::function<std::string_view(std::size_t)>& pathOf,
    const std::function<const FileIdentity&(std::size_t)>& identityOf, TFolderLookup& folders) {
  // By inode, and in the given order within one inode; 16 bytes a path, sorted by value.
  struct Slot {
    uint64_t inode;
    uint32_t device;
    uint32_t index;
  };
  std::vector<Slot> order;
  order.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const FileIdentity& identity = identityOf(k);
    if (identity.regular) order.push_back(Slot{identity.inode, identity.device, static_cast<uint32_t>(k)});
  }
  std::sort(order.begin(), order.end(), [](const Slot& a, const Slot& b) {
    return std::tie(a.device, a.inode, a.index) < std::tie(b.device, b.inode, b.index);
  });
  std::vector<std::size_t> later;
  std::unordered_set<EntryKey, EntryKeyHash> seen;
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && order[end].device == order[begin].device &&
           order[end].inode == order[begin].inode)
      ++end;
    if (end - begin > 1) {
      seen.clear();
      for (std::size_t i = begin; i < end; ++i) {
        const std::optional<EntryPlace> place = PlaceOf(pathOf(order[i].index), folders);
        if (place && !seen.insert(EntryKey{place->folder.device, place->folder.inode, place->name}).second)
          later.push_back(order[i].index);
      }
    }
    begin = end;
  }
  std::sort(later.begin(), later.end());
  return later;
}

}  // namespace ombrell
