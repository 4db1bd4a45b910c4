/*
 * Walks a folder tree and hands each file that passes the name masks and the time filter to a
 * callback. Execute resets the count and the cancel flag, then FindIn pulls entries from a
 * FolderWalk one at a time, asks Reports about each and fills one reused record for DoFind.
 * Cancelling goes through FCancel, which OnFind sets by reference. The mask functions hold no
 * state: MatchesMask splits name and mask at the last dot, and MatchPart and MatchTail compare the
 * halves.
 */
#include "components/core/FindFile.h"

#include "components/core/FolderWalk.h"
#include "platform/core/Paths.h"
#include "platform/core/VB2.h"

namespace ombrell {

namespace {

constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrHidden = 0x02;
constexpr int32_t kAttrDirectory = 0x10;

const FileTimeStamp& ChosenStamp(const DirectoryEntry& entry, TTimeKind kind) {
  switch (kind) {
    case tmCreate:
      return CreationTimeOf(entry);
    case tmLastAccess:
      return entry.lastAccessTime;
    case tmLastWrite:
    default:
      return entry.lastWriteTime;
  }
}

// A time the file system does not record counts as 0; one that has no local calendar date
// gives false.
bool ChosenTime(const DirectoryEntry& entry, TTimeKind kind, TDateTime& value) {
  const FileTimeStamp& stamp = ChosenStamp(entry, kind);
  value = 0;
  return !stamp.present || LocalDateTimeFromUnix(stamp.seconds, stamp.nanoseconds, value);
}

// The local DOS date and time of a last-write time, 0 outside the DOS calendar. Files of one folder
// often share their time (and a walk for names only has none), so the last one is kept.
class DosTimes {
 public:
  int32_t Of(int64_t seconds) {
    // known_ is needed because seconds_ starts at 0, itself a real time: without it a first file
    // stamped 0 would never be converted.
    if (!known_ || seconds != seconds_) {
      uint32_t dosTime = 0;
      value_ = LocalDosDateTimeWordsFromUnix(seconds, dosTime) ? static_cast<int32_t>(dosTime) : 0;
      seconds_ = seconds;
      known_ = true;
    }
    return value_;
  }

