#pragma once
// Hands files and folders to the desktop (the file manager, the program registered for a file)
// as file URLs. No path ever passes through a shell.
#include <QUrl>
#include <string>

namespace ombrell {

// A file URL for raw path bytes; bytes that are not UTF-8 stay as they are (percent-encoded).
QUrl LocalFileUrl(const std::string& path);

// Opens the desktop's file manager at the home folder. False when the desktop refused.
bool OpenFileManagerAtHome();

// Opens an existing file with the program registered for it; false (and nothing shown) when the
// file does not exist or the desktop refused.
bool OpenExistingLocalFile(const std::string& path);

// The folder of the running program, without a trailing delimiter.
std::string ProgramFolder();

}  // namespace ombrell
