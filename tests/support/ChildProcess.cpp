/*
 * Starts a program with posix_spawnp and talks to it over two pipes. write() feeds its input,
 * while fill() moves its output into buffered_, from which readLine() and readAll() take their
 * text. A child that reads to the end of its input needs closeInput() before readAll() or wait()
 * can see it finish, and one with much output must be read before wait(), since a full pipe blocks
 * it. ended_ records that the child has been reaped, after which its process id must not be used
 * for signals.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

extern char** environ;

namespace ombrell::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative timeout as "wait forever"; a deadline already
// passed thus becomes a look without waiting.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The pointers borrow from texts, which must outlive them unchanged. The closing null marks the
// end of the array for the spawned program.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts)
    result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Without a "=" find() gives npos and the whole entry is the name.
std::string nameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = nameOf(entry);
    bool keep = true;
    for (const std::string& other : unset)
      keep = keep && other != name;
    for (const std::string& other : set)
      keep = keep && nameOf(other) != name;
    if (keep) result.push_back(entry);
  }
  for (const std::string& entry : set) {
    // Removes what an earlier entry of set added: {"A=1", "A=2"} leaves just A=2.
    std::erase_if(result, [&entry](const std::string& kept) { return nameOf(kept) == nameOf(entry); });
    result.push_back(entry);
  }
  return result;
}

// argv must not be empty, as args[0] is read. When a pipe cannot be made, pid_, input_ and output_
// keep their -1 and the other methods have nothing to act on.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that has ended makes write() fail, not the test
  int in[2], out[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; dup2 clears the flag on its
  // copies. A child holding the writing end of its own input would never see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> args = argv, env = environment;
  const std::vector<char*> argp = pointers(args), envp = pointers(env);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) == 0) pid_ = pid;
  // The child's ends are closed here after the spawn, so that reading its output reaches an end
  // once the child has gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

ChildProcess::~ChildProcess() {
  closeInput();
  if (output_ >= 0) ::close(output_);
  // A reaped child is skipped because its process id may belong to another process by now.
  // waitpid() after the kill leaves no zombie.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// The loop carries on after a partial write, and blocks while the pipe is full. Empty text
// succeeds even when the input is closed.
bool ChildProcess::write(const std::string& text) {
  std::size_t done = 0;
  while (input_ >= 0 && done < text.size()) {
    const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == text.size();
}

void ChildProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// Adds at most 4096 bytes per call. False stands for timeout, end of output and error alike.
bool ChildProcess::fill(Clock::time_point deadline) {
  if (output_ < 0) return false;
  pollfd p{output_, POLLIN, 0};
  if (::poll(&p, 1, millisecondsLeft(deadline)) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(output_, buffer, sizeof buffer);
  if (n <= 0) return false;
  buffered_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::size_t end;
  // The buffer is searched before the pipe, so lines already fetched come back without waiting. A
  // last line without a break gives nullopt but stays buffered: "a\nb" yields "a", then nullopt,
  // and readAll() still returns "b".
  while ((end = buffered_.find('\n')) == std::string::npos)
    if (!fill(deadline)) return std::nullopt;
  std::string line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return line;
}

// On timeout it returns what has arrived so far.
std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (fill(deadline)) {
  }
  std::string all;
  all.swap(buffered_);
  return all;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // A child can be waited for once; a second call gives nullopt, not the status again.
  if (pid_ <= 0 || ended_) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) break;
    if (got < 0 && errno != EINTR) return std::nullopt;
    // Checked after waitpid(), so even a zero timeout collects a child that has already ended.
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      ended_ = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ended_ = true;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

bool processRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses, so
  // the last ")" counts: in "12 (a) b) S 1" the state S is two characters after it.
  const std::size_t close = line.rfind(')');
  const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 'X';
  return state != 'Z' && state != 'X';
}

// Polls because waitpid() works just for the caller's own children.
bool awaitProcessEnd(pid_t pid, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (processRunning(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ombrell::test
