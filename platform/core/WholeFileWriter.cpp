#include "platform/core/WholeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/DescriptorOutput.h"
#include "platform/core/FileSync.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/core/PathInfo.h"
#include "platform/core/SystemError.h"

namespace ombrell {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kMaxNameAttempts = 100;

// The file a link at path stands for; path itself when it is no link or leads nowhere.
std::string WrittenPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// The file keeps what it was: its rights, and when root writes it, its owner. Where the file
// system cannot hold them they stay as they come (false): the bytes are what matters.
bool KeepOwnerAndRights(int fd, const struct stat& old) {
  const bool owner = ::geteuid() != 0 || ::fchown(fd, old.st_uid, old.st_gid) == 0;
  return ::fchmod(fd, old.st_mode & 07777) == 0 && owner;
}

// 0 where the name in the folder may take the new file: nothing there, or a regular file. Renamed
// over, a pipe, a device or a socket would stop being one, and a link left there leads nowhere
// (one that leads somewhere was followed before).
int RefusedTarget(int folder, const std::string& name, struct stat& old, bool& replaces) {
  replaces = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replaces) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(old.st_mode)) return 0;
  if (S_ISDIR(old.st_mode)) return EISDIR;
  if (S_ISLNK(old.st_mode)) return ENOENT;
  return ENOTSUP;
}

}  // namespace

WholeFileWriter::WholeFileWriter(std::string path, unsigned newFileMode)
    : path_(std::move(path)), newFileMode_(newFileMode & 07777) {}

WholeFileWriter::~WholeFileWriter() {
  Discard();
}

int WholeFileWriter::Open() {
  if (fd_ >= 0 || error_ != 0) return error_ != 0 ? error_ : EBUSY;
  const std::string written = WrittenPath(path_);
  target_ = std::string(LastPathPart(written));
  if (target_.empty()) {
    Fail(EISDIR);
    return error_;
  }
  folder_.Reset(OpenDirectoryFd(ParentPath(written), true));
  if (!folder_) {
    Fail(errno);
    return error_;
  }
  RemoveLeftoverTemporariesAt(folder_.fd());
  struct stat old {};
  bool replaces = false;
  if (const int refused = RefusedTarget(folder_.fd(), target_, old, replaces)) {
    Fail(refused);
    return error_;
  }
  for (int attempt = 0; attempt < kMaxNameAttempts && fd_ < 0; ++attempt) {
    temporary_ = OwnTemporaryName(TemporaryKind::Save);
    fd_ = ::openat(folder_.fd(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   replaces ? 0600 : newFileMode_);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    Fail(error);
    return error_;
  }
  if (replaces) KeepOwnerAndRights(fd_, old);
  buffer_.reset(new (std::nothrow) char[kBufferBytes]);
  if (!buffer_) Fail(ENOMEM);
  return error_;
}

bool WholeFileWriter::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  if (fd_ < 0) {
    Fail(EBADF);
    return false;
  }
  while (!bytes.empty()) {
    if (held_ == kBufferBytes && !Flush()) return false;
    const std::size_t n = std::min(bytes.size(), kBufferBytes - held_);
    std::memcpy(buffer_.get() + held_, bytes.data(), n);
    held_ += n;
    bytes.remove_prefix(n);
  }
  return true;
}

bool WholeFileWriter::Flush() {
  if (const int error = WriteAll(fd_, buffer_.get(), held_)) {
    Fail(error);
    return false;
  }
  held_ = 0;
  return true;
}

int WholeFileWriter::Commit() {
  if (error_ == 0 && fd_ < 0) Fail(EBADF);
  if (error_ == 0 && Flush())
    if (const int error = SyncFile(fd_)) Fail(error);
  if (fd_ >= 0) {
    // close(2) may report a write error of its own (a network file system's).
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR && error_ == 0) Fail(errno);
  }
  if (error_ == 0) {
    // Looked at again: something else may have taken the name while the bytes were written.
    struct stat now {};
    bool there = false;
    if (const int refused = RefusedTarget(folder_.fd(), target_, now, there)) Fail(refused);
  }
  if (error_ == 0 && ::renameat(folder_.fd(), temporary_.c_str(), folder_.fd(), target_.c_str()) != 0)
    Fail(errno);
  if (error_ != 0) {
    Discard();
    return error_;
  }
  temporary_.clear();
  // The new name on the disk too; where the folder cannot be flushed the file is written all the same.
  SyncFile(folder_.fd());
  return 0;
}

void WholeFileWriter::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

void WholeFileWriter::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty() && folder_) ::unlinkat(folder_.fd(), temporary_.c_str(), 0);
  temporary_.clear();
}

int WriteWholeFile(const std::string& path, std::string_view bytes, unsigned newFileMode) {
  WholeFileWriter writer(path, newFileMode);
  if (const int error = writer.Open()) return error;
  writer.Write(bytes);
  return writer.Commit();
}

std::string SaveFailedText(int error) {
  return "保存できませんでした: " + SystemErrorText(error);
}

}  // namespace ombrell
