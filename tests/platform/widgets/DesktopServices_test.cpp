#include "platform/widgets/DesktopServices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace ombrell {
namespace {

using test::TempDir;

// Waits up to a few seconds for the file to have content.
std::string awaitContents(const std::string& path) {
  for (int i = 0; i < 250; ++i) {
    const std::string contents = test::fileContents(path);
    if (!contents.empty()) return contents;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// On an X server, opening a file goes through the desktop's opener (xdg-open), which starts the
// program the user's MIME settings name: here one of the test's own that notes what it was given.
TEST(DesktopServicesOnX11, OpenStartsTheProgramRegisteredForTheFile) {
  test::XServer x;
  if (!x.running()) GTEST_SKIP() << "Xvfb is not installed";
  TempDir dir;
  const std::string opened = dir / "opened";
  const std::string opener =
      dir.writeFile("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + opened + "\n");
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  dir.writeFile(
      "data/applications/ombrell-test-opener.desktop",
      "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + opener + " %f\nMimeType=text/plain;\n");
  dir.writeFile("config/mimeapps.list", "[Default Applications]\ntext/plain=ombrell-test-opener.desktop\n");
  const std::string file = dir.writeFile("notes.txt", "some notes\n");

  // Only the test's settings count: no desktop of the machine is detected, no bus is asked.
  const std::vector<std::string> environment = x.environment(
      {"XDG_CONFIG_HOME=" + dir / "config", "XDG_CONFIG_DIRS=" + dir / "config",
       "XDG_DATA_HOME=" + dir / "data", "XDG_DATA_DIRS=" + dir / "data", "XDG_RUNTIME_DIR=" + dir.path()},
      {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
       "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "BROWSER"});
  test::ChildProcess probe({OMBRELL_X11_PROBE, "open", file}, environment);
  EXPECT_EQ(probe.readLine(), "1");
  EXPECT_EQ(probe.wait(), 0);
  EXPECT_EQ(awaitContents(opened), file + "\n");
}

}  // namespace
}  // namespace ombrell
