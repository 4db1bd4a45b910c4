#pragma once
// The desktop's file-operation service: move, copy, delete or rename a list of files and
// folders, with confirmation, progress and error dialogs. The request has the shape of the
// Windows shell's: double-NUL name lists, a 16-bit flag set and no owner window.
#include <cstdint>

#include "platform/core/FileIdentity.h"

namespace ombrell::fileop {

class FileOperationDialogs;

// The operation codes of the request.
inline constexpr uint32_t kFoMove = 1;
inline constexpr uint32_t kFoCopy = 2;
inline constexpr uint32_t kFoDelete = 3;
inline constexpr uint32_t kFoRename = 4;

// The flags of the request.
inline constexpr uint16_t kFofMultiDestFiles = 0x0001;
inline constexpr uint16_t kFofSilent = 0x0004;
inline constexpr uint16_t kFofRenameOnCollision = 0x0008;
inline constexpr uint16_t kFofNoConfirmation = 0x0010;
inline constexpr uint16_t kFofAllowUndo = 0x0040;
inline constexpr uint16_t kFofFilesOnly = 0x0080;
inline constexpr uint16_t kFofSimpleProgress = 0x0100;
inline constexpr uint16_t kFofNoConfirmMkdir = 0x0200;
// Our own: the request names files only, so a folder among its sources is refused, never entered.
inline constexpr uint16_t kFofNoFolders = 0x1000;

// Non-zero results. A failure returns the errno of the first item that failed.
inline constexpr int32_t kFileOperationCancelled = 1223;  // the user cancelled; nothing failed
inline constexpr int32_t kFileOperationBadRequest = 87;   // unknown operation or empty source list

struct FileOperationRequest {
  void* hwnd = nullptr;  // owner window; the service's dialogs have none
  uint32_t wFunc = 0;
  uint16_t fFlags = 0;
  const char* pFrom = nullptr;  // names, each ended by a NUL, the list ended by one more NUL
  const char* pTo = nullptr;    // the same kind of list: a folder, a new name, or one name per source
  int32_t fAnyOperationsAborted = 0;
  void* hNameMappings = nullptr;
  const char* lpszProgressTitle = nullptr;  // shown with kFofSimpleProgress; null for none
  // Our own: null, or one identity per name of pFrom. A delete then acts on a source only while it
  // is still that file, looked at right before; one changed meanwhile is refused.
  const FileIdentity* pExpected = nullptr;
};

// Runs the request with the given dialogs (the program's: CurrentFileOperationDialogs()).
// Returns 0 when every item succeeded; sets fAnyOperationsAborted when the user cancelled.
int32_t RunFileOperation(FileOperationRequest& request, FileOperationDialogs& dialogs);

}  // namespace ombrell::fileop
