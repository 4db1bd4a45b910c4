#pragma once
// Other programs started by a test: no shell, standard input and output on pipes, standard error
// shared with the test.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ombrell::test {

// The test's environment with the names in unset taken out and the NAME=value entries of set put
// in (a later entry of a name wins over an earlier one).
std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset = {});

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH when it has no "/"); started() tells whether it ran.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  ~ChildProcess();  // a child still running is killed
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool write(const std::string& text);
  void closeInput();
  // One line of its output without the line break; nullopt at its end or after timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The rest of its output, up to its end.
  std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The exit status; nullopt when it was killed by a signal or did not end in time (it is killed then).
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ended_ = false;
  std::string buffered_;
};

// Whether a process (not necessarily a child of the test) is alive, a zombie counting as ended.
bool processRunning(pid_t pid);

// Waits up to timeout for processRunning(pid) to turn false.
bool awaitProcessEnd(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace ombrell::test
