#include "platform/core/FolderCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"

namespace ombrell {

namespace {

constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_CLOEXEC;
// Keys of folders side by side differ near their ends: those bytes are compared first.
constexpr std::size_t kTailBytes = 64;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

bool IdentityAt(int folder, const char* name, int flags, Identity& identity, bool mustBeFolder) {
  struct stat st {};
  if (fstatat(folder, name, &st, flags) != 0) return false;
  if (mustBeFolder && !S_ISDIR(st.st_mode)) return false;
  identity = {st.st_dev, st.st_ino};
  return true;
}

bool IdentityOf(int folder, Identity& identity) {
  return IdentityAt(folder, "", AT_EMPTY_PATH, identity, true);
}

// A folder kept open: key is the path it was reached by, parent the folder its last part was
// found in.
struct KeptFolder {
  std::string key;
  SharedFolder folder;
  Identity self;
  Identity parent;
  uint64_t lastUse = 0;
};

// Whether the kept folder is still the entry of its name in the folder it was found in, and not
// a link put there since: its parent (by "..", which leads to the folder it is in now) is the
// folder its last part was found in, and the entry of that name there is this folder.
bool StillInPlace(const KeptFolder& kept) {
  const int up = openat(kept.folder->fd(), "..", kFolderStep);
  if (up < 0) return false;
  Identity parent, self;
  const std::string name(LastPathPart(kept.key));
  const bool same = IdentityOf(up, parent) && parent == kept.parent &&
                    IdentityAt(up, name.c_str(), AT_SYMLINK_NOFOLLOW, self, true) && self == kept.self;
  close(up);
  return same;
}

bool IsPrefixFolder(std::string_view key, std::string_view path) {
  if (key.size() > path.size() || (key.size() < path.size() && path[key.size()] != kPathDelimiterChar))
    return false;
  const std::size_t tail = std::min(kTailBytes, key.size());
  const std::size_t from = key.size() - tail;
  return std::memcmp(key.data() + from, path.data() + from, tail) == 0 &&
         std::memcmp(key.data(), path.data(), from) == 0;
}

class Cache {
 public:
  void Enter() {
    std::vector<KeptFolder> spent;
    std::lock_guard lock(mutex_);
    if (scopes_++ == 0) spent.swap(kept_);
  }
  void Leave() {
    std::vector<KeptFolder> spent;  // closed once the lock is let go
    std::lock_guard lock(mutex_);
    if (--scopes_ == 0) spent.swap(kept_);
  }
  void Forget() {
    std::vector<KeptFolder> spent;
    std::lock_guard lock(mutex_);
    spent.swap(kept_);
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }
  bool Active() {
    std::lock_guard lock(mutex_);
    return scopes_ > 0;
  }

  // The kept folder that is path itself or its nearest ancestor; its key is empty when none is.
  KeptFolder Nearest(std::string_view path) {
    std::lock_guard lock(mutex_);
    KeptFolder* best = nullptr;
    for (KeptFolder& kept : kept_) {
      if (best != nullptr && kept.key.size() <= best->key.size()) continue;
      if (IsPrefixFolder(kept.key, path)) best = &kept;
    }
    if (best == nullptr) return {};
    best->lastUse = ++uses_;
    return *best;
  }

  void Drop(const SharedFolder& folder) {
    SharedFolder spent;
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const KeptFolder& k) { return k.folder == folder; });
    if (found == kept_.end()) return;
    spent = std::move(found->folder);
    kept_.erase(found);
  }

  void Keep(KeptFolder folder) {
    KeptFolder spent;
    std::lock_guard lock(mutex_);
    if (scopes_ == 0) return;
    folder.lastUse = ++uses_;
    for (KeptFolder& kept : kept_) {
      if (kept.key == folder.key) {
        spent = std::exchange(kept, std::move(folder));
        return;
      }
    }
    if (kept_.size() < kKeptFolders) {
      kept_.push_back(std::move(folder));
      return;
    }
    auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const KeptFolder& a, const KeptFolder& b) {
      return a.lastUse < b.lastUse;
    });
    spent = std::exchange(*oldest, std::move(folder));
  }

 private:
  std::mutex mutex_;
  std::vector<KeptFolder> kept_;
  uint64_t uses_ = 0;
  int scopes_ = 0;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The way down from a folder through the parts of a path, as open(2) takes them.
struct Descent {
  DirectoryDescriptor reached;  // open when a part was taken
  DirectoryDescriptor owned;    // the folder the last part was found in, when opened here
  int parent = -1;              // that folder
  std::string lastPart;
};

bool Descend(int from, std::string_view rest, Descent& descent) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < rest.size() && rest[pos] == kPathDelimiterChar)
      ++pos;
    if (pos == rest.size()) return true;
    std::size_t end = rest.find(kPathDelimiterChar, pos);
    if (end == std::string_view::npos) end = rest.size();
    descent.lastPart.assign(rest.substr(pos, end - pos));
    pos = end;
    const int parent = descent.reached ? descent.reached.fd() : from;
    DirectoryDescriptor next(openat(parent, descent.lastPart.c_str(), kFolderStep));
    if (!next) return false;
    descent.owned = std::move(descent.reached);
    descent.parent = parent;
    descent.reached = std::move(next);
  }
}

}  // namespace

FolderCacheScope::FolderCacheScope() {
  TheCache().Enter();
}

FolderCacheScope::~FolderCacheScope() {
  TheCache().Leave();
}

void ForgetKeptFolders() {
  TheCache().Forget();
}

std::size_t KeptFolderCount() {
  return TheCache().Count();
}

SharedFolder ReachFolder(std::string_view given) {
  const std::string_view path = WithoutTrailingDelimiters(given);
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  const bool absolute = path.front() == kPathDelimiterChar;
  Cache& cache = TheCache();
  const bool keeping = absolute && cache.Active();
  for (;;) {
    KeptFolder start = keeping ? cache.Nearest(path) : KeptFolder{};
    if (start.folder && !StillInPlace(start)) {
      cache.Drop(start.folder);
      continue;
    }
    if (start.folder && start.key.size() == path.size()) return start.folder;
    DirectoryDescriptor top;
    if (!start.folder) top.Reset(open(absolute ? "/" : ".", kFolderStep));
    const int from = start.folder ? start.folder->fd() : top.fd();
    if (from < 0) return nullptr;
    Descent descent;
    if (!Descend(from, path.substr(start.key.size()), descent)) return nullptr;
    if (!descent.reached) return start.folder ? start.folder : std::make_shared<const DirectoryDescriptor>(std::move(top));
    SharedFolder reached = std::make_shared<const DirectoryDescriptor>(std::move(descent.reached));
    if (!keeping || descent.lastPart == "." || descent.lastPart == "..") return reached;
    // Kept only when its last part is the folder itself, not a link to it: that is what is checked
    // each time it is used.
    KeptFolder kept{std::string(path), reached, {}, {}, 0};
    Identity entry;
    if (IdentityOf(reached->fd(), kept.self) && IdentityOf(descent.parent, kept.parent) &&
        IdentityAt(descent.parent, descent.lastPart.c_str(), AT_SYMLINK_NOFOLLOW, entry, true) &&
        entry == kept.self)
      cache.Keep(std::move(kept));
    return reached;
  }
}

}  // namespace ombrell
