#include "engine/SearchRun.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "components/core/SearchFile.h"
#include "engine/CachedClasses.h"
#include "engine/Comparison.h"
#include "engine/ContentPool.h"
#include "engine/EqualGroups.h"
#include "engine/IgnoreList.h"
#include "engine/LookupPool.h"
#include "engine/PathParts.h"
#include "engine/PicturePool.h"
#include "engine/RowBuilder.h"
#include "engine/SameEntry.h"
#include "engine/SharedBlocks.h"
#include "engine/SimilarImages.h"
#include "engine/WholeFilePool.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {
namespace {

constexpr auto kResultWait = std::chrono::milliseconds(15);

bool OutOfMemory(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
  }
  return false;
}

// One execution of the run: its phases in order, each returning false when a stop check ends it.
class Run {
 public:
  Run(TSearchRun& owner, TSearchInputs inputs, TSearchHost& host, TProgressDisplay& progress,
      TResultRows& rows)
      : owner_(owner), inputs_(std::move(inputs)), host_(host), progress_(progress), rows_(rows) {}

  void Perform() {
    std::exception_ptr error;
    {
      FinishingSteps finishing(*this, error);
      try {
        Prepare() && SearchPhase() && LeaveOutSecondPaths() && AfterSearch() && ClearMarksPhase() &&
            ComparisonPhase() && RowPhase() && SharedBlocksPhase();
      } catch (...) {
        error = std::current_exception();
        threw_ = true;
      }
    }
    if (!error) return;
    // A list cut short by the lack of memory shows groups without all their members (the sort
    // may fail once every row is in): none of it stays to be acted on.
    if (OutOfMemory(error)) rows_.Clear();
    std::rethrow_exception(error);
  }

 private:
  // Runs the finishing steps however the phases end; an error they raise is kept unless one is
  // already on its way.
  class FinishingSteps {
   public:
    FinishingSteps(Run& run, std::exception_ptr& error) : run_(run), error_(error) {}
    ~FinishingSteps() {
      try {
        run_.Finish();
      } catch (...) {
        if (!error_) error_ = std::current_exception();
      }
    }
    FinishingSteps(const FinishingSteps&) = delete;
    FinishingSteps& operator=(const FinishingSteps&) = delete;

   private:
    Run& run_;
    std::exception_ptr& error_;
  };

  bool GoOn() const { return owner_.ScanFlag.load(std::memory_order_relaxed); }
  bool ContentMode() const { return inputs_.Mode == smContentMatch; }
  bool WholeFileMode() const { return ContentMode() && inputs_.WholeFile; }
  // In the content modes the names of one file are one member of their group, unless the
  // settings show them as files of their own.
  bool OneFilePerInode() const { return ContentMode() && !inputs_.Results.HardLinksAsFiles; }
  bool PictureMode() const { return inputs_.Mode == smSimilarImage; }
  int64_t FileCount() const { return owner_.FileCount(); }

  void SetProgress(int64_t max) {
    progress_.SetMax(max);
    progress_.SetPosition(0);
  }

  bool Prepare() {
    // Raised before the first pump, so that a stop pressed during it is not lost.
    owner_.ScanFlag = true;
    host_.SetRunning(true);
    running_ = true;
    host_.Pump();
    rows_.Clear();
    rows_.RunMode = inputs_.Mode;
    rows_.RunWholeFile = !ContentMode() || inputs_.WholeFile;
    rows_.RunBlockSize = rows_.RunWholeFile ? 0 : inputs_.BlockSize;
    rows_.SetRoots(inputs_.Roots);
    rows_.OneFilePerInode = OneFilePerInode();
    owner_.LeftOut = {};
    host_.SetBusyCursor(true);
    busyCursor_ = true;
    std::vector<FileData>().swap(owner_.FileTable);
    owner_.FileTable.reserve(inputs_.Targets.size());
    SetProgress(static_cast<int64_t>(inputs_.Targets.size()) - 1);
    return true;
  }

