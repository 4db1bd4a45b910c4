#include "components/core/FolderWalk.h"

#include <system_error>

#include "platform/core/Paths.h"
#include "platform/core/SystemError.h"

namespace ombrell {

namespace {

SharedDescriptor OwnDescriptor(DirectoryDescriptor folder) {
  return std::make_shared<const HeldDescriptor>(std::move(folder), nullptr);
}

bool SameFolder(const FolderStamp& a, const FolderStamp& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The name of the subfolder frame's folder went into last.
const std::string& LastEntered(const WalkFolder& folder, std::size_t nextSlot) {
  return folder.listing.entries[folder.subfolders[nextSlot - 1]].name;
}

}  // namespace

FolderWalk::FolderWalk(ListingFilter filter, bool enterSubfolders, const ListingErrorEvent& onError,
                       WalkTuning tuning)
    : filter_(std::move(filter)),
      enterSubfolders_(enterSubfolders),
      onError_(onError),
      tuning_(std::move(tuning)) {}

FolderWalk::~FolderWalk() = default;

bool FolderWalk::Start(const std::string& folder) {
  path_ = BaseOf(folder);
  if (!reader_.Open(path_, true)) {
    OpenFailed(std::string(), reader_.LastError());
    return false;
  }
  PushRead(0);
  return true;
}

const DirectoryEntry* FolderWalk::Next(const std::string*& base) {
  Frame& top = stack_.back();
  const std::vector<DirectoryEntry>& entries = top.folder->listing.entries;
  if (top.next == entries.size()) {
    Pop();
    return nullptr;
  }
  base = &path_;
  return &entries[top.next++];
}

bool FolderWalk::GoesIntoLast() const {
  const Frame& top = stack_.back();
  const std::vector<uint32_t>& subfolders = top.folder->subfolders;
  return top.nextSlot < subfolders.size() && subfolders[top.nextSlot] + 1 == top.next;
}

void FolderWalk::Enter(const DirectoryEntry& entry) {
  Frame& parent = stack_.back();
  const std::size_t slot = parent.nextSlot++;
  if (!HasSubfoldersLeft(parent)) StopWaiting(parent);
  if (prefetch_ && slot < parent.folder->states.size() && TakeReadAhead(entry.name, slot)) return;
  ReadItself(entry.name, slot);
}

// True when the subfolder has been dealt with from what was read ahead (or the attempt told why
// it could not be opened); false when the walk is to read it itself.
bool FolderWalk::TakeReadAhead(const std::string& name, std::size_t slot) {
  Frame& parent = stack_.back();
  FolderPrefetch::Taken taken = prefetch_->Take(*parent.folder, slot);
  if (!taken.folder) return false;
  // A folder with subfolders of its own needs a descriptor to open them from.
  const bool keepsHandle = !taken.folder->subfolders.empty();
  if (keepsHandle && !taken.handle) {
    // Opening it also tells whether the folder is still the one read ahead.
    if (const int error = OpenChild(name)) {
      prefetch_->Drop(*taken.folder);
      OpenFailed(name, error);
      return true;
    }
    path_ += name;
    path_ += kPathDelimiterChar;
    FolderStamp now;
    if (!reader_.Stamp(now) || now != taken.folder->stamp) {
      prefetch_->Drop(*taken.folder);
      PushRead(slot);
      return true;
    }
    DirectoryDescriptor opened = reader_.Release();
    // Deep folders share theirs with the workers only within the workers' budget.
    const bool deep = taken.folder->depth >= kOpenWalkLevels;
    taken.handle = deep ? prefetch_->Hold(opened) : nullptr;
    if (taken.handle || !deep) {
      if (!taken.handle) taken.handle = OwnDescriptor(std::move(opened));
      prefetch_->SetHandle(*taken.folder, taken.handle);
    } else {
      taken.handle = OwnDescriptor(std::move(opened));
    }
  } else if (!StillTheSame(parent, name, *taken.folder)) {
    prefetch_->Drop(*taken.folder);
    return false;
  } else {
    path_ += name;
    path_ += kPathDelimiterChar;
  }
  ReportProblems(taken.folder->listing.problems, path_, onError_);
  Push(std::move(taken.folder), keepsHandle ? std::move(taken.handle) : nullptr);
  return true;
}

void FolderWalk::OpenFailed(const std::string& name, int error) {
  if (!IsOutOfDescriptorsError(error)) {
    ReportProblems({{name, error}}, path_, onError_);
    return;
  }
  // Every folder after it would fail alike, and the program needs descriptors of its own: the
  // walk ends here rather than report each one, and gives its descriptors back before it tells
  // (the telling may need one). name lies in a listing that goes with them.
  const std::vector<ListingProblem> problem = {{name, error}};
  const std::string base = path_;
  outOfDescriptors_ = error;
  stoppedAt_ = name.empty() ? FolderOfBase(path_) : path_ + name;
  prefetch_.reset();  // the workers end before the folders go
  stack_.clear();
  waiting_ = 0;
  ReportProblems(problem, base, onError_);
}

// Looked up relative to the parent, the way the walk would open it.
bool FolderWalk::StillTheSame(const Frame& parent, const std::string& name, const WalkFolder& child) const {
  FolderStamp now;
  return parent.handle && StampAt(parent.handle->get(), name.c_str(), now) && now == child.stamp;
}

// Opens the subfolder name of the folder on top into reader_: 0, or the system's error number.
int FolderWalk::OpenChild(const std::string& name) {
  Frame& parent = stack_.back();
  if (!parent.handle) {
    if (const int error = RegainByNames()) return error;
    StopWaiting(parent);  // it holds its descriptor again
  }
  return reader_.OpenAt(parent.handle->get(), name.c_str()) ? 0 : reader_.LastError();
}

void FolderWalk::ReadItself(const std::string& name, std::size_t slot) {
  if (const int error = OpenChild(name)) {
    OpenFailed(name, error);
    return;
  }
  path_ += name;
  path_ += kPathDelimiterChar;
  PushRead(slot);
}

// Reads the folder open in reader_, whose base path_ now is, and puts it on top.
void FolderWalk::PushRead(std::size_t slot) {
  auto folder = std::make_shared<WalkFolder>();
  ReadListing(reader_, filter_, folder->listing);
  ReportProblems(folder->listing.problems, path_, onError_);
  folder->depth = stack_.size();
  if (!stack_.empty()) {
    folder->key = stack_.back().folder->KeyOf(slot);
    folder->place = stack_.back().folder->PlaceOf(slot, filter_);
  } else if (filter_.folders && filter_.folders->NeedsBase()) {
    folder->place = std::make_shared<const WalkPlace>(nullptr, path_);
  }
  if (enterSubfolders_) folder->FindSubfolders(filter_, path_);
  DirectoryDescriptor opened = reader_.Release();
  SharedDescriptor handle;
  if (folder->depth < kOpenWalkLevels) {
    handle = OwnDescriptor(std::move(opened));
    folder->handle = handle;
  } else if (!folder->subfolders.empty()) {
    // Shared with the workers while their budget allows, so that they can read its subfolders.
    if (prefetch_) handle = prefetch_->Hold(opened);
    if (handle) {
      folder->handle = handle;
    } else {
      handle = OwnDescriptor(std::move(opened));
    }
  }
  Push(folder, std::move(handle));
  if (prefetch_)
    prefetch_->Add(folder, 0);
  else
    StartWorkersWhenWorthwhile(*folder);
}

void FolderWalk::Push(std::shared_ptr<WalkFolder> folder, SharedDescriptor handle) {
  if (!stack_.empty() && !folder->subfolders.empty()) LetParentGoOfItsHandle();
  Frame& frame = stack_.emplace_back();
  frame.folder = std::move(folder);
  frame.handle = std::move(handle);
  frame.baseLength = path_.size();
}

// A deep folder on top gives up its descriptor to a subfolder that has subfolders of its own: that
// one holds the deepest descriptor from now on, until it is left.
void FolderWalk::LetParentGoOfItsHandle() {
  Frame& parent = stack_.back();
  if (parent.folder->depth < kOpenWalkLevels || !parent.handle) return;
  if (!StampOf(parent.handle->get(), parent.identity)) return;
  parent.handle.reset();
  if (HasSubfoldersLeft(parent)) {
    parent.waiting = true;
    ++waiting_;
  }
}

void FolderWalk::StopWaiting(Frame& frame) {
  if (!frame.waiting) return;
  frame.waiting = false;
  --waiting_;
}

void FolderWalk::Pop() {
  Frame child = std::move(stack_.back());
  stack_.pop_back();
  StopWaiting(child);
  if (prefetch_) prefetch_->LetGo(std::move(child.folder));
  if (stack_.empty()) return;
  Frame& parent = stack_.back();
  path_.resize(parent.baseLength);
  // While no deep folder above waits for its descriptor, none is needed on the way up.
  if (parent.handle || waiting_ == 0) return;
  if (RegainThroughChild(parent, child) || RegainByNames() == 0) StopWaiting(parent);
}

// The parent is the folder the child is in now, unless one of them was moved meanwhile.
bool FolderWalk::RegainThroughChild(Frame& parent, const Frame& child) {
  if (!child.handle) return false;
  int error = 0;
  DirectoryDescriptor up = OpenSubfolderAt(child.handle->get(), "..", error);
  FolderStamp now;
  if (!up || !StampOf(up, now) || !SameFolder(now, parent.identity)) return false;
  parent.handle = OwnDescriptor(std::move(up));
  return true;
}

// Opens the folder on top again from the nearest folder below it that is open, by the names the
// walk went down by (as they name folders now, links not followed): 0, or the system's error number.
int FolderWalk::RegainByNames() {
  std::size_t held = stack_.size() - 1;
  while (!stack_[held].handle)
    --held;  // the start folder always has one
  DirectoryDescriptor folder;
  for (std::size_t level = held + 1; level < stack_.size(); ++level) {
    const Frame& above = stack_[level - 1];
    const DirectoryDescriptor& from = level == held + 1 ? above.handle->get() : folder;
    int error = 0;
    DirectoryDescriptor next =
        OpenSubfolderAt(from, LastEntered(*above.folder, above.nextSlot).c_str(), error);
    if (!next) return error;
    folder = std::move(next);
  }
  stack_.back().handle = OwnDescriptor(std::move(folder));
  return 0;
}

// A small walk is over before threads would pay for themselves, and so is a chain of small
// folders: the one subfolder of each is known only once it has been read, so a worker could only
// read the folder the walk waits for. Subfolders count where they have siblings or their parent
// is big enough for the walk to be busy with it while a worker reads ahead.
void FolderWalk::StartWorkersWhenWorthwhile(const WalkFolder& folder) {
  constexpr std::size_t kBusyListing = 64;
  const std::size_t subfolders = folder.subfolders.size();
  if (subfolders > 1 || folder.listing.entries.size() >= kBusyListing) foldersMet_ += subfolders;
  if (tuning_.workers == 0 || foldersMet_ < tuning_.startAfter) return;
  try {
    prefetch_ = std::make_unique<FolderPrefetch>(filter_, tuning_);
  } catch (const std::system_error&) {
    tuning_.workers = 0;  // no threads to be had: the walk reads every folder itself
    return;
  }
  for (const Frame& frame : stack_)
    prefetch_->Add(frame.folder, frame.nextSlot);
}

}  // namespace ombrell
