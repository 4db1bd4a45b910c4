#pragma once
// The program's own files in the user's configuration folder, read whole and written so that a
// failure at any step leaves the file as it was: a temporary file beside it is written, flushed
// to the disk and renamed over it, each step checked.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrell {

// $XDG_CONFIG_HOME/ombrell, or ~/.config/ombrell where XDG_CONFIG_HOME is unset, empty or not an
// absolute path (as the desktop's base-directory rules have it).
std::string ConfigFolder();

// The most one of the program's own files holds: anything larger is no file of ours.
constexpr std::size_t kMostConfigFileBytes = std::size_t{256} << 20;

// The whole regular file; nothing when it cannot be read, error telling why (ENOENT: it is not
// there; EINVAL: it is no regular file, such as a folder, a device or a named pipe; EFBIG: it holds
// more than mostBytes). It never waits for a pipe or a device, nor reads one on without end.
std::optional<std::string> ReadWholeFile(const std::string& path, int& error,
                                         std::size_t mostBytes = kMostConfigFileBytes);

// Makes folder and the folders above it where missing, the new ones for the user alone; false,
// with error set, when one cannot be made.
bool MakeFolders(const std::string& folder, int& error);

// Puts bytes at path in place of what is there, making the folder (for the user only) where it
// is missing. False, with error set, when any step fails: the file is then as it was, and no
// temporary file is left.
bool WriteFileSafely(const std::string& path, std::string_view bytes, int& error);

// Renames the file at path to a name beside it that nothing has ("NAME.broken", "NAME.broken-2",
// ...), so that a file that cannot be read is kept for the user rather than written over. The
// new path, or nothing (error set) when it cannot be renamed.
std::optional<std::string> SetFileAside(const std::string& path, int& error);

}  // namespace ombrell
