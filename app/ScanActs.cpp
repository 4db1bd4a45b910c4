/*
 * Carries out one act on the grouped rows of a finished search and reports it line by line.
 * RunScanAct groups the rows; TScanActRun lets a keep rule set the checks, then takes the checked
 * files away (TakeAway) or makes them one with a kept file (MakeOne). Both build an order from the
 * plan, stop there with "would" lines on a dry run, and otherwise hand the order to a file
 * operation that asks a guard before each file. The rows' checks are shared state, so they must be
 * final before an order is built.
 */
#include "app/ScanActs.h"

#include <map>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/EqualGroups.h"
#include "engine/ResultGroups.h"
#include "engine/WholeContentCheck.h"
#include "platform/core/FolderCache.h"
#include "platform/core/SystemError.h"
#include "platform/fileop/core/FileOperationDialogs.h"
#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/MoveRun.h"
#include "platform/fileop/core/SameContentRun.h"

namespace ombrell {
namespace {

constexpr std::string_view kProgram = "ombrell-scan";

// How the lines name an act: "would trash PATH", "trashed PATH", "would link PATH -> KEPT".
struct TActWords {
  std::string_view verb;
  std::string_view done;
  std::string_view joiner;  // before the file it goes to or is made one with
};

TActWords WordsOf(TScanActKind kind) {
  switch (kind) {
    case TScanActKind::Delete:
      return {"delete", "deleted", ""};
    case TScanActKind::Trash:
      return {"trash", "trashed", ""};
    case TScanActKind::Move:
      return {"move", "moved", " -> "};
    case TScanActKind::HardLink:
      return {"link", "linked", " -> "};
    case TScanActKind::Dedupe:
      return {"share", "shared", " with "};
    case TScanActKind::SymLink:
      return {"symlink", "symlinked", " -> "};
    case TScanActKind::None:
      break;
  }
  // None ends here. Its empty words are never printed, because Run returns before any line is
  // written.
  return {"", "", ""};
}

std::string NoCopyReason(TNoCopyReason reason) {
  switch (reason) {
    case TNoCopyReason::AllChecked:
      break;
    case TNoCopyReason::Gone:
      return "the file its group keeps is gone";
    case TNoCopyReason::Rewritten:
      return "the file its group keeps was rewritten since the search";
    case TNoCopyReason::Names:
      return "the file its group keeps has gained or lost names since the search";
    case TNoCopyReason::Attributes:
      return "the rights or owner of the file its group keeps changed since the search";
    case TNoCopyReason::Replaced:
      return "another file stands where the file its group keeps was";
    case TNoCopyReason::SameFile:
      return "the file its group keeps is this file by another path";
    case TNoCopyReason::OtherBytes:
      return "its bytes differ from those of every file its group keeps";
  }
  // AllChecked ends here, as the general case: no single kept file can be named as the cause.
  return "its group keeps no other file";
}

std::string SameContentReason(const fileop::SameContentResult& result) {
  using fileop::SameContentOutcome;
  // Done and Cancelled have no reason to give: MakeOne prints a finished pair as done, and the
  // progress that SilentDialogs opens never reports a cancel.
  switch (result.outcome) {
    case SameContentOutcome::Done:
    case SameContentOutcome::Cancelled:
      return {};
    case SameContentOutcome::OtherFileSystem:
      return "on another file system than the file it was to be made one with";
    case SameContentOutcome::Changed:
      return "changed since the search";
    case SameContentOutcome::BytesDiffer:
      return "its bytes differ from the kept file's";
    case SameContentOutcome::LinkLimit:
      return "the kept file has as many names as its file system allows";
    case SameContentOutcome::NotSupported:
      return "its file system cannot share blocks";
    case SameContentOutcome::PermissionDenied:
      // A refusal that came without an error number is worded as EACCES, since 0 would describe no
      // failure.
      return SystemErrorText(result.error != 0 ? result.error : EACCES);
    // MakeOne does not ask for this text: it prints the guard's reason for such a pair, which is
    // more exact.
    case SameContentOutcome::NoKeptCopy:
      return "the file its group keeps changed or went during the act";
    case SameContentOutcome::SameFile:
      return "the kept file is this file by another path";
    case SameContentOutcome::Failed:
      break;
  }
  return SystemErrorText(result.error);
}

std::string MoveReason(const fileop::MoveResult& result) {
  switch (result.outcome) {
    case fileop::MoveOutcome::Done:
    case fileop::MoveOutcome::Cancelled:
      return {};
    case fileop::MoveOutcome::Changed:
      return "changed since the search";
    case fileop::MoveOutcome::NoKeptCopy:
      return "the file its group keeps changed or went during the act";
    case fileop::MoveOutcome::Failed:
      break;
  }
  // The system's general text for EINVAL would not tell what is wrong with the target, so this one
  // gets its own words.
  return result.error == EINVAL ? "it would be moved onto itself" : SystemErrorText(result.error);
}

// The file operation's dialogs without a window: nothing is asked, and each failure is noted.
class SilentDialogs final : public fileop::FileOperationDialogs {
 public:
  bool Confirm(const std::string&) override { return true; }
  // With nobody to ask, a name already taken at the target is answered with Skip, never with a
  // replacement.
  fileop::CollisionAnswer AskReplace(const std::string&) override { return fileop::CollisionAnswer::Skip; }
  bool ConfirmCreateFolder(const std::string&) override { return true; }
  std::unique_ptr<fileop::FileOperationProgress> OpenProgress(const std::string&, int) override {
    return std::make_unique<NoProgress>();
  }
  fileop::ErrorAnswer ShowError(const std::string& path, const std::string& message) override {
    // The first message for a path is the one kept, as emplace does not overwrite. TakeAway looks
    // the messages up by the order's paths once the operation has ended.
    failures.emplace(path, message);
    return fileop::ErrorAnswer::Skip;
  }
  void ShowFailed(const std::string&, const std::vector<fileop::FailedItem>&) override {}

