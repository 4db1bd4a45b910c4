/*
 * Decides which paths lead to one and the same file, for a pair of paths or for a whole list. A
 * pair is compared by identity first, then by the folder and name of its entry, with folders
 * resolved through a TFolderLookup. The list functions sort the paths by inode number and compare
 * only within a run of equal numbers, so that unrelated files cost no folder look-up. Their
 * answers are indexes into the caller's order, and the earliest path of a file stands for it.
 */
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
  // A view into the path given to PlaceOf, so that path must outlive the place.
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
    // Mixing the device before it meets the inode keeps the two from cancelling out: a plain XOR
    // would give device 1, inode 2 and device 2, inode 1 the same value.
    return std::hash<std::string_view>{}(key.name) ^ MixBits(key.inode ^ MixBits(key.device));
  }
};

}  // namespace

// Climbs by path text, so "/a/b" gives the identities of "/a/b", "/a" and "/", nearest first. A
// missing starting folder gives an empty list, while a parent that cannot be looked up is just
// skipped.
std::vector<FolderIdentity> TFolderLookup::FoldersAbove(const std::string& folder) {
  std::vector<FolderIdentity> folders;
  if (!FolderOf(folder)) return folders;
  for (std::string at = folder;; at = ParentPath(at)) {
    if (const std::optional<FolderIdentity> identity = FolderOf(at)) folders.push_back(*identity);
    if (at == kPathDelimiter || at == ".") return folders;
  }
}

// The folder itself, where its path ends in a link to it.
std::string TFolderLookup::FileSystemOf(const std::string& folder, uint32_t device) {
  return FileSystemKeyAt(JoinPath(folder, "."), device);
}

std::vector<FolderIdentity> TCachedFolderLookup::FoldersAbove(const std::string& folder) {
  return ancestry_.Of(folder);
}

std::string TCachedFolderLookup::FileSystemOf(const std::string& folder, uint32_t device) {
  return fileSystems_.At(JoinPath(folder, "."), device);
}

std::optional<FolderIdentity> TCachedFolderLookup::FolderOf(const std::string& folder) {
  if (const auto known = known_.find(folder); known != known_.end()) return known->second;
  const std::optional<FolderIdentity> identity = CurrentFolderIdentity(folder);
  // A failed look-up is kept too, so a folder missing at first stays missing for this object's
  // life. The map changes on look-ups, so threads sharing one object need a lock.
  known_.emplace(folder, identity);
  return identity;
}

bool SameEntry(std::string_view a, std::string_view b, TFolderLookup& folders) {
  if (a == b) return true;
  const std::optional<EntryPlace> first = PlaceOf(a, folders);
  const std::optional<EntryPlace> second = PlaceOf(b, folders);
  return first && second && first->folder == second->folder && first->name == second->name;
}

bool OneFile(std::string_view a, const FileIdentity& aFile, std::string_view b, const FileIdentity& bFile,
             TFolderLookup& folders) {
  // A mirror shows the file under another device, where folder identities cannot match, so this
  // test has to stand apart from the entry comparison.
  if (MirroredInode(aFile, bFile)) return true;
  return SameInode(aFile, bFile) && SameEntry(a, b, folders);
}

namespace {

// A path of a regular file, by inode number, then the given order; 16 bytes a path, sorted by
// value.
struct Slot {
  uint64_t inode;
  uint32_t device;
  // 32 bits keep the slot at 16 bytes, which limits a list to indexes below 2^32.
  uint32_t index;
};

std::vector<Slot> SlotsByInode(std::size_t count,
                               const std::function<FileIdentity(std::size_t)>& identityOf) {
  std::vector<Slot> order;
  order.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const FileIdentity identity = identityOf(k);
    if (identity.regular) order.push_back(Slot{identity.inode, identity.device, static_cast<uint32_t>(k)});
  }
  std::sort(order.begin(), order.end(), [](const Slot& a, const Slot& b) {
    // Index as the second key puts the earliest given path first in its run. Devices are not
    // sorted, so they may alternate within a run.
    return std::tie(a.inode, a.index) < std::tie(b.inode, b.index);
  });
  return order;
}

// The end of the run of slots of one inode number from begin on.
std::size_t RunEnd(const std::vector<Slot>& order, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < order.size() && order[end].inode == order[begin].inode)
    ++end;
  return end;
}

