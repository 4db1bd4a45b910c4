#include "components/core/FolderPrefetch.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "platform/core/Paths.h"

namespace ombrell {

WalkTuning DefaultWalkTuning() {
  WalkTuning tuning;
  // One worker only takes turns with the walk; more than four mostly wait for it. An unknown count
  // of processors (0) counts as two.
  const unsigned processors = ProcessorCount();
  tuning.workers = processors == 1 ? 0 : std::clamp(processors, 3u, 5u) - 1;
  tuning.startAfter = 16;
  tuning.listingsAhead = 4096;
  tuning.entriesAhead = 16384;
  tuning.descriptors = 256;
  return tuning;
}

void WalkFolder::FindSubfolders(const ListingFilter& filter, std::string_view base) {
  const std::vector<DirectoryEntry>& entries = listing.entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (EntersFolder(entries[i], base, filter)) subfolders.push_back(static_cast<uint32_t>(i));
  states.assign(subfolders.size(), Slot::Waiting);
  ready.resize(subfolders.size());
}

WalkPlacePtr WalkFolder::PlaceOf(std::size_t slot, const ListingFilter& filter) const {
  if (!filter.folders || !filter.folders->NeedsBase()) return nullptr;
  return std::make_shared<const WalkPlace>(place, listing.entries[subfolders[slot]].name);
}

WalkPlace::~WalkPlace() {
  WalkPlacePtr next = std::move(up);
  while (next && next.use_count() == 1)
    next = std::move(next->up);
}

std::string WalkPlace::Base() const {
  std::vector<const WalkPlace*> chain;
  std::size_t length = 0;
  for (const WalkPlace* at = this; at; at = at->up.get()) {
    chain.push_back(at);
    length += at->name.size() + 1;
  }
  std::string base;
  base.reserve(length);
  base = chain.back()->name;  // the start folder's base
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    base += chain[i]->name;
    base += kPathDelimiterChar;
  }
  return base;
}

// What was read ahead below a folder may reach far down: it goes one folder at a time, not by
// recursion.
WalkFolder::~WalkFolder() {
  std::vector<std::shared_ptr<WalkFolder>> below;
  const auto takeChildren = [&below](WalkFolder& folder) {
    for (std::shared_ptr<WalkFolder>& child : folder.ready)
      if (child) below.push_back(std::move(child));
  };
  takeChildren(*this);
  while (!below.empty()) {
    std::shared_ptr<WalkFolder> next = std::move(below.back());
    below.pop_back();
    if (next.use_count() == 1) takeChildren(*next);
  }
}

WalkKeyPtr WalkFolder::KeyOf(std::size_t slot) const {
  return std::make_shared<const WalkKey>(key, static_cast<uint32_t>(slot));
}

WalkKey::~WalkKey() {
  WalkKeyPtr next = std::move(up);
  while (next && next.use_count() == 1)
    next = std::move(next->up);
}

int CompareKeys(const WalkKey* a, const WalkKey* b) {
  const uint32_t depthA = a ? a->depth : 0;
  const uint32_t depthB = b ? b->depth : 0;
  // Where one is below the other, the one above comes first.
  const int byDepth = depthA < depthB ? -1 : depthA > depthB ? 1 : 0;
  for (; a && a->depth > depthB; a = a->up.get()) {
  }
  for (; b && b->depth > depthA; b = b->up.get()) {
  }
  // Up to the link both share: the highest number that differs decides.
  int order = 0;
  for (; a != b; a = a->up.get(), b = b->up.get())
    if (a->slot != b->slot) order = a->slot < b->slot ? -1 : 1;
  return order != 0 ? order : byDepth;
}

FolderPrefetch::FolderPrefetch(const ListingFilter& filter, WalkTuning tuning)
    : filter_(filter), tuning_(std::move(tuning)) {
  if (workers_.Start(tuning_.workers, [this](unsigned) { Work(); }) == 0 && tuning_.workers > 0)
    throw std::system_error(EAGAIN, std::generic_category(), "no thread to read folders ahead");
}

FolderPrefetch::~FolderPrefetch() {
  Stop();
}

void FolderPrefetch::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  workers_.Join();
}

void FolderPrefetch::Give(const Wakeups& wake) {
  for (unsigned i = 0; i < wake.workers; ++i)
    work_.notify_one();
  if (wake.walk) ready_.notify_one();
}

