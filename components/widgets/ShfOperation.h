#pragma once
// TShfOperation hands one move, copy, delete or rename of a list of paths to the desktop's
// file-operation service and reports its result code and whether the user aborted.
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
  // Not one of the shell's: the sources are files, and a folder among them is refused.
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

// The service call; replaceable so that tests can look at the request.
using TFileOperationCall = std::function<int32_t(fileop::FileOperationRequest& request)>;

class TShfOperation : public TComponent {
 public:
  explicit TShfOperation(TComponent* Owner = nullptr);
  ~TShfOperation() override;

  std::vector<std::string> FromFFList;
  // Not one of the shell's: empty, or what each entry of FromFFList must still be when a delete
  // reaches it (the others are refused).
  std::vector<FileIdentity> FromIdentities;
  TwFunc OperationF = foMOVE;
  std::string ToFolder;
  std::vector<std::string> ToFiles;
  TfFlags Options;
  bool fAbort() const { return FAbort; }
  std::string ProgressTitle;

  // The service's result code, 0 on success. Throws EShfOperationError when the request
  // cannot be built; the service is then not called.
  int32_t Execute();

  // The request of the latest run (its name buffers are released when the run ends).
  const fileop::FileOperationRequest& FileOp() const { return FFileOp; }
  void SetFileOperationCall(TFileOperationCall call);

  // The names, each with its NUL, one more NUL and 10 spare zero bytes.
  static std::vector<char> MakeNameBuffer(const std::vector<std::string>& names);
  uint16_t FlagSet() const;
  static uint32_t ShellFunc(TwFunc operation);

 private:
  fileop::FileOperationRequest FFileOp;
  bool FAbort = false;
  TFileOperationCall FCall;
};

}  // namespace ombrell
