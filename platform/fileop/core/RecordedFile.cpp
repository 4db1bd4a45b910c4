#include "platform/fileop/core/RecordedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/core/LongPath.h"
#include "platform/core/PathInfo.h"

namespace ombrell::fileop {

namespace {

// The device number as FileIdentity holds it (the kernel's 12-bit major, 20-bit minor).
uint32_t IdentityDevice(dev_t device) {
  return (static_cast<uint32_t>(major(device)) << 20) | (static_cast<uint32_t>(minor(device)) & 0xFFFFFu);
}

}  // namespace

OpenedRecordedFile::~OpenedRecordedFile() {
  if (fd_ >= 0) ::close(fd_);
}

SameContentResult OpenedRecordedFile::Open(const RecordedFile& file) {
  recorded_ = file;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!file.identity.regular) return ResultOf(SameContentOutcome::Changed);
  fd_ = OpenPath(file.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    // Gone, or a link or something else in its place.
    if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENXIO)
      return ResultOf(SameContentOutcome::Changed, error);
    return ResultOf(OutcomeOfError(error), error);
  }
  return ResultOf(StillAsRecorded() ? SameContentOutcome::Done : SameContentOutcome::Changed);
}

bool OpenedRecordedFile::StillAsRecorded() const {
  return fd_ >= 0 && CurrentIdentity(recorded_.path) == std::optional<FileIdentity>(recorded_.identity) &&
         DescriptorIsRecordedFile();
}

bool OpenedRecordedFile::DescriptorIsRecordedFile() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == recorded_.identity.inode &&
         IdentityDevice(st.st_dev) == recorded_.identity.device;
}

std::optional<FileIdentity> OpenedRecordedFile::IdentityNow() const {
  if (fd_ < 0) return std::nullopt;
  // The system's name of the open file leads to its inode, also once it has no name left; looked
  // up as CurrentIdentity looks up a path, so that both are compared alike.
  DirectoryEntry entry;
  if (!LookupPath("/proc/self/fd/" + std::to_string(fd_), entry, true)) return std::nullopt;
  return IdentityOf(entry);
}

std::optional<uint64_t> OpenedRecordedFile::LinkCount() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_nlink);
}

SameContentResult OpenRecordedPair(const RecordedFile& kept, const RecordedFile& other,
                                   OpenedRecordedFile& keptFile, OpenedRecordedFile& otherFile,
                                   bool& sameFile) {
  sameFile = false;
  if (SameContentResult opened = keptFile.Open(kept); opened.outcome != SameContentOutcome::Done)
    return opened;
  if (SameContentResult opened = otherFile.Open(other); opened.outcome != SameContentOutcome::Done)
    return opened;
  const FileIdentity& a = kept.identity;
  const FileIdentity& b = other.identity;
  if (a.device != b.device) return ResultOf(SameContentOutcome::OtherFileSystem);
  sameFile = a.inode == b.inode;
  if (a.size != b.size) return ResultOf(SameContentOutcome::BytesDiffer);
  return ResultOf(SameContentOutcome::Done);
}

ScopedBeforeActHook::ScopedBeforeActHook(Hook hook)
    : hook_(std::move(hook)), previous_(std::exchange(Installed(), this)) {}

ScopedBeforeActHook::~ScopedBeforeActHook() {
  Installed() = previous_;
}

void ScopedBeforeActHook::Run(const std::string& path) {
  if (ScopedBeforeActHook* installed = Installed(); installed && installed->hook_) installed->hook_(path);
}

ScopedBeforeActHook*& ScopedBeforeActHook::Installed() {
  static ScopedBeforeActHook* installed = nullptr;
  return installed;
}

}  // namespace ombrell::fileop
