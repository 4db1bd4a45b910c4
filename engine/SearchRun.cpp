#include "engine/SearchRun.h"

#include <exception>
#include <memory>
#include <optional>

#include "components/SearchFile.h"
#include "engine/Comparison.h"
#include "engine/ContentPool.h"
#include "engine/LookupPool.h"
#include "engine/PathParts.h"
#include "engine/RowBuilder.h"

namespace ombrell {
namespace {

constexpr auto kResultWait = std::chrono::milliseconds(15);

// Sets a flag for as long as it lives.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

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
        Prepare() && SearchPhase() && AfterSearch() && CopyPhase() && ComparisonPhase() && RowPhase();
      } catch (...) {
        error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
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
    host_.SetBusyCursor(true);
    busyCursor_ = true;
    std::vector<FileData>().swap(owner_.FileTable);
    owner_.FileTable.reserve(inputs_.Targets.size());
    SetProgress(static_cast<int64_t>(inputs_.Targets.size()) - 1);
    return true;
  }

  bool SearchPhase() {
    if (ContentMode()) pool_.emplace(inputs_.BlockSize);
    lookups_.emplace(inputs_.Targets);
    std::vector<TLookupEntry> entries;
    const std::size_t targets = inputs_.Targets.size();
    for (std::size_t k = 0; k < targets; ++k) {
      if (!GoOn()) return false;
      progress_.SetPosition(static_cast<int64_t>(k));
      TakeLookUp(k, entries);
      std::string().swap(inputs_.Targets[k]);  // its path now lives in the file table
      bool Continue = true;
      // The searcher stopped after the entry that cleared Continue.
      for (std::size_t e = 0; e < entries.size() && Continue; ++e)
        SearchFile1Find(entries[e].Name, entries[e].Data, Continue);
      if (openError_) throw EFOpenError(*openError_);
    }
    lookups_.reset();  // before the targets go: the workers hold on to them
    std::vector<std::string>().swap(inputs_.Targets);
    return TakeAllSignatures();
  }

  // Waits for target k's look-up, keeping the window alive while it is not ready.
  void TakeLookUp(std::size_t k, std::vector<TLookupEntry>& entries) {
    while (!lookups_->Take(k, entries, kResultWait))
      host_.Pump();
  }

  void SearchFile1Find(const std::string& Name, const TSearchFileData& Data, bool& Continue) {
    Continue = GoOn();
    host_.Pump();
    if (Data.IsDirectory) return;
    owner_.FileTable.push_back(FileData{Name, Data.Size, Data.CreationTime, {}});
    KeepIdentity(owner_.FileTable.back(), Data.Identity);
    if (!pool_) return;
    pool_->Submit(Name);
    TakeReadySignatures();
    if (openError_) Continue = false;  // thrown once the searcher has returned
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
      openError_ = file.FilePath;
      return false;
    }
    file.HexData = result.Digest;
    ++taken_;
    return true;
  }

  // Waits for the signatures still being read, keeping the window alive and the stop button live.
  bool TakeAllSignatures() {
    if (!pool_) return true;
    while (taken_ < owner_.FileTable.size()) {
      if (!GoOn()) return false;
      TakeSignature(kResultWait);
      if (openError_) throw EFOpenError(*openError_);
      host_.Pump();
    }
    pool_.reset();
    return true;
  }

  bool AfterSearch() {
    values_ = TRunValues{};
    SetProgress(FileCount() - 1);
    return GoOn();
  }

  bool CopyPhase() {
    CompareTable.assign(owner_.FileTable.size(), tSearchFiles{});
    for (int64_t k = 0; k < FileCount(); ++k) {
      progress_.SetPosition(k);
      host_.Pump();
      if (!GoOn()) return false;
    }
    return true;
  }

  bool ComparisonPhase() {
    SetProgress(FileCount() - 2);
    const TComparisonRule rule{inputs_.Mode, inputs_.NameFragment, inputs_.GivenDate};
    return CompareFiles(owner_.FileTable, rule, CompareTable, values_, [this](int64_t position) {
      progress_.SetPosition(position);
      host_.Pump();
      return GoOn();
    });
  }

  bool RowPhase() {
    SetProgress(FileCount() - 1);
    rows_.SetReferences(values_.NameCount, values_.SizeMax, values_.DataCount);
    const TExtraColumns extra{inputs_.SizeColumn, inputs_.DateColumn, inputs_.ExtColumn};
    ReserveRows();
    for (int64_t k = 0; k < FileCount(); ++k) {
      progress_.SetPosition(k);
      host_.Pump();
      if (!GoOn()) return false;
      if (IsMarked(CompareTable[k])) rows_.Add(ResultRowOf(owner_.FileTable[k], CompareTable[k], extra));
    }
    std::vector<tSearchFiles>().swap(CompareTable);  // not needed by the sort: give it back early
    return true;
  }

  void ReserveRows() {
    std::size_t marked = 0;
    std::size_t pathBytes = 0;
    for (std::size_t k = 0; k < CompareTable.size(); ++k) {
      if (!IsMarked(CompareTable[k])) continue;
      ++marked;
      pathBytes += owner_.FileTable[k].FilePath.size();
    }
    rows_.Reserve(marked, pathBytes);
  }

  void Finish() {
    lookups_.reset();
    pool_.reset();
    progress_.SetPosition(0);
    rows_.SortColumn = SortColumnOf(inputs_.Mode);
    rows_.Sort();
    host_.Pump();
    rows_.Repaint();
    if (running_) host_.SetRunning(false);
    if (busyCursor_) host_.SetBusyCursor(false);
    host_.Pump();
    std::vector<tSearchFiles>().swap(CompareTable);
  }

  TSearchRun& owner_;
  TSearchInputs inputs_;
  TSearchHost& host_;
  TProgressDisplay& progress_;
  TResultRows& rows_;
  bool running_ = false;
  bool busyCursor_ = false;
  std::optional<TContentPool> pool_;
  std::optional<TLookupPool> lookups_;
  std::size_t taken_ = 0;                 // signatures taken so far, in table order
  std::optional<std::string> openError_;  // path of the first file that could not be opened
  std::vector<tSearchFiles> CompareTable;
  TRunValues values_;
};

}  // namespace

void TSearchRun::Execute(TSearchInputs inputs, TSearchHost& host, TProgressDisplay& progress,
                         TResultRows& rows) {
  if (running_) return;
  FlagScope running(running_);
  // The run owns its inputs: what the window changes meanwhile applies to the next run.
  Run(*this, std::move(inputs), host, progress, rows).Perform();
}

}  // namespace ombrell
