#pragma once
// Hands files and folders to the desktop (the file manager, the program registered for a file).
// They go to the desktop's opener, xdg-open, as local paths: the bytes of a name as they are, never
// through a shell and never as a file URL, which some desktops' openers cannot read when the name
// is not UTF-8.
#include <QUrl>
#include <string>

namespace ombrell {

// A file URL for raw path bytes; bytes that are not UTF-8 stay as they are (percent-encoded).
QUrl LocalFileUrl(const std::string& path);

// Opens the desktop's file manager at the home folder. False when the opener could not be started.
bool OpenFileManagerAtHome();

// Opens an existing file (or folder) with the program registered for it; false (and nothing
// started) when nothing is at path or the opener could not be started.
bool OpenExistingLocalFile(const std::string& path);

// Opens the folder that holds path in the file manager; false as above.
bool OpenFolderOf(const std::string& path);

// The folder of the running program, without a trailing delimiter.
std::string ProgramFolder();

}  // namespace ombrell
