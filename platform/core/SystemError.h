#pragma once
// Error numbers as the system reports them, and their text for messages.
#include <string>

namespace ombrell {

// The system's own text for an error number ("Permission denied").
std::string SystemErrorText(int error);

// Whether the error only says that an entry is gone, or is no longer a folder: what a walk meets
// when the tree changes under it, not a failure to read.
bool IsVanishedEntryError(int error);

// Whether the error says that the process or the system has no descriptor left to open anything.
bool IsOutOfDescriptorsError(int error);

}  // namespace ombrell
