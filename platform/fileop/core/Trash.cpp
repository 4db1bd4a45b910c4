#include "platform/fileop/core/Trash.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/DirectoryReader.h"
#include "platform/core/FileSync.h"
#include "platform/core/FolderCache.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"
#include "platform/fileop/core/FileOperationPosix.h"

namespace ombrell::fileop {

namespace {

constexpr int kMaxNameAttempts = 100000;
constexpr std::size_t kMaxNameBytes = 255;  // of one name, on the file systems in use
constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::size_t kKeptExtensionBytes = 16;
// What a move's temporary holds in place of the info text where the info file could not keep a
// second name: which info file is the move's, then its text.
constexpr std::string_view kRecordHeader = "[Ombrell Trash Move]\n";

struct TrashPlace {
  std::string folder;      // holds files/ and info/
  std::string pathPrefix;  // removed from the recorded path (a top-level trash records relative paths)
};

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::optional<dev_t> DeviceOf(const std::string& path) {
  NodeInfo info;
  if (const int error = LookUp(path, info)) {
    errno = error;
    return std::nullopt;
  }
  if (info.kind == NodeKind::Missing) {
    errno = ENOENT;
    return std::nullopt;
  }
  return static_cast<dev_t>(info.device);
}

// A folder of ours: a real folder (not a link) owned by this user. 0, or why it is not.
int CheckOwnFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() ? 0 : EPERM;
}

// Makes the folder with files/ and info/ where they are missing: 0, or why it cannot be used
// (a read-only file system, a folder closed to us, one that is not ours).
int PrepareTrashFolder(const std::string& folder) {
  if (const int error = MakeFolders(ParentPath(folder))) return error;
  for (const std::string& part : {folder, folder + "/files", folder + "/info"}) {
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (const int error = CheckOwnFolder(part)) return error;
  }
  return 0;
}

// The mount point: the highest parent on the same device.
std::string TopDirectoryOf(const std::string& path, dev_t device) {
  std::string top = ParentPath(path);
  for (std::string up = ParentPath(top); up != top && DeviceOf(up) == device; up = ParentPath(top))
    top = up;
  return top;
}

// The trash at the top of the entry's file system: 0, or why it has none that we may use.
int TopTrashOf(const std::string& path, dev_t device, TrashPlace& place) {
  const std::string top = TopDirectoryOf(path, device);
  const std::string prefix = WithTrailingDelimiter(top);
  const std::string uid = std::to_string(::getuid());
  struct stat shared {};
  const std::string sharedFolder = JoinPath(top, ".Trash");
  // The shared .Trash counts only as a real folder with the sticky bit.
  if (::lstat(sharedFolder.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
      PrepareTrashFolder(sharedFolder + "/" + uid) == 0) {
    place = TrashPlace{sharedFolder + "/" + uid, prefix};
    return 0;
  }
  const std::string ownFolder = JoinPath(top, ".Trash-" + uid);
  if (const int error = PrepareTrashFolder(ownFolder)) return error;
  place = TrashPlace{ownFolder, prefix};
  return 0;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::string InfoText(const std::string& recordedPath) {
  return "[Trash Info]\nPath=" +
         QByteArray::fromStdString(recordedPath).toPercentEncoding("/").toStdString() +
         "\nDeletionDate=" + DeletionDate() + "\n";
}

// The longest start of stem within `room` bytes that does not end inside a UTF-8 character.
std::string CutToFit(const std::string& stem, std::size_t room) {
  std::size_t cut = std::min(room, stem.size());
  const auto continuation = [&](std::size_t at) {
    return at < stem.size() && (static_cast<unsigned char>(stem[at]) & 0xC0) == 0x80;
  };
  for (int back = 0; back < 3 && cut > 0 && continuation(cut); ++back)
    --cut;
  return stem.substr(0, cut);
}

// The entry's own name in the trash: its name, then ".2", ".3", ... for later attempts. A name too
// long to take ".trashinfo" as well is cut (keeping a short extension); Path= keeps it whole.
std::string CandidateName(const std::string& base, int attempt) {
  const std::string counter = attempt == 0 ? "" : "." + std::to_string(attempt + 1);
  const std::size_t room = kMaxNameBytes - kInfoSuffix.size() - counter.size();
  if (base.size() <= room) return base + counter;
  const auto dot = base.find_last_of('.');
  const bool keepsExtension = dot != std::string::npos && dot > 0 && base.size() - dot <= kKeptExtensionBytes;
  const std::string extension = keepsExtension ? base.substr(dot) : "";
  return CutToFit(base.substr(0, base.size() - extension.size()), room - extension.size()) + extension +
         counter;
}

TrashStepHook& StepHook() {
  static TrashStepHook hook;
  return hook;
}

void Reached(TrashStep step) {
  if (StepHook()) StepHook()(step);
}

// The info text, whole and on the disk, under a temporary name in info/ that no reader of the
// trash takes for an entry. With steps, the move's steps are told.
int WriteTemporary(const std::string& infoFolder, const std::string& bytes, bool steps,
                   std::string& temporary) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    temporary = infoFolder + "/" + OwnTemporaryName(TemporaryKind::TrashInfo);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      temporary.clear();
      return errno;
    }
    int error = WriteAll(fd, bytes.data(), bytes.size());
    if (!error && steps) Reached(TrashStep::TemporaryWritten);
    if (!error) error = SyncFile(fd);
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
      ::unlink(temporary.c_str());
      temporary.clear();
      return error;
    }
    if (steps) Reached(TrashStep::TemporaryFlushed);
    return 0;
  }
  temporary.clear();
  return EEXIST;
}

