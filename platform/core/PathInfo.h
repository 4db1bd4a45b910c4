#pragma once
// Path names (absolute forms, parts, joins) and single-entry lookups.
#include <string>
#include <string_view>

#include "platform/core/DirectoryEntry.h"

namespace ombrell {

// The absolute form of path, made against the current folder and resolved lexically ("." and
// ".." parts, doubled delimiters), without resolving symbolic links. A trailing delimiter stays.
// Empty for an empty path.
std::string AbsolutePath(std::string_view path);

// path read from the current folder, its "." and ".." parts left for the system (past a link,
// ".." leads into the link target's parent): "a/../b" -> "/home/me/a/../b", "/x" -> "/x".
// A relative path stays as it is when the current folder cannot be read; "" stays "".
std::string PathFromCurrentFolder(std::string_view path);

// path with one delimiter at its end ("/" stays "/").
std::string WithTrailingDelimiter(std::string_view path);

// path without delimiters at its end ("/" stays "/").
std::string_view WithoutTrailingDelimiters(std::string_view path);

// The last part of path, a trailing delimiter left aside: "/usr/bin/ls" -> "ls",
// "/usr/bin/" -> "bin", "ls" -> "ls", "/" -> "/".
std::string_view LastPathPart(std::string_view path);

// The folder that holds the last part, a trailing delimiter left aside: "/usr/bin/ls" ->
// "/usr/bin", "/usr/bin/" -> "/usr", "/usr" -> "/", "/" -> "/"; a bare name is in the current
// folder: "ls" -> ".".
std::string ParentPath(std::string_view path);
// The same as a view into path (of a static "." for a bare name): deep paths are long.
std::string_view ParentView(std::string_view path);

// folder and name with one delimiter between them: "/usr" + "bin" -> "/usr/bin", "/usr/" + "bin"
// -> "/usr/bin", "/" + "bin" -> "/bin"; an empty folder adds none: "" + "bin" -> "bin". (The
// delimiter byte is never part of a multi-byte character here.)
std::string JoinPath(std::string_view folder, std::string_view name);

// The path that leads from folder to path, both absolute and free of "." and ".." parts:
// "/a/b" and "/a/c/d" -> "../c/d", "/a" and "/a/b" -> "b"; "." when they are the same.
std::string RelativePathFrom(std::string_view folder, std::string_view path);
// Fills entry for path; a final symbolic link is followed only with followLink, also when path
// ends with a delimiter. False when nothing is there, or when a path ending with a delimiter
// names something other than a folder or a link.
bool LookupPath(const std::string& path, DirectoryEntry& entry, bool followLink = false);
// The same, telling on failure the system's error number (ENOENT, EACCES, ENOTDIR...).
bool LookupPath(const std::string& path, DirectoryEntry& entry, bool followLink, int& error);

// Whether something is at path (following links).
bool PathExists(const std::string& path);

// path with every symbolic link on its way resolved, and no "." or ".." parts; empty when
// something on the way is not there or cannot be read.
std::string RealPath(const std::string& path);

}  // namespace ombrell
