/*
 * Lists folders with getdents64 and looks entries up with statx, relative to open descriptors
 * where it can. Open or OpenAt gets a descriptor and hands it to Start; Next then walks the
 * records in a buffer that Refill loads, and Stat looks up a name in the same folder. A
 * DirectoryDescriptor owns the open folder, and Release passes it on for opening subfolders.
 * Folder opens also go through a hook and a countdown, both shared by the whole process, with
 * which tests watch them or make them fail.
 */
#include "platform/core/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/core/LongPath.h"
#include "platform/core/OwnTemporaryName.h"

namespace ombrell {

namespace {

constexpr std::size_t kListingBufferSize = 32 * 1024;

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_ATIME |
                                STATX_MTIME | STATX_CTIME | STATX_BTIME;

FileTimeStamp TimeStampOf(const struct statx_timestamp& ts) {
  return FileTimeStamp{true, ts.tv_sec, static_cast<int32_t>(ts.tv_nsec)};
}

EntryKind KindOf(unsigned mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::SymbolicLink;
  return EntryKind::Other;
}

void FillFromStatx(const struct statx& sx, DirectoryEntry& entry) {
  entry.kind = KindOf(sx.stx_mode);
  entry.size = static_cast<int64_t>(sx.stx_size);
  entry.lastWriteTime = TimeStampOf(sx.stx_mtime);
  entry.lastAccessTime = TimeStampOf(sx.stx_atime);
  entry.changeTime = TimeStampOf(sx.stx_ctime);
  // statx sets this mask bit only where it has a birth time; otherwise present stays false and
  // CreationTimeOf falls back to the last write.
  entry.birthTime = (sx.stx_mask & STATX_BTIME) ? TimeStampOf(sx.stx_btime) : FileTimeStamp{};
  entry.readOnly = (sx.stx_mode & S_IWUSR) == 0;
  // Major 8, minor 1 gives (8 << 20) | 1 = 8388609. StampFromStatx packs the same way, so devices
  // from both can be compared.
  entry.device = PackedDevice(sx.stx_dev_major, sx.stx_dev_minor);
  entry.inode = sx.stx_ino;
  entry.links = sx.stx_nlink;
}

EntryHint HintOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryHint::Regular;
    case DT_DIR:
      return EntryHint::Directory;
    // Some file systems give no type in the listing; a Stat is then needed to learn the kind.
    case DT_UNKNOWN:
      return EntryHint::Unknown;
    default:
      return EntryHint::Skip;  // links, FIFOs, sockets, devices
  }
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

constexpr unsigned kStampMask = STATX_TYPE | STATX_INO | STATX_CTIME;

bool StampFromStatx(int dirFd, const char* name, int flags, FolderStamp& stamp) {
  struct statx sx;
  if (statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT, kStampMask, &sx) != 0) return false;
  if (!S_ISDIR(sx.stx_mode)) return false;
  stamp.device = PackedDevice(sx.stx_dev_major, sx.stx_dev_minor);
  stamp.inode = sx.stx_ino;
  stamp.changeSeconds = sx.stx_ctime.tv_sec;
  stamp.changeNanoseconds = sx.stx_ctime.tv_nsec;
  return true;
}

FolderOpenHook& InstalledHook() {
  static FolderOpenHook hook;
  return hook;
}

std::atomic<bool> hookInstalled{false};

void TellOpening(std::string_view pathOrName) {
  if (hookInstalled.load(std::memory_order_acquire)) InstalledHook()(pathOrName);
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The folder opens a test lets through before they fail as without descriptors; below 0: all.
std::atomic<int> folderOpensLeft{-1};

// Counts down one open per call: from 2, two calls return false and leave 1, then 0, and the third
// sets EMFILE and returns true. A failed exchange reloads left, so two threads never take the same
// count.
bool NoDescriptorLeft() {
  int left = folderOpensLeft.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) {
      errno = EMFILE;
      return true;
    }
    if (folderOpensLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
  }
  return false;
}

}  // namespace

void SetFolderOpenHook(FolderOpenHook hook) {
  // The flag goes down before the function is replaced and comes up only if the new one can be
  // called, since calling an empty std::function throws.
  hookInstalled.store(false, std::memory_order_release);
  InstalledHook() = std::move(hook);
  hookInstalled.store(static_cast<bool>(InstalledHook()), std::memory_order_release);
}

RunOutOfFolderDescriptors::RunOutOfFolderDescriptors(int opens) {
  folderOpensLeft.store(opens, std::memory_order_relaxed);
}

