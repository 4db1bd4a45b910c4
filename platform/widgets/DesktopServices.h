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

// The home folder's path, as HOME's own bytes.
std::string HomeFolder();

// Opens an existing file (or folder) with the program registered for it; false (and nothing
// started) when nothing is at path or the opener could not be started.
bool OpenExistingLocalFile(const std::string& path);

// How a folder went to the desktop's opener.
enum class TFolderOpening {
  Opened,
  NoFileManager,  // the opener would have handed it to this program: nothing was started
  NotStarted      // nothing is at the path, or the opener could not be started
};

// Opens an existing folder with the desktop's opener, unless the desktop would hand folders to this
// program itself (where no file manager is set for them, this program, which offers itself for
// folders, may come first).
TFolderOpening OpenFolderWithOpener(const std::string& folder);

// The folder of the running program, without a trailing delimiter.
std::string ProgramFolder();

}  // namespace ombrell