  std::unordered_map<std::string, std::string> failures;  // by path

 private:
  class NoProgress final : public fileop::FileOperationProgress {
   public:
    void Step(int, const std::string&) override {}
    bool Cancelled() override { return false; }
  };
};

// The lines of the act: one for each file acted on (or that would be), on out; one for each file
// left, with the reason, on err; then the bytes.
class TActReport {
 public:
  TActReport(TScanActKind kind, bool dryRun, std::ostream& out, std::ostream& err)
      : words_(WordsOf(kind)), dryRun_(dryRun), out_(out), err_(err) {}

  // An empty target leaves out the joiner as well, so a delete or trash line ends with the path.
  void Did(std::string_view path, std::string_view to = {}) {
    out_ << (dryRun_ ? "would " : "") << (dryRun_ ? words_.verb : words_.done) << ' ' << path;
    if (!to.empty()) out_ << words_.joiner << to;
    out_ << '\n';
  }
  void Left(std::string_view path, std::string_view reason) {
    err_ << kProgram << ": " << path << ": left as it is: " << reason << '\n';
    // Set on a dry run too, so a dry run that names files it would leave also ends with 1.
    anyLeft_ = true;
  }
  // "would free N bytes", "freed N bytes"; what is counted depends on the act.
  void Bytes(std::string_view what, int64_t bytes, std::string_view after = {}) {
    // Unlike Did, this does not choose the verb's form: the caller passes "free" for a dry run and
    // "freed" for a real one. The singular is for exactly 1; 0 reads "0 bytes".
    out_ << (dryRun_ ? "would " : "") << what << ' ' << bytes << (bytes == 1 ? " byte" : " bytes") << after
         << '\n';
  }
  bool AnyLeft() const { return anyLeft_; }
  bool DryRun() const { return dryRun_; }

