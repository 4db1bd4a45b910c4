// The trash on a file system without hard links (FAT, as on a USB stick: an image made by
// mkfs.vfat, loop-mounted, or mounted by fusefat where the kernel has no vfat): an info file cannot
// keep a second name while the entry moves, so a record file of the move stands in for it until
// the entry is in the trash.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/OwnTemporaryName.h"
#include "platform/fileop/core/Trash.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool completeInfoFor(const std::string& text, const std::string& path) {
  const std::regex info(
      "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch match;
  return std::regex_match(text, match, info) && match[1].str() == path;
}

// Runs body in a child process that ends as a kill would end it (no cleanup, no destructors)
// when stopAt is reached; true when it ended there (or, with no step, when body returned).
bool runInChild(const std::function<void()>& body, std::optional<TrashStep> stopAt) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    SetTrashStepHook([stopAt](TrashStep reached) {
      if (reached == stopAt) ::_exit(0);
    });
    body();
    ::_exit(stopAt ? 1 : 0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files to trash and the home trash itself on the FAT file system.
class TrashWithoutHardLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetSweptFolders();  // a fresh file system may give a folder an inode swept before
    vfat_ = std::make_unique<test::LoopMountedVfat>(dir_ / "fat.img", dir_.makeDir("fat"));
    if (!vfat_->mounted()) GTEST_SKIP() << vfat_->refusal();
    ASSERT_NE(::link(write("probe", "p").c_str(), (dir_ / "fat/probe2").c_str()), 0) << "no hard links here";
    fs::remove(dir_ / "fat/probe");
    dataHome_.emplace("XDG_DATA_HOME", dir_ / "fat/data");
  }
  void TearDown() override {
    dataHome_.reset();
    vfat_.reset();
  }

  std::string write(const std::string& name, const std::string& bytes) const {
    return dir_.writeFile("fat/" + name, bytes);
  }
  std::string trash() const { return dir_ / "fat/data/Trash"; }

  test::TempDir dir_;
  std::unique_ptr<test::LoopMountedVfat> vfat_;
  std::optional<test::ScopedEnv> dataHome_;
};

TEST_F(TrashWithoutHardLinks, AFileGoesToTheTrashWithItsInfoAndNothingElseIsLeft) {
  const std::string first = write("report.txt", "first");
  ASSERT_EQ(MoveToTrash(first), 0);
  const std::string second = write("report.txt", "second");
  ASSERT_EQ(MoveToTrash(second), 0);
  EXPECT_FALSE(test::pathExists(first));
  EXPECT_EQ(namesIn(trash() + "/files"), (std::vector<std::string>{"report.txt", "report.txt.2"}));
  EXPECT_EQ(namesIn(trash() + "/info"),
            (std::vector<std::string>{"report.txt.2.trashinfo", "report.txt.trashinfo"}))
      << "no record of a move is left";
  EXPECT_EQ(test::fileContents(trash() + "/files/report.txt"), "first");
  EXPECT_EQ(test::fileContents(trash() + "/files/report.txt.2"), "second");
  EXPECT_TRUE(completeInfoFor(test::fileContents(trash() + "/info/report.txt.trashinfo"), first))
      << "the first item's info is as it was";
  EXPECT_TRUE(completeInfoFor(test::fileContents(trash() + "/info/report.txt.2.trashinfo"), second));
}

// Ended by force at any step, a move leaves the file in one place, whole; the next move removes
// what it left, an info file whose entry never arrived among it.
TEST_F(TrashWithoutHardLinks, AMoveEndedAtAnyStepLeavesNothingOverAfterTheNextMove) {
  const TrashStep steps[] = {TrashStep::TemporaryWritten, TrashStep::TemporaryFlushed, TrashStep::InfoLinked,
                             TrashStep::EntryMoved, TrashStep::TemporaryRemoved};
  int stop = 0;
  for (const TrashStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    const std::string name = "thesis" + std::to_string(stop++) + ".txt";
    const std::string file = write(name, "every byte of the thesis");
    ASSERT_TRUE(runInChild([&file] { MoveToTrash(file); }, step)) << "stopped at the step";
    const bool moved = step == TrashStep::EntryMoved || step == TrashStep::TemporaryRemoved;
    const std::string trashed = trash() + "/files/" + name;
    EXPECT_EQ(test::pathExists(file), !moved);
    EXPECT_EQ(test::pathExists(trashed), moved);
    EXPECT_EQ(test::fileContents(moved ? trashed : file), "every byte of the thesis");

    // The next run of the program, at its next move into that trash.
    const std::string next = write("next" + std::to_string(stop) + ".txt", "n");
    ASSERT_TRUE(runInChild([&next] { EXPECT_EQ(MoveToTrash(next), 0); }, std::nullopt));
    EXPECT_EQ(test::pathExists(trash() + "/info/" + name + ".trashinfo"), moved)
        << "an info file whose entry never arrived is gone";
    std::vector<std::string> infos;
    for (const std::string& entry : namesIn(trash() + "/files"))
      infos.push_back(entry + ".trashinfo");
    EXPECT_EQ(namesIn(trash() + "/info"), infos) << "each entry its info file, and nothing else";
    for (const std::string& entry : namesIn(trash() + "/files")) {
      EXPECT_NE(test::fileContents(trash() + "/info/" + entry + ".trashinfo").find("DeletionDate="),
                std::string::npos)
          << entry << ": whole";
    }
  }
}

}  // namespace
}  // namespace ombrell::fileop