void FolderPrefetch::Add(const std::shared_ptr<WalkFolder>& folder, std::size_t from) {
  Wakeups wake;
  {
    std::lock_guard lock(mutex_);
    folder->nextToRead = from;
    if (from < folder->subfolders.size()) Push(folder, from, wake);
  }
  Give(wake);
}

void FolderPrefetch::Push(const std::shared_ptr<WalkFolder>& folder, std::size_t slot, Wakeups& wake) {
  try {
    if (tuning_.beforeAllocating) tuning_.beforeAllocating();
    pending_.push(Pending{folder->KeyOf(slot), folder});
  } catch (const std::bad_alloc&) {
    return;  // the walk reads these subfolders itself
  }
  if (HasRoom() && wake.workers < workers_.Count()) ++wake.workers;
}

FolderPrefetch::Taken FolderPrefetch::Take(WalkFolder& parent, std::size_t slot) {
  Taken taken;
  Wakeups wake;
  {
    std::unique_lock lock(mutex_);
    // Deep folders are not kept open for the walk, only for the workers: past the last subfolder
    // no one needs the descriptor.
    if (slot + 1 == parent.states.size() && parent.depth >= kOpenWalkLevels) parent.handle.reset();
    WalkFolder::Slot& state = parent.states[slot];
    if (state == WalkFolder::Slot::Waiting) {
      state = WalkFolder::Slot::Taken;
      return {};
    }
    if (state == WalkFolder::Slot::Reading) {
      walkWaiting_ = true;
      ready_.wait(lock, [&state] { return state != WalkFolder::Slot::Reading; });
      walkWaiting_ = false;
    }
    if (state == WalkFolder::Slot::Ready) {
      taken.folder = std::move(parent.ready[slot]);
      taken.handle = taken.folder->handle;
      Uncount(*taken.folder, wake);
    }
    state = WalkFolder::Slot::Taken;
  }
  Give(wake);
  return taken;
}

void FolderPrefetch::Uncount(const WalkFolder& folder, Wakeups& wake) {
  const bool wasFull = !HasRoom();
  --ahead_;
  aheadEntries_ -= folder.listing.entries.size();
  if (wasFull && !pending_.empty() && wake.workers < workers_.Count()) ++wake.workers;
}

void FolderPrefetch::Drop(WalkFolder& folder) {
  Wakeups wake;
  {
    std::lock_guard lock(mutex_);
    std::vector<WalkFolder*> below{&folder};
    while (!below.empty()) {
      WalkFolder& next = *below.back();
      below.pop_back();
      next.dropped = true;
      for (std::size_t i = 0; i < next.states.size(); ++i) {
        if (next.states[i] != WalkFolder::Slot::Ready) continue;
        Uncount(*next.ready[i], wake);
        next.states[i] = WalkFolder::Slot::Failed;
        below.push_back(next.ready[i].get());
      }
    }
  }
  Give(wake);
}

void FolderPrefetch::LetGo(std::shared_ptr<WalkFolder> folder) {
  std::lock_guard lock(mutex_);
  try {
    if (tuning_.beforeAllocating) tuning_.beforeAllocating();
    spent_.push_back(std::move(folder));
  } catch (const std::bad_alloc&) {
    // It goes here, on the walk's thread, when the lock is let go.
  }
}

void FolderPrefetch::SetHandle(WalkFolder& folder, const SharedDescriptor& handle) {
  std::lock_guard lock(mutex_);
  folder.handle = handle;
}

SharedDescriptor FolderPrefetch::Hold(DirectoryDescriptor& folder) {
  // The count never passes the bound, not even for an instant: others read it as it stands.
  std::size_t held = held_->load(std::memory_order_relaxed);
  do {
    if (held >= tuning_.descriptors) return nullptr;
  } while (!held_->compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
  ++held;
  try {
    SharedDescriptor shared = std::make_shared<const HeldDescriptor>(std::move(folder), held_);
    if (tuning_.onAhead) {
      std::lock_guard lock(mutex_);
      tuning_.onAhead(ahead_, aheadEntries_, held);
    }
    return shared;
  } catch (const std::bad_alloc&) {
    held_->fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
}

void FolderPrefetch::TellAhead() const {
  if (tuning_.onAhead) tuning_.onAhead(ahead_, aheadEntries_, held_->load(std::memory_order_relaxed));
}

bool FolderPrefetch::HasRoom() const {
  return ahead_ < tuning_.listingsAhead && aheadEntries_ < tuning_.entriesAhead;
}

void FolderPrefetch::Work() {
  DirectoryReader reader;
  std::vector<std::shared_ptr<WalkFolder>> spent;
  for (;;) {
    Task task;
    Wakeups wake;
    spent.clear();
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stop_ || (HasRoom() && !pending_.empty()); });
      if (stop_) return;
      spent.swap(spent_);
      if (!NextTask(task, wake)) continue;
    }
    Give(wake);
    spent.clear();
    std::shared_ptr<WalkFolder> child = ReadOrNull(reader, task);
    wake = {};
    {
      std::lock_guard lock(mutex_);
      Publish(task, child, wake);
    }
    Give(wake);
  }  // the task, and a folder read for nothing, go outside the lock
}

