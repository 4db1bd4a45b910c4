#include <iostream>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "app/ScanCommand.h"
#include "platform/core/DescriptorOutput.h"
#include "platform/core/MemoryTuning.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/TerminalInfo.h"

int main(int argc, char** argv) {
  ombrell::RaiseOpenFileLimit();
  ombrell::ReturnLargeBlocksToSystem();
  std::ios::sync_with_stdio(false);
  // Written through a buffer of our own, which keeps the system's reason when a write fails.
  ombrell::DescriptorOutput standardOutput(ombrell::kStandardOutput);
  std::ostream out(&standardOutput);
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return ombrell::RunScanCommand(args, out, std::cerr, ombrell::StandardErrorIsTerminal());
  } catch (const std::bad_alloc&) {
    std::cerr << ombrell::kScanOutOfMemory;
    return 1;
  }
}
