#include "platform/fileop/core/SymLinkReplacement.h"

#include <cerrno>
#include <optional>
#include <string>

#include "platform/core/FileIdentity.h"
#include "platform/core/PathInfo.h"
#include "platform/fileop/core/ContentComparison.h"
#include "platform/fileop/core/FileOperationPosix.h"
#include "platform/fileop/core/FreshEntry.h"

namespace ombrell::fileop {

namespace {

// Whether the link at path leads to the inode open as file.
bool LeadsTo(const std::string& path, const OpenedRecordedFile& file) {
  DirectoryEntry reached;
  const std::optional<FileIdentity> open = file.IdentityNow();
  return LookupPath(path, reached, true) && open && reached.device == open->device &&
         reached.inode == open->inode;
}

// Whether both paths reach one entry: the same name in the same folder (a linked folder or a
// bind mount on the way), or one file seen through a mirror of its file system (another device
// showing the same inode number, size and times).
bool OneEntryTwice(const RecordedFile& a, const RecordedFile& b) {
  if (MirroredInode(a.identity, b.identity)) return true;
  if (!SameInode(a.identity, b.identity)) return false;
  if (LastPathPart(a.path) != LastPathPart(b.path)) return false;
  const std::optional<FolderIdentity> first = CurrentFolderIdentity(ParentPath(a.path));
  const std::optional<FolderIdentity> second = CurrentFolderIdentity(ParentPath(b.path));
  // A folder that cannot be looked at may be the same one.
  return !first || !second || *first == *second;
}

}  // namespace

std::string SymLinkText(const std::string& target, const std::string& linkPath, SymLinkForm form) {
  if (form == SymLinkForm::Absolute) return target;
  // The system follows a relative link from the folder that holds it, as that folder lies on
  // disk: the two folders are compared as they lie.
  const std::string from = ResolvedPath(ParentPath(linkPath));
  const std::string to = ResolvedPath(ParentPath(target));
  if (from.empty() || to.empty()) return {};
  return RelativePathFrom(from, JoinPath(to, LastPathPart(target)));
}

SameContentResult ReplaceWithSymLink(const RecordedFile& kept, const RecordedFile& replaced,
                                     SymLinkForm form) {
  OpenedRecordedFile keptFile, replacedFile;
  if (SameContentResult opened = keptFile.Open(kept); opened.outcome != SameContentOutcome::Done)
    return opened;
  if (SameContentResult opened = replacedFile.Open(replaced); opened.outcome != SameContentOutcome::Done)
    return opened;
  // Renaming over a second path of the kept file itself would take the file away.
  if (OneEntryTwice(kept, replaced)) return ResultOf(SameContentOutcome::SameFile);
  if (kept.identity.size != replaced.identity.size) return ResultOf(SameContentOutcome::BytesDiffer);
  // Two names of one inode hold the same bytes; other files are read whole.
  if (!SameInode(kept.identity, replaced.identity)) {
    if (SameContentResult compared =
            ResultOfComparison(CompareWholeContent(keptFile.fd(), replacedFile.fd(), kept.identity.size));
        compared.outcome != SameContentOutcome::Done)
      return compared;
  }
  const std::string text = SymLinkText(kept.path, replaced.path, form);
  // The folders resolve while they exist, unless their paths are too long to resolve.
  if (text.empty()) return ResultOfError(ENAMETOOLONG);
  ScopedBeforeActHook::Run(replaced.path);

  FreshEntry fresh(replaced.path, [&](const std::string& path) { return MakeSymLink(text, path); });
  if (fresh.error()) return ResultOfError(fresh.error());
  // The reading may have taken long. The link must lead to the very file compared (the kept path
  // may have been given to another file, or a linked folder on the way turned elsewhere), which
  // must still hold the bytes compared; the replaced file must still be the one compared.
  if (!LeadsTo(fresh.path(), keptFile)) return ResultOf(SameContentOutcome::Changed);
  if (!keptFile.StillAsRecorded()) return ResultOf(SameContentOutcome::Changed);
  if (!replacedFile.StillAsRecorded()) return ResultOf(SameContentOutcome::Changed);
  if (const int error = RenameEntry(fresh.path(), replaced.path, true)) return ResultOfError(error);
  fresh.Release();
  SameContentResult result = ResultOf(SameContentOutcome::Done);
  const std::optional<uint64_t> namesLeft = replacedFile.LinkCount();
  if (namesLeft == 0u) result.bytes = replaced.identity.size;
  if (namesLeft.value_or(0) > 0) result.otherAfter = replacedFile.IdentityNow();
  return result;
}

}  // namespace ombrell::fileop
