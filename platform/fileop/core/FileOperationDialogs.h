#pragma once
// The dialogs of our file operation, behind an interface so that tests can answer them.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ScopedDialogs.h"

namespace ombrell::fileop {

// A progress window for one run; closed when the object goes.
class FileOperationProgress {
 public:
  virtual ~FileOperationProgress() = default;
  // Shows that item `done` (0-based) of the run's total is being worked on; `name` is empty
  // when names are not to be shown.
  virtual void Step(int done, const std::string& name) = 0;
  // Whether the user asked to stop.
  virtual bool Cancelled() = 0;
};

enum class CollisionAnswer { Replace, Skip, Cancel };

// What the run does after an item failed: go on without it, go on without asking again about
// later failures, or stop.
enum class ErrorAnswer { Skip, SkipAll, Abort };

// An item that the run left as it was, and why (the system's reason as the user reads it).
struct FailedItem {
  std::string path;
  std::string reason;
};

class FileOperationDialogs {
 public:
  virtual ~FileOperationDialogs() = default;

  // A Yes/No question about the whole run (e.g. deleting the listed items); true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // The target already exists: replace it, skip this item, or cancel the rest.
  virtual CollisionAnswer AskReplace(const std::string& target) = 0;
  // The target folder is missing: create it (true) or cancel (false).
  virtual bool ConfirmCreateFolder(const std::string& folder) = 0;
  virtual std::unique_ptr<FileOperationProgress> OpenProgress(const std::string& title, int total) = 0;
  // One item failed; `message` says why. Asked over the progress window, which waits meanwhile.
  virtual ErrorAnswer ShowError(const std::string& path, const std::string& message) = 0;
  // At the end of a run, the items it left because they failed: `heading` says what was not done.
  virtual void ShowFailed(const std::string& heading, const std::vector<FailedItem>& items) = 0;
};

// Puts other dialogs in place of the program's windows (CurrentFileOperationDialogs) while it lives.
using ScopedFileOperationDialogs = ScopedDialogs<FileOperationDialogs>;

}  // namespace ombrell::fileop