 private:
  const TActWords words_;
  const bool dryRun_;
  std::ostream& out_;
  std::ostream& err_;
  bool anyLeft_ = false;
};

// The bytes that taking these files away frees: a file's size once each of its names is taken.
int64_t BytesFreedBy(const std::vector<FileIdentity>& files) {
  // An inode's blocks go only with its last name, so the names taken are counted first and
  // compared with the link count afterwards. For a file of 100 bytes with two links, taking both
  // names frees 100 and taking one frees 0.
  std::map<std::pair<uint32_t, uint64_t>, std::pair<int64_t, uint32_t>> names;  // by inode: size, names taken
  for (const FileIdentity& file : files) {
    auto& [size, taken] = names[{file.device, file.inode}];
    size = file.size;
    ++taken;
  }
  int64_t freed = 0;
  for (const FileIdentity& file : files) {
    const auto found = names.find({file.device, file.inode});
    if (found == names.end()) continue;
    if (found->second.second >= file.links) freed += found->second.first;
    // Each inode is settled at its first entry and then dropped, so a second name of the same file
    // finds nothing above and adds nothing.
    names.erase(found);
  }
  return freed;
}

// One act over one list, made and run once. It holds references to the caller's objects, which
// must outlive it, and it changes the checks of the caller's rows.
class TScanActRun {
 public:
  TScanActRun(TResultRows& rows, const TRowGroups& groups, const TScanActChoice& choice,
              const std::string& moveTo, TActReport& report)
      : rows_(rows), choice_(choice), moveTo_(moveTo), report_(report), plan_(rows, groups, disk_) {}

  void Run() {
    // Without a rule the rows keep the checks they came with. With one, every row is set anew, and
    // this comes before the test for None, so a rule without an act still marks the list.
    if (choice_.keep) {
      const std::vector<bool> marks = plan_.KeepOneMarks(*choice_.keep);
      for (std::size_t row = 0; row < rows_.Count(); ++row)
        rows_.SetChecked(row, marks[row]);
    }
    // A keep rule leaves every group a copy as the search found it; one that goes meanwhile is
    // the guard's to see, right before each file.
    if (choice_.act.kind == TScanActKind::None) return;
    switch (choice_.act.kind) {
      case TScanActKind::Delete:
      case TScanActKind::Trash:
      case TScanActKind::Move:
        TakeAway();
        break;
      case TScanActKind::HardLink:
      case TScanActKind::Dedupe:
      case TScanActKind::SymLink:
        MakeOne();
        break;
      case TScanActKind::None:
        break;
    }
  }

 private:
  // Clearing the check is what keeps the row out of the removal order, so this must run before
  // that order is built.
  void Leave(std::size_t row, std::string_view reason) {
    rows_.SetChecked(row, false);
    report_.Left(rows_.Caption(row), reason);
  }

  // A checked file of a search by leading block, or of a group taken from an earlier search's
  // verdicts, that no copy its group keeps holds the bytes of would be the last copy of them: it
  // is left, where the window would ask.
  std::optional<TWholeContent> LeaveLastCopiesOfTheirBytes() {
    TWholeContentCheck check(rows_, plan_);
    // Nothing is returned when no comparison is needed; TakeAway then gives its guard a null
    // pointer in place of the findings.
    if (!check.Needed()) return std::nullopt;
    std::optional<TWholeContent> whole = check.Run({});
    // RunBlockSize is one less than the number of bytes named in the text: a value of 1023 reads
    // "only the first 1024 bytes were compared".
    const std::string why = rows_.RunWholeFile ? "its group was an earlier search's verdict"
                                               : "only the first " + std::to_string(rows_.RunBlockSize + 1) +
                                                     " bytes were compared";
    const std::string reason = "no other file of its group holds all its bytes (" + why + ")";
    for (const std::size_t row : whole->lastCopies)
      Leave(row, reason);
    return whole;
  }

