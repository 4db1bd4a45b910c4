#pragma once
// TShfOperation hands one move, copy, delete or rename of a list of paths to our own file
// operation (platform/fileop) as one order, and reports its result code and whether the user
// aborted.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/FileIdentity.h"
#include "platform/fileop/core/FileOperationService.h"

namespace ombrell {

enum TwFunc : uint8_t { foMOVE = 0, foCOPY = 1, foDELETE = 2, foRENAME = 3 };

class TfFlags {
 public:
  bool ALLOWUNDO = false;
  bool FILESONLY = false;
  bool MUILIDESTFILES = false;
  bool NOCONFIRMATION = false;
  bool NOCONFIRMMKDIR = false;
  bool RENAMEONCOLLISION = false;
  bool SILENT = false;
  bool SIMPLEPROGRESS = false;
  // Our own: the sources are files, and a folder among them is refused.
  bool NOFOLDERS = false;
};

// A request that cannot be built; what() is the message shown to the user.
class EShfOperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kShfNoFileText = "ShfOperation:ﾌｧｲﾙが指定されていません.";
inline constexpr const char* kShfNoMemoryText = "ShfOperation:メモリ割当てに失敗しました.";
inline constexpr const char* kShfNoTargetText = "ShfOperation:ﾀｰｹﾞｯﾄが指定されていません.";

// The file operation's call; replaceable so that tests can look at the order.
using TFileOperationCall =
    std::function<fileop::FileOperationOutcome(const fileop::FileOperationOrder& order)>;

class TShfOperation : public TComponent {
 public:
  explicit TShfOperation(TComponent* Owner = nullptr);
  ~TShfOperation() override;

  std::vector<std::string> FromFFList;
  // Our own: empty, or what each entry of FromFFList must still be when a delete reaches it
  // (the others are refused).
  std::vector<FileIdentity> FromIdentities;
  // Our own: empty, or asked by a delete right before each entry of FromFFList (by its index):
  // an entry it refuses is left as it is.
  fileop::ItemGuard BeforeEachItem;
  TwFunc OperationF = foMOVE;
  std::string ToFolder;
  std::vector<std::string> ToFiles;
  TfFlags Options;
  bool fAbort() const { return FAbort; }
  std::string ProgressTitle;

  // The file operation's result code, 0 on success. Throws EShfOperationError when the order
  // cannot be made; the file operation is then not called.
  int32_t Execute();

  // The order of the latest run.
  const fileop::FileOperationOrder& FileOp() const { return FFileOp; }
  void SetFileOperationCall(TFileOperationCall call);

  // The order's options as Options sets them.
  fileop::FileOperationOptions OrderOptions() const;
  static fileop::FileOperation OrderOperation(TwFunc operation);

 private:
  fileop::FileOperationOrder FFileOp;
  bool FAbort = false;
  TFileOperationCall FCall;
};

}  // namespace ombrell
