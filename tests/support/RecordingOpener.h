#pragma once
// An xdg-open of the test's own, first on PATH while it lives: each call of it leaves its
// arguments, byte for byte, in a file of its own, and opens nothing.
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {

class RecordingOpener {
 public:
  using Call = std::vector<std::string>;  // the arguments of one call

  RecordingOpener();
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  // The calls recorded so far, in no particular order.
  std::vector<Call> calls() const;
  // Waits (processing events) until at least count calls are recorded, for at most timeout.
  std::vector<Call> awaitCalls(std::size_t count,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The calls recorded once one more call, started now and waited for, has been recorded: a call
  // started before it had at least as long to leave its record.
  std::vector<Call> callsSettled() const;

 private:
  TempDir dir_;
  ScopedEnv path_;  // ours first, as it was once the opener goes
  std::string script_;
};

}  // namespace ombrell::test
