#include "platform/widgets/ShowInFolder.h"

#include "platform/core/ShowItemsService.h"
#include "platform/widgets/DesktopServices.h"

namespace ombrell {

void ShowInFolder(const std::string& rawPath) {
  ShowInFolder(rawPath, DefaultFileManagerItemsCaller());
}

void ShowInFolder(const std::string& rawPath, FileManagerItemsCaller& caller) {
  RequestShowInFolder(rawPath, caller, [rawPath] { OpenFolderOf(rawPath); });
}

}  // namespace ombrell
