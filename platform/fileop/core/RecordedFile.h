#pragma once
// A file as a search recorded it, opened for an act that needs it unchanged: the path must still
// name the recorded regular file, and what is read or handed to the system is that very file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/SameContentOutcome.h"

namespace ombrell::fileop {

struct RecordedFile {
  std::string path;  // raw bytes
  FileIdentity identity;
};

class OpenedRecordedFile {
 public:
  OpenedRecordedFile() = default;
  ~OpenedRecordedFile();
  OpenedRecordedFile(const OpenedRecordedFile&) = delete;
  OpenedRecordedFile& operator=(const OpenedRecordedFile&) = delete;

  // Opens the file for reading (a final symbolic link is refused, opening never blocks). Done
  // when it is still as recorded; Changed when it is gone or other than recorded; else the
  // outcome of what kept it from being opened.
  SameContentResult Open(const RecordedFile& file);
  // Whether the path still names the opened file, as recorded: the look right before an act.
  bool StillAsRecorded() const;
  // The opened inode as it is now, whatever names it has left.
  std::optional<FileIdentity> IdentityNow() const;
  // How many names the opened inode has now; nothing when it cannot be looked at.
  std::optional<uint64_t> LinkCount() const;

  int fd() const { return fd_; }
  const RecordedFile& recorded() const { return recorded_; }

 private:
  bool DescriptorIsRecordedFile() const;

  RecordedFile recorded_;
  int fd_ = -1;
};

// Opens the two files of an act that makes them one and checks what every such act needs: both
// still as recorded, on one file system, of one size. Done when the act may go on; sameFile then
// tells that both are names of one inode already.
SameContentResult OpenRecordedPair(const RecordedFile& kept, const RecordedFile& other,
                                   OpenedRecordedFile& keptFile, OpenedRecordedFile& otherFile,
                                   bool& sameFile);

// For tests: runs between the last look at two files and the act on them, with the path of the
// file about to be replaced or to share the other's blocks, so that a test can change the files
// at that moment. In force while the object lives; the one made last wins.
class ScopedBeforeActHook {
 public:
  using Hook = std::function<void(const std::string& path)>;
  explicit ScopedBeforeActHook(Hook hook);
  ~ScopedBeforeActHook();
  ScopedBeforeActHook(const ScopedBeforeActHook&) = delete;
  ScopedBeforeActHook& operator=(const ScopedBeforeActHook&) = delete;

  // Runs the hook in force, if any.
  static void Run(const std::string& path);

 private:
  static ScopedBeforeActHook*& Installed();

  Hook hook_;
  ScopedBeforeActHook* previous_;
};

}  // namespace ombrell::fileop
