/*
 * Asks about the descriptor itself, so a redirected stream gives false.
 */
#include "platform/core/TerminalInfo.h"

#include <unistd.h>

namespace ombrell {

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace ombrell
