#pragma once
// Starts another program that lives on by itself: no shell in between, every argument handed
// over as its bytes, its own session (an end of ours or a signal to our terminal leaves it alone).
#include <sys/types.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace ombrell {

// The settings every program we start is given: a session of its own, no signal blocked, the
// signals this program may ignore or handle (SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM) at their
// defaults, and the open-file limit this program started with (RaiseOpenFileLimit raised ours),
// as a program started afresh has them.
class SpawnSettings {
 public:
  SpawnSettings() = default;
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool ok() const { return true; }
  // In the started program (by SpawnProgram) before it runs; only calls that are safe there.
  bool ApplyInChild() const;
};

// File actions after which the started program holds standard input, output and error only: a
// descriptor of ours that lacks close-on-exec (a pipe of the shell that started us, say) would
// otherwise stay open for the program's whole life. Actions added to it (dup2 onto 0 to 2) run
// before the rest are closed.
class SpawnFileActions {
 public:
  SpawnFileActions() = default;
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  bool ok() const { return true; }
  // Makes target (0, 1 or 2) a copy of fd in the started program.
  bool Duplicate(int fd, int target);
  // Closes every descriptor from 3 up in the started program; call once, after Duplicate.
  bool CloseTheRest();
  // In the started program (by SpawnProgram) before it runs; keep stays open (it closes itself when the
  // program runs).
  bool ApplyInChild(int keep) const;

 private:
  static constexpr int kMostDuplicates = 3;
  std::array<std::pair<int, int>, kMostDuplicates> duplicates_{};
  int duplicateCount_ = 0;
  bool closeTheRest_ = false;
};

// Starts program (looked up on PATH when it has no "/") with the arguments argv (argv[0] its
// name), our environment, and the file actions and settings. Its process id, or 0 when it could
// not be started (not found, not runnable, no process left); the caller waits for it.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& argv,
                   const SpawnFileActions& actions, const SpawnSettings& settings);

// Starts argv[0] (looked up on PATH when it has no "/") with the arguments argv[1..] and our
// environment, and standard input, output and error alone of our descriptors. False when it
// could not be started (not found, not runnable, no process left).
// The program is waited for in the background, so it never lingers as a zombie.
bool StartDetachedProcess(const std::vector<std::string>& argv);

}  // namespace ombrell
