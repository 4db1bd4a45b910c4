#include "components/core/FolderWalk.h"

#include <system_error>

#include "platform/core/Paths.h"

namespace ombrell {

namespace {

SharedDescriptor OwnDescriptor(DirectoryReader& reader) {
  return std::make_shared<const HeldDescriptor>(reader.Release(), nullptr);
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
  DirectoryReader reader;
  std::string base = BaseOf(folder);
  if (!reader.Open(base, true)) {
    ReportProblems({{FolderOfBase(base), reader.LastError(), true}}, onError_);
    return false;
  }
  PushRead(reader, std::move(base), nullptr, 0);
  return true;
}

const DirectoryEntry* FolderWalk::Next(const std::string*& base) {
  Frame& top = stack_.back();
  const std::vector<DirectoryEntry>& entries = top.folder->listing.entries;
  if (top.next == entries.size()) {
    if (prefetch_) prefetch_->LetGo(std::move(top.folder));
    stack_.pop_back();
    return nullptr;
  }
  base = &top.folder->listing.base;
  return &entries[top.next++];
}

void FolderWalk::Enter(const DirectoryEntry& entry) {
  Frame& parent = stack_.back();
  const std::size_t slot = parent.nextSlot++;
  if (prefetch_ && slot < parent.folder->states.size() && TakeReadAhead(parent, entry.name, slot)) return;
  ReadItself(stack_.back(), entry.name, slot);
}

// True when the subfolder has been dealt with from what was read ahead (or the attempt told why
// it could not be opened); false when the walk is to read it itself.
bool FolderWalk::TakeReadAhead(Frame& parent, const std::string& name, std::size_t slot) {
  FolderPrefetch::Taken taken = prefetch_->Take(*parent.folder, slot);
  if (!taken.folder) return false;
  const bool keepsHandle = stack_.size() < kOpenWalkLevels && !taken.folder->subfolders.empty();
  if (keepsHandle && !taken.handle) {
    // The top levels keep a descriptor of their own; opening it also tells whether the folder is
    // still the one read ahead.
    DirectoryReader reader;
    const WalkFolder& parentFolder = *parent.folder;
    if (!OpenChild(reader, parent, name)) {
      prefetch_->Drop(*taken.folder);
      ReportProblems({{parentFolder.listing.base + name, reader.LastError(), false}}, onError_);
      return true;
    }
    FolderStamp now;
    if (!reader.Stamp(now) || now != taken.folder->stamp) {
      prefetch_->Drop(*taken.folder);
      PushRead(reader, parentFolder.listing.base + name + kPathDelimiterChar, &parentFolder, slot);
      return true;
    }
    taken.handle = OwnDescriptor(reader);
    prefetch_->SetHandle(*taken.folder, taken.handle);
  } else if (!StillTheSame(parent, name, *taken.folder)) {
    prefetch_->Drop(*taken.folder);
    return false;
  }
  ReportProblems(taken.folder->listing.problems, onError_);
  Push(std::move(taken.folder), keepsHandle ? std::move(taken.handle) : nullptr);
  return true;
}

// Looked up the way the walk would open it: relative to the parent where the parent is open.
bool FolderWalk::StillTheSame(const Frame& parent, const std::string& name, const WalkFolder& child) const {
  FolderStamp now;
  const bool found = parent.handle ? StampAt(parent.handle->get(), name.c_str(), now)
                                   : StampOfPath(parent.folder->listing.base + name, now);
  return found && now == child.stamp;
}

bool FolderWalk::OpenChild(DirectoryReader& reader, const Frame& parent, const std::string& name) const {
  return parent.handle ? reader.OpenAt(parent.handle->get(), name.c_str())
                       : reader.Open(parent.folder->listing.base + name, false);
}

void FolderWalk::ReadItself(const Frame& parent, const std::string& name, std::size_t slot) {
  DirectoryReader reader;
  std::string path = parent.folder->listing.base + name;
  if (!OpenChild(reader, parent, name)) {
    ReportProblems({{path, reader.LastError(), false}}, onError_);
    return;
  }
  path += kPathDelimiterChar;
  PushRead(reader, std::move(path), parent.folder.get(), slot);
}

void FolderWalk::PushRead(DirectoryReader& reader, std::string base, const WalkFolder* parent,
                          std::size_t slot) {
  auto folder = std::make_shared<WalkFolder>();
  folder->listing.base = std::move(base);
  ReadListing(reader, filter_, folder->listing);
  ReportProblems(folder->listing.problems, onError_);
  folder->depth = stack_.size();
  if (parent != nullptr) folder->key = parent->KeyOf(slot);
  if (enterSubfolders_) folder->FindSubfolders();
  SharedDescriptor handle;
  if (folder->depth < kOpenWalkLevels) {
    handle = OwnDescriptor(reader);
    folder->handle = handle;
  } else if (prefetch_ && !folder->subfolders.empty()) {
    folder->handle = prefetch_->Hold(reader.Release());
  }
  Push(folder, std::move(handle));
  if (prefetch_)
    prefetch_->Add(folder, 0);
  else
    StartWorkersWhenWorthwhile(folder->subfolders.size());
}

void FolderWalk::Push(std::shared_ptr<WalkFolder> folder, SharedDescriptor handle) {
  Frame& frame = stack_.emplace_back();
  frame.folder = std::move(folder);
  frame.handle = std::move(handle);
}

// A small walk is over before threads would pay for themselves.
void FolderWalk::StartWorkersWhenWorthwhile(std::size_t subfolders) {
  foldersMet_ += subfolders;
  if (tuning_.workers == 0 || foldersMet_ <= tuning_.startAfter) return;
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
