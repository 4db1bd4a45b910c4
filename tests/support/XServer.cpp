#include "tests/support/XServer.h"

#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ombrell::test {

namespace {

// The display number Xvfb writes to the descriptor of -displayfd once it accepts connections.
std::string awaitDisplayNumber(int fd) {
  std::string said;
  while (said.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return {};
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    said.append(buffer, static_cast<std::size_t>(n));
  }
  return said.substr(0, said.find('\n'));
}

}  // namespace

XServer::XServer() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // Descriptor 3 of the server is the write end; dup2 leaves it open across exec.
  const int kDisplayFd = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {
      "Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp", "-screen", "0", "640x480x24"};
  std::vector<char*> argp;
  for (std::string& a : args)
    argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = 0;
  const bool spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argp.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned) {
    pid_ = pid;
    const std::string number = awaitDisplayNumber(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ::close(fds[0]);
}

XServer::~XServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<std::string> XServer::environment(const std::vector<std::string>& set,
                                              const std::vector<std::string>& unset) const {
  // No session bus: none is started for the test's display, and the user's desktop is not asked.
  std::vector<std::string> all = {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/ombrell-test-bus"};
  all.insert(all.end(), set.begin(), set.end());
  return environmentWith(all, unset);
}

}  // namespace ombrell::test
