#include "platform/core/DetachedProcess.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/ProcessLimits.h"
#include "tests/support/Eventually.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::TempDir;

// The descriptors a program started by us holds, as it lists them itself.
std::string DescriptorsOfAStartedProgram(const TempDir& dir) {
  const std::string listing = dir / "fds.txt";
  const std::string done = dir / "done";
  // The shell lists its own descriptors (those of the ls it starts are the shell's).
  if (!StartDetachedProcess({"/bin/sh", "-c", "ls /proc/$$/fd > \"$0\"; : > \"$1\"", listing, done}))
    return "not started";
  EXPECT_EVENTUALLY(std::filesystem::exists(done)) << "the program never listed its descriptors";
  std::ifstream in(listing);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StartDetachedProcess, TheProgramHoldsNoDescriptorOfOursButTheStandardOnes) {
  TempDir dir;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // without close-on-exec, as a shell's pipe comes to us
  const std::string held = DescriptorsOfAStartedProgram(dir);
  ::close(pipe[0]);
  ::close(pipe[1]);
  std::istringstream lines(held);
  std::string fd;
  std::vector<int> fds;
  while (std::getline(lines, fd))
    if (!fd.empty()) fds.push_back(std::stoi(fd));
  // 0 to 2, and the one the listing is written to (and the shell's own, if any, above ours).
  for (const int ours : pipe)
    EXPECT_EQ(std::count(fds.begin(), fds.end(), ours), 0) << held;
  EXPECT_EQ(std::count(fds.begin(), fds.end(), 0), 1) << held;
}

// A program we start has the open-file limit this program started with, not the one it raised
// for itself.
TEST(StartDetachedProcess, TheProgramHasTheOpenFileLimitThisOneStartedWith) {
  TempDir dir;
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GT(before.rlim_max, 200u);
  const test::OpenFileLimitScope lowered(200);
  RaiseOpenFileLimit();
  ASSERT_EQ(OpenFileLimit(), before.rlim_max) << "ours raised";
  const std::string listing = dir / "limit.txt";
  const std::string done = dir / "done";
  ASSERT_TRUE(StartDetachedProcess({"sh", "-c", "ulimit -Sn > \"$0\"; : > \"$1\"", listing, done}));
  EXPECT_EVENTUALLY(std::filesystem::exists(done));
  EXPECT_EQ(test::fileContents(listing), "200\n");
  EXPECT_EQ(OpenFileLimit(), before.rlim_max) << "ours stays raised";
}

TEST(StartDetachedProcess, AProgramThatCannotRunIsReportedAndLeavesNoProcess) {
  TempDir dir;
  const std::string plain = dir.writeFile("plain", "not a program");
  const std::string script = dir.writeFile("noshell", "#!/no/such/interpreter\n");
  ::chmod(script.c_str(), 0755);
  for (const std::string& program : {std::string("ombrell-no-such-program"), plain, script, dir.path()}) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(StartDetachedProcess({program}));
  }
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child left, ended or not";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace ombrell