  void TakeAway() {
    const std::optional<TWholeContent> whole = LeaveLastCopiesOfTheirBytes();
    // Built only now, because the step above may have unchecked rows. The plan has already sorted
    // out the changed, gone and protected files, which are reported before anything is touched.
    TRemovalOrder order = plan_.RemovalOrder();
    for (const std::string& path : order.changedPaths)
      report_.Left(path, "changed since the search");
    for (const std::string& path : order.gonePaths)
      report_.Left(path, "gone since the search");
    for (const std::string& path : order.protectedPaths)
      report_.Left(path, "in a protected folder");
    const bool move = choice_.act.kind == TScanActKind::Move;
    // Runs in parallel with the order's rows, paths and identities: index i is the same file in
    // all of them, and also in the guard's items, in reached and in done. Delete and trash put an
    // empty target there to keep the indexes in step.
    std::vector<std::string> targets;
    for (const std::size_t row : order.rows)
      targets.push_back(move ? MoveTargetOf(rows_, row, moveTo_) : std::string());
    // A dry run ends before the guard and the file operation exist, so its lines rest on the plan
    // alone.
    if (report_.DryRun()) {
      for (std::size_t i = 0; i < order.paths.size(); ++i)
        report_.Did(order.paths[i], targets[i]);
      report_.Bytes(move ? "move" : "free",
                    move ? BytesOf(order.identities) : BytesFreedBy(order.identities));
      return;
    }
    // The guard judges the disk as it is right before each file, so it gets a look-up of its own
    // and not the one the plan was built with. It must outlive the guard.
    TLiveDiskLookup live;
    TLastCopyGuard guard = plan_.LastCopyGuard(order.rows, live, whole ? &*whole : nullptr);
    // The delete operation's outcome is not read item by item, so the files the guard let through
    // are noted here and used below to tell which ones this run removed.
    std::vector<bool> reached(order.paths.size(), false);
    const fileop::ItemGuard beforeEach = [&](std::size_t item, const OwnChanges& changes) {
      const bool allowed = guard.MayActOn(item, changes);
      if (allowed && item < reached.size()) reached[item] = true;
      return allowed;
    };
    SilentDialogs dialogs;
    std::vector<bool> done(order.paths.size(), false);
    if (move) {
      std::vector<fileop::MoveItem> items;
      for (std::size_t i = 0; i < order.paths.size(); ++i)
        items.push_back({{order.paths[i], order.identities[i]}, targets[i]});
      const fileop::MoveRunResult run = fileop::RunMove(items, dialogs, beforeEach);
      // Bounded by both lengths: an item without a result stays not done and is not counted in the
      // bytes.
      for (std::size_t i = 0; i < items.size() && i < run.results.size(); ++i) {
        done[i] = run.results[i].outcome == fileop::MoveOutcome::Done;
        // A moved file is reported at the place the run gives for it, which takes the place of the
        // planned target. NoKeptCopy is passed over here because the guard's list below reports
        // it, and the file would otherwise be named twice.
        if (done[i])
          targets[i] = run.results[i].movedTo;
        else if (run.results[i].outcome != fileop::MoveOutcome::NoKeptCopy)
          report_.Left(items[i].source.path, MoveReason(run.results[i]));
      }
    } else if (!order.paths.empty()) {
      fileop::FileOperationOrder operation;
      operation.operation = fileop::FileOperation::Delete;
      operation.sources = order.paths;
      operation.expected = order.identities;
      // Trash and delete are the same operation and differ only in this option.
      operation.options.toTrash = choice_.act.kind == TScanActKind::Trash;
      operation.options.noConfirmation = true;
      operation.options.silent = true;
      operation.options.noFolders = true;  // every path names a file
      operation.guard = beforeEach;
      fileop::RunFileOperation(operation, dialogs);
      for (std::size_t i = 0; i < order.paths.size(); ++i) {
        // Done means that the guard let the file through and that nothing stands at its path now.
        // A file that vanished without reaching the guard's consent is therefore not claimed as
        // removed by this run.
        done[i] = reached[i] && !CurrentIdentity(order.paths[i]);
        const auto failed = dialogs.failures.find(order.paths[i]);
        // A message counts only while the file is still there; one noted for a path that is gone
        // in the end is dropped.
        if (!done[i] && failed != dialogs.failures.end()) report_.Left(order.paths[i], failed->second);
      }
    }
    // Read after the operation, since the guard collects these while it is being asked.
    for (const TLastCopyGuard::THeldBack& held : guard.HeldBack())
      if (held.item < order.paths.size()) report_.Left(order.paths[held.item], NoCopyReason(held.reason));
    // Only files really taken away are counted, so the byte line can be lower than that of a dry
    // run over the same list.
    std::vector<FileIdentity> gone;
    for (std::size_t i = 0; i < order.paths.size(); ++i) {
      if (!done[i]) continue;
      report_.Did(order.paths[i], targets[i]);
      gone.push_back(order.identities[i]);
    }
    if (move) {
      report_.Bytes("moved", BytesOf(gone));
    } else {
      const bool trash = choice_.act.kind == TScanActKind::Trash;
      // What lies in the trash still takes up room, so the line says moved and not freed, though
      // the count is made the same way.
      report_.Bytes(trash ? "moved" : "freed", BytesFreedBy(gone), trash ? " to the trash" : "");
    }
  }