 private:
  bool known_ = false;
  int64_t seconds_ = 0;
  int32_t value_ = 0;
};

// FindIn passes the same rec for each file, so a field left unset here would keep the previous
// file's value.
void FillSearchRec(const DirectoryEntry& entry, TSearchRec& rec, DosTimes& times) {
  rec.Time = times.Of(entry.lastWriteTime.seconds);
  // A size of 3221225472 (3 GiB) comes out as -1073741824; FindData keeps the full value.
  rec.Size = static_cast<int32_t>(static_cast<uint32_t>(entry.size));
  rec.Attr = (entry.readOnly ? kAttrReadOnly : 0) | (entry.hidden ? kAttrHidden : 0) |
             (entry.kind == EntryKind::Directory ? kAttrDirectory : 0);
  rec.Name = entry.name;
  rec.ExcludeAttr = 0;
  rec.FindData = entry;
}

std::string UpperAscii(std::string_view s) {
  std::string upper(s);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Base and extension around the last ".".
void SplitExtension(const std::string& s, std::string_view& base, std::string_view& ext) {
  // The views handed back point into s, which must outlive them.
  const std::string_view view(s);
  const std::size_t dot = view.find_last_of('.');
  base = dot == std::string_view::npos ? view : view.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view() : view.substr(dot + 1);
}

}  // namespace

TFindFile::TFindFile(TComponent* Owner) : TComponent(Owner), FolderName(kPathDelimiter), CheckedTime(Now()) {}

TFindFile::~TFindFile() = default;

int32_t TFindFile::Execute() {
  if (FolderName.empty()) return -1;
  FCount = 0;
  FCancel = false;
  FindIn(FolderName);
  return FCount;
}

void TFindFile::DoFind(const std::string& FileName, const std::string& Path, const TSearchRec& Search,
                       bool& Cancel) {
  ++FCount;
  if (OnFind) OnFind(FileName, Path, Search, Cancel);
}

void TFindFile::FindIn(const std::string& Folder) {
  // A time filter needs every file's times.
  FolderWalk walk({FileMask, NamesOnly && CheckTimeIs == tmNone, Folders}, IsFindSub, OnError, Tuning);
  if (!walk.Start(Folder)) {
    if (walk.OutOfDescriptors()) throw ETooManyOpenFiles(walk.StoppedAt(), walk.OutOfDescriptors());
    return;
  }
  TSearchRec rec;
  DosTimes times;
  while (!walk.Done()) {
    const std::string* base = nullptr;
    const DirectoryEntry* entry = walk.Next(base);
    DoEvents();
    // A Cancel from OnFind takes effect here, one Next and one DoEvents later. Returning also
    // skips the descriptor check after the loop, so a cancelled run does not throw there.
    if (FCancel) return;
    const bool reported = Reports(entry);
    if (!reported && StopRequested && StopRequested()) {
      FCancel = true;
      return;
    }
    if (entry == nullptr) continue;  // a folder was left
    if (entry->kind == EntryKind::Directory) {
      if (walk.GoesIntoLast()) walk.Enter(*entry);
      continue;
    }
    if (!reported) continue;
    FillSearchRec(*entry, rec, times);
    DoFind(entry->name, *base, rec, FCancel);
  }
  if (walk.OutOfDescriptors()) throw ETooManyOpenFiles(walk.StoppedAt(), walk.OutOfDescriptors());
}

bool TFindFile::Reports(const DirectoryEntry* entry) const {
  // The null test must come first, as the rest dereferences entry. Masks are tried again although
  // ReadListing applies them: it does so only to files the listing shows as regular, and those it
  // had to look up arrive unfiltered.
  return entry != nullptr && entry->kind != EntryKind::Directory &&
         (FileMask.empty() || MatchesAnyMask(entry->name, FileMask)) && PassesTimeFilter(*entry);
}

bool TFindFile::PassesTimeFilter(const DirectoryEntry& entry) const {
  if (CheckTimeIs == tmNone) return true;
  TDateTime time = 0;
  if (!ChosenTime(entry, CheckTimeKind, time)) return false;
  // Both comparisons are strict: a file stamped exactly CheckedTime passes neither.
  return CheckTimeIs == tmOlder ? time < CheckedTime : time > CheckedTime;
}

int32_t ExpandFolder(const std::string& folder, const TFindFile& filters, TOnFindEvent onFind,
                     std::function<bool()> stopRequested, TOnFindErrorEvent onError,
                     const TExpansionFilter& leaveOut) {
  // A finder of its own leaves filters untouched; only its masks, time settings and tuning are
  // taken over, not its folder or callbacks.
  TFindFile finder;
  finder.FolderName = folder;
  finder.IsFindSub = true;
  finder.FileMask = filters.FileMask;
  finder.CheckedTime = filters.CheckedTime;
  finder.CheckTimeIs = filters.CheckTimeIs;
  finder.CheckTimeKind = filters.CheckTimeKind;
  finder.NamesOnly = !leaveOut.sizes;  // a target is its path alone
  finder.Folders = leaveOut.folders;
  finder.Tuning = filters.Tuning;
  finder.OnFind = std::move(onFind);
  finder.StopRequested = std::move(stopRequested);
  finder.OnError = std::move(onError);
  return finder.Execute();
}

bool MatchesMask(const std::string& FileName, const std::string& Mask) {
  const std::string name = UpperAscii(FileName);
  const std::string mask = UpperAscii(Mask);
  std::string_view nameBase, nameExt, maskBase, maskExt;
  SplitExtension(name, nameBase, nameExt);
  SplitExtension(mask, maskBase, maskExt);
  // A name such as ".profile" matches no mask, not even "*", and a mask such as ".txt" matches no
  // name.
  if (nameBase.empty() || maskBase.empty()) return false;
  // "*" has no extension part, so without this line it would refuse "a.txt", whose extension would
  // meet an empty mask.
  if (mask == "*" || mask == "*.*") return true;
  return MatchPart(nameBase, maskBase) && MatchPart(nameExt, maskExt);
}

bool MatchPart(std::string_view NamePart, std::string_view MaskPart) {
  if (!MaskPart.empty() && MaskPart.front() == '*')
    return MaskPart.size() == 1 || MatchTail(NamePart, MaskPart);
  std::size_t i = 0;
  for (; i < NamePart.size(); ++i) {
    // Only the rest of the name goes to MatchTail, so bytes matched before the star are not used
    // twice: "ABA" fails "AB*BA", as just "A" is left for "BA".
    if (i < MaskPart.size() && MaskPart[i] == '*')
      return i + 1 == MaskPart.size() || MatchTail(NamePart.substr(i), MaskPart.substr(i));
    if (i >= MaskPart.size() || (MaskPart[i] != '?' && MaskPart[i] != NamePart[i])) return false;
  }
  return i >= MaskPart.size() || MaskPart[i] == '*';
}

bool MatchTail(std::string_view NamePart, std::string_view MaskPart) {
  std::size_t n = NamePart.size();
  std::size_t m = MaskPart.size();
  while (m > 0) {
    const char maskByte = MaskPart[m - 1];
    // Tested before the name's end so that a star can stand for nothing: "T" passes "*T".
    if (maskByte == '*') return true;
    if (n == 0) return false;
    if (maskByte != '?' && maskByte != NamePart[n - 1]) return false;
    --n;
    --m;
  }
  // Reached only by a mask without a star; then both must run out together.
  return n == 0;
}

}  // namespace ombrell
