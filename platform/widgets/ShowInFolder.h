#pragma once
// "ファイルの場所を開く": the file manager opens the file's folder with the file selected; and
// "エクスプローラの起動": the file manager opens a folder. Where no file manager takes the request
// (FileManagerService says when), the desktop's opener opens the folder, unless it would hand it to
// this program itself: the user is then told that no file manager was found.
#include <string>

namespace ombrell {

class FileManagerCaller;

// Through the session bus.
void ShowInFolder(const std::string& rawPath);
// Through the given caller (a test's bus).
void ShowInFolder(const std::string& rawPath, FileManagerCaller& caller);

// The folder itself, through the session bus or the given caller.
void ShowFolder(const std::string& folder);
void ShowFolder(const std::string& folder, FileManagerCaller& caller);

}  // namespace ombrell
