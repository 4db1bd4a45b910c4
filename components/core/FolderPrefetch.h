#pragma once
// Reading the folders of a walk ahead of it on worker threads. The walk goes on in its own order on
// its own thread; the workers read the subfolders it will come to next, in that same order, so
// that their listings are usually there when it gets to them. How far they go ahead is bounded, in
// listings, in entries and in descriptors kept open.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "components/core/FolderListing.h"
#include "platform/core/DirectoryReader.h"
#include "platform/core/WorkerThreads.h"

namespace ombrell {

// Folders this near the top of a walk keep their descriptor while their subfolders are walked, so
// that those open relative to it; deeper ones are closed once read, so the count stays bounded.
constexpr std::size_t kOpenWalkLevels = 16;

struct WalkTuning {
  unsigned workers = 0;           // threads reading ahead; 0: the walk reads every folder itself
  std::size_t startAfter = 0;     // folders to go into the walk meets before the threads start (0: at once)
  std::size_t listingsAhead = 0;  // listings read ahead and not yet taken by the walk, at most
  std::size_t entriesAhead = 0;   // entries in them, at most (one listing may go beyond)
  std::size_t descriptors = 0;    // folders kept open for the workers, at most
  // Test hooks. afterReadAhead is called on a worker once it has read a folder (given by its name
  // in its parent), before the walk can take it; onAhead whenever what the read-ahead holds grows
  // (listings read or being read and not taken, the entries in those read, descriptors kept for
  // the workers); beforeAllocating where the read-ahead allocates: throwing std::bad_alloc there
  // stands for memory running out.
  std::function<void(const std::string& name)> afterReadAhead;
  std::function<void(std::size_t listings, std::size_t entries, std::size_t descriptors)> onAhead;
  std::function<void()> beforeAllocating;
};

// The tuning of every walk: a few threads, started once the walk is more than a handful of folders.
WalkTuning DefaultWalkTuning();

// An open folder shared by the walk and the workers; those kept for the workers count against
// their budget until the last holder lets go.
class HeldDescriptor {
 public:
  HeldDescriptor(DirectoryDescriptor folder, std::shared_ptr<std::atomic<std::size_t>> count)
      : folder_(std::move(folder)), count_(std::move(count)) {}
  ~HeldDescriptor() {
    if (count_) count_->fetch_sub(1, std::memory_order_relaxed);
  }
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  const DirectoryDescriptor& get() const { return folder_; }

 private:
  DirectoryDescriptor folder_;
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

using SharedDescriptor = std::shared_ptr<const HeldDescriptor>;

// A folder's place in the walk's order: the subfolder numbers down to it from the start folder
// (which has no key), shared with the keys above it so that a deep folder's key costs one link.
struct WalkKey {
  WalkKey(std::shared_ptr<const WalkKey> parent, uint32_t number)
      : up(std::move(parent)), slot(number), depth(up ? up->depth + 1 : 1) {}
  ~WalkKey();  // a long chain goes one link at a time, not by recursion
  WalkKey(const WalkKey&) = delete;
  WalkKey& operator=(const WalkKey&) = delete;

  mutable std::shared_ptr<const WalkKey> up;
  uint32_t slot;
  uint32_t depth;
};

using WalkKeyPtr = std::shared_ptr<const WalkKey>;

// Negative, 0 or positive as a comes before, with or after b in the walk's order (a folder before
// the folders below it).
int CompareKeys(const WalkKey* a, const WalkKey* b);

// Where a folder of the walk lies, kept only for a filter that looks at paths: its name and the
// place of the folder it is in, shared with the places above it so that a deep folder's costs one
// name. The start folder's place holds its base.
struct WalkPlace {
  WalkPlace(std::shared_ptr<const WalkPlace> parent, std::string folderName)
      : up(std::move(parent)), name(std::move(folderName)) {}
  ~WalkPlace();  // a long chain goes one link at a time, not by recursion
  WalkPlace(const WalkPlace&) = delete;
  WalkPlace& operator=(const WalkPlace&) = delete;

  // The folder's path with its final delimiter.
  std::string Base() const;

  mutable std::shared_ptr<const WalkPlace> up;
  std::string name;
};

using WalkPlacePtr = std::shared_ptr<const WalkPlace>;

// One folder of the walk. The listing, stamp, depth, key and subfolders do not change once the
// folder is known to the workers; the rest is guarded by the read-ahead's lock.
struct WalkFolder {
  enum class Slot : uint8_t { Waiting, Reading, Ready, Failed, Taken };

