/*
 * Carries out one order to delete, copy, move or rename a list of items, asking and reporting
 * through the dialogs. execute() picks the delete or the transfer loop, which takes the sources in
 * turn: a source is checked, given a target where it needs one, settled with whatever is already
 * there, and handed to the tree functions. A failed item is reported where it fails and the loop
 * goes on, with the first error number kept for the result. A cancel sets cancelled_ and climbs
 * out by early returns; work already done stays done.
 */
#include "platform/fileop/FileOperationRun.h"

#include <cerrno>
#include <utility>

#include "platform/DisplayText.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "platform/fileop/FileOperationService.h"
#include "platform/fileop/Trash.h"

namespace ombrell::fileop {

namespace {

// The numbers tried run from 2 to 99999.
constexpr int kMaxFreeNameAttempts = 100000;
// One descriptor stays open per level of a tree being removed; deeper trees fail instead.
constexpr std::size_t kMaxRemovalDepth = 256;

// A name as the screen shows it, for a question that is text for the screen as a whole.
std::string shownName(const std::string& bytes) {
  return DisplayText(bytes).toStdString();
}

// One open folder on the way down a tree being removed.
struct RemovalLevel {
  DirectoryDescriptor folder;
  std::string name;  // in its parent
  std::string path;  // as shown and reported
  std::vector<std::string> names;
  // Index of the entry to take next; equal to names.size() once the folder is worked through.
  std::size_t next = 0;
  // Something below could not be removed, so this folder has to stay as well.
  bool anyFailed = false;
};

// Opens the folder `name` of `parent` as the next level of a removal and lists it.
int openLevel(const DirectoryDescriptor& parent, const std::string& name, const std::string& path,
              NodeInfo& opened, RemovalLevel& out) {
  out.name = name;
  out.path = path;
  if (const int error = openFolderAt(parent, name, out.folder, opened)) return error;
  // Listed through the descriptor just opened, so the names belong to that very folder even if the
  // path leads elsewhere by now.
  return listFolderAt(out.folder, out.names);
}

std::string actionText(uint32_t operation, bool toTrash) {
  switch (operation) {
    case kFoDelete:
      return toTrash ? "ごみ箱に移動" : "削除";
    case kFoCopy:
      return "コピー";
    case kFoMove:
      return "移動";
    default:
      return "名前を変更";
  }
}

std::string defaultProgressTitle(uint32_t operation, bool toTrash) {
  return actionText(operation, toTrash) + "しています...";
}

}  // namespace

FileOperationRun::FileOperationRun(FileOperationOrder order, FileOperationDialogs& dialogs)
    : order_(std::move(order)), dialogs_(dialogs) {}

int32_t FileOperationRun::execute() {
  if (order_.sources.empty()) return kFileOperationBadRequest;
  switch (order_.operation) {
    case kFoDelete:
      runDelete();
      break;
    case kFoCopy:
    case kFoMove:
    case kFoRename:
      runTransfer();
      break;
    default:
      return kFileOperationBadRequest;
  }
  progress_.reset();
  // An error outranks a cancel: a run that failed on one item and was cancelled at the next
  // returns the error number.
  if (firstError_ != 0) return firstError_;
  return cancelled_ ? kFileOperationCancelled : 0;
}

bool FileOperationRun::confirmDelete() {
  const bool toTrash = has(kFofAllowUndo);
  const std::string how = toTrash ? "ごみ箱に移動しますか？" : "完全に削除しますか？";
  // The whole path: in a list of duplicates, many items share the name.
  if (order_.sources.size() == 1)
    return dialogs_.confirm("「" + shownName(std::string(WithoutTrailingDelimiters(order_.sources[0]))) +
                            "」を" + how);
  return dialogs_.confirm("これらの " + std::to_string(order_.sources.size()) + " 個の項目を" + how);
}

void FileOperationRun::openProgress() {
  // progress_ then stays empty, and stepAndGoOn lets the work go on without a chance to cancel.
  if (has(kFofSilent)) return;
  const bool toTrash = order_.operation == kFoDelete && has(kFofAllowUndo);
  // The order's own title counts only together with kFofSimpleProgress.
  const std::string title = has(kFofSimpleProgress) && !order_.progressTitle.empty()
                                ? order_.progressTitle
                                : defaultProgressTitle(order_.operation, toTrash);
  progress_ = dialogs_.openProgress(title, static_cast<int>(order_.sources.size()));
}

bool FileOperationRun::stepAndGoOn(const std::string& path) {
  if (!progress_) return true;
  // done_ counts whole sources, while path may be an entry deep inside one: during the third
  // source the position stays at 2.
  progress_->step(done_, has(kFofSimpleProgress) ? std::string() : path);
  if (progress_->cancelled()) cancelled_ = true;
  return !cancelled_;
}

FileOperationRun::Outcome FileOperationRun::fail(const std::string& path, int error) {
  return failWith(path, error, errorText(error));
}

FileOperationRun::Outcome FileOperationRun::failWith(const std::string& path, int error,
                                                     const std::string& reason) {
  // Later errors are shown but do not change the result.
  if (firstError_ == 0) firstError_ = error;
  const bool toTrash = order_.operation == kFoDelete && has(kFofAllowUndo);
  dialogs_.showError(path, actionText(order_.operation, toTrash) + "できません。" + reason);
  return Outcome::Failed;
}

// Done means that the item may be worked on and info is filled. Failed has been reported already;
// Skipped passes without a message.
FileOperationRun::Outcome FileOperationRun::checkSource(const std::string& path, Node& info) {
  const std::string_view name = LastPathPart(path);
  // The root, "." and ".." name no item of their own; working on them would reach far beyond it.
  if (name.empty() || name == kPathDelimiter || name == "." || name == "..")
    return failWith(path, EINVAL, "この項目は操作できません。");
  if (const int error = lookUp(path, info)) return fail(path, error);
  if (info.kind == NodeKind::Missing) return fail(path, ENOENT);
  if (has(kFofNoFolders) && info.kind == NodeKind::Directory)
    return failWith(path, EISDIR, "この項目はフォルダです。");
  if (has(kFofFilesOnly) && info.kind == NodeKind::Directory) return Outcome::Skipped;
  return Outcome::Done;
}

void FileOperationRun::runDelete() {
  if (!has(kFofNoConfirmation) && !confirmDelete()) {
    // Declining the question counts as a cancel, so execute() returns kFileOperationCancelled.
    cancelled_ = true;
    return;
  }
  openProgress();
  for (const std::string& source : order_.sources) {
    if (!stepAndGoOn(source) || deleteItem(source) == Outcome::Cancelled) return;
    // Failed and skipped items count too, so the display reaches the end of the list.
    ++done_;
  }
}

FileOperationRun::Outcome FileOperationRun::deleteItem(const std::string& given) {
  // With a delimiter at its end the system would resolve a link to its folder, so the delimiter
  // goes before the item is looked up.
  const std::string path(WithoutTrailingDelimiters(given));
  Node info;
  if (const Outcome checked = checkSource(path, info); checked != Outcome::Done) return checked;
  if (!has(kFofAllowUndo)) return removeTree(path, info);
  const int error = MoveToTrash(path);
  return error ? fail(path, error) : Outcome::Done;
}

// Works depth first on a stack of open folders instead of recursing. The last level gives out its
// entries; a folder among them is pushed, and a folder with no entries left is popped and removed
// through its parent. For a/b/c with c a file: a and b are pushed, c is removed in b, then b in a,
// then a in top.
FileOperationRun::Outcome FileOperationRun::removeTree(const std::string& path, const Node& info) {
  DirectoryDescriptor top;  // the folder holding the item
  if (const int error = openFolder(ParentPath(path), top)) return fail(path, error);
  const std::string name(LastPathPart(path));
  if (info.kind != NodeKind::Directory) {
    const int error = removeEntryAt(top, name);
    return error ? fail(path, error) : Outcome::Done;
  }
  // Every step goes through the descriptor of the folder it acts in, never through a path, so a
  // folder replaced by a link meanwhile cannot lead outside the tree.
  std::vector<RemovalLevel> levels(1);
  Node opened;
  if (const int error = openLevel(top, name, path, opened, levels.back())) return fail(path, error);
  // The measure for the mount checks below: a folder on another mount than this one is not
  // entered.
  const Node topFolder = opened;

  while (!levels.empty()) {
    RemovalLevel& level = levels.back();
    if (level.next == level.names.size()) {
      // A folder whose contents could not all be removed stays; its contents were reported.
      bool failed = level.anyFailed;
      // Moved out first, because pop_back destroys the level that holds them.
      const std::string folderName = std::move(level.name);
      const std::string folderPath = std::move(level.path);
      levels.pop_back();
      // Looked up after the pop, when back() is the parent; the topmost folder's parent is top.
      const DirectoryDescriptor& parent = levels.empty() ? top : levels.back().folder;
      if (!failed)
        if (const int error = removeEmptyFolderAt(parent, folderName)) {
          fail(folderPath, error);
          failed = true;
        }
      if (levels.empty()) return failed ? Outcome::Failed : Outcome::Done;
      // Passed up one level at a time, so the folders above a leftover are kept without trying to
      // remove them.
      levels.back().anyFailed = levels.back().anyFailed || failed;
      continue;
    }
    // A copy, and next moves on before the work, so a `continue` below goes to the following
    // entry.
    const std::string entry = level.names[level.next++];
    const std::string child = JoinPath(level.path, entry);
    if (!stepAndGoOn(child)) return Outcome::Cancelled;
    Node childInfo;
    int error = lookUpAt(level.folder, entry, childInfo);
    if (!error && childInfo.kind == NodeKind::Missing) continue;  // gone meanwhile
    bool tooDeep = false;
    // The first branch that fits decides. A link is no Directory here, so it is removed as an
    // entry and never entered.
    if (!error && childInfo.kind != NodeKind::Directory) {
      error = removeEntryAt(level.folder, entry);
    } else if (!error && !sameMount(childInfo, topFolder)) {
      error = EXDEV;
    } else if (!error && levels.size() >= kMaxRemovalDepth) {
      // Kept apart from the error number, since the system may report ENAMETOOLONG for reasons of
      // its own.
      tooDeep = true;
      error = ENAMETOOLONG;
    } else if (!error) {
      RemovalLevel next;
      error = openLevel(level.folder, entry, child, opened, next);
      // Checked again on what was opened: the name may have become a mount point meanwhile.
      if (!error && !sameMount(opened, topFolder)) error = EXDEV;
      if (!error) {
        levels.push_back(std::move(next));  // `level` is not used past this point
        continue;
      }
    }
    // An entry that vanished is what the removal wanted, so it is no failure.
    if (error == 0 || error == ENOENT) continue;  // done, or gone meanwhile
    if (error == EXDEV)
      failWith(child, error, "別のファイルシステムがマウントされています。");
    else if (tooDeep)
      failWith(child, error,
               "フォルダの階層が深すぎます (" + std::to_string(kMaxRemovalDepth) + " 階層まで)。");
    else
      fail(child, error);
    level.anyFailed = true;
  }
  return Outcome::Done;
}

void FileOperationRun::runTransfer() {
  // The one folder that takes all sources. It stays empty for a rename or with kFofMultiDestFiles,
  // where targetFor pairs sources and targets by index.
  std::optional<std::string> folder;
  if (order_.operation != kFoRename && !has(kFofMultiDestFiles)) {
    folder = destinationFolder();
    // destinationFolder has reported the failure or set cancelled_ by now.
    if (!folder) return;
  }
  openProgress();
  for (std::size_t i = 0; i < order_.sources.size(); ++i) {
    const std::string source(WithoutTrailingDelimiters(order_.sources[i]));
    if (!stepAndGoOn(source)) return;
    Node info;
    if (checkSource(source, info) == Outcome::Done) {
      if (const auto target = targetFor(i, source, folder))
        if (transferItem(source, info, *target) == Outcome::Cancelled) return;
    }
    // targetFor gives no target both after a failure and when the user declines a new folder;
    // cancelled_ tells the two apart, and only the second ends the run.
    if (cancelled_) return;
    ++done_;
  }
}

std::optional<std::string> FileOperationRun::destinationFolder() {
  // Targets after the first are not looked at here.
  const std::string folder = order_.targets.empty() ? std::string() : order_.targets[0];
  if (folder.empty()) {
    for (const std::string& source : order_.sources)
      failWith(source, EINVAL, "宛先が指定されていません。");
    return std::nullopt;
  }
  // The folder stands for the item too, so a failure is reported once, under the folder's name.
  if (!ensureFolder(folder, folder)) return std::nullopt;
  return std::string(WithoutTrailingDelimiters(folder));
}

// True when folder is there or has been made. On false, either the failure has been reported for
// forItem or for the folder, or cancelled_ is set.
bool FileOperationRun::ensureFolder(const std::string& folder, const std::string& forItem) {
  Node info;
  if (const int error = lookUp(folder, info)) {
    fail(forItem, error);
    return false;
  }
  if (info.kind == NodeKind::Directory) return true;
  if (info.kind == NodeKind::Link) {
    // A link named as the destination is the user's own choice of folder.
    Node resolved;
    const std::string real = resolvedPath(folder);
    // A link that leads nowhere or to something other than a folder goes on to the ENOTDIR below.
    if (!real.empty() && lookUp(real, resolved) == 0 && resolved.kind == NodeKind::Directory) return true;
  }
  if (info.kind != NodeKind::Missing) {
    fail(forItem, ENOTDIR);
    return false;
  }
  // Either flag alone is enough to make the folder without asking.
  if (!has(kFofNoConfirmMkdir) && !has(kFofNoConfirmation) && !dialogs_.confirmCreateFolder(folder)) {
    cancelled_ = true;
    return false;
  }
  const int error = makeFolders(std::string(WithoutTrailingDelimiters(folder)));
  if (error) fail(folder, error);
  return error == 0;
}

std::optional<std::string> FileOperationRun::targetFor(std::size_t index, const std::string& source,
                                                       const std::optional<std::string>& folder) {
  // "/a/x" into "/b" gives "/b/x".
  if (folder) return JoinPath(*folder, LastPathPart(source));
  std::string target(index < order_.targets.size() ? WithoutTrailingDelimiters(order_.targets[index]) : "");
  // Also the case when there are fewer targets than sources.
  if (target.empty()) {
    failWith(source, EINVAL, "宛先が指定されていません。");
    return std::nullopt;
  }
  // A bare new name stays in the source's folder.
  if (target.find(kPathDelimiterChar) == std::string::npos) return JoinPath(ParentPath(source), target);
  // A rename creates no parent folders; for a copy or move the missing ones are made here, before
  // the target is looked at.
  if (order_.operation != kFoRename && !ensureFolder(ParentPath(target), source)) return std::nullopt;
  return target;
}

// Decides, before anything is written, what becomes of a target that is taken. Done means go ahead
// as out says: at its path, merging into a folder, or replacing a file. With another outcome the
// callers do not use out.
FileOperationRun::Outcome FileOperationRun::settleCollision(const Node& info, const std::string& target,
                                                            Destination& out) {
  Node existing;
  if (const int error = lookUp(target, existing)) return fail(target, error);
  out = Destination{target};
  if (existing.kind == NodeKind::Missing) return Outcome::Done;
  // Comes before the other cases, since replacing would here destroy the source itself. Copying
  // "a.txt" onto itself makes "a (2).txt"; a move or rename has nothing to do.
  if (sameNode(existing, info)) {
    if (order_.operation != kFoCopy) return Outcome::Skipped;  // already where it should be
    out.path = freeNameFor(target);
    return Outcome::Done;
  }
  if (has(kFofRenameOnCollision)) {
    out.path = freeNameFor(target);
    return Outcome::Done;
  }
  const bool folders = existing.kind == NodeKind::Directory || info.kind == NodeKind::Directory;
  if (folders) {
    // At least one of the two is a folder, so equal kinds mean both are. Copy and move merge them;
    // a rename fails with EEXIST.
    if (existing.kind == info.kind && order_.operation != kFoRename) {
      out.merge = true;
      return Outcome::Done;
    }
    // A folder is never replaced by a file or the other way round.
    return fail(target, EEXIST);
  }
  // Set before the question, as it is needed both for the answer Replace and when no question is
  // asked.
  out.replace = true;
  if (has(kFofNoConfirmation)) return Outcome::Done;
  switch (dialogs_.askReplace(target)) {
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
std::string FileOperationRun::freeNameFor(const std::string& target) const {
  const std::string folder = ParentPath(target);
  const std::string name(LastPathPart(target));
  const auto dot = name.find_last_of('.');
  // A dot at the start begins no extension: ".profile" gives ".profile (2)", "a.tar.gz" gives
  // "a.tar (2).gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int n = 2; n < kMaxFreeNameAttempts; ++n) {
    const std::string candidate = JoinPath(folder, stem + " (" + std::to_string(n) + ")" + extension);
    Node info;
    // A name that cannot be looked up counts as taken.
    if (lookUp(candidate, info) == 0 && info.kind == NodeKind::Missing) return candidate;
  }
  return target;
}

// Compares resolved paths, so a target reached through a link is recognised as well.
bool FileOperationRun::insideItself(const std::string& from, const std::string& to) const {
  const std::string source = resolvedPath(from);
  const std::string targetParent = resolvedPath(ParentPath(to));
  // A path that cannot be resolved counts as not inside.
  if (source.empty() || targetParent.empty()) return false;
  // The target itself may not exist yet, so only its parent is resolved and the name is added.
  const std::string target = JoinPath(targetParent, LastPathPart(to));
  // The delimiter after source keeps siblings apart: "/a/b/x" is inside "/a/b", "/a/bc" is not,
  // nor is "/a/b" itself.
  return target.rfind(JoinPath(source, ""), 0) == 0;
}

FileOperationRun::Outcome FileOperationRun::transferItem(const std::string& source, const Node& info,
                                                         const std::string& target) {
  // Without this a copy would list the folder it is filling, find its own result there and go
  // deeper without end.
  if (info.kind == NodeKind::Directory && insideItself(source, target))
    return failWith(source, EINVAL, "フォルダをそれ自身の中には入れられません。");
  Destination destination;
  if (const Outcome settled = settleCollision(info, target, destination); settled != Outcome::Done)
    return settled;
  if (order_.operation == kFoCopy) return copyTree(source, info, destination);
  return moveTree(source, info, destination);
}

FileOperationRun::Outcome FileOperationRun::copyTree(const std::string& from, const Node& info,
                                                     const Destination& to) {
  int error = 0;
  switch (info.kind) {
    case NodeKind::File:
      error = copyFile(from, to.path, to.replace);
      break;
    case NodeKind::Link:
      error = copyLink(from, to.path, to.replace);
      break;
    case NodeKind::Directory: {
      // A folder merged into keeps its own settings: it is neither made nor finished like the
      // source.
      if (!to.merge)
        if (const int made = makeFolderLike(from, to.path)) return fail(from, made);
      const Outcome children = forEachChild(from, to.path, false);
      if (children == Outcome::Cancelled || to.merge) return children;
      // Done only once the contents are in, since adding entries still changes a folder, its
      // modification time for one.
      error = finishFolderLike(from, to.path);
      // children may be Failed here; its entries have been reported, so no message is added for
      // the folder.
      if (!error) return children;
      break;
    }
    default:
      return failWith(from, EINVAL, "この種類のファイルはコピーできません。");
  }
  return error ? fail(from, error) : Outcome::Done;
}

FileOperationRun::Outcome FileOperationRun::moveTree(const std::string& from, const Node& info,
                                                     const Destination& to) {
  // A rename cannot put a folder onto one that has entries, so the contents move one by one and
  // the emptied source goes last.
  if (to.merge) {
    const Outcome children = forEachChild(from, to.path, true);
    // Something is still in the source, so the folder must stay.
    if (children != Outcome::Done) return children;
    const int error = removeEmptyFolder(from);
    return error ? fail(from, error) : Outcome::Done;
  }
  // Within one file system this moves a whole tree in one step.
  const int error = renameEntry(from, to.path, to.replace);
  if (error == 0) return Outcome::Done;
  if (error != EXDEV) return fail(from, error);
  // Another file system: copy, and remove the original only when the copy is whole.
  const Outcome copied = copyTree(from, info, to);
  return copied == Outcome::Done ? removeTree(from, info) : copied;
}

FileOperationRun::Outcome FileOperationRun::forEachChild(const std::string& from, const std::string& to,
                                                         bool move) {
  std::vector<std::string> names;
  // The listing is complete before the first entry is touched, so moving entries out cannot upset
  // it.
  if (const int error = listFolder(from, names)) return fail(from, error);
  bool anyFailed = false;
  for (const std::string& name : names) {
    const std::string child = JoinPath(from, name);
    if (!stepAndGoOn(child)) return Outcome::Cancelled;
    Node info;
    if (const int error = lookUp(child, info)) {
      fail(child, error);
      anyFailed = true;
      continue;
    }
    if (info.kind == NodeKind::Missing) continue;
    Destination destination;
    // Entries meet the same questions as the sources themselves, so a merge can ask about each
    // file that is already there.
    Outcome outcome = settleCollision(info, JoinPath(to, name), destination);
    if (outcome == Outcome::Done)
      outcome = move ? moveTree(child, info, destination) : copyTree(child, info, destination);
    if (outcome == Outcome::Cancelled) return outcome;
    // A skipped entry counts as failed, because it is still in the source and a move must not
    // remove its folder. It adds no message and no error number.
    anyFailed = anyFailed || outcome == Outcome::Failed || outcome == Outcome::Skipped;
  }
  return anyFailed ? Outcome::Failed : Outcome::Done;
}

}  // namespace ombrell::fileop