  bool SearchPhase() {
    OpenCache();
    if (ContentMode() && !WholeFileMode()) {
      pool_.emplace(inputs_.BlockSize, 0, std::function<void(std::size_t)>{},
                    cache_ ? CachedDigests() : TCachedDigest{});
      digests_.reserve(inputs_.Targets.size());
    }
    lookups_.emplace(inputs_.Targets);
    std::vector<TLookupEntry> entries;
    const std::size_t targets = inputs_.Targets.size();
    for (std::size_t k = 0; k < targets; ++k) {
      if (!GoOn()) return false;
      progress_.SetPosition(static_cast<int64_t>(k));
      TakeLookUp(k, entries);
      std::string().swap(inputs_.Targets[k]);  // its path now lives in the file table
      const uint32_t root = k < inputs_.TargetRoots.size() ? inputs_.TargetRoots[k] : 0;
      bool Continue = true;
      // The searcher stopped after the entry that cleared Continue.
      for (std::size_t e = 0; e < entries.size() && Continue; ++e) {
        if (entries[e].Error != 0)
          host_.LookupFailed(entries[e].Name, entries[e].Error);
        else
          SearchFile1Find(entries[e].Name, entries[e].Data, root, Continue);
      }
      if (openError_) throw *openError_;
    }
    if (cache_) TellCacheMet();
    lookups_.reset();  // before the targets go: the workers hold on to them
    std::vector<std::string>().swap(inputs_.Targets);
    return TakeAllSignatures();
  }

  // Waits for target k's look-up, keeping the window alive while it is not ready.
  void TakeLookUp(std::size_t k, std::vector<TLookupEntry>& entries) {
    while (!lookups_->Take(k, entries, kResultWait))
      host_.Pump();
  }

  void SearchFile1Find(const std::string& Name, const TSearchFileData& Data, uint32_t root, bool& Continue) {
    Continue = GoOn();
    host_.Pump();
    if (Data.IsDirectory) return;
    owner_.FileTable.push_back(FileData{Name, Data.CreationTime, Data.Identity, root});
    // The rows of a file system are read while the search goes on.
    if (cache_) TellCacheOf(Name, Data.Identity);
    if (!pool_) return;
    if (cache_)
      pool_->Submit(Name, Data.Identity);
    else
      pool_->Submit(Name, Data.Size);
    TakeReadySignatures();
    if (openError_) Continue = false;  // thrown once the searcher has returned
  }

  // The cache learns of each file system met, and of how many of its files, a batch at a time.
  void TellCacheOf(const std::string& Name, const FileIdentity& identity) {
    constexpr uint64_t kFilesPerTelling = 4096;
    if (identity.device != lastDevice_) {
      TellCacheMet();
      cache_->Expect(Name, identity);
      lastDevice_ = identity.device;
    }
    if (++metOnDevice_ == kFilesPerTelling) TellCacheMet();
  }

  void TellCacheMet() {
    if (metOnDevice_ > 0) cache_->Met(lastDevice_, metOnDevice_);
    metOnDevice_ = 0;
  }

  // Takes the signatures that are ready, in table order, without waiting.
  void TakeReadySignatures() {
    while (!openError_ && taken_ < owner_.FileTable.size() && TakeSignature(std::chrono::milliseconds(0))) {
    }
  }

  bool TakeSignature(std::chrono::milliseconds wait) {
    TContentResult result;
    if (!pool_->Take(taken_, result, wait)) return false;
    FileData& file = owner_.FileTable[taken_];
    if (!result.Opened) {
      openError_.emplace(file.FilePath, result.Error);
      return false;
    }
    // A file whose size read 0 but that gave bytes has no content to compare.
    if (!result.Grouped) result.Digest = TContentDigest{0, 0, kNoContentCount};
    digests_.push_back(result.Digest);
    if (cache_) {
      fromCache_.push_back(result.FromCache);
      if (!result.FromCache) RecordDigest(file, result.Digest);
    }
    ++taken_;
    return true;
  }

  // Waits for the signatures still being read, keeping the window alive and the stop button live.
  bool TakeAllSignatures() {
    if (!pool_) return true;
    while (taken_ < owner_.FileTable.size()) {
      if (!GoOn()) return false;
      TakeSignature(kResultWait);
      if (openError_) throw *openError_;
      host_.Pump();
    }
    pool_.reset();
    return true;
  }