  FolderListing listing;
  FolderStamp stamp;                 // as it was when read ahead
  std::size_t depth = 0;             // its place on the walk's stack, the start folder 0
  WalkKeyPtr key;                    // its place in the walk's order
  WalkPlacePtr place;                // its path, where the filter looks at paths
  std::vector<uint32_t> subfolders;  // the entries the walk goes into, in order

  std::vector<Slot> states;                        // one for each subfolder
  std::vector<std::shared_ptr<WalkFolder>> ready;  // the subfolders read ahead, until taken
  std::size_t nextToRead = 0;                      // the first subfolder the workers may not have started
  SharedDescriptor handle;                         // for opening the subfolders relative to it
  bool dropped = false;                            // taken but not used: what lies below it is not wanted

  WalkFolder() = default;
  ~WalkFolder();
  WalkFolder(const WalkFolder&) = delete;
  WalkFolder& operator=(const WalkFolder&) = delete;

  // Fills subfolders and states from the listing, as the filter has it; base is the folder's path
  // with its final delimiter (empty where the filter does not look at it).
  void FindSubfolders(const ListingFilter& filter, std::string_view base);
  // The place of subfolder number slot, where the filter looks at paths; null otherwise.
  WalkPlacePtr PlaceOf(std::size_t slot, const ListingFilter& filter) const;
  // The key of subfolder number slot.
  WalkKeyPtr KeyOf(std::size_t slot) const;
};

class FolderPrefetch {
 public:
  // Starts the workers: as many as the system gives, up to the tuning's; std::system_error when
  // it gives none (the walk then reads every folder itself).
  FolderPrefetch(const ListingFilter& filter, WalkTuning tuning);
  ~FolderPrefetch();  // stops the workers and waits for them
  FolderPrefetch(const FolderPrefetch&) = delete;
  FolderPrefetch& operator=(const FolderPrefetch&) = delete;

  // Lets the workers read the subfolders of folder, from number from on.
  void Add(const std::shared_ptr<WalkFolder>& folder, std::size_t from);

  struct Taken {
    std::shared_ptr<WalkFolder> folder;  // null: the walk reads the subfolder itself
    SharedDescriptor handle;
  };
  // Subfolder number slot of parent as read ahead, waiting while a worker reads it.
  Taken Take(WalkFolder& parent, std::size_t slot);
  // A folder taken but not used: what was read ahead below it is let go.
  void Drop(WalkFolder& folder);
  // Gives a taken folder the descriptor the walk opened it with.
  void SetHandle(WalkFolder& folder, const SharedDescriptor& handle);
  // A folder the walk is done with: a worker lets go of it, where its memory came from.
  void LetGo(std::shared_ptr<WalkFolder> folder);
  // Keeps a folder open for the workers when the budget allows (folder is then taken); null
  // otherwise.
  SharedDescriptor Hold(DirectoryDescriptor& folder);

 private:
  struct Task {
    std::shared_ptr<WalkFolder> parent;
    std::size_t slot = 0;
    SharedDescriptor handle;
  };
  struct Pending {
    WalkKeyPtr key;
    std::weak_ptr<WalkFolder> folder;
    bool operator>(const Pending& other) const { return CompareKeys(key.get(), other.key.get()) > 0; }
  };

  // Wake-ups decided under the lock and given once it is let go, so that the thread woken does not
  // find it still held.
  struct Wakeups {
    std::size_t workers = 0;
    bool walk = false;
  };

  void Stop();
  void Work();
  bool HasRoom() const;
  bool NextTask(Task& task, Wakeups& wake);
  std::shared_ptr<WalkFolder> Read(DirectoryReader& reader, Task& task);
  std::shared_ptr<WalkFolder> ReadOrNull(DirectoryReader& reader, Task& task);
  void Publish(const Task& task, std::shared_ptr<WalkFolder>& child, Wakeups& wake);
  void Push(const std::shared_ptr<WalkFolder>& folder, std::size_t slot, Wakeups& wake);
  void Uncount(const WalkFolder& folder, Wakeups& wake);
  void Give(const Wakeups& wake);
  void TellAhead() const;

  const ListingFilter& filter_;
  const WalkTuning tuning_;
  std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::atomic<bool> stop_ = false;

  std::mutex mutex_;
  std::condition_variable work_;   // workers wait for a task and room
  std::condition_variable ready_;  // the walk waits for a listing being read
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
  std::vector<std::shared_ptr<WalkFolder>> spent_;  // let go of by the walk
  std::size_t ahead_ = 0;                           // listings being read or read and not taken
  std::size_t aheadEntries_ = 0;                    // entries in those read
  bool walkWaiting_ = false;                        // the walk waits for a listing being read
  WorkerThreads workers_;
};

}  // namespace ombrell
