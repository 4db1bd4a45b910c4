#pragma once
// The desktop trash (the freedesktop.org Trash layout): a trashed entry goes to files/ of a
// trash folder and an info file under info/ records its original path and the deletion time.
// Paths are raw bytes; a symbolic link is trashed as the link.
#include <functional>
#include <string>

namespace ombrell::fileop {

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset or relative.
std::string HomeTrashFolder();

// The steps of a move into the trash, in order. The info file is written under a temporary name
// that carries this process, flushed, linked to its final name, the entry moved, then the
// temporary name removed: stopped at any of them, the entry is in its place or in the trash with a
// complete info file, and what is left over is told apart from a move still going on.
enum class TrashStep { TemporaryWritten, TemporaryFlushed, InfoLinked, EntryMoved, TemporaryRemoved };
using TrashStepHook = std::function<void(TrashStep step)>;
// Called after each step (tests stop the move there); an empty hook for none.
void SetTrashStepHook(TrashStepHook hook);

// What moves of ended processes left in the trash folder (holding files/ and info/): their
// temporary names, and the info file of an entry that never arrived. Once per trash folder in the
// life of the process; every move does it for the trash it uses, the program for the home trash
// when it starts.
void RemoveTrashLeftovers(const std::string& trashFolder);

// Moves the entry into the home trash, or into the trash at the top of its file system when it
// lives on another one. Returns 0 or the errno of the failure; nothing is moved on failure.
int MoveToTrash(const std::string& path);

}  // namespace ombrell::fileop
