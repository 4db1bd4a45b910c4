#pragma once
// "ファイルの場所を開く": the file manager opens the file's folder with the file selected; where no
// file manager takes the request within the bus's time limit, the desktop's opener opens the
// folder.
#include <string>

namespace ombrell {

class FileManagerItemsCaller;

// Through the session bus.
void ShowInFolder(const std::string& rawPath);
// Through the given caller (a test's bus).
void ShowInFolder(const std::string& rawPath, FileManagerItemsCaller& caller);

}  // namespace ombrell
