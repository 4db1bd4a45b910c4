/*
 * Runs code without root's rights in another process, since giving them up cannot be undone in the
 * test's own. One way forks and brings the body's text back through a pipe. The other starts the
 * test program again for a single test, with an environment variable that makes it drop its rights
 * during static initialization; the parent then judges the exit status and output.
 */
#include "tests/support/Unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/ChildProcess.h"

namespace ombrell::test {

namespace {

constexpr uid_t kNobody = 65534;
// Set in the child of rerunWithoutRootRights: the test runs there without root's rights.
constexpr const char* kUnprivilegedRun = "OMBRELL_TEST_WITHOUT_ROOT_RIGHTS";

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text, so writing goes on from where the last call stopped.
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
  // The groups must go first, because after setuid the process may no longer change them. The
  // final setuid(0) has to fail, which proves that root cannot be regained.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::setuid(0) != 0;
}

}  // namespace

std::optional<std::string> runWithoutRootRights(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // _exit skips the exit handlers and stream buffers inherited from the parent. Any status but 0
    // makes the parent return nullopt.
    if (!dropRootRights()) ::_exit(3);
    ::_exit(writeAll(fds[1], body()) ? 0 : 4);
  }
  ::close(fds[1]);
  // Reading comes before waitpid: a child with more text than the pipe holds would block in write
  // and never exit. The end of the text shows only because the parent has closed its own write
  // end.
  const std::string text = child > 0 ? readAll(fds[0]) : std::string();
  ::close(fds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

namespace {

// The child of rerunWithoutRootRights gives them up before anything of the test runs (the
// application object, the fixtures), so that all it makes is its own.
const bool unprivilegedRun = [] {
  if (std::getenv(kUnprivilegedRun) == nullptr || ::geteuid() != 0) return false;
  if (!dropRootRights()) std::_Exit(5);
  return true;
}();

}  // namespace

bool rerunWithoutRootRights() {
  // The first check stops the restarted program from starting itself yet again.
  if (unprivilegedRun || ::geteuid() != 0) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  ChildProcess child({"/proc/self/exe", "--gtest_filter=" + name, "--gtest_also_run_disabled_tests"},
                     environmentWith({std::string(kUnprivilegedRun) + "=1"}));
  if (!child.started()) {
    ADD_FAILURE() << "could not start the test again without root's rights";
    return true;
  }
  child.closeInput();
  const std::string output = child.readAll(std::chrono::minutes(5));
  const std::optional<int> status = child.wait(std::chrono::seconds(30));
  // The child must have run exactly this test, and passed it.
  const bool ran = output.find("[       OK ] " + name) != std::string::npos;
  // The status alone is not enough: a skipped test also exits with 0 but prints no OK line, so it
  // counts as a failure here.
  EXPECT_TRUE(status == 0 && ran) << "without root's rights, " << name << " gave:\n" << output;
  return true;
}

void openToEveryone(const std::string& path) {
  namespace fs = std::filesystem;
  const auto everyone = fs::perms::others_read | fs::perms::group_read;
  const auto search = fs::perms::others_exec | fs::perms::group_exec;
  fs::permissions(path, everyone | search, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    // Changing permissions would follow the link and open up its target, which may lie outside
    // path.
    if (entry.is_symlink()) continue;
    // Only folders get the execute bits, which mean search there: a folder of mode 0700 becomes
    // 0755, a file of mode 0600 becomes 0644.
    fs::permissions(entry.path(), entry.is_directory() ? everyone | search : everyone, fs::perm_options::add);
  }
}

}  // namespace ombrell::test
