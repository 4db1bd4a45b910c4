#include "platform/fileop/core/Trash.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FolderCache.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"
#include "platform/fileop/core/FileOperationPosix.h"

namespace ombrell::fileop {

namespace {

constexpr int kMaxNameAttempts = 100000;
constexpr std::size_t kMaxNameBytes = 255;  // of one name, on the file systems in use
constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::size_t kKeptExtensionBytes = 16;
// A temporary info file: not ending with ".trashinfo", so never read as an entry's.
constexpr std::string_view kTemporaryPrefix = ".ombrell-";
constexpr std::string_view kTemporarySuffix = ".trashinfo-part";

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

// The info text, whole and on the disk, under a name of its own in info/ that no reader of the
// trash takes for an entry.
int WriteTemporaryInfo(const std::string& infoFolder, const std::string& text, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    temporary = infoFolder + "/" + std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + std::string(kTemporarySuffix);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int error = WriteAll(fd, text.data(), text.size());
    if (!error) Reached(TrashStep::TemporaryWritten);
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) ::unlink(temporary.c_str());
    if (!error) Reached(TrashStep::TemporaryFlushed);
    return error;
  }
  return EEXIST;
}

// Gives the complete info file its final name, refusing one that is taken as an exclusive create
// would; the temporary name goes.
int LinkInfo(const std::string& temporary, const std::string& info) {
  if (::link(temporary.c_str(), info.c_str()) == 0) {
    Reached(TrashStep::InfoLinked);
    ::unlink(temporary.c_str());
    Reached(TrashStep::TemporaryRemoved);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // A file system without hard links: a rename that refuses an existing name.
  const int error = RenameEntry(temporary, info, false);
  if (!error) {
    Reached(TrashStep::InfoLinked);
    Reached(TrashStep::TemporaryRemoved);
  }
  return error;
}

// Temporary info files that a move ended by force left behind, once they are a day old (a
// younger one may belong to a move still going on).
void RemoveLeftoverInfo(const std::string& infoFolder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    const std::lock_guard lock(mutex);
    if (!swept.insert(infoFolder).second) return;
  }
  DIR* folder = ::opendir(infoFolder.c_str());
  if (!folder) return;
  const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_mtime < dayAgo)
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}

int MoveInto(const TrashPlace& place, const std::string& path) {
  std::string recorded = path;
  if (place.pathPrefix != "/" && recorded.rfind(place.pathPrefix, 0) == 0)
    recorded = recorded.substr(place.pathPrefix.size());
  const std::string infoFolder = place.folder + "/info";
  RemoveLeftoverInfo(infoFolder);
  // Whole or absent at every instant: the info file is complete before it has its name, and the
  // entry moves only once it has.
  std::string temporary;
  if (const int error = WriteTemporaryInfo(infoFolder, InfoText(recorded), temporary)) return error;
  const std::string base(LastPathPart(path));
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string name = CandidateName(base, attempt);
    const std::string info = infoFolder + "/" + name + std::string(kInfoSuffix);
    if (const int error = LinkInfo(temporary, info)) {
      if (error == EEXIST) continue;
      ::unlink(temporary.c_str());
      return error;
    }
    const int error = RenameEntry(path, place.folder + "/files/" + name, false);
    if (!error) {
      Reached(TrashStep::EntryMoved);
      return 0;
    }
    ::unlink(info.c_str());
    if (error != EEXIST) return error;
    // The name is taken in files/ without an info file: write the text again for the next name.
    if (const int again = WriteTemporaryInfo(infoFolder, InfoText(recorded), temporary)) return again;
  }
  ::unlink(temporary.c_str());
  return EEXIST;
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
