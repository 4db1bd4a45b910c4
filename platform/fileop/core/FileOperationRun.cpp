#include "platform/fileop/core/FileOperationRun.h"

#include <QLocale>

#include <cerrno>
#include <utility>

#include "platform/core/DisplayText.h"
#include "platform/core/FolderCache.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/WatchedInode.h"
#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/Trash.h"

namespace ombrell::fileop {

namespace {

// The levels of a tree being removed this near its top keep their descriptors; deeper, only the
// deepest does, and a level gets its own back through ".." when the walk comes back up to it.
constexpr std::size_t kHeldRemovalLevels = 16;

// A name as the screen shows it, for a question that is text for the screen as a whole.
std::string ShownName(const std::string& bytes) {
  return DisplayText(bytes).toStdString();
}

// One folder on the way down a tree being removed.
struct RemovalLevel {
  DirectoryDescriptor folder;  // closed while a deeper level holds the deepest descriptor
  NodeInfo opened;             // the folder as it was opened
  std::string name;            // in its parent
  std::size_t pathLength = 0;  // of its path, as shown and reported
  std::vector<std::string> names;
  std::size_t next = 0;
  bool anyFailed = false;
};

// Opens the folder `name` of `parent` as the next level of a removal and lists it.
int OpenLevel(const DirectoryDescriptor& parent, const std::string& name, std::size_t pathLength,
              RemovalLevel& out) {
  out.name = name;
  out.pathLength = pathLength;
  if (const int error = OpenFolderAt(parent, name, out.folder, out.opened)) return error;
  return ListFolderAt(out.folder, out.names);
}

// Gives level its descriptor back from the one of the level below it, which is in it: 0, or
// ESTALE when ".." leads elsewhere (one of them was moved meanwhile).
int ReopenFromBelow(RemovalLevel& level, const DirectoryDescriptor& below) {
  DirectoryDescriptor up;
  NodeInfo info;
  if (const int error = OpenFolderAt(below, "..", up, info)) return error;
  if (!SameNode(info, level.opened)) return ESTALE;
  level.folder = std::move(up);
  return 0;
}

std::string ActionText(FileOperation operation, bool toTrash) {
  switch (operation) {
    case FileOperation::Delete:
      return toTrash ? "ごみ箱に移動" : "削除";
    case FileOperation::Copy:
      return "コピー";
    case FileOperation::Move:
      return "移動";
    case FileOperation::Rename:
      break;
  }
  return "名前を変更";
}

std::string DefaultProgressTitle(FileOperation operation, bool toTrash) {
  return ActionText(operation, toTrash) + "しています...";
}

}  // namespace

FileOperationRun::FileOperationRun(FileOperationOrder order, FileOperationDialogs& dialogs)
    : order_(std::move(order)), dialogs_(dialogs) {}

int32_t FileOperationRun::Execute() {
  if (order_.sources.empty()) return kFileOperationBadRequest;
  switch (order_.operation) {
    case FileOperation::Delete:
      RunDelete();
      break;
    case FileOperation::Copy:
    case FileOperation::Move:
    case FileOperation::Rename:
      RunTransfer();
      break;
    default:
      return kFileOperationBadRequest;
  }
  progress_.reset();
  ShowFailures();
  if (firstError_ != 0) return firstError_;
  return cancelled_ ? kFileOperationCancelled : 0;
}

bool FileOperationRun::ConfirmDelete() {
  const std::string how = ToTrash() ? "ごみ箱に移動しますか？" : "完全に削除しますか？";
  // The whole path: in a list of duplicates, many items share the name.
  if (order_.sources.size() == 1)
    return dialogs_.Confirm("「" + ShownName(std::string(WithoutTrailingDelimiters(order_.sources[0]))) +
                            "」を" + how);
  const std::string count =
      QLocale(QLocale::Japanese).toString(static_cast<qulonglong>(order_.sources.size())).toStdString();
  return dialogs_.Confirm("これらの " + count + " 個の項目を" + how);
}

void FileOperationRun::OpenProgress() {
  if (options().silent) return;
  const std::string title = options().simpleProgress && !order_.progressTitle.empty()
                                ? order_.progressTitle
                                : DefaultProgressTitle(order_.operation, ToTrash());
  progress_ = dialogs_.OpenProgress(title, static_cast<int>(order_.sources.size()));
}

bool FileOperationRun::StepAndGoOn(const std::string& path) {
  if (progress_) {
    progress_->Step(done_, options().simpleProgress ? std::string() : path);
    if (progress_->Cancelled()) cancelled_ = true;
  }
  return !cancelled_;  // also stopped at a failure's box
}

FileOperationRun::Outcome FileOperationRun::Fail(const std::string& path, int error) {
  return FailWith(path, error, ErrorText(error));
}

FileOperationRun::Outcome FileOperationRun::FailWith(const std::string& path, int error,
                                                     const std::string& reason) {
  if (firstError_ == 0) firstError_ = error;
  failed_.push_back({path, reason});
  AskAboutFailure(path, reason);
  return Outcome::Failed;
}

void FileOperationRun::AskAboutFailure(const std::string& path, const std::string& reason) {
  if (skipAllFailures_ || cancelled_) {
    ++failuresUnshown_;
    return;
  }
  ForgetKeptFolders();  // the box waits on the user, who may move folders meanwhile
  switch (dialogs_.ShowError(path, ActionText(order_.operation, ToTrash()) + "できません。" + reason)) {
    case ErrorAnswer::Skip:
      break;
    case ErrorAnswer::SkipAll:
      skipAllFailures_ = true;
      break;
    case ErrorAnswer::Abort:
      cancelled_ = true;  // the run stops at its next step
      break;
  }
}

void FileOperationRun::ShowFailures() {
  // One failure was shown in its box already; many, or any passed over, are listed.
  if (failed_.size() < 2 && failuresUnshown_ == 0) return;
  dialogs_.ShowFailed("次の項目は" + ActionText(order_.operation, ToTrash()) + "できませんでした。", failed_);
}

FileOperationRun::Outcome FileOperationRun::CheckSource(const std::string& path, Node& info) {
  const std::string_view name = LastPathPart(path);
  // The root, "." and ".." name no item of their own; working on them would reach far beyond it.
  if (name.empty() || name == kPathDelimiter || name == "." || name == "..")
    return FailWith(path, EINVAL, "この項目は操作できません。");
  if (const int error = LookUp(path, info)) return Fail(path, error);
  if (info.kind == NodeKind::Missing) return Fail(path, ENOENT);
  if (options().noFolders && info.kind == NodeKind::Directory)
    return FailWith(path, EISDIR, "この項目はフォルダです。");
  if (options().filesOnly && info.kind == NodeKind::Directory) return Outcome::Skipped;
  return Outcome::Done;
}

void FileOperationRun::RunDelete() {
  if (!options().noConfirmation && !ConfirmDelete()) {
    cancelled_ = true;
    return;
  }
  OpenProgress();
  // Items in deep folders side by side reach their folders from the ones the items before reached.
  const FolderCacheScope keptFolders;
  for (std::size_t i = 0; i < order_.sources.size(); ++i) {
    if (!StepAndGoOn(order_.sources[i]) || DeleteItem(i) == Outcome::Cancelled) return;
    ++done_;
  }
}

FileOperationRun::Outcome FileOperationRun::DeleteItem(std::size_t index) {
  const std::string path(WithoutTrailingDelimiters(order_.sources[index]));
  Node info;
  if (const Outcome checked = CheckSource(path, info); checked != Outcome::Done) return checked;
  // The confirmation may have stood open for long: the file must still be the one the caller saw,
  // or what this run made of it by removing another of its names.
  std::optional<FileIdentity> expected;
  if (!order_.expected.empty()) {
    expected = ownChanges_.Expected(order_.expected[index]);
    if (CurrentIdentity(path) != expected) return FailWith(path, ESTALE, "検索の後に変更されています。");
  }
  if (order_.guard && !order_.guard(index, ownChanges_)) return Outcome::Skipped;
  // Held while its name goes, to see what is left of the inode for its other names.
  std::optional<WatchedInode> watched;
  if (expected) watched.emplace(path);
  Outcome outcome = Outcome::Done;
  if (!options().toTrash) {
    outcome = RemoveTree(path, info);
  } else if (const int error = MoveToTrash(path)) {
    outcome = Fail(path, error);
  }
  if (outcome == Outcome::Done && watched) ownChanges_.Note(*expected, watched->IdentityNow());
  return outcome;
}

FileOperationRun::Outcome FileOperationRun::RemoveTree(const std::string& path, const Node& info) {
  DirectoryDescriptor top;  // the folder holding the item
  if (const int error = OpenFolder(ParentPath(path), top)) return Fail(path, error);
  const std::string name(LastPathPart(path));
  if (info.kind != NodeKind::Directory) {
    const int error = RemoveEntryAt(top, name);
    return error ? Fail(path, error) : Outcome::Done;
  }
  // Every step goes through the descriptor of the folder it acts in, never through a path, so a
  // folder replaced by a link meanwhile cannot lead outside the tree.
  std::string at = path;  // the path of the deepest level, or of the entry it is at
  std::vector<RemovalLevel> levels(1);
  if (const int error = OpenLevel(top, name, at.size(), levels.back())) return Fail(path, error);
  const Node topFolder = levels.back().opened;

  while (!levels.empty()) {
    RemovalLevel& level = levels.back();
    at.resize(level.pathLength);
    if (level.next == level.names.size()) {
      // A folder whose contents could not all be removed stays; its contents were reported.
      bool failed = level.anyFailed;
      RemovalLevel done = std::move(level);
      levels.pop_back();
      if (!levels.empty() && !levels.back().folder) {
        if (const int error = ReopenFromBelow(levels.back(), done.folder)) {
          at.resize(levels.back().pathLength);
          if (error == ESTALE) return FailWith(at, error, "削除の間にフォルダが移動されました。");
          return Fail(at, error);
        }
      }
      done.folder.Reset();
      const DirectoryDescriptor& parent = levels.empty() ? top : levels.back().folder;
      if (!failed)
        if (const int error = RemoveEmptyFolderAt(parent, done.name)) {
          Fail(at, error);
          failed = true;
        }
      if (levels.empty()) return failed ? Outcome::Failed : Outcome::Done;
      levels.back().anyFailed = levels.back().anyFailed || failed;
      continue;
    }
    const std::string entry = level.names[level.next++];
    at += kPathDelimiterChar;
    at += entry;
    if (!StepAndGoOn(at)) return Outcome::Cancelled;
    Node childInfo;
    int error = LookUpAt(level.folder, entry, childInfo);
    if (!error && childInfo.kind == NodeKind::Missing) continue;  // gone meanwhile
    if (!error && childInfo.kind != NodeKind::Directory) {
      error = RemoveEntryAt(level.folder, entry);
    } else if (!error && !SameMount(childInfo, topFolder)) {
      error = EXDEV;
    } else if (!error) {
      RemovalLevel next;
      error = OpenLevel(level.folder, entry, at.size(), next);
      // Checked again on what was opened: the name may have become a mount point meanwhile.
      if (!error && !SameMount(next.opened, topFolder)) error = EXDEV;
      if (!error) {
        if (levels.size() >= kHeldRemovalLevels) level.folder.Reset();
        levels.push_back(std::move(next));  // `level` is not used past this point
        continue;
      }
    }
    if (error == 0 || error == ENOENT) continue;  // done, or gone meanwhile
    if (error == EXDEV)
      FailWith(at, error, "別のファイルシステムがマウントされています。");
    else
      Fail(at, error);
    level.anyFailed = true;
  }
  return Outcome::Done;
}

void FileOperationRun::RunTransfer() {
  std::optional<std::string> folder;
  if (order_.operation != FileOperation::Rename && !options().targetPerSource) {
    folder = DestinationFolder();
    if (!folder) return;
  }
  OpenProgress();
  const FolderCacheScope keptFolders;
  for (std::size_t i = 0; i < order_.sources.size(); ++i) {
    const std::string source(WithoutTrailingDelimiters(order_.sources[i]));
    if (!StepAndGoOn(source)) return;
    Node info;
    if (CheckSource(source, info) == Outcome::Done) {
      if (const auto target = TargetFor(i, source, folder))
        if (TransferItem(source, info, *target) == Outcome::Cancelled) return;
    }
    if (cancelled_) return;
    ++done_;
  }
}

std::optional<std::string> FileOperationRun::DestinationFolder() {
  const std::string folder = order_.targets.empty() ? std::string() : order_.targets[0];
  if (folder.empty()) {
    for (const std::string& source : order_.sources)
      FailWith(source, EINVAL, "宛先が指定されていません。");
    return std::nullopt;
  }
  if (!EnsureFolder(folder, folder)) return std::nullopt;
  return std::string(WithoutTrailingDelimiters(folder));
}

bool FileOperationRun::EnsureFolder(const std::string& folder, const std::string& forItem) {
  Node info;
  if (const int error = LookUp(folder, info)) {
    Fail(forItem, error);
    return false;
  }
  if (info.kind == NodeKind::Directory) return true;
  if (info.kind == NodeKind::Link) {
    // A link named as the destination is the user's own choice of folder.
    Node resolved;
    const std::string real = ResolvedPath(folder);
    if (!real.empty() && LookUp(real, resolved) == 0 && resolved.kind == NodeKind::Directory) return true;
  }
  if (info.kind != NodeKind::Missing) {
    Fail(forItem, ENOTDIR);
    return false;
  }
  const bool asks = !options().noConfirmMkdir && !options().noConfirmation;
  if (asks) ForgetKeptFolders();
  if (asks && !dialogs_.ConfirmCreateFolder(folder)) {
    cancelled_ = true;
    return false;
  }
  const int error = MakeFolders(std::string(WithoutTrailingDelimiters(folder)));
  if (error) Fail(folder, error);
  return error == 0;
}

std::optional<std::string> FileOperationRun::TargetFor(std::size_t index, const std::string& source,
                                                       const std::optional<std::string>& folder) {
  if (folder) return JoinPath(*folder, LastPathPart(source));
  std::string target(index < order_.targets.size() ? WithoutTrailingDelimiters(order_.targets[index]) : "");
  if (target.empty()) {
    FailWith(source, EINVAL, "宛先が指定されていません。");
    return std::nullopt;
  }
  // A bare new name stays in the source's folder.
  if (target.find(kPathDelimiterChar) == std::string::npos) return JoinPath(ParentPath(source), target);
  if (order_.operation != FileOperation::Rename && !EnsureFolder(ParentPath(target), source))
    return std::nullopt;
  return target;
}

FileOperationRun::Outcome FileOperationRun::SettleCollision(const Node& info, const std::string& target,
                                                            Destination& out) {
  Node existing;
  if (const int error = LookUp(target, existing)) return Fail(target, error);
  out = Destination{target};
  if (existing.kind == NodeKind::Missing) return Outcome::Done;
  if (SameNode(existing, info)) {
    if (order_.operation != FileOperation::Copy) return Outcome::Skipped;  // already where it should be
    out.path = FreeNameFor(target);
    return Outcome::Done;
  }
  if (options().renameOnCollision) {
    out.path = FreeNameFor(target);
    return Outcome::Done;
  }
  const bool folders = existing.kind == NodeKind::Directory || info.kind == NodeKind::Directory;
  if (folders) {
    if (existing.kind == info.kind && order_.operation != FileOperation::Rename) {
      out.merge = true;
      return Outcome::Done;
    }
    // A folder is never replaced by a file or the other way round.
    return Fail(target, EEXIST);
  }
  out.replace = true;
  if (options().noConfirmation) return Outcome::Done;
  ForgetKeptFolders();
  switch (dialogs_.AskReplace(target)) {
    case CollisionAnswer::Replace:
      return Outcome::Done;
    case CollisionAnswer::Skip:
      skipped_ = true;
      return Outcome::Skipped;
    case CollisionAnswer::Cancel:
      break;
  }
  cancelled_ = true;
  return Outcome::Cancelled;
}

// "name (2).ext", "name (3).ext", ... beside the target.
std::string FileOperationRun::FreeNameFor(const std::string& target) const {
  return FreeNameBeside(target);
}

bool FileOperationRun::InsideItself(const std::string& from, const std::string& to) const {
  const std::string source = ResolvedPath(from);
  const std::string targetParent = ResolvedPath(ParentPath(to));
  if (source.empty() || targetParent.empty()) return false;
  const std::string target = JoinPath(targetParent, LastPathPart(to));
  return target.rfind(JoinPath(source, ""), 0) == 0;
}

FileOperationRun::Outcome FileOperationRun::TransferItem(const std::string& source, const Node& info,
                                                         const std::string& target) {
  if (info.kind == NodeKind::Directory && InsideItself(source, target))
    return FailWith(source, EINVAL, "フォルダをそれ自身の中には入れられません。");
  Destination destination;
  if (const Outcome settled = SettleCollision(info, target, destination); settled != Outcome::Done)
    return settled;
  if (order_.operation == FileOperation::Copy) return CopyTree(source, info, destination);
  return MoveTree(source, info, destination);
}

FileOperationRun::Outcome FileOperationRun::CopyTree(const std::string& from, const Node& info,
                                                     const Destination& to) {
  int error = 0;
  switch (info.kind) {
    case NodeKind::File:
      error = CopyFile(from, to.path, to.replace);
      break;
    case NodeKind::Link:
      error = CopyLink(from, to.path, to.replace);
      break;
    case NodeKind::Directory: {
      if (!to.merge)
        if (const int made = MakeFolderLike(from, to.path)) return Fail(from, made);
      const Outcome children = ForEachChild(from, to.path, false);
      if (children == Outcome::Cancelled || to.merge) return children;
      error = FinishFolderLike(from, to.path);
      if (!error) return children;
      break;
    }
    default:
      return FailWith(from, EINVAL, "この種類のファイルはコピーできません。");
  }
  return error ? Fail(from, error) : Outcome::Done;
}

FileOperationRun::Outcome FileOperationRun::MoveTree(const std::string& from, const Node& info,
                                                     const Destination& to) {
  if (to.merge) {
    const Outcome children = ForEachChild(from, to.path, true);
    if (children != Outcome::Done) return children;
    const int error = RemoveEmptyFolder(from);
    return error ? Fail(from, error) : Outcome::Done;
  }
  const int error = RenameEntry(from, to.path, to.replace);
  if (error == 0) return Outcome::Done;
  if (error != EXDEV) return Fail(from, error);
  // Another file system: copy, and remove the original only when the copy is whole.
  const Outcome copied = CopyTree(from, info, to);
  return copied == Outcome::Done ? RemoveTree(from, info) : copied;
}

FileOperationRun::Outcome FileOperationRun::ForEachChild(const std::string& from, const std::string& to,
                                                         bool move) {
  std::vector<std::string> names;
  if (const int error = ListFolder(from, names)) return Fail(from, error);
  bool anyFailed = false;
  for (const std::string& name : names) {
    const std::string child = JoinPath(from, name);
    if (!StepAndGoOn(child)) return Outcome::Cancelled;
    Node info;
    if (const int error = LookUp(child, info)) {
      Fail(child, error);
      anyFailed = true;
      continue;
    }
    if (info.kind == NodeKind::Missing) continue;
    Destination destination;
    Outcome outcome = SettleCollision(info, JoinPath(to, name), destination);
    if (outcome == Outcome::Done)
      outcome = move ? MoveTree(child, info, destination) : CopyTree(child, info, destination);
    if (outcome == Outcome::Cancelled) return outcome;
    anyFailed = anyFailed || outcome == Outcome::Failed || outcome == Outcome::Skipped;
  }
  return anyFailed ? Outcome::Failed : Outcome::Done;
}

}  // namespace ombrell::fileop