  void MakeOne() {
    // By leading block, a file is made one only with a copy of its very bytes.
    TWholeContentCheck check(rows_, plan_);
    // Unlike TakeAway, no row is unchecked here: the findings go into the order, which itself
    // lists the files left without a kept copy, each with its reason at the same index.
    const std::optional<TWholeContent> whole = check.Needed() ? check.Run({}) : std::nullopt;
    const TSameContentOrder order = plan_.SameContentOrder(whole ? &*whole : nullptr);
    for (std::size_t i = 0; i < order.withoutKept.size(); ++i)
      report_.Left(rows_.Caption(order.withoutKept[i]), NoCopyReason(order.whyWithoutKept[i]));
    for (const std::size_t row : order.inProtected)
      report_.Left(rows_.Caption(row), "in a protected folder");
    std::vector<fileop::SameContentPair> pairs;
    // The guard is given these rows, in step with pairs, so the item number it is asked about is
    // also the pair's number.
    std::vector<std::size_t> others;
    std::vector<FileIdentity> replaced;
    for (const TSameContentPair& pair : order.pairs) {
      pairs.push_back({{std::string(rows_.Caption(pair.kept)), rows_.Identity(pair.kept)},
                       {std::string(rows_.Caption(pair.other)), rows_.Identity(pair.other)}});
      others.push_back(pair.other);
      // Two names of one inode already share their bytes, so such a pair stays in the act but adds
      // nothing to the dry run's count. This list is therefore not in step with pairs.
      if (!SameInode(rows_.Identity(pair.kept), rows_.Identity(pair.other)))
        replaced.push_back(rows_.Identity(pair.other));
    }
    const bool shares = choice_.act.kind == TScanActKind::Dedupe;
    if (report_.DryRun()) {
      for (const fileop::SameContentPair& pair : pairs)
        report_.Did(pair.other.path, pair.kept.path);
      // Sharing blocks counts the full size of each file replaced. Links free a file's bytes only
      // once all its names are replaced, hence the other count.
      report_.Bytes(shares ? "share" : "free", shares ? BytesOf(replaced) : BytesFreedBy(replaced));
      return;
    }
    // Run calls this method for three kinds only, so what is neither Dedupe nor SymLink is a hard
    // link.
    fileop::SameContentAct act = fileop::SameContentAct::HardLink;
    if (shares) act = fileop::SameContentAct::SharedCopy;
    if (choice_.act.kind == TScanActKind::SymLink)
      act = choice_.act.absoluteLinks ? fileop::SameContentAct::AbsoluteSymLink
                                      : fileop::SameContentAct::RelativeSymLink;
    TLiveDiskLookup live;
    TLastCopyGuard guard = plan_.LastCopyGuard(others, live);
    SilentDialogs dialogs;
    const fileop::SameContentRunResult run = fileop::RunSameContentAct(
        act, pairs, dialogs, {},
        [&guard](std::size_t pair, const OwnChanges& changes) { return guard.MayActOn(pair, changes); });
    for (const TLastCopyGuard::THeldBack& held : guard.HeldBack())
      if (held.item < pairs.size()) report_.Left(pairs[held.item].other.path, NoCopyReason(held.reason));
    for (std::size_t i = 0; i < pairs.size() && i < run.results.size(); ++i) {
      const fileop::SameContentResult& result = run.results[i];
      // As in TakeAway, NoKeptCopy gets no line here, because the guard's list has just named that
      // file.
      if (result.outcome == fileop::SameContentOutcome::Done) {
        report_.Did(pairs[i].other.path, pairs[i].kept.path);
      } else if (result.outcome != fileop::SameContentOutcome::NoKeptCopy) {
        report_.Left(pairs[i].other.path, SameContentReason(result));
      }
    }
    // The real figure comes from the run itself; the sizes gathered in replaced serve the dry run
    // alone.
    report_.Bytes(shares ? "shared" : "freed", run.bytes);
  }

