#include "platform/core/DetachedProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/core/DescriptorOutput.h"
#include "platform/core/ProcessLimits.h"

extern char** environ;

namespace ombrell {

namespace {

// The signals this program may ignore or handle, which a started program has at their defaults.
constexpr int kSignalsAtDefault[] = {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM};

// The file to run for program: as it is where it has a "/", else the first runnable one of that
// name in the folders of PATH (the system's usual ones where PATH is not set).
std::string ProgramFile(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* set = std::getenv("PATH");
  const std::string path = set ? set : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    const std::string folder = end > begin ? path.substr(begin, end - begin) : ".";
    const std::string file = folder + "/" + program;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return file;
    begin = end + 1;
  }
  return {};
}

// Every signal blocked for as long as it lives: a handler of ours never runs in a started
// program before its signals are set.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace

bool SpawnSettings::ApplyInChild() const {
  if (::setsid() < 0) return false;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (const int signal : kSignalsAtDefault)
    if (::sigaction(signal, &byDefault, nullptr) != 0) return false;
  RestoreStartingOpenFileLimit();
  sigset_t none;
  sigemptyset(&none);
  return ::pthread_sigmask(SIG_SETMASK, &none, nullptr) == 0;
}

bool SpawnFileActions::Duplicate(int fd, int target) {
  if (duplicateCount_ == kMostDuplicates || fd < 0 || target < 0 || target > STDERR_FILENO) return false;
  duplicates_[static_cast<std::size_t>(duplicateCount_++)] = {fd, target};
  return true;
}

bool SpawnFileActions::CloseTheRest() {
  closeTheRest_ = true;
  return true;
}

bool SpawnFileActions::ApplyInChild(int keep) const {
  for (int k = 0; k < duplicateCount_; ++k) {
    const auto [fd, target] = duplicates_[static_cast<std::size_t>(k)];
    // dup2 onto itself leaves close-on-exec as it was: the program is to hold it.
    if (fd == target ? ::fcntl(fd, F_SETFD, 0) != 0 : ::dup2(fd, target) < 0) return false;
  }
  if (!closeTheRest_) return true;
  const unsigned first = STDERR_FILENO + 1;
  const unsigned kept = static_cast<unsigned>(keep);
  if (kept > first && ::close_range(first, kept - 1, 0) != 0) return false;
  return ::close_range(kept >= first ? kept + 1 : first, ~0U, 0) == 0;
}

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& argv,
                   const SpawnFileActions& actions, const SpawnSettings& settings) {
  const std::string file = ProgramFile(program);
  if (file.empty() || argv.empty()) return 0;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The started program tells through it why it could not run; it closes as the program runs.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return 0;
  // Above the standard ones, which the file actions may make copies onto.
  for (int& end : report) {
    if (end > STDERR_FILENO) continue;
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(end);
    end = moved;
  }
  if (report[0] < 0 || report[1] < 0) {
    for (const int end : report)
      if (end >= 0) ::close(end);
    return 0;
  }
  pid_t pid = -1;
  {
    const AllSignalsBlocked blocked;
    pid = ::fork();
    if (pid == 0) {
      // Only calls that are safe in a copy of a process with threads, up to the exec.
      int error = 0;
      if (!actions.ApplyInChild(report[1]) || !settings.ApplyInChild()) error = errno != 0 ? errno : EINVAL;
      if (error == 0) {
        ::execve(file.c_str(), args.data(), environ);
        error = errno;
      }
      WriteAll(report[1], reinterpret_cast<const char*>(&error), sizeof error);
      ::_exit(127);
    }
  }
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return 0;
  }
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == 0) return pid;
  // It never ran: no zombie of it is left.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return 0;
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
  const SpawnSettings settings;
  SpawnFileActions actions;
  if (!actions.CloseTheRest()) return false;
  const pid_t pid = SpawnProgram(argv[0], argv, actions, settings);
  if (pid <= 0) return false;
  WaitInTheBackground(pid);
  return true;
}

}  // namespace ombrell
