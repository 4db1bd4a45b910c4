#pragma once
// Our own file operation: move, copy, delete or rename a list of files and folders, with
// confirmation, progress and error dialogs. It takes one order (what to do, the names, the
// options) and reports its result code and whether the user aborted.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/FileIdentity.h"
#include "platform/core/OwnChanges.h"

namespace ombrell::fileop {

class FileOperationDialogs;

enum class FileOperation : uint8_t { Move, Copy, Delete, Rename };

// How an order is carried out; all off by default.
struct FileOperationOptions {
  bool toTrash = false;            // a delete moves the items to the trash instead of removing them
  bool filesOnly = false;          // folders among the sources are passed over
  bool targetPerSource = false;    // the targets name one destination per source, not one folder
  bool noConfirmation = false;     // nothing is asked: no delete confirmation, collisions replaced
  bool noConfirmMkdir = false;     // a missing destination folder is made without asking
  bool renameOnCollision = false;  // an item whose target exists goes to a free name beside it
  bool silent = false;             // no progress window
  bool simpleProgress = false;     // the progress shows the order's title and no names
  bool noFolders = false;          // a folder among the sources is refused, never entered
};

// Asked right before an item is acted on, with its index among the sources and what the run has
// changed of files itself so far: false leaves the item as it is, with no error (whoever asks
// says why at the end).
using ItemGuard = std::function<bool(std::size_t index, const OwnChanges& changes)>;

struct FileOperationOrder {
  FileOperation operation = FileOperation::Move;
  std::vector<std::string> sources;
  // Empty for a delete; else the destination folder, the new name of a rename, or with
  // targetPerSource one destination per source.
  std::vector<std::string> targets;
  FileOperationOptions options;
  std::string progressTitle;  // shown with simpleProgress; empty for the operation's own title
  // Empty, or one identity per source. A delete then acts on a source only while it is still
  // that file, looked at right before; one changed meanwhile is refused. What the delete itself
  // changed of a file (a name of it removed before) is no change.
  std::vector<FileIdentity> expected;
  // Empty, or asked by a delete before each item, once the item is found as expected.
  ItemGuard guard;
};

// Non-zero results. A failure returns the errno of the first item that failed.
inline constexpr int32_t kFileOperationCancelled = 1223;  // the user cancelled; nothing failed
// No sources, an unknown operation, identities that do not match the sources one to one, or a
// name holding a NUL byte (no file has such a name: acting on its first part would be wrong).
inline constexpr int32_t kFileOperationBadRequest = 87;

struct FileOperationOutcome {
  int32_t result = 0;    // 0 when every item succeeded
  bool aborted = false;  // the user cancelled, answered No, or skipped an item
};

// Carries out the order with the given dialogs (the program's: CurrentFileOperationDialogs()).
FileOperationOutcome RunFileOperation(const FileOperationOrder& order, FileOperationDialogs& dialogs);

}  // namespace ombrell::fileop
