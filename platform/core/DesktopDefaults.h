#pragma once
// The desktop's choice of program for a kind of file, as its opener (xdg-open) makes it: asked of
// xdg-mime. The program offers itself for folders (its desktop entry lists inode/directory), so
// where the desktop has no file manager set for them, the opener may hand a folder to the program
// itself; what opens folders asks this first.
#include <optional>
#include <string>

namespace ombrell {

// The program's own desktop entry.
inline constexpr const char* kOwnDesktopEntry = "ombrell.desktop";

// The desktop entry that opens files of mimeType ("thunar.desktop"); nothing where none is set, or
// xdg-mime is missing or does not answer within a few seconds.
std::optional<std::string> DefaultApplicationFor(const std::string& mimeType);

// Whether the desktop's opener would hand a folder to this program.
bool FoldersOpenWithThisProgram();

}  // namespace ombrell