  // A second path to a file already in the table (a linked folder or a bind mount on the way, a
  // FUSE mirror) is the same file: only the first, in the target list's order, stays, and keeps
  // the others, so that the file is protected where any of them lies in a protected folder.
  bool LeaveOutSecondPaths() {
    std::vector<FileData>& files = owner_.FileTable;
    TCachedFolderLookup folders;
    std::vector<std::size_t> firstOf;
    const std::vector<std::size_t> later = LaterPathsOfOneEntry(
        files.size(), [&files](std::size_t k) -> std::string_view { return files[k].FilePath; },
        [&files](std::size_t k) -> const FileIdentity& { return files[k].Identity; }, folders, &firstOf);
    if (later.empty()) return true;
    // Where each first path is once the others have left the table.
    const auto placeOf = [&later](std::size_t k) {
      return k - static_cast<std::size_t>(std::lower_bound(later.begin(), later.end(), k) - later.begin());
    };
    for (std::size_t i = 0; i < later.size(); ++i)
      otherPaths_[placeOf(firstOf[i])].push_back(std::move(files[later[i]].FilePath));
    const bool withDigests = !digests_.empty();
    const bool withCache = !fromCache_.empty();
    std::size_t kept = 0;
    std::size_t next = 0;  // into later
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (next < later.size() && later[next] == k) {
        ++next;
        continue;
      }
      if (kept != k) {
        files[kept] = std::move(files[k]);
        if (withDigests) digests_[kept] = digests_[k];
        if (withCache) fromCache_[kept] = fromCache_[k];
      }
      ++kept;
    }
    files.resize(kept);
    if (withDigests) digests_.resize(kept);
    if (withCache) fromCache_.resize(kept);
    return true;
  }

  bool AfterSearch() {
    values_ = TRunValues{};
    SetProgress(FileCount() - 1);
    return GoOn();
  }

  // A blank comparison row per file (the rows take their paths from the file table, so nothing
  // is copied). The progress still steps over every file with the window kept alive and a stop
  // check at each: between the search and the comparison of a large table, this is where the
  // user sees the run move on and can stop it.
  bool ClearMarksPhase() {
    // Pictures are marked apart from the table: a million of them need no blank rows.
    if (!PictureMode()) CompareTable.assign(owner_.FileTable.size(), tSearchFiles{});
    for (int64_t k = 0; k < FileCount(); ++k) {
      progress_.SetPosition(k);
      host_.Pump();
      if (!GoOn()) return false;
    }
    return true;
  }

  bool ComparisonPhase() {
    if (PictureMode()) return ComparePictures();
    std::vector<uint32_t> classes;
    if (WholeFileMode()) {
      if (!(cache_ ? CompareWithCache(classes) : CompareWholeFiles(classes))) return false;
    } else {
      SetProgress(FileCount() - 2);
    }
    const TComparisonRule rule{inputs_.Mode,      inputs_.NameFragment,
                               inputs_.GivenDate, WholeFileMode() ? &classes : nullptr,
                               &digests_,         OneFilePerInode()};
    const bool compared =
        CompareFiles(owner_.FileTable, rule, CompareTable, values_, [this](int64_t position) {
          // Over whole files, the bar has shown the bytes read; numbering the classes is quick.
          if (!WholeFileMode()) progress_.SetPosition(position);
          host_.Pump();
          return GoOn();
        });
    std::vector<TContentDigest>().swap(digests_);  // the rows don't need them: give them back early
    if (!compared) return false;
    MarkCachedGroups();
    // What the run proved is written while its rows are made and shown.
    if (cache_) cache_->EndRecording();
    return true;
  }

  // Reads the files that share their size on worker threads, the bar following the bytes read,
  // and keeps the window alive until they are compared.
  bool CompareWholeFiles(std::vector<uint32_t>& classes) {
    std::vector<uint8_t> proven;
    std::vector<TUnreadFile> unread;
    if (!ReadWholeFiles({}, classes, proven, unread)) return false;
    TellUnread(unread);
    return GoOn();
  }

  // The same, only for the files in only (all where it is empty).
  bool ReadWholeFiles(std::vector<uint8_t> only, std::vector<uint32_t>& classes, std::vector<uint8_t>& proven,
                      std::vector<TUnreadFile>& unread, const TGroupCompared& onGroup = {}) {
    TWholeFilePool files(owner_.FileTable, {}, {}, std::move(only), onGroup);
    int64_t planned = -1;
    const auto showProgress = [&] {
      if (planned < 0 && files.BytesPlanned() >= 0) {
        planned = files.BytesPlanned();
        SetProgress(planned - 1);
      }
      if (planned >= 0)
        progress_.SetPosition(std::clamp<int64_t>(files.BytesRead(), 0, std::max<int64_t>(planned - 1, 0)));
    };
    // Without worker threads the pool reads on this thread and lends it back here.
    const auto meanwhile = [&] {
      showProgress();
      host_.Pump();
      return GoOn();
    };
    for (;;) {
      const bool done = files.Wait(kResultWait, meanwhile);
      showProgress();
      if (done) break;
      host_.Pump();
      if (!GoOn()) return false;
    }
    if (!GoOn()) return false;
    classes = files.TakeClasses();
    proven = files.TakeProven();
    const std::vector<TUnreadFile> failed = files.TakeUnread();
    unread.insert(unread.end(), failed.begin(), failed.end());
    return true;
  }

  void TellUnread(std::vector<TUnreadFile>& unread) {
    std::sort(unread.begin(), unread.end(),
              [](const TUnreadFile& a, const TUnreadFile& b) { return a.Index < b.Index; });
    for (const TUnreadFile& file : unread)
      host_.ReadFailed(owner_.FileTable[file.Index].FilePath, file.Error);
  }

  // Whole files with the verdicts of earlier runs: only what they cannot answer is read, and what
  // this run proves is recorded.
  bool CompareWithCache(std::vector<uint32_t>& classes) {
    TCachedClasses plan(owner_.FileTable);
    std::vector<std::optional<StoredKey>> keys(owner_.FileTable.size());
    std::vector<TCachedClass> known(owner_.FileTable.size());
    if (!LookUpClasses(plan, keys, known)) return false;
    plan.Plan(known);
    // Groups of files all read now are final once compared: what they prove is recorded meanwhile.
    std::vector<uint8_t> recorded(owner_.FileTable.size(), 0);
    std::vector<uint8_t> unchanged(owner_.FileTable.size(), 0);
    std::vector<uint8_t> lookedAt(owner_.FileTable.size(), 0);
    const TGroupCompared record = [&](std::span<const uint32_t> members, const std::vector<uint32_t>& found,
                                      const std::vector<uint8_t>& proven) {
      if (!plan.ReadWhole(members.front())) return;
      for (const uint32_t k : members) {
        recorded[k] = 1;
        if (!proven[k]) continue;
        lookedAt[k] = 1;
        unchanged[k] = keys[k] && UnchangedSinceTheWalk(k);
        if (unchanged[k])
          cache_->RecordClass(*keys[k], owner_.FileTable[k].Identity, found[k] != kNoGroup ? found[k] : k);
      }
    };
    std::vector<TUnreadFile> unread;
    for (bool settled = false; !settled;) {
      std::vector<uint32_t> read(owner_.FileTable.size(), kNoGroup);
      std::vector<uint8_t> proven(owner_.FileTable.size(), 0);
      std::fill(lookedAt.begin(), lookedAt.end(), 0);
      if (plan.AnyToRead() && !ReadWholeFiles(plan.ToRead(), read, proven, unread, record)) return false;
      // Right after the reads: a file that changed meanwhile may have been read with other bytes.
      for (std::size_t k = 0; k < owner_.FileTable.size(); ++k)
        if (plan.ToRead()[k] && proven[k] && !lookedAt[k]) unchanged[k] = keys[k] && UnchangedSinceTheWalk(k);
      settled = plan.Take(read, proven, unchanged);
    }
    TellUnread(unread);
    classes = plan.Classes();
    fromCache_ = plan.FromCache();
    for (std::size_t k = 0; k < owner_.FileTable.size(); ++k)
      if (plan.Renewed()[k] && keys[k] && !recorded[k])
        cache_->RecordClass(*keys[k], owner_.FileTable[k].Identity, classes[k] != kNoGroup ? classes[k] : k);
    return GoOn();
  }

  // Whether the file at file k's path is still the one the walk found: its bytes were not
  // rewritten, nor the file replaced, since then.
  bool UnchangedSinceTheWalk(std::size_t k) const {
    const FileData& file = owner_.FileTable[k];
    return CurrentIdentity(file.FilePath) == std::optional<FileIdentity>(file.Identity);
  }

  // The store's rows of the file systems met are read on a thread of their own while the search
  // goes on; what is left of that is waited for here, the window kept alive meanwhile.
  bool AwaitCache(const std::function<bool(std::chrono::milliseconds)>& done) {
    while (!done(kResultWait)) {
      host_.Pump();
      if (!GoOn()) return false;
    }
    return true;
  }

  // What the run proved is written on after it is over, a run that was stopped included (each
  // verdict recorded holds by itself); a run that ended in an error drops it. A store that failed is
  // dealt with once the run has let go of it.
  void FinishCache() {
    if (!cache_) return;
    const bool failed = cache_->Failed();
    if (failed || threw_) {
      cache_.reset();
      if (failed) owner_.VerdictCache.Failed(host_);
      return;
    }
    cache_->EndRecording();
    owner_.VerdictCache.KeepFinishing(std::move(cache_));
  }

  // The verdicts of the files that share their size, the window kept alive meanwhile.
  bool LookUpClasses(const TCachedClasses& plan, std::vector<std::optional<StoredKey>>& keys,
                     std::vector<TCachedClass>& known) {
    if (!AwaitCache([this](std::chrono::milliseconds wait) { return cache_->RowsRead(wait); })) return false;
    constexpr std::size_t kLookUpsBetweenPumps = 512;
    for (std::size_t k = 0; k < owner_.FileTable.size(); ++k) {
      if (k % kLookUpsBetweenPumps == 0) {
        host_.Pump();
        if (!GoOn()) return false;
      }
      if (!plan.SharesItsSize(k)) continue;
      const FileData& file = owner_.FileTable[k];
      keys[k] = cache_->KeyOf(file.FilePath, file.Identity);
      if (keys[k]) known[k] = cache_->ClassOf(*keys[k], file.Identity);
    }
    return true;
  }

  // A leading-block digest this run read, for the next runs; written while it goes on.
  void RecordDigest(const FileData& file, const TContentDigest& digest) {
    if (const std::optional<StoredKey> key = cache_->KeyOf(file.FilePath, file.Identity))
      cache_->RecordDigest(*key, file.Identity, digest);
  }

  TCachedDigest CachedDigests() {
    return [this](const std::string& path, const FileIdentity& identity) -> std::optional<TContentDigest> {
      const std::optional<StoredKey> key = cache_->KeyOf(path, identity);
      if (!key) return std::nullopt;
      return cache_->DigestOf(*key, identity);
    };
  }

  void OpenCache() {
    if (!ContentMode() || !inputs_.UseCache) return;
    TCacheOptions options = owner_.CacheOptions;
    if (!inputs_.CacheFolder.empty()) options.Folder = inputs_.CacheFolder;
    if (VerdictStore* store = owner_.VerdictCache.Open(options, host_))
      cache_ = std::make_unique<TCacheRun>(*store, options, WholeFileMode() ? 0 : inputs_.BlockSize);
  }

  // A content group with a file this run did not read is shown as the cache's word.
  void MarkCachedGroups() {
    if (fromCache_.empty()) return;
    cachedGroups_.assign(static_cast<std::size_t>(values_.DataCount) + 1, 0);
    for (std::size_t k = 0; k < fromCache_.size(); ++k)
      if (fromCache_[k] && CompareTable[k].DataNo > 0)
        cachedGroups_[static_cast<std::size_t>(CompareTable[k].DataNo)] = 1;
  }

  // Decodes the pictures, then groups those that look alike; the bar goes over the files twice.
  bool ComparePictures() {
    if (!DecodePictures()) return false;
    SetProgress(FileCount() - 1);
    uint32_t groups = 0;
    std::vector<TImageMatch> matches;
    const bool grouped =
        GroupSimilarImages(pictures_, inputs_.ImageDistance, matches, groups, [this](int64_t position) {
          progress_.SetPosition(position);
          host_.Pump();
          return GoOn();
        });
    values_.SimilarCount = static_cast<int32_t>(groups) + 1;
    if (!grouped) return false;
    // What the rows need of each picture, in half the room of its digest and match.
    pictureRows_.resize(pictures_.size());
    for (std::size_t k = 0; k < pictures_.size(); ++k)
      pictureRows_[k] = TPictureOfRow{matches[k], pictures_[k].Width, pictures_[k].Height};
    std::vector<TImageDigest>().swap(pictures_);
    return true;
  }

  // Decodes every file on worker threads, the bar following the files done, the window kept
  // alive and the stop button live; a stop makes the decoders give up at their next read.
  bool DecodePictures() {
    TPicturePool pool(owner_.FileTable, host_.Pictures());
    SetProgress(FileCount() - 1);
    const auto showProgress = [&] {
      progress_.SetPosition(
          std::clamp<int64_t>(static_cast<int64_t>(pool.Done()), 0, std::max<int64_t>(FileCount() - 1, 0)));
    };
    for (;;) {
      const bool done = pool.Wait(kResultWait);
      showProgress();
      if (done) break;
      host_.Pump();
      if (!GoOn()) return false;
    }
    if (!GoOn()) return false;
    pictures_ = pool.TakeDigests();
    host_.NotPictures(pool.NotPictures());
    return GoOn();
  }

  // File k's place among the similar pictures; nothing outside that mode.
  TPictureOfRow PictureOfRow(std::size_t k) const {
    return pictureRows_.empty() ? TPictureOfRow{} : pictureRows_[k];
  }

  bool ShownAsRow(std::size_t k) const {
    if (PictureMode()) return !pictureRows_.empty() && pictureRows_[k].match.Group != 0;
    return IsMarked(CompareTable[k]);
  }

  bool RowPhase() {
    SetProgress(FileCount() - 1);
    rows_.SetReferences(values_.NameCount, values_.SizeMax, values_.DataCount, values_.SimilarCount);
    const TExtraColumns extra{inputs_.SizeColumn, inputs_.DateColumn, inputs_.ExtColumn};
    ReserveRows();
    for (int64_t k = 0; k < FileCount(); ++k) {
      progress_.SetPosition(k);
      host_.Pump();
      if (!GoOn()) return false;
      const auto at = static_cast<std::size_t>(k);
      if (!ShownAsRow(at)) continue;
      tSearchFiles blank;  // a picture's row has no table row of its own
      TResultRow row = ResultRowOf(owner_.FileTable[at], CompareTable.empty() ? blank : CompareTable[at],
                                   extra, PictureOfRow(at));
      row.FromCache = !cachedGroups_.empty() && !CompareTable.empty() &&
                      cachedGroups_[static_cast<std::size_t>(CompareTable[at].DataNo)];
      if (const auto others = otherPaths_.find(at); others != otherPaths_.end())
        row.OtherPaths = &others->second;
      rows_.Add(row);
    }
    std::vector<tSearchFiles>().swap(CompareTable);  // not needed by the sort: give it back early
    std::vector<TPictureOfRow>().swap(pictureRows_);
    return true;
  }

  void ReserveRows() {
    std::size_t marked = 0;
    std::size_t pathBytes = 0;
    for (std::size_t k = 0; k < owner_.FileTable.size(); ++k) {
      if (!ShownAsRow(k)) continue;
      ++marked;
      pathBytes += owner_.FileTable[k].FilePath.size();
    }
    rows_.Reserve(marked, pathBytes);
  }

  // In the content modes, what the file system says of each file's blocks (copies that share
  // them free nothing). Only where it can share blocks: elsewhere this costs a look per device.
  bool SharedBlocksPhase() {
    if (!ContentMode()) return true;
    SetProgress(static_cast<int64_t>(rows_.Count()) - 1);
    // What is read holds for the rows as they are now; a window command that changes them
    // meanwhile makes it hold for none.
    const uint64_t generation = rows_.Generation();
    for (std::size_t row = 0; row < rows_.Count(); ++row) {
      progress_.SetPosition(static_cast<int64_t>(row));
      host_.Pump();
      if (!GoOn()) return false;
      if (rows_.Generation() != generation) return true;
      sharedBlocks_.Read(rows_, row);
    }
    sharedRead_ = true;
    return true;
  }

  // The groups the settings hide (wholly on shared blocks) and those the ignore list covers leave
  // the rows, and the groups are numbered again without gaps. Also after a stop: what was found
  // so far shows no ignored group either.
  void LeaveOutGroups() {
    if (rows_.Count() == 0 || !HasGroups(inputs_.Mode)) return;
    bool removed = false;
    if (sharedRead_ && inputs_.Results.HideSharedGroups) {
      uint32_t count = 0;
      const std::vector<bool> shared = sharedBlocks_.GroupsOnSharedBlocks(rows_, *GroupRows(rows_), count);
      if (count > 0) {
        rows_.RemoveIf([&shared](std::size_t row) { return shared[row]; });
        owner_.LeftOut.sharedGroups = count;
        removed = true;
      }
    }
    if (inputs_.Ignored && !inputs_.Ignored->Empty() && rows_.Count() > 0) {
      const TLeftOutGroups ignored = GroupsLeftOut(rows_, *GroupRows(rows_), *inputs_.Ignored);
      if (ignored.groups > 0) {
        rows_.RemoveIf([&ignored](std::size_t row) { return ignored.rows[row]; });
        owner_.LeftOut.ignoredGroups = ignored.groups;
        removed = true;
      }
    }
    if (removed) rows_.RenumberGroups();
  }

  void Finish() {
    lookups_.reset();
    pool_.reset();
    FinishCache();
    progress_.SetPosition(0);
    // Kept until the finishing steps are done: the buttons and the cursor come back whatever happens.
    std::exception_ptr leaveOutError;
    try {
      LeaveOutGroups();
    } catch (...) {
      leaveOutError = std::current_exception();
    }
    rows_.SortColumn = SortColumnOf(inputs_.Mode);
    rows_.Sort();
    host_.Pump();
    rows_.Repaint();
    if (running_) host_.SetRunning(false);
    if (busyCursor_) host_.SetBusyCursor(false);
    host_.Pump();
    std::vector<tSearchFiles>().swap(CompareTable);
    std::vector<TImageDigest>().swap(pictures_);
    std::vector<TPictureOfRow>().swap(pictureRows_);
    if (leaveOutError) std::rethrow_exception(leaveOutError);
  }

  TSearchRun& owner_;
  TSearchInputs inputs_;
  TSearchHost& host_;
  TProgressDisplay& progress_;
  TResultRows& rows_;
  bool running_ = false;
  bool busyCursor_ = false;
  std::unique_ptr<TCacheRun> cache_;   // before the pool, whose workers ask it
  bool threw_ = false;                 // a phase ended in an error
  std::vector<uint8_t> fromCache_;     // with the cache, per file: its verdict was not read now
  std::vector<uint8_t> cachedGroups_;  // per content group number: shown from the cache
  uint32_t lastDevice_ = UINT32_MAX;   // of the last file the cache was told of
  uint64_t metOnDevice_ = 0;           // files of it the cache was not told of yet
  std::optional<TContentPool> pool_;
  std::optional<TLookupPool> lookups_;
  std::size_t taken_ = 0;                // signatures taken so far, in table order
  std::vector<TContentDigest> digests_;  // leading-block content mode: one per file row
  // The other paths of a file, by its row in the file table, where more than one showed it.
  std::unordered_map<std::size_t, std::vector<std::string>> otherPaths_;
  std::optional<EFOpenError> openError_;  // the first file that could not be opened
  std::vector<tSearchFiles> CompareTable;
  std::vector<TImageDigest> pictures_;      // the similar-picture mode: one per file row
  std::vector<TPictureOfRow> pictureRows_;  // then, once grouped, what its row needs
  TRunValues values_;
  TSharedBlocks sharedBlocks_;
  bool sharedRead_ = false;  // of every row, as the rows still are
};

}  // namespace

void TSearchRun::Execute(TSearchInputs inputs, TSearchHost& host, TProgressDisplay& progress,
                         TResultRows& rows) {
  if (running_) return;
  const QScopedValueRollback<bool> running(running_, true);
  // The run owns its inputs: what the window changes meanwhile applies to the next run.
  Run(*this, std::move(inputs), host, progress, rows).Perform();
}

}  // namespace ombrell
