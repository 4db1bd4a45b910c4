#pragma once
// The names of the program's own temporary files: ".ombrell-<kind>-<process id>-<16 hex digits>",
// with ".trashinfo-part" after those of the trash. A name carries the process that made it, so
// that what a process ended by force left behind is told from what a running one still uses;
// the walks and the search pass over these names.
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ombrell {

enum class TemporaryKind {
  Link,       // a second name of a kept file, renamed over the file it replaces
  Copy,       // a copy being made, renamed into place when whole
  Save,       // a file being written, renamed into place when whole
  TrashInfo,  // the info file of an entry being moved into the trash
};

struct OwnTemporary {
  TemporaryKind kind;
  pid_t process;
};

// A fresh name of the kind for this process.
std::string OwnTemporaryName(TemporaryKind kind);

// The kind and the process of a name of that form; nothing for any other name.
std::optional<OwnTemporary> ParseOwnTemporaryName(std::string_view name);
inline bool IsOwnTemporaryName(std::string_view name) {
  return ParseOwnTemporaryName(name).has_value();
}

// Whether the process that made the temporary has ended (a process of that id no longer runs).
bool MakerHasEnded(const OwnTemporary& temporary);

// Removes from folder the links, copies and saves of ended processes (files, or symbolic links of a
// copied link): once per folder in the life of this process, since they are left only by a
// process ended by force. What it cannot remove stays.
void RemoveLeftoverTemporaries(const std::string& folder);
// The same for a folder open as fd.
void RemoveLeftoverTemporariesAt(int folder);

// Whether the open folder is met for the first time in a sweep of this process; from now on it
// counts as swept.
bool FirstSweepOf(int folder);

// For tests: the folders count as not yet swept.
void ForgetSweptFolders();

}  // namespace ombrell
