#include "engine/CachedClasses.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "engine/EqualGroups.h"

namespace ombrell {

TCachedClasses::TCachedClasses(const std::vector<FileData>& files) {
  const auto count = static_cast<uint32_t>(files.size());
  standIn_.assign(count, kNoGroup);
  read_.assign(count, 0);
  classes_.assign(count, kNoGroup);
  fromCache_.assign(count, 0);
  renewed_.assign(count, 0);
  shares_.assign(count, 0);
  whole_.assign(count, 0);
  std::vector<uint32_t> first;
  std::vector<uint8_t> shared;
  FindFirstEqual<int64_t>(
      count,
      [&files](uint32_t k, int64_t& size) {
        size = files[k].Size();
        return true;
      },
      [](int64_t size) { return MixBits(static_cast<uint64_t>(size)); },
      [](uint32_t, uint32_t) { return true; }, [](uint32_t) { return true; }, first, shared);
  std::vector<uint32_t> groupOf(count, kNoGroup);
  for (uint32_t k = 0; k < count; ++k) {
    if (!shared[first[k]]) continue;
    shares_[k] = 1;
    if (first[k] == k) {
      groupOf[k] = static_cast<uint32_t>(groups_.size());
      groups_.emplace_back();
    }
    groups_[groupOf[first[k]]].members.push_back(k);
  }
}

void TCachedClasses::Plan(const std::vector<TCachedClass>& known) {
  for (Group& group : groups_) {
    bool anyUnknown = false;
    std::set<int64_t> runs;
    std::map<std::pair<int64_t, uint64_t>, uint32_t> readFor;  // an earlier run's class: its lowest file
    for (const uint32_t k : group.members) {
      if (known[k].Run == 0) {
        anyUnknown = true;
        standIn_[k] = k;
        continue;
      }
      runs.insert(known[k].Run);
      standIn_[k] = readFor.try_emplace({known[k].Run, known[k].Member}, k).first->second;
    }
    // All of one run: that run compared them with each other.
    group.read = anyUnknown || runs.size() > 1;
    bool whole = group.read;
    for (const uint32_t k : group.members) {
      if (group.read) {
        read_[k] = standIn_[k] == k;
        whole = whole && read_[k];
      } else {
        classes_[k] = standIn_[k];
        fromCache_[k] = 1;
      }
    }
    if (whole)
      for (const uint32_t k : group.members)
        whole_[k] = 1;
  }
}

bool TCachedClasses::AnyToRead() const {
  return std::find(read_.begin(), read_.end(), 1) != read_.end();
}

bool TCachedClasses::Take(const std::vector<uint32_t>& classes, const std::vector<uint8_t>& proven,
                          const std::vector<uint8_t>& unchanged) {
  bool again = false;
  for (Group& group : groups_) {
    if (!group.read) continue;
    // A file read for others that changed since the walk holds other bytes than those the
    // earlier run compared: it proves nothing of them.
    const bool standInFailed =
        !group.again && std::any_of(group.members.begin(), group.members.end(), [&](uint32_t k) {
          return !read_[k] && !(proven[standIn_[k]] && unchanged[standIn_[k]]);
        });
    if (!standInFailed) {
      Settle(group, classes, proven, unchanged);
      group.read = false;
      continue;
    }
    // The others of its class were never compared with the rest: all are, but for the files that
    // could not be now.
    group.again = true;
    again = true;
    for (const uint32_t k : group.members) {
      const bool failed = read_[k] && !proven[k];
      read_[k] = !failed;
      standIn_[k] = failed ? kNoGroup : k;
    }
  }
  for (const Group& group : groups_)
    if (!group.read)
      for (const uint32_t k : group.members)
        read_[k] = 0;
  return !again;
}

void TCachedClasses::Settle(Group& group, const std::vector<uint32_t>& classes,
                            const std::vector<uint8_t>& proven, const std::vector<uint8_t>& unchanged) {
  for (const uint32_t k : group.members) {
    if (!read_[k]) continue;
    classes_[k] = classes[k];
    // Changed since the walk: what was read is not what the identity recorded would vouch for.
    renewed_[k] = proven[k] && unchanged[k];
  }
  for (const uint32_t k : group.members) {
    const uint32_t standIn = standIn_[k];
    if (read_[k] || standIn == kNoGroup) continue;
    // Read for the others of its class, and found alone now: it and they are still one class.
    if (classes_[standIn] == kNoGroup) classes_[standIn] = standIn;
    classes_[k] = classes_[standIn];
    fromCache_[k] = 1;
    renewed_[k] = 1;
  }
}

}  // namespace ombrell
