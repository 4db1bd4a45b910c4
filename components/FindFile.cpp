#include "components/FindFile.h"

#include "platform/DirectoryReader.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "text/VB2.h"

namespace ombrell {

namespace {

constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrHidden = 0x02;
constexpr int32_t kAttrDirectory = 0x10;

// Folders this near the top keep their descriptor while their subfolders are walked, so that
// those open relative to it; deeper ones are closed once read, so the count stays bounded.
constexpr std::size_t kOpenLevels = 16;

// One folder of the walk: its entries, read at once so that no listing stays open while its
// subfolders are walked.
struct Frame {
  std::string base;  // ends in the delimiter
  std::vector<DirectoryEntry> entries;
  std::size_t next = 0;
  DirectoryDescriptor handle;
};

bool MatchesAnyMask(const std::string& name, const std::vector<std::string>& masks) {
  for (const std::string& mask : masks)
    if (MatchesMask(name, mask)) return true;
  return false;
}

// "dir", "dir/" both give "dir/"; "/" stays "/". Only one trailing delimiter is taken off.
std::string BaseOf(const std::string& folder) {
  std::string base = folder;
  if (!base.empty() && base.back() == kPathDelimiterChar) base.pop_back();
  base += kPathDelimiterChar;
  return base;
}

// Tells the walk's caller of an entry that could not be read, unless it only went meanwhile.
class ErrorReport {
 public:
  explicit ErrorReport(const TOnFindErrorEvent& onError) : onError_(onError) {}
  void Entry(const std::string& path, int error) const {
    if (onError_ && !IsVanishedEntryError(error)) onError_(path, error);
  }
  void Folder(const std::string& base, int error) const {
    if (onError_) onError_(base.size() > 1 ? base.substr(0, base.size() - 1) : base, error);
  }

 private:
  const TOnFindErrorEvent& onError_;
};

// Reads the entries of an open folder. Folders are taken from the listing alone, and so are files
// when only names are wanted; other files are looked up only when a mask could let them through.
// Links and special files are left out.
void ReadEntries(DirectoryReader& reader, const std::vector<std::string>& masks, bool namesOnly,
                 std::vector<DirectoryEntry>& entries, const std::string& base, const ErrorReport& report) {
  const char* name = nullptr;
  EntryHint hint = EntryHint::Skip;
  while (reader.Next(name, hint)) {
    if (hint == EntryHint::Skip) continue;
    if (hint == EntryHint::Regular && !masks.empty() && !MatchesAnyMask(name, masks)) continue;
    DirectoryEntry& entry = entries.emplace_back();
    if (hint == EntryHint::Directory || (hint == EntryHint::Regular && namesOnly)) {
      entry.name.assign(name);
      entry.kind = hint == EntryHint::Directory ? EntryKind::Directory : EntryKind::Regular;
      entry.hidden = name[0] == '.';
    } else if (!reader.Stat(name, entry)) {
      report.Entry(base + name, reader.LastError());
      entries.pop_back();
    } else if (!IsFileOrFolder(entry)) {
      entries.pop_back();
    }
  }
  if (reader.LastError() != 0) report.Folder(base, reader.LastError());
}

bool EntersFolder(const DirectoryEntry& entry) {
  return entry.kind == EntryKind::Directory && entry.name[0] != '.';
}

// The folders of one run, as an explicit stack: deep trees cost memory, not call stack.
class FolderWalk {
 public:
  FolderWalk(const std::vector<std::string>& masks, bool namesOnly, const TOnFindErrorEvent& onError)
      : masks_(masks), namesOnly_(namesOnly), report_(onError) {}

  // The start folder is taken as given, also through a link.
  bool Start(const std::string& folder) {
    DirectoryReader reader;
    const std::string base = BaseOf(folder);
    if (!reader.Open(base, true)) {
      report_.Folder(base, reader.LastError());
      return false;
    }
    Push(reader, base);
    return true;
  }

  // Pushes the subfolder name of parent when it can be read (one deleted or closed to us yields
  // nothing). A link put in its place is not followed.
  void Enter(const Frame& parent, const std::string& name) {
    DirectoryReader reader;
    std::string path = parent.base + name;
    if (!(parent.handle ? reader.OpenAt(parent.handle, name.c_str()) : reader.Open(path, false))) {
      report_.Entry(path, reader.LastError());
      return;
    }
    path += kPathDelimiterChar;
    Push(reader, std::move(path));
  }

  std::vector<Frame> stack;

 private:
  void Push(DirectoryReader& reader, std::string base) {
    Frame frame;
    frame.base = std::move(base);
    ReadEntries(reader, masks_, namesOnly_, frame.entries, frame.base, report_);
    if (stack.size() < kOpenLevels) frame.handle = reader.Release();
    stack.push_back(std::move(frame));
  }

  const std::vector<std::string>& masks_;
  const bool namesOnly_;
  const ErrorReport report_;
};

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

void FillSearchRec(const DirectoryEntry& entry, TSearchRec& rec) {
  uint32_t dosTime = 0;
  rec.Time =
      LocalDosDateTimeWordsFromUnix(entry.lastWriteTime.seconds, dosTime) ? static_cast<int32_t>(dosTime) : 0;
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
  FolderWalk walk(FileMask, NamesOnly && CheckTimeIs == tmNone, OnError);
  if (!walk.Start(Folder)) return;
  std::vector<Frame>& stack = walk.stack;
  TSearchRec rec;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirectoryEntry& entry = top.entries[top.next++];
    DoEvents();
    if (FCancel) return;
    if (entry.kind == EntryKind::Directory) {
      if (IsFindSub && EntersFolder(entry))
        walk.Enter(top, entry.name);  // top and entry are stale after this
      continue;
    }
    if (!FileMask.empty() && !MatchesAnyMask(entry.name, FileMask)) continue;
    if (!PassesTimeFilter(entry)) continue;
    FillSearchRec(entry, rec);
    DoFind(entry.name, top.base, rec, FCancel);
  }
}

bool TFindFile::PassesTimeFilter(const DirectoryEntry& entry) const {
  if (CheckTimeIs == tmNone) return true;
  TDateTime time = 0;
  if (!ChosenTime(entry, CheckTimeKind, time)) return false;
  return CheckTimeIs == tmOlder ? time < CheckedTime : time > CheckedTime;
}

bool MatchesMask(const std::string& FileName, const std::string& Mask) {
  const std::string name = UpperAscii(FileName);
  const std::string mask = UpperAscii(Mask);
  std::string_view nameBase, nameExt, maskBase, maskExt;
  SplitExtension(name, nameBase, nameExt);
  SplitExtension(mask, maskBase, maskExt);
  if (nameBase.empty() || maskBase.empty()) return false;
  if (mask == "*" || mask == "*.*") return true;
  return MatchPart(nameBase, maskBase) && MatchPart(nameExt, maskExt);
}

bool MatchPart(std::string_view NamePart, std::string_view MaskPart) {
  if (!MaskPart.empty() && MaskPart.front() == '*')
    return MaskPart.size() == 1 || MatchTail(NamePart, MaskPart);
  std::size_t i = 0;
  for (; i < NamePart.size(); ++i) {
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
    if (maskByte == '*') return true;
    if (n == 0) return false;
    if (maskByte != '?' && maskByte != NamePart[n - 1]) return false;
    --n;
    --m;
  }
  return n == 0;
}

}  // namespace ombrell
