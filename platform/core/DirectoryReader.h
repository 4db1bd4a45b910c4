#pragma once
// Reading the entries of one folder, and looking entries up, without following symbolic links.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/DirectoryEntry.h"

namespace ombrell {

// What the folder listing already tells about an entry, before any lookup.
enum class EntryHint : uint8_t { Regular, Directory, Unknown, Skip };

// Told of every folder about to be opened for reading, by its path or by its name in an open
// folder, on whichever thread opens it: what tests and benchmarks count to see that a folder is
// left alone. Set it while no folder is being read; an empty one removes it.
using FolderOpenHook = std::function<void(std::string_view pathOrName)>;
void SetFolderOpenHook(FolderOpenHook hook);

// Opens a folder for reading; -1 on failure. A path longer than the system's limit is opened
// part by part. With followLink false, a folder whose last part is a symbolic link is refused.
int OpenDirectoryFd(const std::string& path, bool followLink);

// Fills entry (all but its name) for name relative to the open folder dirFd (or the current
// folder with AT_FDCWD; an empty name: the open entry dirFd itself), without following a final
// symbolic link. False when it is gone.
bool StatEntryAt(int dirFd, const char* name, DirectoryEntry& entry, bool followLink = false);

// Which folder a name or an open descriptor stands for, and when its entries or rights last
// changed: a folder read a while ago is still as read when its stamp has not changed.
struct FolderStamp {
  uint32_t device = 0;
  uint64_t inode = 0;
  int64_t changeSeconds = 0;
  uint32_t changeNanoseconds = 0;
  bool operator==(const FolderStamp&) const = default;
};

// An open folder, closed when the object goes.
class DirectoryDescriptor {
 public:
  DirectoryDescriptor() = default;
  explicit DirectoryDescriptor(int fd) : fd_(fd) {}
  ~DirectoryDescriptor() { Reset(); }
  DirectoryDescriptor(DirectoryDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirectoryDescriptor& operator=(DirectoryDescriptor&& other) noexcept;
  DirectoryDescriptor(const DirectoryDescriptor&) = delete;
  DirectoryDescriptor& operator=(const DirectoryDescriptor&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1);
  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// For tests: while one lives, a folder opened for reading (OpenDirectoryFd, OpenSubfolderAt) fails
// with EMFILE once `opens` more have been opened, as when the process has no descriptor left.
class RunOutOfFolderDescriptors {
 public:
  explicit RunOutOfFolderDescriptors(int opens);
  ~RunOutOfFolderDescriptors();
  RunOutOfFolderDescriptors(const RunOutOfFolderDescriptors&) = delete;
  RunOutOfFolderDescriptors& operator=(const RunOutOfFolderDescriptors&) = delete;
};

// Opens the subfolder name of an open folder for reading, a symbolic link not followed ("..": the
// folder it is in now). Empty on failure, error then telling why.
DirectoryDescriptor OpenSubfolderAt(const DirectoryDescriptor& parent, const char* name, int& error);

// The stamp of an open folder; false when it cannot be looked up.
bool StampOf(const DirectoryDescriptor& folder, FolderStamp& stamp);
// The stamp of the subfolder name of an open folder, without following a final symbolic link;
// false when it is gone or is not a folder.
bool StampAt(const DirectoryDescriptor& parent, const char* name, FolderStamp& stamp);

// The entries of one open folder, read in the order the file system lists them.
class DirectoryReader {
 public:
  DirectoryReader() = default;
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // False when the folder cannot be opened (missing, no access, not a folder).
  bool Open(const std::string& path, bool followLink = true);
  // Opens the subfolder name of an open folder; a symbolic link is not followed.
  bool OpenAt(const DirectoryDescriptor& parent, const char* name);
  bool IsOpen() const { return static_cast<bool>(handle_); }
  // The next entry other than "." and ".."; false at the end or on a read error. The name stays
  // valid until the next call.
  bool Next(const char*& name, EntryHint& hint);
  // Fills entry (name included) for an entry of the open folder; false when it is gone.
  bool Stat(const char* name, DirectoryEntry& entry) const;
  // The system's error number of the last Open, OpenAt, Next or Stat that failed, 0 when the last
  // Next reached the end of the listing.
  int LastError() const { return error_; }
  // The stamp of the open folder; false when it cannot be looked up.
  bool Stamp(FolderStamp& stamp) const { return handle_ && StampOf(handle_, stamp); }
  // Hands the open folder over (to open its subfolders relative to it); the reader is closed.
  DirectoryDescriptor Release();
  void Close();

 private:
  bool Start(int fd);
  bool Refill();

  DirectoryDescriptor handle_;
  std::unique_ptr<char[]> buffer_;
  std::size_t filled_ = 0;
  std::size_t pos_ = 0;
  mutable int error_ = 0;
};

}  // namespace ombrell
