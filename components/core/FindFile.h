#pragma once
// TFindFile walks a folder depth-first (with IsFindSub, every folder below it) and reports each
// file that passes the optional name masks and time filter, pumping events before each entry.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "components/core/FolderPrefetch.h"
#include "components/core/WalkFilter.h"
#include "platform/core/Component.h"
#include "platform/core/DateTime.h"
#include "platform/core/DirectoryEntry.h"

namespace ombrell {

enum TTimeFunc : uint8_t { tmNone = 0, tmOlder = 1, tmNewer = 2 };
enum TTimeKind : uint8_t { tmCreate = 0, tmLastWrite = 1, tmLastAccess = 2 };

// The search record of one entry: Time is the last-write time as a local DOS date and time,
// Size the low 32 bits of the size, FindData the whole entry as the platform read it.
struct TSearchRec {
  int32_t Time = 0;
  int32_t Size = 0;
  int32_t Attr = 0;
  std::string Name;
  int32_t ExcludeAttr = 0;
  DirectoryEntry FindData;
};

// A walk that stopped because no descriptor was left to open a folder with: the folder it could
// not open and the system's error number (EMFILE or ENFILE). What was reported before stands.
class ETooManyOpenFiles : public std::runtime_error {
 public:
  ETooManyOpenFiles(std::string path, int error)
      : std::runtime_error("too many open files"), FPath(std::move(path)), FError(error) {}
  const std::string& Path() const { return FPath; }
  int Error() const { return FError; }

 private:
  std::string FPath;
  int FError;
};

using TOnFindEvent = std::function<void(const std::string& FileName, const std::string& Path,
                                        TSearchRec Search, bool& Cancel)>;
// An entry of the walk that could not be read (a folder, a listing, a file's lookup): its full
// path and the system's error number. Entries that went while the walk ran are not reported.
using TOnFindErrorEvent = std::function<void(const std::string& Path, int Error)>;

class TFindFile : public TComponent {
 public:
  explicit TFindFile(TComponent* Owner = nullptr);
  ~TFindFile() override;

  std::string FolderName;
  std::vector<std::string> FileMask;
  TDateTime CheckedTime;
  bool IsFindSub = true;
  TTimeFunc CheckTimeIs = tmNone;
  TTimeKind CheckTimeKind = tmLastWrite;
  // The caller needs only each file's name: without a time filter, a file the folder listing
  // already shows as regular is not looked up, and its record carries the name and kind alone.
  bool NamesOnly = false;
  // Which subfolders the walk goes into; unset: every one whose name does not begin with ".".
  const WalkFilter* Folders = nullptr;
  TOnFindEvent OnFind;
  TOnFindErrorEvent OnError;  // unset: what cannot be read is passed over in silence
  // Asked before every entry that is not reported (folders, files passed over) and as each folder
  // is left; true ends the walk as Cancel does. A stop that only OnFind passes on in Cancel is
  // never seen in a tree of folders that holds no files.
  std::function<bool()> StopRequested;
  // How the walk reads folders ahead on worker threads (what it reports does not depend on it).
  WalkTuning Tuning = DefaultWalkTuning();

  // -1 when FolderName is empty; otherwise the number of files reported by this run. Throws
  // ETooManyOpenFiles when the walk ran out of descriptors.
  int32_t Execute();

  void DoFind(const std::string& FileName, const std::string& Path, const TSearchRec& Search, bool& Cancel);
  void FindIn(const std::string& Folder);

 private:
  bool PassesTimeFilter(const DirectoryEntry& entry) const;
  // A file Next gave that goes to OnFind (null and folders do not).
  bool Reports(const DirectoryEntry* entry) const;

  bool FCancel = false;
  int32_t FCount = 0;
};

// What an expansion leaves out beyond the finder's masks and time filter: the folders it does not
// go into (unset: those whose name begins with "."), and whether the files it hands over need
// their sizes looked up.
struct TExpansionFilter {
  const WalkFilter* folders = nullptr;
  bool sizes = false;
};

// A folder's expansion into target files, as the window and ombrell-scan make it: every file below
// folder that passes the masks and time filter of filters, in the folders leaveOut lets the walk go
// into, found for its name alone (and its size where asked), handed to onFind; stopRequested and
// onError as StopRequested and OnError. Returns what Execute returns.
int32_t ExpandFolder(const std::string& folder, const TFindFile& filters, TOnFindEvent onFind,
                     std::function<bool()> stopRequested = {}, TOnFindErrorEvent onError = {},
                     const TExpansionFilter& leaveOut = {});

bool MatchesMask(const std::string& FileName, const std::string& Mask);
bool MatchPart(std::string_view NamePart, std::string_view MaskPart);
bool MatchTail(std::string_view NamePart, std::string_view MaskPart);

}  // namespace ombrell
