#include "components/core/SearchFile.h"

#include <QScopedValueRollback>

#include "platform/core/DirectoryReader.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/core/PathInfo.h"
#include "platform/core/PathPattern.h"
#include "platform/core/SystemError.h"

namespace ombrell {

namespace {

void FillDosTime(const FileTimeStamp& stamp, bool& valid, TDateTime& value) {
  valid = stamp.present && LocalDosDateTimeFromUnix(stamp.seconds, stamp.nanoseconds, value);
  if (!valid) value = 0;
}

bool IsDotOrDotDot(const std::string& name) {
  return name == "." || name == "..";
}

// Reads the entries of folder that pass accept (by name), keeping only files and folders. The
// folder is closed before the entries are handed on, so handlers never hold it open.
template <typename Accept>
void ReadEntries(const std::string& folder, bool followLink, Accept accept,
                 std::vector<DirectoryEntry>& out) {
  out.clear();
  DirectoryReader reader;
  if (!reader.Open(folder, followLink)) return;
  const char* name = nullptr;
  EntryHint hint = EntryHint::Skip;
  DirectoryEntry entry;
  while (reader.Next(name, hint)) {
    if (hint == EntryHint::Skip || !accept(name, hint)) continue;
    if (reader.Stat(name, entry) && IsFileOrFolder(entry)) out.push_back(entry);
  }
}

}  // namespace

void FillSearchFileData(const DirectoryEntry& entry, TSearchFileData& data) {
  data.FileName = entry.name;
  data.ShortName = entry.name;
  data.Size = entry.size;
  FillDosTime(CreationTimeOf(entry), data.CreationTimeValid, data.CreationTime);
  FillDosTime(entry.lastWriteTime, data.LastWriteTimeValid, data.LastWriteTime);
  FillDosTime(entry.lastAccessTime, data.LastAccessTimeValid, data.LastAccessTime);
  data.IsDirectory = entry.kind == EntryKind::Directory;
  data.IsReadOnly = entry.readOnly;
  data.IsHidden = entry.hidden;
  data.IsSystem = false;
  data.IsArchive = false;
  data.Identity = IdentityOf(entry);
}

// ---- TSearchDir ----

TSearchDir::TSearchDir(TComponent* Owner) : TComponent(Owner) {}
TSearchDir::~TSearchDir() = default;

bool TSearchDir::Execute() {
  if (FBusy || !OnFind) return false;
  const std::string start = AbsolutePath(BaseDir);
  if (start.empty() || !PathExists(start)) return false;
  const QScopedValueRollback<bool> busy(FBusy, true);
  FQueue.clear();
  bool Continue = true;
  bool IgnoreSubDir = false;
  ReportStart(start, IgnoreSubDir, Continue);
  if (!Continue) return false;
  if (!IgnoreSubDir) FQueue.push_back(start);
  // The start folder may be given through a link; folders found on the way are never followed.
  bool followLink = true;
  while (!FQueue.empty()) {
    const std::string folder = std::move(FQueue.front());
    FQueue.pop_front();
    if (!ReportSubfolders(folder, followLink)) return false;
    followLink = false;
  }
  return true;
}

void TSearchDir::DoFind(const std::string& Name, const TSearchFileData& Data, bool& IgnoreSubDir,
                        bool& Continue) {
  if (OnFind) OnFind(this, Name, Data, IgnoreSubDir, Continue);
}

void TSearchDir::ReportStart(const std::string& start, bool& IgnoreSubDir, bool& Continue) {
  // A root or a path ending in the delimiter names no entry of its own: an empty record.
  FData = TSearchFileData{};
  DirectoryEntry entry;
  if (start.back() != '/' && LookupPath(start, entry, true)) FillSearchFileData(entry, FData);
  DoFind(start, FData, IgnoreSubDir, Continue);
}

bool TSearchDir::ReportSubfolders(const std::string& folder, bool followLink) {
  const auto mayBeFolder = [](const char*, EntryHint hint) { return hint != EntryHint::Regular; };
  ReadEntries(folder, followLink, mayBeFolder, FFolders);
  const std::string base = WithTrailingDelimiter(folder);
  bool Continue = true;
  for (const DirectoryEntry& entry : FFolders) {
    if (entry.kind != EntryKind::Directory) continue;
    std::string path = base + entry.name;
    FillSearchFileData(entry, FData);
    bool IgnoreSubDir = false;
    DoFind(path, FData, IgnoreSubDir, Continue);
    if (!Continue) return false;
    if (!IgnoreSubDir) FQueue.push_back(std::move(path));
  }
  return true;
}

// ---- TSearchFile ----

TSearchFile::TSearchFile(TComponent* Owner) : TComponent(Owner), FSearchDir(new TSearchDir(this)) {
  FSearchDir->OnFind = [this](TSearchDir*, const std::string& Name, TSearchFileData Data, bool& IgnoreSubDir,
                              bool&) {
    bool Skip = false;
    DoFindDir(Name, Data, Skip, IgnoreSubDir);
    if (!Skip) FFolderList.push_back(Name);
  };
}

TSearchFile::~TSearchFile() = default;

bool TSearchFile::Execute() {
  if (FBusy || !OnFind) return false;
  const QScopedValueRollback<bool> busy(FBusy, true);
  FFolderList.clear();
  FContinue = true;
  CollectFolders();
  const std::string pattern = SearchName.empty() ? std::string("*.*") : SearchName;
  const bool literal = LiteralName ? !SearchName.empty() : !HasWildcard(pattern);
  for (std::size_t i = 0; i < FFolderList.size(); ++i) {
    const std::string base = WithTrailingDelimiter(FFolderList[i]);
    // Only the start folder may be reached through a link; a collected subfolder that has become
    // a link since the walk is not entered.
    const bool followLink = i == 0;
    if (!(literal ? ReportNamed(base, pattern) : ReportMatching(base, pattern, followLink))) return false;
  }
  return true;
}

void TSearchFile::DoFind(const std::string& Name, const TSearchFileData& Data, bool& Continue) {
  if (OnFind) OnFind(this, Name, Data, Continue);
}

void TSearchFile::DoFindDir(const std::string& Name, const TSearchFileData& Data, bool& Skip,
                            bool& IgnoreSubDir) {
  if (OnFindDir) OnFindDir(this, Name, Data, Skip, IgnoreSubDir);
}

void TSearchFile::CollectFolders() {
  if (Recursive) {
    FSearchDir->BaseDir = Directory;
    FSearchDir->Execute();
    return;
  }
  // An empty Directory names no folder: nothing is searched.
  std::string folder = AbsolutePath(Directory);
  if (!folder.empty()) FFolderList.push_back(std::move(folder));
}

bool TSearchFile::ReportNamed(const std::string& base, const std::string& name) {
  // A known name is looked up directly, never by reading the whole folder. The program's own
  // temporary files are passed over as a walk passes over them.
  if (IsDotOrDotDot(name) || IsOwnTemporaryName(name)) return true;
  FPath.assign(base).append(name);
  int error = 0;
  if (!LookupPath(FPath, FEntry, false, error)) {
    if (OnError && !IsVanishedEntryError(error)) OnError(this, FPath, error);
    return true;
  }
  if (!IsFileOrFolder(FEntry)) return true;
  FillSearchFileData(FEntry, FData);
  DoFind(FPath, FData, FContinue);
  return FContinue;
}

bool TSearchFile::ReportMatching(const std::string& base, const std::string& pattern, bool followLink) {
  const PathPattern compiled(pattern, PathPattern::Syntax::Wildcards);
  const auto matches = [&compiled](const char* name, EntryHint) { return compiled.MatchesName(name); };
  // A trailing "/" would make the system resolve a link even without followLink.
  const std::string folder = base.size() > 1 ? base.substr(0, base.size() - 1) : base;
  ReadEntries(folder, followLink, matches, FMatches);
  for (const DirectoryEntry& entry : FMatches) {
    FPath.assign(base).append(entry.name);
    FillSearchFileData(entry, FData);
    DoFind(FPath, FData, FContinue);
    if (!FContinue) return false;
  }
  return true;
}

}  // namespace ombrell
