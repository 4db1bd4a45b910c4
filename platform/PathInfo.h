#pragma once
// Absolute path names and single-entry lookups.
#include <string>
#include <string_view>

#include "platform/DirectoryEntry.h"

namespace ombrell {

// The absolute form of path, made against the current folder and resolved lexically ("." and
// ".." parts, doubled delimiters), without resolving symbolic links. A trailing delimiter stays.
// Empty for an empty path.
std::string AbsolutePath(std::string_view path);

// path with one delimiter at its end ("/" stays "/").
std::string WithTrailingDelimiter(std::string_view path);

// path without delimiters at its end ("/" stays "/").
std::string_view WithoutTrailingDelimiters(std::string_view path);

// The last part of path (after its last delimiter, a trailing one left aside).
std::string_view LastPathPart(std::string_view path);

// Fills entry for path; a final symbolic link is followed only with followLink, also when path
// ends with a delimiter. False when nothing is there, or when a path ending with a delimiter
// names something other than a folder or a link.
bool LookupPath(const std::string& path, DirectoryEntry& entry, bool followLink = false);
// The same, telling on failure the system's error number (ENOENT, EACCES, ENOTDIR...).
bool LookupPath(const std::string& path, DirectoryEntry& entry, bool followLink, int& error);

// Whether something is at path (following links).
bool PathExists(const std::string& path);

}  // namespace ombrell
