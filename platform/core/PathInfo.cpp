#include "platform/core/PathInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/DirectoryReader.h"
#include "platform/core/FolderCache.h"
#include "platform/core/Paths.h"

namespace ombrell {

namespace {

// Empty when the current folder cannot be read (removed meanwhile, no access).
std::string CurrentFolder() {
  const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

std::vector<std::string_view> LexicalParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find(kPathDelimiterChar, pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  return parts;
}

// For a path too long for one lookup: its folder is reached part by part ("folder/" names the
// folder itself, a final link followed).
bool LookupInParent(const std::string& path, DirectoryEntry& entry, bool followLink) {
  if (path.back() == kPathDelimiterChar) {
    const SharedFolder folder = ReachFolder(path);
    return folder && StatEntryAt(folder->fd(), "", entry, true);
  }
  if (path.find(kPathDelimiterChar) == std::string::npos) return false;
  const SharedFolder parent = ReachFolder(ParentPath(path));
  const std::string leaf(LastPathPart(path));
  return parent && StatEntryAt(parent->fd(), leaf.c_str(), entry, followLink);
}

// An absolute path without empty, "." or ".." parts is its own absolute form. One pass over its
// bytes: deep paths have tens of thousands of parts.
bool IsNormalAbsolute(std::string_view path) {
  if (path.empty() || path.front() != kPathDelimiterChar) return false;
  std::size_t partLength = 0;  // of the part being read, in bytes
  bool dotsOnly = true;        // the part read so far is "", "." or ".."
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == kPathDelimiterChar) {
      // An empty last part is a trailing delimiter, which is allowed.
      if (dotsOnly && (partLength > 0 || i < path.size())) return false;
      partLength = 0;
      dotsOnly = true;
      continue;
    }
    ++partLength;
    dotsOnly = dotsOnly && path[i] == '.' && partLength <= 2;
  }
  return true;
}

}  // namespace

std::string AbsolutePath(std::string_view path) {
  if (path.empty()) return {};
  if (IsNormalAbsolute(path)) return std::string(path);
  std::string joined;
  if (path.front() != kPathDelimiterChar) {
    joined = CurrentFolder();
    joined += kPathDelimiterChar;  // the root when the current folder is unknown
  }
  joined += path;
  std::string result;
  result.reserve(joined.size());
  for (const std::string_view part : LexicalParts(joined)) {
    result += kPathDelimiterChar;
    result += part;
  }
  if (result.empty() || path.back() == kPathDelimiterChar) result += kPathDelimiterChar;
  return result;
}

std::string PathFromCurrentFolder(std::string_view path) {
  if (path.empty() || path.front() == kPathDelimiterChar) return std::string(path);
  const std::string folder = CurrentFolder();
  return folder.empty() ? std::string(path) : JoinPath(folder, path);
}

std::string WithTrailingDelimiter(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != kPathDelimiterChar) result += kPathDelimiterChar;
  return result;
}

std::string_view WithoutTrailingDelimiters(std::string_view path) {
  while (path.size() > 1 && path.back() == kPathDelimiterChar)
    path.remove_suffix(1);
  return path;
}

std::string_view LastPathPart(std::string_view path) {
  path = WithoutTrailingDelimiters(path);
  const std::size_t cut = path.find_last_of(kPathDelimiterChar);
  return cut == std::string_view::npos || path.size() == 1 ? path : path.substr(cut + 1);
}

std::string ParentPath(std::string_view path) {
  path = WithoutTrailingDelimiters(path);
  const std::size_t cut = path.find_last_of(kPathDelimiterChar);
  if (cut == std::string_view::npos) return ".";
  return std::string(WithoutTrailingDelimiters(path.substr(0, cut == 0 ? 1 : cut)));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != kPathDelimiterChar) joined += kPathDelimiterChar;
  joined += name;
  return joined;
}

bool LookupPath(const std::string& path, DirectoryEntry& entry, bool followLink) {
  int error = 0;
  return LookupPath(path, entry, followLink, error);
}

bool LookupPath(const std::string& given, DirectoryEntry& entry, bool followLink, int& error) {
  error = ENOENT;
  if (given.empty()) return false;
  // The system follows a final link named with a trailing delimiter ("link/"); unfollowed, the
  // entry itself is judged, as without the delimiter.
  const std::string path = followLink ? given : std::string(WithoutTrailingDelimiters(given));
  const bool found = StatEntryAt(AT_FDCWD, path.c_str(), entry, followLink) ||
                     (errno == ENAMETOOLONG && LookupInParent(path, entry, followLink));
  if (!found) {
    error = errno;
    return false;
  }
  const bool namedAsFolder = path.size() < given.size();
  if (namedAsFolder && entry.kind != EntryKind::Directory && entry.kind != EntryKind::SymbolicLink) {
    error = errno = ENOTDIR;  // "file/" names nothing
    return false;
  }
  error = 0;
  entry.name.assign(LastPathPart(path));
  entry.hidden = !entry.name.empty() && entry.name[0] == '.';
  return true;
}

bool PathExists(const std::string& path) {
  DirectoryEntry entry;
  return LookupPath(path, entry, true);
}

}  // namespace ombrell
