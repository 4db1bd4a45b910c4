#pragma once
// The folders of one walk, depth-first in the order the file system lists them, as an explicit
// stack: deep trees cost memory, not call stack. Once the walk has met more than a handful of
// folders, worker threads read ahead the folders it comes to next (see FolderPrefetch); a folder
// read ahead is used only while it is still the folder found under its name, so the walk reports
// what it would have read itself.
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
  // The next entry of the folder on top and that folder's base; null when it has no more (it is
  // then left). Both stay valid until the next call.
  const DirectoryEntry* Next(const std::string*& base);
  // Goes into entry, the subfolder Next gave last; one deleted or closed to us yields nothing, a
  // link put in its place is not followed.
  void Enter(const DirectoryEntry& entry);

 private:
  struct Frame {
    std::shared_ptr<WalkFolder> folder;
    SharedDescriptor handle;   // the top levels keep theirs
    std::size_t next = 0;      // the next entry
    std::size_t nextSlot = 0;  // the next subfolder
  };

  bool TakeReadAhead(Frame& parent, const std::string& name, std::size_t slot);
  bool StillTheSame(const Frame& parent, const std::string& name, const WalkFolder& child) const;
  bool OpenChild(DirectoryReader& reader, const Frame& parent, const std::string& name) const;
  void ReadItself(const Frame& parent, const std::string& name, std::size_t slot);
  void PushRead(DirectoryReader& reader, std::string base, const WalkFolder* parent, std::size_t slot);
  void Push(std::shared_ptr<WalkFolder> folder, SharedDescriptor handle);
  void StartWorkersWhenWorthwhile(std::size_t subfolders);

  const ListingFilter filter_;
  const bool enterSubfolders_;
  const ListingErrorEvent& onError_;
  WalkTuning tuning_;
  std::size_t foldersMet_ = 0;
  std::vector<Frame> stack_;
  std::unique_ptr<FolderPrefetch> prefetch_;  // goes first: the workers end before the folders go
};

}  // namespace ombrell