// Where the info file could not keep a second name: a temporary of its own says which info file
// this move writes, and with what text, until the entry is in the trash. Empty when it could not
// be written (a move ended then would leave the info file behind, as any other program's would).
std::string WriteMoveRecord(const std::string& infoFolder, const std::string& infoName,
                            const std::string& text) {
  std::string record;
  if (WriteTemporary(infoFolder, std::string(kRecordHeader) + "Info=" + infoName + "\n" + text, false,
                     record))
    record.clear();
  return record;
}

void RemoveIfSet(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// Gives the complete info file its final name, refusing one that is taken as an exclusive create
// would. The temporary keeps its name, a second one of the info file, unless the file system has
// no hard links: then it is renamed (renamed set, the temporary name gone), and a record of the
// move, written before, stands in for it (record), so that a move ended at any point leaves
// nothing the next one cannot tell as its own.
int LinkInfo(const std::string& temporary, const std::string& infoFolder, const std::string& infoName,
             const std::string& text, bool& renamed, std::string& record) {
  renamed = false;
  record.clear();
  const std::string info = infoFolder + "/" + infoName;
  if (::link(temporary.c_str(), info.c_str()) == 0) {
    Reached(TrashStep::InfoLinked);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // A file system without hard links: a rename that refuses an existing name.
  record = WriteMoveRecord(infoFolder, infoName, text);
  const int error = RenameEntry(temporary, info, false);
  if (error) {
    RemoveIfSet(record);
    record.clear();
    return error;
  }
  renamed = true;
  Reached(TrashStep::InfoLinked);
  return 0;
}

int MoveInto(const TrashPlace& place, const std::string& path) {
  std::string recorded = path;
  if (place.pathPrefix != "/" && recorded.rfind(place.pathPrefix, 0) == 0)
    recorded = recorded.substr(place.pathPrefix.size());
  const std::string infoFolder = place.folder + "/info";
  RemoveTrashLeftovers(place.folder);
  // Whole or absent at every instant: the info file is complete before it has its name, and the
  // entry moves only once it has.
  const std::string text = InfoText(recorded);
  std::string temporary;
  if (const int error = WriteTemporary(infoFolder, text, true, temporary)) return error;
  const std::string base(LastPathPart(path));
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string name = CandidateName(base, attempt);
    const std::string infoName = name + std::string(kInfoSuffix);
    const std::string info = infoFolder + "/" + infoName;
    bool renamed = false;
    std::string record;
    if (const int error = LinkInfo(temporary, infoFolder, infoName, text, renamed, record)) {
      if (error == EEXIST) continue;
      RemoveIfSet(temporary);
      return error;
    }
    if (renamed) temporary = record;  // the temporary name is gone: the record stands in for it
    const int error = RenameEntry(path, place.folder + "/files/" + name, false);
    if (!error) {
      Reached(TrashStep::EntryMoved);
      RemoveIfSet(temporary);
      Reached(TrashStep::TemporaryRemoved);
      return 0;
    }
    ::unlink(info.c_str());
    if (error != EEXIST) {
      RemoveIfSet(temporary);
      return error;
    }
    // The name is taken in files/ without an info file: the next name, with the text written
    // again where the temporary has become the info file just removed.
    if (renamed) {
      RemoveIfSet(temporary);
      if (const int again = WriteTemporary(infoFolder, text, false, temporary)) return again;
    }
  }
  RemoveIfSet(temporary);
  return EEXIST;
}

// The whole of a small file in the open folder; empty when it cannot be read or is not small.
std::string SmallFileAt(int folder, const char* name) {
  constexpr std::size_t kMost = 64 * 1024;
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || bytes.size() + static_cast<std::size_t>(n) > kMost) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool IsMissingAt(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The info files of one trash folder, by inode, looked up once and only when needed.
class InfoFiles {
 public:
  InfoFiles(int folder, const std::vector<std::string>& names) : folder_(folder), names_(names) {}
  std::string NameOf(ino_t inode) {
    if (!read_) {
      read_ = true;
      for (const std::string& name : names_) {
        struct stat st {};
        if (std::string_view(name).ends_with(kInfoSuffix) &&
            ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          byInode_.emplace(st.st_ino, name);
      }
    }
    const auto found = byInode_.find(inode);
    return found == byInode_.end() ? std::string() : found->second;
  }

 private:
  int folder_;
  const std::vector<std::string>& names_;
  bool read_ = false;
  std::map<ino_t, std::string> byInode_;
};

// The info file a leftover temporary tells of: the one it is a second name of, or the one its
// record names when that still holds the recorded text; empty for none.
std::string InfoOfLeftover(int infoFolder, const std::string& leftover, const struct stat& st,
                           InfoFiles& infos) {
  if (st.st_nlink >= 2) return infos.NameOf(st.st_ino);
  const std::string bytes = SmallFileAt(infoFolder, leftover.c_str());
  if (!std::string_view(bytes).starts_with(kRecordHeader)) return {};  // written, never linked
  const std::size_t line = kRecordHeader.size();
  const std::size_t end = bytes.find('\n', line);
  if (end == std::string::npos || bytes.compare(line, 5, "Info=") != 0) return {};
  const std::string name = bytes.substr(line + 5, end - line - 5);
  if (name.find('/') != std::string::npos || !std::string_view(name).ends_with(kInfoSuffix)) return {};
  return SmallFileAt(infoFolder, name.c_str()) == bytes.substr(end + 1) ? name : std::string();
}

std::vector<std::string> NamesAt(int folder) {
  std::vector<std::string> names;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!listing) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing))
    names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

// The path with its folder resolved (links, "//", "." and ".."), the name itself kept: the
// trash of the right file system is then found, and the info file records where the entry
// really was.
std::string WithResolvedFolder(const std::string& path) {
  char* resolved = ::realpath(ParentPath(path).c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string folder(resolved);
  std::free(resolved);
  return JoinPath(folder, LastPathPart(path));
}

}  // namespace

void SetTrashStepHook(TrashStepHook hook) {
  StepHook() = std::move(hook);
}

void RemoveTrashLeftovers(const std::string& trashFolder) {
  const DirectoryDescriptor info(OpenDirectoryFd(trashFolder + "/info", false));
  const DirectoryDescriptor files(OpenDirectoryFd(trashFolder + "/files", false));
  if (!info || !files || !FirstSweepOf(info.fd())) return;
  const std::vector<std::string> names = NamesAt(info.fd());
  InfoFiles infos(info.fd(), names);
  for (const std::string& name : names) {
    const std::optional<OwnTemporary> temporary = ParseOwnTemporaryName(name);
    if (!temporary || temporary->kind != TemporaryKind::TrashInfo || !MakerHasEnded(*temporary)) continue;
    struct stat st {};
    if (::fstatat(info.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // An info file of the ended move whose entry is not in files/: the move ended before the entry
    // went, which is still where it was.
    const std::string own = InfoOfLeftover(info.fd(), name, st, infos);
    if (!own.empty() && IsMissingAt(files.fd(), own.substr(0, own.size() - kInfoSuffix.size())))
      ::unlinkat(info.fd(), own.c_str(), 0);
    ::unlinkat(info.fd(), name.c_str(), 0);
  }
}

std::string HomeTrashFolder() {
  std::string data = EnvironmentValue("XDG_DATA_HOME");
  if (data.empty() || data[0] != '/') data = EnvironmentValue("HOME") + "/.local/share";
  return JoinPath(WithoutTrailingDelimiters(data), "Trash");
}

int MoveToTrash(const std::string& given) {
  // The folders of a deep entry, reached once, serve every step below (its device, the way up to
  // the top of its file system, the move).
  const FolderCacheScope keptFolders;
  const std::string lexical(WithoutTrailingDelimiters(PathFromCurrentFolder(given)));
  // The root names no entry of its own.
  if (lexical.empty() || lexical == kPathDelimiter) return EINVAL;
  const std::string path = WithResolvedFolder(lexical);
  const auto device = DeviceOf(path);
  if (!device) return errno;
  const std::string home = HomeTrashFolder();
  int error = EXDEV;
  if (PrepareTrashFolder(home) == 0 && DeviceOf(home) == device)
    error = MoveInto(TrashPlace{home, "/"}, path);
  if (error != EXDEV) return error;
  // Another file system: its own trash, or the reason it has none (read-only, closed to us).
  TrashPlace top;
  if (const int none = TopTrashOf(path, *device, top)) return none;
  return MoveInto(top, path);
}

}  // namespace ombrell::fileop
