/*
 * Opens a file against an identity recorded earlier and keeps the descriptor, so that later looks
 * can tell the opened inode from whatever the path names by then. Open stores the record that
 * StillAsRecorded compares with, so it has to come first. OpenRecordedPair applies this to two
 * files before an act on both. A separate hook, reached through one static pointer, lets a test
 * step in before the act.
 */
#include "platform/fileop/core/RecordedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/core/DirectoryReader.h"
#include "platform/core/LongPath.h"

namespace ombrell::fileop {

OpenedRecordedFile::~OpenedRecordedFile() {
  if (fd_ >= 0) ::close(fd_);
}

SameContentResult OpenedRecordedFile::Open(const RecordedFile& file) {
  recorded_ = file;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!file.identity.regular) return ResultOf(SameContentOutcome::Changed);
  // Something else may stand at the path by now: O_NONBLOCK keeps a FIFO without a writer from
  // holding up the open, and O_NOFOLLOW turns a final link into ELOOP.
  fd_ = OpenPath(file.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    // Gone, or a link or something else in its place.
    if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENXIO)
      return ResultOf(SameContentOutcome::Changed, error);
    return ResultOf(OutcomeOfError(error), error);
  }
  // On Changed the descriptor stays open until the next Open or the destructor.
  return ResultOf(StillAsRecorded() ? SameContentOutcome::Done : SameContentOutcome::Changed);
}

bool OpenedRecordedFile::StillAsRecorded() const {
  // Both looks are needed: the path could match again although another file stood there just when
  // it was opened.
  return fd_ >= 0 && CurrentIdentity(recorded_.path) == std::optional<FileIdentity>(recorded_.identity) &&
         DescriptorIsRecordedFile();
}

bool OpenedRecordedFile::DescriptorIsRecordedFile() const {
  const std::optional<FileIdentity> now = IdentityNow();
  return now && now->regular && SameInode(*now, recorded_.identity);
}

std::optional<FileIdentity> OpenedRecordedFile::IdentityNow() const {
  // The open inode itself, also once it has no name left; looked at as CurrentIdentity looks at
  // a path, so that both are compared alike.
  DirectoryEntry entry;
  if (fd_ < 0 || !StatEntryAt(fd_, "", entry)) return std::nullopt;
  return IdentityOf(entry);
}

std::optional<uint64_t> OpenedRecordedFile::LinkCount() const {
  const std::optional<FileIdentity> now = IdentityNow();
  if (!now) return std::nullopt;
  return static_cast<uint64_t>(now->links);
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
  // Inode numbers are unique only within one file system, so the devices are compared first.
  sameFile = a.inode == b.inode;
  if (a.size != b.size) return ResultOf(SameContentOutcome::BytesDiffer);
  return ResultOf(SameContentOutcome::Done);
}

ScopedBeforeActHook::ScopedBeforeActHook(Hook hook)
    : hook_(std::move(hook)), previous_(std::exchange(Installed(), this)) {}

ScopedBeforeActHook::~ScopedBeforeActHook() {
  // Hooks must end in the reverse order of their making: with A, then B, the end of B puts A back
  // in force.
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
