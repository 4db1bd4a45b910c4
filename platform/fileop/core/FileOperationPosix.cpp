/*
 * Carries out the single steps of a file operation: looking entries up, listing, copying, linking,
 * renaming and removing them. The exported functions that return an int give 0 or an errno. Those
 * that take an open folder act relative to its descriptor, so a tree walk stays in the folder it
 * opened even if a path above it is renamed. A file copy, or a link that replaces something, is
 * made under a temporary name beside the target and then renamed into place. To copy a folder,
 * call MakeFolderLike, fill it, then call FinishFolderLike.
 */
#include "platform/fileop/core/FileOperationPosix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/core/FileSync.h"
#include "platform/core/LongPath.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/core/PathInfo.h"
#include "platform/core/RenameNoReplace.h"

namespace ombrell::fileop {

namespace {

// Owns one descriptor and closes it on every way out; a negative number means there is none. Not
// copyable, since two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // close(2) can report a late write error.
  int close() {
    // Given up before closing, so that the destructor does not close the number again, even when
    // close reports an error.
    const int fd = release();
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

NodeKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return NodeKind::File;
  if (S_ISDIR(mode)) return NodeKind::Directory;
  if (S_ISLNK(mode)) return NodeKind::Link;
  return NodeKind::Other;
}

constexpr unsigned kNodeMask = STATX_TYPE | STATX_INO | STATX_MNT_ID;

// statx of name in folder (or of folder itself with an empty name), not following a final link.
int StatNode(int folder, const char* name, NodeInfo& out) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(folder, name, flags, kNodeMask, &sx) != 0) return errno;
  out.kind = KindOf(sx.stx_mode);
  out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out.inode = sx.stx_ino;
  // The kernel says in stx_mask what it filled in; without that bit the mount id means nothing and
  // is stored as 0.
  out.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
  out.mountId = out.hasMountId ? sx.stx_mnt_id : 0;
  return 0;
}

// The names in the open folder fd (taken over) without "." and "..".
int ReadNames(int fd, std::vector<std::string>& names) {
  FileDescriptor owned(fd);
  // When fdopendir fails it has not taken the descriptor, so owned still closes it.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(owned.get()));
  if (!dir) return errno;
  owned.release();  // the DIR owns it now
  for (;;) {
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it is
    // cleared before each call: 0 is then a complete listing, while any other value leaves the
    // names read so far in the list.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return errno;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
}

int CopyBytes(int in, int out) {
  std::unique_ptr<char[]> buffer(new char[1 << 17]);
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), 1 << 17);
    if (n == 0) return 0;
    if (n < 0) {
      // A signal interrupted the read before any byte arrived; nothing is lost by trying again.
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int error = WriteAll(out, buffer.get(), static_cast<std::size_t>(n))) return error;
  }
}

constexpr int kMaxTemporaryAttempts = 100;

// A fresh file of this process beside `to`, made once what ended processes left in that folder is
// gone; it becomes `to` only once it is complete. -1 on failure, errno telling why.
int CreateTemporaryBeside(const std::string& to, std::string& temporary) {
  const std::string folder = ParentPath(to);
  RemoveLeftoverTemporaries(folder);
  for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
    temporary = JoinPath(folder, OwnTemporaryName(TemporaryKind::Copy));
    // O_EXCL refuses a name that is already there, so only a file made here is written to. Mode
    // 0600 keeps the unfinished copy from other users until CopyFile sets the final rights.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; any other error would come back with the next name
    // too.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int LookUp(const std::string& path, NodeInfo& out) {
  out = NodeInfo{};
  PathAt at;
  // A missing folder on the way counts like a missing entry: the result is 0 with a freshly reset
  // out, so callers must look at the kind and not only at the return value.
  if (const int error = at.Open(path)) return error == ENOENT ? 0 : error;
  const int error = StatNode(at.folder(), at.name(), out);
  if (error) out = NodeInfo{};
  return error == ENOENT ? 0 : error;
}

bool SameNode(const NodeInfo& a, const NodeInfo& b) {
  // An inode number is unique only within its device, so both are compared. A missing entry
  // matches nothing.
  return a.kind != NodeKind::Missing && a.device == b.device && a.inode == b.inode;
}

bool SameMount(const NodeInfo& a, const NodeInfo& b) {
  if (a.device != b.device) return false;
  // One device can be mounted in several places, and rename fails with EXDEV between two mounts of
  // it. Where either side has no mount id, the equal device decides alone.
  return !a.hasMountId || !b.hasMountId || a.mountId == b.mountId;
}

