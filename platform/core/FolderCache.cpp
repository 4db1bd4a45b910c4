#include "platform/core/FolderCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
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
// A folder farther than this from the nearest one kept is a long way down: threads that would go
// it at the same time (the first look-ups of a run's workers) take turns, each one after the first
// starting from what the one before reached.
constexpr std::size_t kLongWayBytes = 4096;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// The identity of the folder name in folder (flags as for fstatat); false when it is not a folder.
bool IdentityAt(int folder, const char* name, int flags, Identity& identity) {
  struct stat st {};
  if (fstatat(folder, name, &st, flags) != 0 || !S_ISDIR(st.st_mode)) return false;
  identity = {st.st_dev, st.st_ino};
  return true;
}

bool IdentityOf(int folder, Identity& identity) {
  return IdentityAt(folder, "", AT_EMPTY_PATH, identity);
}

// A folder kept open: key is the path it was reached by, parent the folder its last part was
// found in.
struct KeptFolder {
  std::string key;
  SharedFolder folder;
  Identity self;
  Identity parent;
};

using KeptPtr = std::shared_ptr<const KeptFolder>;

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find(kPathDelimiterChar) == std::string_view::npos;
}

// Whether name in the open folder up is the folder with identity self itself, not a link to it.
bool IsEntryOf(int up, std::string_view name, const Identity& self) {
  Identity entry;
  const std::string part(name);
  return IdentityAt(up, part.c_str(), AT_SYMLINK_NOFOLLOW, entry) && entry == self;
}

// The description of a folder reached by key, its parent found through "..": false when its last
// part is not a plain name for it in the folder it is in now.
bool Describe(std::string key, SharedFolder folder, KeptFolder& kept) {
  const std::string_view name = LastPathPart(key);
  if (!IsPlainName(name)) return false;
  const std::string throughParent = "../" + std::string(name);
  Identity entry;
  if (!IdentityOf(folder->fd(), kept.self) || !IdentityAt(folder->fd(), "..", 0, kept.parent) ||
      !IdentityAt(folder->fd(), throughParent.c_str(), AT_SYMLINK_NOFOLLOW, entry) || entry != kept.self)
    return false;
  kept.key = std::move(key);
  kept.folder = std::move(folder);
  return true;
}

// Whether the kept folder is still the entry of its name in the folder it was found in, and not
// a link put there since: its parent (by "..", which leads to the folder it is in now) is the
// folder its last part was found in, and the entry of that name there is this folder. Looked up
// without opening anything: many threads opening and closing descriptors slow each other down.
bool StillInPlace(const KeptFolder& kept) {
  Identity parent;
  if (!IdentityAt(kept.folder->fd(), "..", 0, parent) || parent != kept.parent) return false;
  const std::string throughParent = "../" + std::string(LastPathPart(kept.key));
  Identity self;
  return IdentityAt(kept.folder->fd(), throughParent.c_str(), AT_SYMLINK_NOFOLLOW, self) && self == kept.self;
}

// Whether the folder path is the folder key or one above it.
bool IsPrefixFolder(std::string_view key, std::string_view path) {
  if (key.size() > path.size() || (key.size() < path.size() && path[key.size()] != kPathDelimiterChar))
    return false;
  const std::size_t tail = std::min(kTailBytes, key.size());
  const std::size_t from = key.size() - tail;
  return std::memcmp(key.data() + from, path.data() + from, tail) == 0 &&
         std::memcmp(key.data(), path.data(), from) == 0;
}

// The kept folder nearest to a path: the path itself, one above it or one below it.
struct Nearest {
  KeptPtr kept;
  bool below = false;  // kept is below the path: it is reached by going up
};

class Cache {
 public:
  // Nothing is kept outside a scope (Keep refuses, the last Leave lets all go), so the first scope
  // starts empty.
  void Enter() {
    std::lock_guard lock(mutex_);
    ++scopes_;
  }
  void Leave() {
    std::vector<Slot> spent;  // closed once the lock is let go
    std::lock_guard lock(mutex_);
    if (--scopes_ == 0) spent.swap(kept_);
  }
  void Forget() {
    std::vector<Slot> spent;
    std::lock_guard lock(mutex_);
    spent.swap(kept_);
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }
  bool Active() const { return scopes_.load(std::memory_order_acquire) > 0; }

  // Takes the turn for a long way down: false after waiting for another thread's, which may have
  // reached a folder nearby meanwhile.
  bool TakeLongWay() {
    std::unique_lock lock(mutex_);
    if (!goingLongWay_) return goingLongWay_ = true;
    longWayDone_.wait(lock, [this] { return !goingLongWay_; });
    return false;
  }
  void EndLongWay() {
    {
      std::lock_guard lock(mutex_);
      goingLongWay_ = false;
    }
    longWayDone_.notify_all();
  }

