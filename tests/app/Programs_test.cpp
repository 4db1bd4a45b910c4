// The two programs as a user starts them, in a session whose soft limit of open files is low
// (ulimit -Sn 20) under a high hard one: each raises it first thing and goes on as ever.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

constexpr rlim_t kLowSoftLimit = 20;

// The soft limit of open files of a running process, as the system shows it.
std::optional<rlim_t> softOpenFileLimitOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    unsigned long long soft = 0;
    if (fields >> soft) return static_cast<rlim_t>(soft);
  }
  return std::nullopt;
}

rlim_t hardOpenFileLimit() {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_max;
}

// A tree deeper than twenty descriptors reach, with the same name in every folder.
void makeDeepTree(const test::TempDir& dir) {
  std::string folder;
  for (int level = 0; level < 40; ++level) {
    folder += "d" + std::to_string(level) + "/";
    dir.writeFile(folder + "same.txt", "x");
  }
}

TEST(ProgramsTest, TheScanRaisesItsDescriptorLimitAndWalksADeepTreeWhole) {
  ASSERT_GT(hardOpenFileLimit(), kLowSoftLimit);
  test::TempDir dir;
  makeDeepTree(dir);
  std::optional<test::ChildProcess> scan;
  {
    const test::OpenFileLimitScope low(kLowSoftLimit);  // the child starts with it
    scan.emplace(std::vector<std::string>{OMBRELL_SCAN_PROGRAM, dir.path()}, test::environmentWith({}));
  }
  ASSERT_TRUE(scan->started());
  const std::string rows = scan->readAll();
  EXPECT_EQ(scan->wait(), 0);
  std::size_t lines = 0;
  for (const char c : rows)
    lines += c == '\n';
  EXPECT_EQ(lines, 40u);
}

TEST(ProgramsTest, TheWindowRaisesItsDescriptorLimitStartsAndTidiesTheTrash) {
  ASSERT_GT(hardOpenFileLimit(), kLowSoftLimit);
  test::TempDir home;
  // Left in the trash by a move that a process ended long ago was making.
  const std::string leftover =
      home.writeFile(".local/share/Trash/info/.ombrell-trash-" + std::to_string(0x7ffffff0) +
                         "-0123456789abcdef.trashinfo-part",
                     "[Trash Info]\nPath=/x\nDeletionDate=2024-01-02T03:04:05\n");
  home.makeDir(".local/share/Trash/files");
  std::optional<test::ChildProcess> window;
  {
    const test::OpenFileLimitScope low(kLowSoftLimit);
    window.emplace(std::vector<std::string>{OMBRELL_WINDOW_PROGRAM},
                   test::environmentWith({"QT_QPA_PLATFORM=offscreen", "HOME=" + home.path()},
                                         {"XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"}));
  }
  ASSERT_TRUE(window->started());
  // Raised before anything else, and the window's event loop runs: it has tidied the trash.
  EXPECT_EVENTUALLY_EQ(softOpenFileLimitOf(window->pid()), std::optional<rlim_t>(hardOpenFileLimit()));
  EXPECT_EVENTUALLY(!test::pathExists(leftover));
  EXPECT_TRUE(test::processRunning(window->pid())) << "it did not end at its start";
}

}  // namespace
}  // namespace ombrell
