#pragma once
// The desktop trash (the freedesktop.org Trash layout): a trashed entry goes to files/ of a
// trash folder and an info file under info/ records its original path and the deletion time.
// Paths are raw bytes; a symbolic link is trashed as the link.
#include <string>

namespace ombrell::fileop {

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset or relative.
std::string HomeTrashFolder();

// Moves the entry into the home trash, or into the trash at the top of its file system when it
// lives on another one. Returns 0 or the errno of the failure; nothing is moved on failure.
int MoveToTrash(const std::string& path);

}  // namespace ombrell::fileop