  // The kept folder fewest bytes of path away, when it is nearer than the top. The keys of deep
  // folders are long: they are compared outside the lock, which the look-up threads all take.
  Nearest Find(std::string_view path) {
    std::array<KeptPtr, kKeptFolders> candidates;
    std::size_t count = 0;
    {
      std::lock_guard lock(mutex_);
      for (const Slot& slot : kept_)
        candidates[count++] = slot.kept;
    }
    const KeptPtr* best = nullptr;
    bool below = false;
    std::size_t distance = path.size();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& key = candidates[i]->key;
      const std::size_t apart =
          key.size() > path.size() ? key.size() - path.size() : path.size() - key.size();
      if (apart >= distance) continue;
      const bool isBelow = key.size() > path.size();
      if (isBelow ? !IsPrefixFolder(path, key) : !IsPrefixFolder(key, path)) continue;
      best = &candidates[i];
      below = isBelow;
      distance = apart;
    }
    if (best == nullptr) return {};
    MarkUsed(*best);
    return {*best, below};
  }

  void MarkUsed(const KeptPtr& kept) {
    std::lock_guard lock(mutex_);
    for (Slot& slot : kept_)
      if (slot.kept == kept) slot.lastUse = ++uses_;
  }

  void Drop(const KeptPtr& kept) {
    Slot spent;
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Slot& s) { return s.kept == kept; });
    if (found == kept_.end()) return;
    spent = std::move(*found);
    kept_.erase(found);
  }

  void Keep(KeptFolder folder) {
    auto kept = std::make_shared<const KeptFolder>(std::move(folder));
    Slot spent;
    std::lock_guard lock(mutex_);
    if (scopes_.load(std::memory_order_relaxed) == 0) return;
    Slot fresh{std::move(kept), ++uses_};
    for (Slot& slot : kept_) {
      if (slot.kept->key == fresh.kept->key) {
        spent = std::exchange(slot, std::move(fresh));
        return;
      }
    }
    if (kept_.size() < kKeptFolders) {
      kept_.push_back(std::move(fresh));
      return;
    }
    const auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                         [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; });
    spent = std::exchange(*oldest, std::move(fresh));
  }

 private:
  struct Slot {
    KeptPtr kept;
    uint64_t lastUse = 0;
  };

  std::mutex mutex_;
  std::condition_variable longWayDone_;
  std::vector<Slot> kept_;
  uint64_t uses_ = 0;
  std::atomic<int> scopes_ = 0;  // changed under the lock
  bool goingLongWay_ = false;
};

class LongWayTurn {
 public:
  explicit LongWayTurn(Cache& cache) : cache_(cache) {}
  ~LongWayTurn() {
    if (taken_) cache_.EndLongWay();
  }
  LongWayTurn(const LongWayTurn&) = delete;
  LongWayTurn& operator=(const LongWayTurn&) = delete;
  // False when another thread's turn was waited for instead.
  bool Take() { return taken_ = cache_.TakeLongWay(); }

 private:
  Cache& cache_;
  bool taken_ = false;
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

// Goes up from a kept folder below path to path itself, through "..", each step checked to lead
// to the folder that holds the one below under the name the path gives it. Null when a step is
// not so (a link on the way down, a folder moved): the path is then taken from the top.
SharedFolder Ascend(const KeptFolder& below, std::string_view path) {
  std::string_view key = below.key;
  SharedFolder current = below.folder;
  Identity self = below.self;
  while (key.size() > path.size()) {
    const std::string_view name = LastPathPart(key);
    if (!IsPlainName(name)) return nullptr;
    auto up = std::make_shared<DirectoryDescriptor>(openat(current->fd(), "..", kFolderStep));
    if (!*up || !IsEntryOf(up->fd(), name, self) || !IdentityOf(up->fd(), self)) return nullptr;
    current = std::move(up);
    key = ParentView(key);
  }
  return key.size() == path.size() ? current : nullptr;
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

bool GoesThroughKeptFolders(std::string_view path) {
  return path.size() >= kDeepPathBytes && path.front() == kPathDelimiterChar && TheCache().Active();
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
    Nearest near = keeping ? cache.Find(path) : Nearest{};
    if (near.kept && !StillInPlace(*near.kept)) {
      cache.Drop(near.kept);
      continue;
    }
    if (near.kept && near.kept->key.size() == path.size()) return near.kept->folder;
    if (near.below) {
      if (SharedFolder reached = Ascend(*near.kept, path)) {
        KeptFolder kept;
        if (Describe(std::string(path), reached, kept)) cache.Keep(std::move(kept));
        return reached;
      }
      near = {};
    }
    const std::size_t done = near.kept ? near.kept->key.size() : 0;
    LongWayTurn turn(cache);
    if (keeping && path.size() - done > kLongWayBytes && !turn.Take()) continue;
    DirectoryDescriptor top;
    if (!near.kept) top.Reset(open(absolute ? "/" : ".", kFolderStep));
    const int from = near.kept ? near.kept->folder->fd() : top.fd();
    if (from < 0) return nullptr;
    Descent descent;
    if (!Descend(from, path.substr(done), descent)) return nullptr;
    if (!descent.reached)
      return near.kept ? near.kept->folder : std::make_shared<const DirectoryDescriptor>(std::move(top));
    SharedFolder reached = std::make_shared<const DirectoryDescriptor>(std::move(descent.reached));
    if (!keeping || !IsPlainName(descent.lastPart)) return reached;
    // Kept only when its last part is the folder itself, not a link to it: that is what is checked
    // each time it is used.
    KeptFolder kept{std::string(path), reached, {}, {}};
    if (IdentityOf(reached->fd(), kept.self) && IdentityOf(descent.parent, kept.parent) &&
        IsEntryOf(descent.parent, descent.lastPart, kept.self))
      cache.Keep(std::move(kept));
    return reached;
  }
}

}  // namespace ombrell