RunOutOfFolderDescriptors::~RunOutOfFolderDescriptors() {
  folderOpensLeft.store(-1, std::memory_order_relaxed);
}

int OpenDirectoryFd(const std::string& path, bool followLink) {
  if (path.empty() || NoDescriptorLeft()) return -1;
  TellOpening(path);
  return OpenPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

bool StatEntryAt(int dirFd, const char* name, DirectoryEntry& entry, bool followLink) {
  struct statx sx;
  // An empty name needs AT_EMPTY_PATH, which makes statx look at dirFd itself; without it the call
  // fails with ENOENT.
  const int flags =
      AT_STATX_SYNC_AS_STAT | (followLink ? 0 : AT_SYMLINK_NOFOLLOW) | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (statx(dirFd, name, flags, kStatxMask, &sx) != 0) return false;
  FillFromStatx(sx, entry);
  return true;
}

DirectoryDescriptor OpenSubfolderAt(const DirectoryDescriptor& parent, const char* name, int& error) {
  TellOpening(name);
  if (parent && NoDescriptorLeft()) {
    error = EMFILE;
    return DirectoryDescriptor();
  }
  DirectoryDescriptor folder(parent ? openat(parent.fd(), name, kFolderFlags) : -1);
  error = folder ? 0 : (parent ? errno : EBADF);
  return folder;
}

bool StampOf(const DirectoryDescriptor& folder, FolderStamp& stamp) {
  return folder && StampFromStatx(folder.fd(), "", AT_EMPTY_PATH, stamp);
}

bool StampAt(const DirectoryDescriptor& parent, const char* name, FolderStamp& stamp) {
  return parent && StampFromStatx(parent.fd(), name, AT_SYMLINK_NOFOLLOW, stamp);
}

DirectoryDescriptor& DirectoryDescriptor::operator=(DirectoryDescriptor&& other) noexcept {
  if (this != &other) {
    Reset(other.fd_);
    other.fd_ = -1;
  }
  return *this;
}

void DirectoryDescriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool DirectoryReader::Open(const std::string& path, bool followLink) {
  return Start(OpenDirectoryFd(path, followLink));
}

bool DirectoryReader::OpenAt(const DirectoryDescriptor& parent, const char* name) {
  int error = 0;
  DirectoryDescriptor folder = OpenSubfolderAt(parent, name, error);
  // Start reads the reason for a failure from errno, so the one OpenSubfolderAt reported is put
  // back there.
  errno = error;
  return Start(folder.Release());
}

bool DirectoryReader::Start(int fd) {
  // errno is saved first, because closing the old folder may overwrite it. That folder is closed
  // even when the new open failed.
  error_ = fd < 0 ? errno : 0;
  Close();
  if (fd < 0) return false;
  handle_.Reset(fd);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kListingBufferSize);
  return true;
}

bool DirectoryReader::Refill() {
  const ssize_t got = getdents64(handle_.fd(), buffer_.get(), kListingBufferSize);
  // A count of 0 is the end of the listing and clears error_; a negative one keeps errno, which is
  // how LastError tells the two apart.
  error_ = got < 0 ? errno : 0;
  filled_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  pos_ = 0;
  return filled_ > 0;
}

bool DirectoryReader::Next(const char*& name, EntryHint& hint) {
  if (!handle_) return false;
  for (;;) {
    if (pos_ >= filled_ && !Refill()) return false;
    const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + pos_);
    // Records vary in length. Moving on before the filter lets continue skip an entry; the name
    // handed out still points into buffer_, which a later Refill overwrites.
    pos_ += d->d_reclen;
    // The program's own temporary files are no one's files: no walk lists them.
    if (IsDotOrDotDot(d->d_name) || IsOwnTemporaryName(d->d_name)) continue;
    name = d->d_name;
    hint = HintOf(d->d_type);
    return true;
  }
}

bool DirectoryReader::Stat(const char* name, DirectoryEntry& entry) const {
  if (!handle_) return false;
  if (!StatEntryAt(handle_.fd(), name, entry)) {
    error_ = errno;
    return false;
  }
  entry.name.assign(name);
  entry.hidden = name[0] == '.';
  return true;
}

DirectoryDescriptor DirectoryReader::Release() {
  // Leaves nothing of the old listing for a folder opened next; with handle_ moved out, Next and
  // Stat return false until then.
  filled_ = pos_ = 0;
  return std::move(handle_);
}

void DirectoryReader::Close() {
  handle_.Reset();
  filled_ = pos_ = 0;
}

}  // namespace ombrell
