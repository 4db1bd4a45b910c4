// Opening files and folders hands the desktop's opener the local path as its bytes.
#include "platform/widgets/DesktopServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/RecordingOpener.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StandInDesktop.h"
#include "tests/support/TempDir.h"

namespace ombrell {
namespace {

using test::RecordingOpener;
using test::TempDir;

// 重複テスト.bin in code page 932: an opener given it as a file URL cannot read it on some desktops.
const std::string kCp932Name = "\x8f\x64\x95\xa1\x83\x65\x83\x58\x83\x67.bin";

// The names cover bytes that are not UTF-8, doubled spaces, characters a URL would escape ("#",
// "%", Japanese letters) and a leading dash, so any quoting or re-encoding on the way to the
// opener shows up as a different path.
TEST(DesktopServices, AFileGoesToTheOpenerAsItsPathByteForByte) {
  TempDir dir;
  for (const std::string& name : {kCp932Name, std::string("a name with  spaces.txt"),
                                  std::string("日本語 #1 100%.txt"), std::string("-looks-like-an-option")}) {
    SCOPED_TRACE(name);
    RecordingOpener opener;
    const std::string path = dir.writeFile(name, "x");
    ASSERT_TRUE(OpenExistingLocalFile(path));
    EXPECT_EQ(opener.awaitCalls(1), std::vector<RecordingOpener::Call>{{path}});
  }
}

TEST(DesktopServices, ARelativePathGoesAsTheAbsoluteOne) {
  TempDir dir;
  const std::string path = dir.writeFile(kCp932Name, "x");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RecordingOpener opener;
  const bool started = OpenExistingLocalFile(kCp932Name);
  // The working directory belongs to the whole process, so it is put back before ASSERT_TRUE,
  // which leaves the test at once on failure and would strand later tests in this folder.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(started);
  EXPECT_EQ(opener.awaitCalls(1), std::vector<RecordingOpener::Call>{{path}});
}

TEST(DesktopServices, NothingAtThePathStartsNothing) {
  TempDir dir;
  RecordingOpener opener;
  EXPECT_FALSE(OpenExistingLocalFile(dir / "never-there"));
  EXPECT_FALSE(OpenExistingLocalFile(""));
  // Looked at after both calls, so a start caused by either the missing file or the empty path
  // fails here.
  EXPECT_TRUE(opener.callsSettled().empty());
}

TEST(DesktopServices, AFolderIsOpenedAsItsPath) {
  TempDir dir;
  test::StandInDesktop desktop;
  desktop.SetDefaultForFolders("thunar.desktop");
  RecordingOpener opener;
  const std::string folder = dir.makeDir(kCp932Name + " folder");
  ASSERT_EQ(OpenFolderWithOpener(folder), TFolderOpening::Opened);
  EXPECT_EQ(opener.awaitCalls(1), std::vector<RecordingOpener::Call>{{folder}});
  EXPECT_EQ(OpenFolderWithOpener(dir / "never-there"), TFolderOpening::NotStarted);
}

TEST(DesktopServices, TheHomeFolderIsHomesOwnBytes) {
  TempDir dir;
  const std::string home = dir.makeDir(kCp932Name + " home");
  const test::ScopedEnv scopedHome("HOME", home);
  EXPECT_EQ(HomeFolder(), home);
}

// Where the desktop would hand folders back to this program (it offers itself for them), the
// opener is not asked: it would start this program in place of a file manager.
TEST(DesktopServices, AFolderThatWouldComeBackToThisProgramIsNotHandedToTheOpener) {
  TempDir dir;
  test::StandInDesktop desktop;
  desktop.ListFirstForFolders("ombrell.desktop");
  RecordingOpener opener;
  EXPECT_EQ(OpenFolderWithOpener(dir.makeDir("folder")), TFolderOpening::NoFileManager);
  EXPECT_TRUE(opener.callsSettled().empty());
  EXPECT_TRUE(OpenExistingLocalFile(dir.writeFile("a.txt", "x"))) << "files go to the opener as ever";
}

TEST(DesktopServices, NoOpenerOnThePathIsReported) {
  TempDir dir;
  const std::string file = dir.writeFile("a.txt", "x");
  // The changed PATH lives in the lambda and covers just this one call. The file does exist, so a
  // false result comes from the lack of an opener and not from the check for a missing file.
  const bool started = [&] {
    const test::ScopedEnv path("PATH", dir / "empty-bin");
    return OpenExistingLocalFile(file);
  }();
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace ombrell