// How many slots of [begin, end) are on the device of each.
std::vector<std::size_t> CountsOnTheirDevices(const std::vector<Slot>& order, std::size_t begin,
                                              std::size_t end) {
  // Devices 5, 5, 7 give 2, 2, 1. The work grows with the square of the run, so the caller counts
  // only runs of up to 16 slots and gives longer ones 2 throughout, which looks up every entry not
  // already matched as a mirror.
  std::vector<std::size_t> counts(end - begin, 0);
  for (std::size_t i = begin; i < end; ++i)
    for (std::size_t j = begin; j < end; ++j)
      if (order[j].device == order[i].device) ++counts[i - begin];
  return counts;
}

// An identity met in a run of one inode number, with the first index that shows it.
struct Shown {
  FileIdentity identity;
  std::size_t first;
};

}  // namespace

std::vector<std::size_t> LaterPathsOfOneEntry(
    std::size_t count, const std::function<std::string_view(std::size_t)>& pathOf,
    const std::function<const FileIdentity&(std::size_t)>& identityOf, TFolderLookup& folders,
    std::vector<std::size_t>* firstOf) {
  const std::vector<Slot> order = SlotsByInode(count, identityOf);
  std::vector<std::pair<std::size_t, std::size_t>> later;  // each path left out, and its first
  std::unordered_map<EntryKey, std::size_t, EntryKeyHash> seen;
  std::vector<Shown> staying;  // the identities of the paths of the run that stay, each once
  for (std::size_t begin = 0; begin < order.size();) {
    const std::size_t end = RunEnd(order, begin);
    if (end - begin > 1) {
      // One device's paths need their entries compared only where it has more than one; the
      // paths of several devices are compared as mirrors.
      const std::vector<std::size_t> onDevice = end - begin > 16 ? std::vector<std::size_t>(end - begin, 2)
                                                                 : CountsOnTheirDevices(order, begin, end);
      // The entry key holds the folder's inode, not the file's, so both collections must start
      // empty for each inode number.
      seen.clear();
      staying.clear();
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t index = order[i].index;
        const FileIdentity& identity = identityOf(index);
        const auto mirrored = std::find_if(staying.begin(), staying.end(), [&](const Shown& kept) {
          return MirroredInode(kept.identity, identity);
        });
        std::optional<std::size_t> first;
        // Mirrored paths never enter seen, so an index taken from either collection belongs to a
        // path that stays.
        if (mirrored != staying.end()) first = mirrored->first;
        if (!first && onDevice[i - begin] > 1) {
          const std::optional<EntryPlace> place = PlaceOf(pathOf(index), folders);
          // Without a place the path cannot be matched by entry and stays in the list.
          if (place) {
            const auto [known, added] =
                seen.try_emplace(EntryKey{place->folder.device, place->folder.inode, place->name}, index);
            if (!added) first = known->second;
          }
        }
        if (first) {
          later.emplace_back(index, *first);
        } else if (std::none_of(staying.begin(), staying.end(),
                                [&](const Shown& kept) { return kept.identity == identity; })) {
          // Hard links with equal identities all stay but share one element, so a later mirror of
          // them is assigned to the earliest.
          staying.push_back(Shown{identity, index});
        }
      }
    }
    begin = end;
  }
  // Pairs were found in inode order; sorting restores the caller's. (7,2), (3,1) become indexes 3,
  // 7 with firsts 1, 2.
  std::sort(later.begin(), later.end());
  std::vector<std::size_t> indexes;
  indexes.reserve(later.size());
  if (firstOf) firstOf->clear();
  for (const auto& [index, first] : later) {
    indexes.push_back(index);
    if (firstOf) firstOf->push_back(first);
  }
  return indexes;
}

std::vector<std::size_t> FirstOfEachInode(std::size_t count,
                                          const std::function<FileIdentity(std::size_t)>& identityOf) {
  std::vector<std::size_t> first(count);
  // Files that are not regular get no slot below and so keep their own index.
  for (std::size_t k = 0; k < count; ++k)
    first[k] = k;
  const std::vector<Slot> order = SlotsByInode(count, identityOf);
  std::vector<Shown> shown;
  for (std::size_t begin = 0; begin < order.size();) {
    const std::size_t end = RunEnd(order, begin);
    shown.clear();
    for (std::size_t i = begin; end - begin > 1 && i < end; ++i) {
      const std::size_t index = order[i].index;
      const FileIdentity identity = identityOf(index);
      const auto one = std::find_if(shown.begin(), shown.end(),
                                    [&](const Shown& s) { return OneInode(s.identity, identity); });
      if (one != shown.end()) first[index] = one->first;
      // A matching identity that differs, such as a mirror's, is added with the first index
      // already found. If path 4 mirrors path 0, a later match with either one gives 0.
      if (one == shown.end() || one->identity != identity) shown.push_back(Shown{identity, first[index]});
    }
    begin = end;
  }
  return first;
}

}  // namespace ombrell
