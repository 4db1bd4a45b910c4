/*
 * Hands the arguments after the program name to the scan command, with the standard streams, and
 * exits with its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/ScanCommand.h"
#include "platform/core/MemoryTuning.h"
#include "platform/core/TerminalInfo.h"

int main(int argc, char** argv) {
  ombrell::ReturnLargeBlocksToSystem();
  // Has to come before any stream output; afterwards C stdio output may no longer keep its order
  // with std::cout.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return ombrell::RunScanCommand(args, std::cout, std::cerr, ombrell::StandardErrorIsTerminal());
}