int RemoveEntry(const std::string& path) {
  PathAt at;
  if (const int error = at.Open(path)) return error;
  // Without AT_REMOVEDIR a folder is refused; a symbolic link is removed itself, not what it leads
  // to.
  return ::unlinkat(at.folder(), at.name(), 0) == 0 ? 0 : errno;
}

int RemoveEmptyFolder(const std::string& path) {
  PathAt at;
  if (const int error = at.Open(path)) return error;
  return ::unlinkat(at.folder(), at.name(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int ListFolder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  // With O_NOFOLLOW a link at the end of path is an error, so a tree walk does not wander into the
  // folder it leads to.
  const int fd = OpenPath(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? errno : ReadNames(fd, names);
}

int OpenFolder(const std::string& path, DirectoryDescriptor& out) {
  // O_PATH: removing entries needs only write and search rights, not the right to list.
  out.Reset(OpenPath(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return out ? 0 : errno;
}

int OpenFolderAt(const DirectoryDescriptor& parent, const std::string& name, DirectoryDescriptor& out,
                 NodeInfo& info) {
  info = NodeInfo{};
  out.Reset(::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out) return errno;
  // Taken from the open descriptor and not from the name, so info describes the very folder in
  // out, even if the name has been given to another one since.
  return StatNode(out.fd(), "", info);
}

int LookUpAt(const DirectoryDescriptor& folder, const std::string& name, NodeInfo& out) {
  out = NodeInfo{};
  const int error = StatNode(folder.fd(), name.c_str(), out);
  if (error) out = NodeInfo{};
  return error == ENOENT ? 0 : error;
}

int ListFolderAt(const DirectoryDescriptor& folder, std::vector<std::string>& names) {
  names.clear();
  // A descriptor of its own: the listing must not move the offset of the folder's.
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? errno : ReadNames(fd, names);
}

int RemoveEntryAt(const DirectoryDescriptor& folder, const std::string& name) {
  return ::unlinkat(folder.fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

int RemoveEmptyFolderAt(const DirectoryDescriptor& folder, const std::string& name) {
  return ::unlinkat(folder.fd(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Copies a regular file's bytes, rights and times. The target name is touched only by the final
// rename, so a failure before that leaves whatever stood there.
int CopyFile(const std::string& from, const std::string& to, bool replace) {
  FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat st {};
  // Read before the copying, so the access time is the one from before this function read the
  // file.
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  std::string temporary;
  FileDescriptor out(CreateTemporaryBeside(to, temporary));
  if (out.get() < 0) return errno;
  int error = CopyBytes(in.get(), out.get());
  // After the bytes, since writing can clear the set-user-ID and set-group-ID bits. The mask drops
  // the file type: 0100644 becomes 0644.
  if (!error && ::fchmod(out.get(), st.st_mode & 07777) != 0) error = errno;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // Also after the bytes, as each write would set the modification time to now.
  if (!error && ::futimens(out.get(), times) != 0) error = errno;
  // On the disk before it takes the target's place: a crash then leaves the old file, not an empty one.
  if (!error) error = SyncFile(out.get());
  // Closed in any case, but an earlier error is the one reported.
  if (const int closeError = out.close(); !error) error = closeError;
  if (!error)
    error =
        replace ? (::rename(temporary.c_str(), to.c_str()) == 0 ? 0 : errno) : RenameNoReplace(temporary, to);
  if (error) ::unlink(temporary.c_str());
  return error;
}

int CopyLink(const std::string& from, const std::string& to, bool replace) {
  std::string contents(PATH_MAX, '\0');
  const ssize_t n = ::readlink(from.c_str(), contents.data(), contents.size());
  if (n < 0) return errno;
  // readlink adds no terminating null; its return value is the length.
  contents.resize(static_cast<std::size_t>(n));
  // symlink never overwrites: a taken name gives EEXIST, which is just what is wanted here.
  if (!replace) return ::symlink(contents.c_str(), to.c_str()) == 0 ? 0 : errno;
  // A fresh name beside the target, for the link to be renamed over it.
  std::string temporary;
  // Starts as EEXIST so that the loop runs at least once; success or any other error ends it.
  int error = EEXIST;
  for (int attempt = 0; attempt < kMaxTemporaryAttempts && error == EEXIST; ++attempt) {
    temporary = JoinPath(ParentPath(to), OwnTemporaryName(TemporaryKind::Copy));
    error = ::symlink(contents.c_str(), temporary.c_str()) == 0 ? 0 : errno;
  }
  if (error) return error;
  if (::rename(temporary.c_str(), to.c_str()) == 0) return 0;
  error = errno;
  ::unlink(temporary.c_str());
  return error;
}

int MakeFolderLike(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  // The owner gets full rights for now, or nothing could be put into a copy of a read-only folder:
  // 0555 is made as 0755, and FinishFolderLike sets 0555 again.
  return ::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0 ? 0 : errno;
}

// Must come after the folder has been filled: each new entry changes its modification time, and
// the final rights may forbid adding more. The source is looked at again, so it must still exist.
int FinishFolderLike(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return ::chmod(to.c_str(), st.st_mode & 07777) == 0 ? 0 : errno;
}

// Makes the missing folders from the top down. For /a/b/c where only /a exists, the calls go up to
// /a, which returns 0, then make /a/b and /a/b/c.
int MakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = ParentPath(path);
  if (parent != path)
    if (const int error = MakeFolders(parent)) return error;
  // EEXIST is accepted because another process may have made the folder since the lstat.
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

int RenameEntry(const std::string& from, const std::string& to, bool replace) {
  PathAt source, target;
  if (const int error = source.Open(from)) return error;
  if (const int error = target.Open(to)) return error;
  if (!replace) return RenameNoReplace(source, target);
  // Where both names are hard links to one inode, rename does nothing and still succeeds: the
  // source name stays.
  return ::renameat(source.folder(), source.name(), target.folder(), target.name()) == 0 ? 0 : errno;
}

int LinkEntry(const std::string& from, const std::string& to) {
  PathAt source, target;
  if (const int error = source.Open(from)) return error;
  if (const int error = target.Open(to)) return error;
  // Flag 0 links a symbolic link itself, not the file behind it. An existing target is never
  // replaced (EEXIST).
  return ::linkat(source.folder(), source.name(), target.folder(), target.name(), 0) == 0 ? 0 : errno;
}

// Counts up from 2 until a name is free: a.tar.gz gives "a.tar (2).gz". The name is free only at
// the moment of the look, so whoever uses it should create it without replacing.
std::string FreeNameBeside(const std::string& target) {
  constexpr int kMaxFreeNameAttempts = 100000;
  const std::string folder = ParentPath(target);
  const std::string name(LastPathPart(target));
  const auto dot = name.find_last_of('.');
  // A leading dot starts no extension: .profile becomes ".profile (2)".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int n = 2; n < kMaxFreeNameAttempts; ++n) {
    const std::string candidate = JoinPath(folder, stem + " (" + std::to_string(n) + ")" + extension);
    NodeInfo info;
    // A look-up that fails does not count as free.
    if (LookUp(candidate, info) == 0 && info.kind == NodeKind::Missing) return candidate;
  }
  // Every number up to 99999 was taken: the caller gets its own target back.
  return target;
}

int SyncFolder(const std::string& folder) {
  // Opened for reading, since a descriptor opened with O_PATH cannot be synced.
  FileDescriptor fd(OpenPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  return SyncFile(fd.get());
}

int MakeSymLink(const std::string& text, const std::string& at) {
  PathAt target;
  if (const int error = target.Open(at)) return error;
  // The text is stored as given; it need not lead to anything.
  return ::symlinkat(text.c_str(), target.folder(), target.name()) == 0 ? 0 : errno;
}

std::string ResolvedPath(const std::string& path) {
  // realpath allocates the result with malloc, hence free. It needs every part of the path to
  // exist; on failure the result is empty and the reason is left in errno only.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string ErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "アクセスが拒否されました。";
    case ENOENT:
      return "ファイルまたはフォルダが見つかりません。";
    case EEXIST:
      return "同じ名前の項目が既にあります。";
    case ENOTEMPTY:
      return "フォルダが空ではありません。";
    case ENOSPC:
      return "ディスクの空き領域が足りません。";
    case EROFS:
      return "読み取り専用のファイルシステムです。";
    case EBUSY:
      return "使用中です。";
    case ENOTDIR:
      return "フォルダではありません。";
    case EISDIR:
      return "フォルダです。";
    case ENAMETOOLONG:
      return "名前が長すぎます。";
    case EXDEV:
      return "別のファイルシステムへは移動できません。";
    case EDQUOT:
      return "ディスク容量の制限を超えました。";
    case EIO:
      return "入出力エラーが発生しました。";
    default:
      break;
  }
  return std::string("エラーが発生しました (") + std::strerror(error) + ")。";
}

std::string ErrorPhrase(int error) {
  std::string text = ErrorText(error);
  const std::string fullStop = "。";
  // The full stop is several bytes long in UTF-8, so its whole size is cut: "使用中です。" becomes
  // "使用中です".
  if (text.ends_with(fullStop)) text.resize(text.size() - fullStop.size());
  return text;
}

}  // namespace ombrell::fileop
