#include "platform/core/DetachedProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace ombrell {

SpawnSettings::SpawnSettings() {
  ok_ = ::posix_spawnattr_init(&attributes_) == 0;
  if (!ok_) return;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM})
    sigaddset(&defaults, signal);
  ok_ = ::posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
        ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0;
}

SpawnSettings::~SpawnSettings() {
  ::posix_spawnattr_destroy(&attributes_);
}

SpawnFileActions::SpawnFileActions() {
  ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
}

SpawnFileActions::~SpawnFileActions() {
  if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
}

bool SpawnFileActions::Duplicate(int fd, int target) {
  return ok_ && ::posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0;
}

bool SpawnFileActions::CloseTheRest() {
  return ok_ && ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
}

namespace {

void WaitInTheBackground(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the ended program stays a zombie until we end.
  }
}

}  // namespace

bool StartDetachedProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const SpawnSettings settings;
  SpawnFileActions actions;
  if (!settings.ok() || !actions.CloseTheRest()) return false;
  pid_t pid = -1;
  // The C library reports a program that cannot be run as the result of the call itself.
  if (::posix_spawnp(&pid, args[0], actions.get(), settings.get(), args.data(), environ) != 0) return false;
  WaitInTheBackground(pid);
  return true;
}

}  // namespace ombrell
