#pragma once
// Questions to the X server about selections (the clipboard is the selection "CLIPBOARD"), for a
// program running on Qt's xcb platform. Elsewhere every answer is false.
namespace ombrell {

// Whether the program runs on an X server (Qt's xcb platform).
bool RunsOnX11();

// Whether some program owns the selection (for "CLIPBOARD_MANAGER": whether a clipboard manager
// runs).
bool X11SelectionHasOwner(const char* selection);

// Whether the selection's owner, as the server sees it now, is a window of this program.
bool X11SelectionOwnedByThisProgram(const char* selection);

}  // namespace ombrell
