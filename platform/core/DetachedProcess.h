#pragma once
// Starts another program that lives on by itself: no shell in between, every argument handed
// over as its bytes, its own session (an end of ours or a signal to our terminal leaves it alone).
#include <string>
#include <vector>

namespace ombrell {

// Starts argv[0] (looked up on PATH when it has no "/") with the arguments argv[1..] and our
// environment. False when it could not be started (not found, not runnable, no process left).
// The program is waited for in the background, so it never lingers as a zombie.
bool StartDetachedProcess(const std::vector<std::string>& argv);

}  // namespace ombrell
