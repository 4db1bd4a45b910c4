#pragma once
// Starts another program that lives on by itself: no shell in between, every argument handed
// over as its bytes, its own session (an end of ours or a signal to our terminal leaves it alone).
#include <spawn.h>

#include <string>
#include <vector>

namespace ombrell {

// The settings every program we start is given: a session of its own, no signal blocked, and the
// signals this program may ignore or handle (SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM) at their
// defaults, as a program started afresh has them.
class SpawnSettings {
 public:
  SpawnSettings();
  ~SpawnSettings();
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // False when the system could not make them: nothing is to be started with them then.
  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

// Starts argv[0] (looked up on PATH when it has no "/") with the arguments argv[1..] and our
// environment. False when it could not be started (not found, not runnable, no process left).
// The program is waited for in the background, so it never lingers as a zombie.
bool StartDetachedProcess(const std::vector<std::string>& argv);

}  // namespace ombrell
