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

// File actions after which the started program holds standard input, output and error only: a
// descriptor of ours that lacks close-on-exec (a pipe of the shell that started us, say) would
// otherwise stay open for the program's whole life. Actions added to it (dup2 onto 0 to 2) run
// before the rest are closed.
class SpawnFileActions {
 public:
  SpawnFileActions();
  ~SpawnFileActions();
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // False when the system could not make them: nothing is to be started with them then.
  bool ok() const { return ok_; }
  // Makes target (0, 1 or 2) a copy of fd in the started program.
  bool Duplicate(int fd, int target);
  // Closes every descriptor from 3 up in the started program; call once, after Duplicate.
  bool CloseTheRest();
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Starts argv[0] (looked up on PATH when it has no "/") with the arguments argv[1..] and our
// environment, and standard input, output and error alone of our descriptors. False when it
// could not be started (not found, not runnable, no process left).
// The program is waited for in the background, so it never lingers as a zombie.
bool StartDetachedProcess(const std::vector<std::string>& argv);

}  // namespace ombrell
