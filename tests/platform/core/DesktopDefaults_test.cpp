// The desktop's choice of program for folders, asked of xdg-mime in a desktop of the test's own.
#include "platform/core/DesktopDefaults.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/core/ProcessLimits.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StandInDesktop.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::StandInDesktop;

TEST(DesktopDefaultsTest, FoldersComeBackToThisProgramOnlyWhereTheDesktopWouldHandThemToIt) {
  struct Case {
    const char* name;
    std::function<void(StandInDesktop&)> setUp;
    // No value means the desktop is expected to name no program for folders, which must also give
    // false for ours.
    std::optional<std::string> entry;
    bool ours;
  };
  const Case cases[] = {
      {"nothing set for folders", [](StandInDesktop&) {}, std::nullopt, false},
      {"this program first of those that offer themselves",
       [](StandInDesktop& desktop) { desktop.ListFirstForFolders("ombrell.desktop"); }, "ombrell.desktop",
       true},
      {"a file manager set by the user over it",
       [](StandInDesktop& desktop) {
         // This program stays listed first while the user's own setting names another, so the
         // answer has to come from the setting: thunar.desktop, and not ours.
         desktop.ListFirstForFolders("ombrell.desktop");
         desktop.SetDefaultForFolders("thunar.desktop");
       },
       "thunar.desktop", false},
      {"a file manager first", [](StandInDesktop& desktop) { desktop.ListFirstForFolders("thunar.desktop"); },
       "thunar.desktop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round, so that what one case lists or sets cannot decide the next.
    StandInDesktop desktop;
    c.setUp(desktop);
    EXPECT_EQ(DefaultApplicationFor("inode/directory"), c.entry);
    EXPECT_EQ(FoldersOpenWithThisProgram(), c.ours);
  }
}

TEST(DesktopDefaultsTest, WithoutXdgMimeNothingIsKnown) {
  test::TempDir dir;
  StandInDesktop desktop;
  // With xdg-mime in reach this setup gives ombrell.desktop, as in the test above, so an empty
  // answer here comes from the missing program and not from an empty desktop.
  desktop.ListFirstForFolders("ombrell.desktop");
  const test::ScopedEnv path("PATH", dir.makeDir("empty-bin"));
  EXPECT_EQ(DefaultApplicationFor("inode/directory"), std::nullopt);
  EXPECT_FALSE(FoldersOpenWithThisProgram());
}

// xdg-mime is started with the open-file limit this program started with.
TEST(DesktopDefaultsTest, XdgMimeHasTheOpenFileLimitThisProgramStartedWith) {
  test::TempDir dir;
  dir.writeFile("bin/xdg-mime", "#!/bin/sh\nulimit -Sn\n");
  ASSERT_EQ(::chmod((dir / "bin/xdg-mime").c_str(), 0755), 0);
  // The test's directory comes first so that its script is found ahead of an installed xdg-mime.
  const test::ScopedEnv path("PATH", (dir / "bin") + ":/usr/bin:/bin");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The hard limit must lie above 200, or raising the soft limit would change nothing and the
  // child would print 200 either way.
  ASSERT_GT(before.rlim_max, 200u);
  const test::OpenFileLimitScope lowered(200);
  RaiseOpenFileLimit();
  EXPECT_EQ(DefaultApplicationFor("inode/directory"), "200");
}

}  // namespace
}  // namespace ombrell
