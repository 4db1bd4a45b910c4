#pragma once
// The application-wide settings of the window program, made once before its first window.

namespace ombrell {

// Name, icon and the end of the program with its last window. No display name is set: the
// window system would add it to every title, and a box's title is its caption alone.
void SetUpProgram();

}  // namespace ombrell
