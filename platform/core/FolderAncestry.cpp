#include "platform/core/FolderAncestry.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/core/DirectoryEntry.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {

namespace {

// A field of the mount table, its "\040"-style escapes (space, tab, line break, backslash) undone.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        text.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

bool ParseDevice(std::string_view text, uint32_t& device) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  uint32_t major = 0;
  uint32_t minor = 0;
  for (char c : text.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    major = major * 10 + static_cast<uint32_t>(c - '0');
  }
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    minor = minor * 10 + static_cast<uint32_t>(c - '0');
  }
  device = PackedDevice(major, minor);  // as the look-ups number devices
  return true;
}

// Whether folder a is folder b or one above it, part by part.
bool HoldsOrIs(std::string_view a, std::string_view b) {
  if (a == b || a == kPathDelimiter) return true;
  return b.size() > a.size() && b.starts_with(a) && b[a.size()] == kPathDelimiterChar;
}

// The folders a path passes through, from the top down, itself last: "/", "/a", "/a/b".
std::vector<std::string_view> FoldersOnTheWay(std::string_view path) {
  std::vector<std::string_view> folders;
  if (path.empty()) return folders;
  folders.push_back(path.substr(0, 1) == kPathDelimiter ? path.substr(0, 1) : path);
  for (std::size_t at = 1; at < path.size(); ++at) {
    if (path[at] == kPathDelimiterChar) folders.push_back(path.substr(0, at));
  }
  if (folders.back() != path) folders.push_back(path);
  return folders;
}

constexpr int kMostMountsOnTheWay = 8;

}  // namespace

std::vector<MountedFolder> ParseMountTable(std::string_view table) {
  std::vector<MountedFolder> mounts;
  std::size_t at = 0;
  while (at < table.size()) {
    const std::size_t end = std::min(table.find('\n', at), table.size());
    const std::vector<std::string_view> fields = Fields(table.substr(at, end - at));
    at = end + 1;
    MountedFolder mount;
    if (fields.size() < 5 || !ParseDevice(fields[2], mount.device)) continue;
    mount.root = Unescaped(fields[3]);
    mount.point = Unescaped(fields[4]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<FolderIdentity> FolderAncestry::Of(const std::string& folder) {
  if (const auto known = known_.find(folder); known != known_.end()) return known->second;
  std::vector<FolderIdentity> folders;
  if (!IdentityOf(folder)) return folders;
  AddFoldersOnTheWay(folder, folders);
  const std::string real = Resolved(folder);
  if (!real.empty()) {
    if (real != folder) AddFoldersOnTheWay(real, folders);
    AddMountSources(real, folders, 0);
  }
  std::sort(folders.begin(), folders.end(), [](const FolderIdentity& a, const FolderIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  known_.emplace(folder, folders);
  return folders;
}

std::optional<FolderIdentity> FolderAncestry::IdentityOf(const std::string& path) {
  if (const auto known = identities_.find(path); known != identities_.end()) return known->second;
  const std::optional<FolderIdentity> identity = CurrentFolderIdentity(path);
  identities_.emplace(path, identity);
  return identity;
}

// folder with every link on its way resolved; empty when that cannot be done.
std::string FolderAncestry::Resolved(const std::string& folder) {
  if (const auto known = resolved_.find(folder); known != resolved_.end()) return known->second;
  std::string real = RealPath(folder);
  resolved_.emplace(folder, real);
  return real;
}

void FolderAncestry::AddFoldersOnTheWay(std::string_view path, std::vector<FolderIdentity>& out) {
  for (const std::string_view folder : FoldersOnTheWay(path)) {
    if (const std::optional<FolderIdentity> identity = IdentityOf(std::string(folder)))
      out.push_back(*identity);
  }
}

// Where a folder on the way of real is the top of a mount that shows a folder from inside its
// file system, the folders above that folder, reached where that file system is mounted whole or
// from higher up.
void FolderAncestry::AddMountSources(const std::string& real, std::vector<FolderIdentity>& out, int depth) {
  if (depth >= kMostMountsOnTheWay) return;
  const std::vector<MountedFolder>& mounts = Mounts();
  for (const std::string_view folder : FoldersOnTheWay(real)) {
    const auto seen = topMounts_.find(std::string(folder));
    if (seen == topMounts_.end()) continue;
    const MountedFolder* top = &mounts[seen->second];
    const MountedFolder* source = nullptr;
    for (const MountedFolder& other : mounts) {
      if (&other == top || other.device != top->device || !HoldsOrIs(other.root, top->root)) continue;
      if (!source || other.root.size() > source->root.size()) source = &other;
    }
    if (!source) continue;
    const std::string_view below =
        std::string_view(top->root).substr(source->root == kPathDelimiter ? 0 : source->root.size());
    std::string there = source->point == kPathDelimiter ? std::string() : source->point;
    there += below;
    if (there.empty()) there = kPathDelimiter;
    AddFoldersOnTheWay(there, out);
    AddMountSources(there, out, depth + 1);
  }
}

const std::vector<MountedFolder>& FolderAncestry::Mounts() {
  if (!mounts_) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    mounts_ = ParseMountTable(text.str());
  }
  if (!topsKnown_) {
    topsKnown_ = true;
    // The last mount listed at a place is the one seen there; only those that show a folder from
    // inside their file system lead anywhere else.
    for (std::size_t i = 0; i < mounts_->size(); ++i) {
      const MountedFolder& mount = (*mounts_)[i];
      if (mount.root == kPathDelimiter) {
        topMounts_.erase(mount.point);
      } else {
        topMounts_[mount.point] = i;
      }
    }
  }
  return *mounts_;
}

}  // namespace ombrell
