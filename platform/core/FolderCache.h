#pragma once
// Folders on the way to deep paths. A path longer than the system's limit is opened one part at a
// time, and one of thousands of parts costs the system as much; while an operation goes over many
// of them (the look-ups of a search run, the files of a comparison, the items of a delete), the
// deep folders it reached are kept open, so that the next path in the same or a nearby folder
// starts from the nearest one kept (above it or below it) instead of from the top.
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/core/DirectoryReader.h"

namespace ombrell {

// Keeps the deep folders reached open while it lives (scopes on several threads share them); when
// the last one goes, they are closed. Each use checks that a kept folder is still the folder of
// its name in the folder it was found in; a folder higher up renamed meanwhile is not seen, so an
// operation holds a scope for as long as it goes over its paths and no longer (never while it
// waits on the user): what a path names after the operation is never read from what was kept.
class FolderCacheScope {
 public:
  FolderCacheScope();
  ~FolderCacheScope();
  FolderCacheScope(const FolderCacheScope&) = delete;
  FolderCacheScope& operator=(const FolderCacheScope&) = delete;
};

// Closes the folders kept, for a scope that is about to wait on the user: what they name may
// change meanwhile.
void ForgetKeptFolders();

// How many folders are kept open (at most kKeptFolders).
std::size_t KeptFolderCount();
inline constexpr std::size_t kKeptFolders = 32;

// Whether a path is better reached through the folders kept than given whole to the system: within
// a scope, an absolute path this long, which the system would walk part by part from the top
// (thousands of parts), or one too long for the system at all.
inline constexpr std::size_t kDeepPathBytes = 1024;
bool GoesThroughKeptFolders(std::string_view path);

using SharedFolder = std::shared_ptr<const DirectoryDescriptor>;

// The folder at path, open for the *at() calls (O_PATH), links on the way followed as the system
// follows them; null with errno set when it cannot be reached. Delimiters at the end are left
// aside. Within a scope, an absolute path starts from the nearest folder kept: one that is still
// the folder of that name in the folder it was found in (a folder renamed or replaced by a link
// since is let go), and the folder reached is kept in its turn.
SharedFolder ReachFolder(std::string_view path);

}  // namespace ombrell
