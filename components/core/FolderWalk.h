#pragma once
// The folders of one walk, depth-first in the order the file system lists them, as an explicit
// stack: deep trees cost memory, not call stack. Once the walk has met more than a handful of
// folders, worker threads read ahead the folders it comes to next (see FolderPrefetch); a folder
// read ahead is used only while it is still the folder found under its name, so the walk reports
// what it would have read itself.
//
// Every folder is reached from its parent's descriptor, never by its path: a deep entry costs the
// same as a shallow one. The top levels keep their descriptors; deeper, only the deepest folder
// that has subfolders holds one, and a folder whose subfolders are taken up again after a deeper
// one gets it back through "..", checked to be the same folder. The path of the folder on top is
// the one string the walk builds: memory stays linear in the depth.
#include <memory>
#include <string>
#include <vector>

#include "components/core/FolderListing.h"
#include "components/core/FolderPrefetch.h"

namespace ombrell {

class FolderWalk {
 public:
  // With enterSubfolders false only the start folder is read.
  FolderWalk(ListingFilter filter, bool enterSubfolders, const ListingErrorEvent& onError, WalkTuning tuning);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // Reads the start folder, taken as given, also through a link; false when it cannot be read.
  bool Start(const std::string& folder);
  bool Done() const { return stack_.empty(); }
  // The walk has stopped (Done) because no descriptor was left to open a folder with: the system's
  // error number then, 0 otherwise. The folder it could not open was reported as any other.
  int OutOfDescriptors() const { return outOfDescriptors_; }
  // The folder the walk could not open then.
  const std::string& StoppedAt() const { return stoppedAt_; }
  // The next entry of the folder on top and that folder's base; null when it has no more (it is
  // then left). Both stay valid until the next call.
  const DirectoryEntry* Next(const std::string*& base);
  // Whether the entry Next gave last is a subfolder the walk goes into (the filter's choice).
  bool GoesIntoLast() const;
  // Goes into entry, the subfolder Next gave last; one deleted or closed to us yields nothing, a
  // link put in its place is not followed.
  void Enter(const DirectoryEntry& entry);

 private:
  struct Frame {
    std::shared_ptr<WalkFolder> folder;
    SharedDescriptor handle;     // the top levels keep theirs; see above for the deeper ones
    std::size_t baseLength = 0;  // of its base in path_
    std::size_t next = 0;        // the next entry
    std::size_t nextSlot = 0;    // the next subfolder
    FolderStamp identity;        // which folder it is, once its handle has been let go
    bool waiting = false;        // deep, without a handle, with subfolders still to go into
  };

  bool TakeReadAhead(const std::string& name, std::size_t slot);
  // Reports what could not be opened; with no descriptor left, the walk stops there.
  void OpenFailed(const std::string& name, int error);
  bool StillTheSame(const Frame& parent, const std::string& name, const WalkFolder& child) const;
  int OpenChild(const std::string& name);
  void ReadItself(const std::string& name, std::size_t slot);
  void PushRead(std::size_t slot);
  void Push(std::shared_ptr<WalkFolder> folder, SharedDescriptor handle);
  void LetParentGoOfItsHandle();
  void Pop();
  bool RegainThroughChild(Frame& parent, const Frame& child);
  int RegainByNames();
  void StopWaiting(Frame& frame);
  void StartWorkersWhenWorthwhile(const WalkFolder& folder);
  bool HasSubfoldersLeft(const Frame& frame) const {
    return frame.nextSlot < frame.folder->subfolders.size();
  }

  const ListingFilter filter_;
  const bool enterSubfolders_;
  const ListingErrorEvent& onError_;
  WalkTuning tuning_;
  std::size_t foldersMet_ = 0;
  std::string path_;  // the base of the folder on top
  DirectoryReader reader_;
  std::vector<Frame> stack_;
  // Deep folders without a handle that still have subfolders to go into: while there are any, each
  // folder left hands its parent a handle through "..".
  std::size_t waiting_ = 0;
  int outOfDescriptors_ = 0;
  std::string stoppedAt_;
  std::unique_ptr<FolderPrefetch> prefetch_;  // goes first: the workers end before the folders go
};

}  // namespace ombrell