// The first subfolder in the walk's order not started yet, marked as being read.
bool FolderPrefetch::NextTask(Task& task, Wakeups& wake) {
  while (!pending_.empty()) {
    std::shared_ptr<WalkFolder> parent = pending_.top().folder.lock();
    pending_.pop();
    if (!parent || parent->dropped) continue;
    std::size_t slot = parent->nextToRead;
    const std::size_t count = parent->states.size();
    while (slot < count && parent->states[slot] != WalkFolder::Slot::Waiting)
      ++slot;
    parent->nextToRead = slot + 1;
    if (slot >= count) {
      if (parent->depth >= kOpenWalkLevels) parent->handle.reset();
      continue;
    }
    parent->states[slot] = WalkFolder::Slot::Reading;
    ++ahead_;
    TellAhead();
    task.handle = parent->handle;
    if (slot + 1 < count) {
      Push(parent, slot + 1, wake);
    } else if (parent->depth >= kOpenWalkLevels) {
      parent->handle.reset();  // deep folders are not kept open for the walk
    }
    task.parent = std::move(parent);
    task.slot = slot;
    return true;
  }
  return false;
}

std::shared_ptr<WalkFolder> FolderPrefetch::ReadOrNull(DirectoryReader& reader, Task& task) {
  try {
    std::shared_ptr<WalkFolder> child = Read(reader, task);
    reader.Close();
    return child;
  } catch (...) {
    // The walk reads it again itself and meets the failure there.
    reader.Close();
    task.handle.reset();
    return nullptr;
  }
}

// Opens the subfolder relative to its parent, which must still be open (a link put in its place is
// not followed): going down from the top by path would cost the whole depth again. Null when it
// cannot be opened, the parent is closed or the walk stops: the walk then reads it itself.
std::shared_ptr<WalkFolder> FolderPrefetch::Read(DirectoryReader& reader, Task& task) {
  if (!task.handle) return nullptr;
  if (tuning_.beforeAllocating) tuning_.beforeAllocating();
  const WalkFolder& parent = *task.parent;
  const std::string& name = parent.listing.entries[parent.subfolders[task.slot]].name;
  const bool opened = reader.OpenAt(task.handle->get(), name.c_str());
  task.handle.reset();
  auto child = std::make_shared<WalkFolder>();
  if (!opened || !reader.Stamp(child->stamp)) return nullptr;
  if (!ReadListing(reader, filter_, child->listing, &stop_)) return nullptr;
  child->depth = parent.depth + 1;
  child->key = parent.KeyOf(task.slot);
  child->place = parent.PlaceOf(task.slot, filter_);
  child->FindSubfolders(filter_, child->place ? child->place->Base() : std::string());
  if (!child->subfolders.empty()) {
    DirectoryDescriptor folder = reader.Release();
    child->handle = Hold(folder);
  }
  if (tuning_.afterReadAhead) tuning_.afterReadAhead(name);
  return child;
}

void FolderPrefetch::Publish(const Task& task, std::shared_ptr<WalkFolder>& child, Wakeups& wake) {
  WalkFolder& parent = *task.parent;
  if (!child || parent.dropped) {
    --ahead_;
    parent.states[task.slot] = WalkFolder::Slot::Failed;
    if (!pending_.empty() && wake.workers < workers_.Count()) ++wake.workers;
  } else {
    aheadEntries_ += child->listing.entries.size();
    TellAhead();
    parent.states[task.slot] = WalkFolder::Slot::Ready;
    if (!child->subfolders.empty()) Push(child, 0, wake);
    parent.ready[task.slot] = std::move(child);
  }
  wake.walk = walkWaiting_;
}

}  // namespace ombrell
