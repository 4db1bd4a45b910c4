#pragma once
// TSearchDir walks a folder tree breadth-first and reports every folder; TSearchFile reports the
// entries of one folder (or of a tree) that match a name or a wildcard pattern.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DateTime.h"
#include "platform/core/DirectoryEntry.h"
#include "platform/core/FileIdentity.h"

namespace ombrell {

struct TSearchFileData {
  std::string FileName;
  std::string ShortName;
  int64_t Size = 0;
  bool CreationTimeValid = false;
  TDateTime CreationTime = 0;
  bool LastWriteTimeValid = false;
  TDateTime LastWriteTime = 0;
  bool LastAccessTimeValid = false;
  TDateTime LastAccessTime = 0;
  bool IsDirectory = false;
  bool IsReadOnly = false;
  bool IsHidden = false;
  bool IsSystem = false;
  bool IsArchive = false;
  FileIdentity Identity{};  // exact, as looked up (the times above are on the DOS grid)
};

// The record of one entry: times on the 2-second DOS grid, each invalid (and 0) outside 1980-2107.
void FillSearchFileData(const DirectoryEntry& entry, TSearchFileData& data);

class TSearchDir;
class TSearchFile;

using TSearchDirEvent = std::function<void(TSearchDir* Sender, const std::string& Name, TSearchFileData Data,
                                           bool& IgnoreSubDir, bool& Continue)>;
using TFindFileEvent =
    std::function<void(TSearchFile* Sender, const std::string& Name, TSearchFileData Data, bool& Continue)>;
// A name that could not be looked up, with the system's error number.
using TSearchErrorEvent = std::function<void(TSearchFile* Sender, const std::string& Path, int Error)>;
using TFindDirEvent = std::function<void(TSearchFile* Sender, const std::string& Name, TSearchFileData Data,
                                         bool& Skip, bool& IgnoreSubDir)>;

class TSearchDir : public TComponent {
 public:
  explicit TSearchDir(TComponent* Owner = nullptr);
  ~TSearchDir() override;

  std::string BaseDir;
  TSearchDirEvent OnFind;

  // True when the walk ran to its end; false when it did not start or was stopped.
  bool Execute();

 protected:
  virtual void DoFind(const std::string& Name, const TSearchFileData& Data, bool& IgnoreSubDir,
                      bool& Continue);

 private:
  void ReportStart(const std::string& start, bool& IgnoreSubDir, bool& Continue);
  // Reports the subfolders of folder; false when the handler stopped the walk.
  bool ReportSubfolders(const std::string& folder, bool followLink);

  std::deque<std::string> FQueue;
  bool FBusy = false;
  std::vector<DirectoryEntry> FFolders;
  TSearchFileData FData;
};

class TSearchFile : public TComponent {
 public:
  explicit TSearchFile(TComponent* Owner = nullptr);
  ~TSearchFile() override;

  std::string Directory;
  bool Recursive = false;
  std::string SearchName;
  // SearchName is a stored name, never a pattern ("*" and "?" are ordinary name characters here);
  // an empty one still means every entry.
  bool LiteralName = false;
  TFindFileEvent OnFind;
  // Unset: a stored name that cannot be looked up is passed over in silence. One that has gone
  // meanwhile is never reported.
  TSearchErrorEvent OnError;
  TFindDirEvent OnFindDir;

  // True when it ran to its end (also when nothing was found); false when it did not start
  // or was stopped through Continue.
  bool Execute();

 protected:
  virtual void DoFind(const std::string& Name, const TSearchFileData& Data, bool& Continue);
  virtual void DoFindDir(const std::string& Name, const TSearchFileData& Data, bool& Skip,
                         bool& IgnoreSubDir);

 private:
  void CollectFolders();
  // Each reports the entries of base (ending in the delimiter) that match SearchName; false when
  // the handler stopped the search.
  bool ReportNamed(const std::string& base, const std::string& name);
  bool ReportMatching(const std::string& base, const std::string& pattern, bool followLink);

  TSearchDir* FSearchDir;
  std::vector<std::string> FFolderList;
  bool FBusy = false;
  bool FContinue = true;
  std::string FPath;
  DirectoryEntry FEntry;
  std::vector<DirectoryEntry> FMatches;
  TSearchFileData FData;
};

}  // namespace ombrell
