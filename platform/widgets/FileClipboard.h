#pragma once
// The system clipboard as a carrier of file lists. A file-drop block (DROPFILES header, then
// NUL-separated names) is offered as text/uri-list, x-special/gnome-copied-files ("copy" and
// the URLs) and text/plain, which GNOME, KDE, Xfce, MATE and Cinnamon paste as copies. The URLs
// keep each name's bytes; the text is UTF-8, a name that is not shown as the window shows it.
#include <optional>
#include <string>
#include <vector>

#include <QEvent>

class QMimeData;

namespace ombrell {

inline constexpr std::size_t kDropFilesHeaderSize = 20;

// The names of a block; nullopt when it is not a narrow-character block that ends its list
// inside its bounds.
std::optional<std::vector<std::string>> NamesOfDropFilesBlock(const std::vector<char>& block);

// The clipboard formats of a file list (to be copied, not moved).
QMimeData* MakeFileListMimeData(const std::vector<std::string>& paths);

// Replaces the clipboard's content with the block's file list; false (clipboard untouched)
// when the block is malformed.
bool PlaceDropFilesOnClipboard(const std::vector<char>& block);

// Drops whatever the clipboard holds.
void EmptyFileClipboard();

// The event a window receives when the clipboard asks it to render a delayed format.
QEvent::Type RenderFormatEventType();

}  // namespace ombrell
