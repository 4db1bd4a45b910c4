#include "tests/support/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace ombrell::test {

namespace {

constexpr uid_t kNobody = 65534;

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

bool dropRootRights() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::setuid(0) != 0;
}

}  // namespace

std::optional<std::string> runWithoutRootRights(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (!dropRootRights()) ::_exit(3);
    ::_exit(writeAll(fds[1], body()) ? 0 : 4);
  }
  ::close(fds[1]);
  const std::string text = child > 0 ? readAll(fds[0]) : std::string();
  ::close(fds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

void openToEveryone(const std::string& path) {
  namespace fs = std::filesystem;
  const auto everyone = fs::perms::others_read | fs::perms::group_read;
  const auto search = fs::perms::others_exec | fs::perms::group_exec;
  fs::permissions(path, everyone | search, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), entry.is_directory() ? everyone | search : everyone, fs::perm_options::add);
  }
}

}  // namespace ombrell::test
