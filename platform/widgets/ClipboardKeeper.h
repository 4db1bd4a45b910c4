#pragma once
// On X11 the clipboard's content lives in the program that placed it: once it ends, a paste finds
// nothing, unless a clipboard manager took the data (Qt hands it over at exit by itself) or our
// keeper program, ombrell-clipboard, serves the same formats until another program takes the
// clipboard.
#include <cstdint>
#include <string>

namespace ombrell {

// The name of the keeper program, installed beside the window program.
inline constexpr const char* kClipboardKeeperName = "ombrell-clipboard";

// Called once the event loop has ended: when this program still owns the clipboard on an X
// server and no clipboard manager runs, starts the keeper program with the clipboard's formats
// and waits until it has taken the clipboard over. Returns the keeper's process id, 0 when none
// was needed or it could not be started.
int64_t KeepClipboardAfterExit(const std::string& keeperProgram);

// The keeper program's work: reads the formats from standard input, takes the clipboard, says
// "ready" on standard output and serves the formats until another program takes the clipboard.
// Returns the exit status.
int RunClipboardKeeper(int argc, char** argv);

}  // namespace ombrell