  // Adds the size once for each entry, without regard to shared inodes: two names of a 100-byte
  // file with two links make 200 here, but 100 in BytesFreedBy.
  static int64_t BytesOf(const std::vector<FileIdentity>& files) {
    int64_t bytes = 0;
    for (const FileIdentity& file : files)
      bytes += file.size;
    return bytes;
  }

  TResultRows& rows_;
  const TScanActChoice& choice_;
  const std::string& moveTo_;
  TActReport& report_;
  // Must stay declared before plan_, whose constructor takes it: members are built in the order of
  // their declaration, whatever the initializer list says.
  TDiskLookup disk_;
  TCleanupPlan plan_;
};

}  // namespace

// Only the exact lower-case names match. On an unknown one the caller's rule is left as it was.
bool ParseKeepRule(std::string_view text, TKeepRule& rule) {
  const std::pair<std::string_view, TKeepRule> names[] = {{"first", TKeepRule::First},
                                                          {"oldest", TKeepRule::Oldest},
                                                          {"newest", TKeepRule::Newest},
                                                          {"shortest", TKeepRule::Shortest},
                                                          {"largest", TKeepRule::Largest}};
  for (const auto& [name, value] : names) {
    if (name != text) continue;
    rule = value;
    return true;
  }
  return false;
}

bool ParseScanAct(std::string_view text, TScanAct& act) {
  const std::pair<std::string_view, TScanActKind> names[] = {{"delete", TScanActKind::Delete},
                                                             {"trash", TScanActKind::Trash},
                                                             {"hardlink", TScanActKind::HardLink},
                                                             {"dedupe", TScanActKind::Dedupe},
                                                             {"symlink", TScanActKind::SymLink}};
  // Reset first, so a text that is not understood leaves an act of kind None and nothing of an
  // earlier value, unlike ParseKeepRule.
  act = TScanAct{};
  for (const auto& [name, kind] : names) {
    if (name != text) continue;
    act.kind = kind;
    return true;
  }
  // Plain "symlink" was matched above and leaves absoluteLinks at its default; this form sets it.
  if (text == "symlink:absolute") {
    act.kind = TScanActKind::SymLink;
    act.absoluteLinks = true;
    return true;
  }
  constexpr std::string_view kMove = "move:";
  // The text must be longer than the prefix, so "move:" without a folder is refused. All that
  // follows the first colon is the folder: "move:a:b" gives "a:b".
  if (text.size() > kMove.size() && text.substr(0, kMove.size()) == kMove) {
    act.kind = TScanActKind::Move;
    act.moveTo = std::string(text.substr(kMove.size()));
    return true;
  }
  return false;
}

// Taking files away is allowed in two modes by name. Making files one puts the kept file's bytes
// in place of the other's, so it is allowed only where GroupsShareBytes says so.
bool ScanActApplies(TScanActKind act, TSearchMode mode) {
  switch (act) {
    case TScanActKind::None:
      return true;
    case TScanActKind::Delete:
    case TScanActKind::Trash:
    case TScanActKind::Move:
      return mode == smContentMatch || mode == smSimilarImage;
    case TScanActKind::HardLink:
    case TScanActKind::Dedupe:
    case TScanActKind::SymLink:
      break;
  }
  return GroupsShareBytes(mode);
}

// Targets are formed from the moveTo passed here; choice.act.moveTo is not read, so the caller
// must pass the folder even when the choice holds one.
int RunScanAct(TResultRows& rows, const TScanActChoice& choice, const std::string& moveTo, std::ostream& out,
               std::ostream& err) {
  const std::optional<TRowGroups> groups = GroupRows(rows);
  // Rows that form no groups end with 0 and without any output, not even a byte line.
  if (!groups) return 0;
  // The look-ups of files in deep folders reach them from the folders reached before.
  const FolderCacheScope keptFolders;
  TActReport report(choice.act.kind, choice.dryRun, out, err);
  // The run is a temporary that ends with this statement, while the groups, the folder cache scope
  // and the report live on past it, as its references need.
  TScanActRun(rows, *groups, choice, moveTo, report).Run();
  return report.AnyLeft() ? 1 : 0;
}

}  // namespace ombrell
