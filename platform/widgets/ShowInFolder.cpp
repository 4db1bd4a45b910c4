#include "platform/widgets/ShowInFolder.h"

#include "platform/core/FileManagerService.h"
#include "platform/widgets/DesktopServices.h"

namespace ombrell {

void ShowInFolder(const std::string& rawPath) {
  ShowInFolder(rawPath, DefaultFileManagerCaller());
}

void ShowInFolder(const std::string& rawPath, FileManagerCaller& caller) {
  RequestFileManager(kShowItems, rawPath, caller, [rawPath] { OpenFolderOf(rawPath); });
}

}  // namespace ombrell
