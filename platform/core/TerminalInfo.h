#pragma once

namespace ombrell {

// Whether the standard error stream goes to a terminal (progress is shown only there).
bool StandardErrorIsTerminal();

}  // namespace ombrell
