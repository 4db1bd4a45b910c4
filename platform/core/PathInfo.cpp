#include "platform/core/PathInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  const SharedFolder parent = ReachFolder(ParentView(path));
  const std::string leaf(LastPathPart(path));
  return parent && StatEntryAt(parent->fd(), leaf.c_str(), entry, followLink);
}

// The high bit of each byte of word that is the delimiter, exactly (no borrow crosses bytes).
uint64_t DelimiterBytes(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(kPathDelimiterChar));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The word's last byte, which a delimiter may pair with the next word's first, is its high byte
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// Whether two delimiters stand side by side, eight bytes at a time: deep paths are long, and
// every other byte of theirs may be a delimiter.
bool HasDoubledDelimiter(std::string_view path) {
  uint64_t before = 0;  // the delimiters of the eight bytes before
  std::size_t i = 0;
  for (; i + 8 <= path.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, path.data() + i, 8);
    const uint64_t here = DelimiterBytes(word);
    const bool acrossWords = (before >> 63) != 0 && path[i] == kPathDelimiterChar;
    if (acrossWords || (here & (here >> 8)) != 0) return true;
    before = here;
  }
  for (i = i == 0 ? 1 : i; i < path.size(); ++i)
    if (path[i] == kPathDelimiterChar && path[i - 1] == kPathDelimiterChar) return true;
  return false;
}

// Whether some part is "." or "..": found from the dots, which deep paths rarely hold.
bool HasDotPart(std::string_view path) {
  for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', dot + 1)) {
    if (dot == 0 || path[dot - 1] != kPathDelimiterChar) continue;
    std::size_t end = dot + 1;
    if (end < path.size() && path[end] == '.') ++end;
    if (end == path.size() || path[end] == kPathDelimiterChar) return true;
  }
  return false;
}

// An absolute path without empty, "." or ".." parts is its own absolute form (a delimiter at its
// end is allowed).
bool IsNormalAbsolute(std::string_view path) {
  return !path.empty() && path.front() == kPathDelimiterChar && !HasDoubledDelimiter(path) &&
         !HasDotPart(path);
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
  const bool add = path.empty() || path.back() != kPathDelimiterChar;
  std::string result;
  result.reserve(path.size() + (add ? 1 : 0));
  result.append(path);
  if (add) result += kPathDelimiterChar;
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
  return std::string(ParentView(path));
}

std::string_view ParentView(std::string_view path) {
  path = WithoutTrailingDelimiters(path);
  const std::size_t cut = path.find_last_of(kPathDelimiterChar);
  if (cut == std::string_view::npos) return ".";
  return WithoutTrailingDelimiters(path.substr(0, cut == 0 ? 1 : cut));
}

namespace {

// The parts of an absolute path between its delimiters, empty ones left out.
std::vector<std::string_view> PartsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(kPathDelimiterChar, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string RelativePathFrom(std::string_view folder, std::string_view path) {
  const std::vector<std::string_view> from = PartsOf(folder);
  const std::vector<std::string_view> to = PartsOf(path);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common])
    ++common;
  std::string relative;
  for (std::size_t i = common; i < from.size(); ++i)
    relative = JoinPath(relative, "..");
  for (std::size_t i = common; i < to.size(); ++i)
    relative = JoinPath(relative, to[i]);
  return relative.empty() ? std::string(".") : relative;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  // Made to its size at once: a deep path grown by appending would hold twice its length.
  const bool delimiter = !folder.empty() && folder.back() != kPathDelimiterChar;
  std::string joined;
  joined.reserve(folder.size() + (delimiter ? 1 : 0) + name.size());
  joined.append(folder);
  if (delimiter) joined += kPathDelimiterChar;
  joined.append(name);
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
  const std::string_view trimmed = followLink ? given : WithoutTrailingDelimiters(given);
  std::string copy;  // only when delimiters were left aside: deep paths are long
  if (trimmed.size() != given.size()) copy.assign(trimmed);
  const std::string& path = trimmed.size() != given.size() ? copy : given;
  const bool found = GoesThroughKeptFolders(path)
                         ? LookupInParent(path, entry, followLink)
                         : StatEntryAt(AT_FDCWD, path.c_str(), entry, followLink) ||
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

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace ombrell
