/*
 * Collects what statx tells about one path, adds the link target and the owner and group names,
 * and renders mode bits as text. ReadFileProperties tries the whole path first and goes through
 * ParentPlace only when the system calls it too long. A failed statx ends the reading with a
 * failure set, while a target or name that cannot be found merely stays empty. The place that
 * worked is used again to read the link, so the parent's descriptor has to stay open until then.
 */
#include "platform/core/FilePropertyReader.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/core/DirectoryReader.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {

namespace {

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

// A descriptor closed when the object goes; AT_FDCWD is never closed.
class DirectoryHandle {
 public:
  explicit DirectoryHandle(int fd) : fd_(fd) {}
  ~DirectoryHandle() {
    // AT_FDCWD is negative, like the -1 of a failed open, so one test covers both.
    if (fd_ >= 0) close(fd_);
  }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Where a lookup of path starts: the current folder with the whole path, or, for a path too
// long for one lookup, its parent folder (opened part by part) with the last part.
struct LookupPlace {
  int dirFd = AT_FDCWD;
  std::string name;
};

bool ParentPlace(const std::string& path, std::unique_ptr<DirectoryHandle>& parent, LookupPlace& place) {
  // A path ending in the delimiter has no last part to look up. back() is reached only once a
  // delimiter was found, so path is not empty there.
  if (path.find(kPathDelimiterChar) == std::string::npos || path.back() == kPathDelimiterChar) return false;
  // The caller holds the owner, because place carries only the descriptor's number and would be
  // useless once it is closed.
  parent = std::make_unique<DirectoryHandle>(OpenDirectoryFd(ParentPath(path), true));
  if (parent->fd() < 0) return false;
  place = LookupPlace{parent->fd(), std::string(LastPathPart(path))};
  return true;
}

FileTimeStamp TimeStampOf(const struct statx_timestamp& ts) {
  return FileTimeStamp{true, ts.tv_sec, static_cast<int32_t>(ts.tv_nsec)};
}

FileKind KindOf(unsigned mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  return FileKind::Unknown;
}

void SetFailure(FileProperties& facts, int error) {
  switch (error) {
    case ENOENT:
    // ENOTDIR means that a part on the way is not a folder, so nothing can exist under this path
    // either.
    case ENOTDIR:
      facts.failure = FileReadFailure::NotFound;
      break;
    case EACCES:
    case EPERM:
      facts.failure = FileReadFailure::AccessDenied;
      break;
    default:
      facts.failure = FileReadFailure::Other;
      break;
  }
  facts.errorNumber = error;
}

void FillFromStatx(const struct statx& sx, FileProperties& facts) {
  facts.kind = KindOf(sx.stx_mode);
  facts.size = sx.stx_size;
  // Some file systems (overlays among them) claim a birth time and give the epoch itself.
  const bool hasBirth =
      (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
  facts.birthTime = hasBirth ? TimeStampOf(sx.stx_btime) : FileTimeStamp{};
  facts.modificationTime = TimeStampOf(sx.stx_mtime);
  facts.accessTime = TimeStampOf(sx.stx_atime);
  facts.ownerId = sx.stx_uid;
  facts.groupId = sx.stx_gid;
  // Cuts off the file type bits: 0100755 becomes 0755.
  facts.mode = sx.stx_mode & 07777;
}

std::string LinkTargetAt(const LookupPlace& place, uint64_t sizeHint) {
  // One byte more than the expected length lets a complete target come out shorter than the
  // buffer. The minimum of 256 serves links that report size 0, as many under /proc do.
  std::vector<char> buffer(std::max<std::size_t>(static_cast<std::size_t>(sizeHint) + 1, 256));
  for (;;) {
    const ssize_t n = readlinkat(place.dirFd, place.name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlinkat cuts a long target without an error, so a completely filled buffer may hold only
    // part of it. A 300-byte target in 301 bytes is known to be whole.
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);  // the link grew since it was looked up
  }
}

// The two overloads let NameOfId pick the right field from the entry type alone.
const char* TakeName(const passwd& entry) {
  return entry.pw_name;
}
const char* TakeName(const group& entry) {
  return entry.gr_name;
}

// getpwuid_r and getgrgid_r want a buffer; it grows while they report it too small.
template <typename Entry, typename Lookup>
std::string NameOfId(uint32_t id, Lookup lookup) {
  std::vector<char> buffer(1024);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int rc = lookup(id, &entry, buffer.data(), buffer.size(), &found);
    // Doubles from 1024 bytes up to 1 MiB; if even that is too small, the name is given as empty.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // The name points into buffer, so it is copied before the buffer goes. A result of 0 with
    // found still null means that the id has no entry.
    return rc == 0 && found ? std::string(TakeName(*found)) : std::string();
  }
}

}  // namespace

FileProperties ReadFileProperties(const std::string& path) {
  FileProperties facts;
  facts.path = path;
  if (path.empty()) {
    SetFailure(facts, ENOENT);
    return facts;
  }
  LookupPlace place{AT_FDCWD, path};
  std::unique_ptr<DirectoryHandle> parent;
  struct statx sx;
  // Captures place by reference, so the second call uses the parent folder and last part that
  // ParentPlace has put there.
  const auto lookUp = [&] {
    return statx(place.dirFd, place.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask,
                 &sx);
  };
  int rc = lookUp();
  if (rc != 0 && errno == ENAMETOOLONG && ParentPlace(path, parent, place)) rc = lookUp();
  if (rc != 0) {
    SetFailure(facts, errno);
    return facts;
  }
  FillFromStatx(sx, facts);
  // The size of a symbolic link is normally the length of its target, which makes it a good first
  // guess for the buffer.
  if (facts.kind == FileKind::SymbolicLink) facts.linkTarget = LinkTargetAt(place, sx.stx_size);
  facts.ownerName = NameOfId<passwd>(facts.ownerId, getpwuid_r);
  facts.groupName = NameOfId<group>(facts.groupId, getgrgid_r);
  return facts;
}

std::string PermissionText(uint32_t mode) {
  std::string text = "---------";
  const char letters[] = {'r', 'w', 'x'};
  // Place 0 is the owner's read bit 0400 and each step halves it: 0640 sets places 0, 1 and 3,
  // giving "rw-r-----".
  for (int bit = 0; bit < 9; ++bit)
    if (mode & (0400u >> bit)) text[static_cast<std::size_t>(bit)] = letters[bit % 3];
  // The execute place shows the special bits: lower case when execute is set too.
  const auto special = [&text](std::size_t place, bool set, char withExec, char withoutExec) {
    if (set) text[place] = text[place] == 'x' ? withExec : withoutExec;
  };
  // Has to follow the loop, since it looks for the "x" set there: 04755 gives "rwsr-xr-x", 04644
  // gives "rwSr--r--" and 01777 gives "rwxrwxrwt".
  special(2, mode & S_ISUID, 's', 'S');
  special(5, mode & S_ISGID, 's', 'S');
  special(8, mode & S_ISVTX, 't', 'T');
  return text;
}

std::string OctalPermissionText(uint32_t mode) {
  // The mask limits the number to four octal digits, so with the final NUL the text always fits.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace ombrell
