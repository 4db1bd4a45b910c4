#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QString>

#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/Trash.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

// Points the home trash at a scratch folder, so the user's own trash is never touched.
class FileOperationTrashTest : public ::testing::Test {
 protected:
  std::string infoOf(const std::string& name) const {
    return test::fileContents(trash + "/info/" + name + ".trashinfo");
  }

  test::TempDir files;
  test::TempDir data;
  const test::ScopedEnv dataHome{"XDG_DATA_HOME", data.path()};
  const std::string trash = data.path() + "/Trash";
};

TEST_F(FileOperationTrashTest, HonoursXdgDataHome) {
  EXPECT_EQ(HomeTrashFolder(), data.path() + "/Trash");
}

TEST_F(FileOperationTrashTest, MovesTheFileAndWritesItsInfo) {
  const std::string file = files.writeFile("report.txt", "body");
  ASSERT_EQ(MoveToTrash(file), 0);
  EXPECT_FALSE(test::pathExists(file));
  EXPECT_EQ(test::fileContents(trash + "/files/report.txt"), "body");
  const std::regex info(
      "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch match;
  const std::string text = infoOf("report.txt");
  ASSERT_TRUE(std::regex_match(text, match, info)) << text;
  EXPECT_EQ(match[1].str(), file);
}

TEST_F(FileOperationTrashTest, RecordsRawBytesPercentEncoded) {
  const std::string file = files.writeFile("a b%#あ\xff.txt", "x");
  ASSERT_EQ(MoveToTrash(file), 0);
  EXPECT_EQ(test::fileContents(trash + "/files/a b%#あ\xff.txt"), "x");
  const std::string text = infoOf("a b%#あ\xff.txt");
  EXPECT_NE(text.find("Path=" + files.path() + "/a%20b%25%23%E3%81%82%FF.txt\n"), std::string::npos) << text;
}

TEST_F(FileOperationTrashTest, RecordsWhereTheEntryReallyWas) {
  // Reached through a linked folder and a doubled "/", the entry is still recorded by its real place.
  const std::string file = files.writeFile("real/notes.txt", "x");
  const std::string link = files / "linked";
  ASSERT_EQ(::symlink((files / "real").c_str(), link.c_str()), 0);
  ASSERT_EQ(MoveToTrash(link + "//notes.txt"), 0);
  EXPECT_FALSE(test::pathExists(file));
  EXPECT_TRUE(test::pathExists(link));
  EXPECT_NE(infoOf("notes.txt").find("Path=" + file + "\n"), std::string::npos) << infoOf("notes.txt");
}

TEST_F(FileOperationTrashTest, ASecondItemOfTheSameNameGetsAFreshName) {
  const std::string first = files.writeFile("one/same.txt", "1");
  const std::string second = files.writeFile("two/same.txt", "2");
  ASSERT_EQ(MoveToTrash(first), 0);
  ASSERT_EQ(MoveToTrash(second), 0);
  EXPECT_EQ(test::fileContents(trash + "/files/same.txt"), "1");
  EXPECT_EQ(test::fileContents(trash + "/files/same.txt.2"), "2");
  EXPECT_NE(infoOf("same.txt.2").find("Path=" + second + "\n"), std::string::npos);
}

TEST_F(FileOperationTrashTest, LongNamesAreCutForTheTrashAndKeptWholeInThePath) {
  std::string japanese;
  for (int i = 0; i < 82; ++i)
    japanese += "あ";  // 246 bytes: with ".trashinfo" past the 255-byte limit of a name
  const std::string longest = std::string(251, 'n') + ".txt";  // 255 bytes
  const std::string keepsExtension = std::string(240, 'p') + ".jpeg";
  for (const std::string& name : {japanese, longest, keepsExtension}) {
    SCOPED_TRACE(name.size());
    const std::string first = files.writeFile("one/" + name, "1");
    const std::string second = files.writeFile("two/" + name, "2");
    ASSERT_EQ(MoveToTrash(first), 0);
    ASSERT_EQ(MoveToTrash(second), 0);
    EXPECT_FALSE(test::pathExists(first));
    EXPECT_FALSE(test::pathExists(second));
  }
  std::vector<std::string> recorded;
  for (const auto& entry : fs::directory_iterator(trash + "/files")) {
    const std::string name = entry.path().filename().string();
    EXPECT_LE(name.size() + std::string(".trashinfo").size(), 255u) << name;
    const std::string info = infoOf(name);
    const auto path = info.find("Path=");
    ASSERT_NE(path, std::string::npos) << name;
    recorded.push_back(info.substr(path + 5, info.find('\n', path) - path - 5));
    // Cut between characters, never inside one.
    EXPECT_FALSE(QString::fromUtf8(QByteArray::fromStdString(name)).contains(QChar(0xFFFD))) << name;
    if (name.rfind("ppp", 0) == 0) {
      EXPECT_NE(name.find(".jpeg"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(recorded.size(), 6u);
  for (const std::string& name : {japanese, longest, keepsExtension}) {
    for (const char* folder : {"/one/", "/two/"}) {
      const std::string whole =
          QByteArray::fromStdString(files.path() + folder + name).toPercentEncoding("/").toStdString();
      EXPECT_NE(std::find(recorded.begin(), recorded.end(), whole), recorded.end()) << whole;
    }
  }
}

TEST_F(FileOperationTrashTest, FoldersAndLinksGoWholeAndUnfollowed) {
  files.writeFile("folder/inner.txt", "in");
  const std::string target = files.writeFile("target.txt", "t");
  fs::create_symlink(target, files / "link");
  ASSERT_EQ(MoveToTrash(files / "folder"), 0);
  ASSERT_EQ(MoveToTrash(files / "link"), 0);
  EXPECT_EQ(test::fileContents(trash + "/files/folder/inner.txt"), "in");
  EXPECT_TRUE(fs::is_symlink(trash + "/files/link"));
  EXPECT_EQ(test::fileContents(target), "t");
}

TEST_F(FileOperationTrashTest, AMissingItemLeavesNoInfoBehind) {
  EXPECT_EQ(MoveToTrash(files / "nothing"), ENOENT);
  EXPECT_FALSE(test::pathExists(trash + "/info/nothing.trashinfo"));
}

// Whether text is a whole info file for path.
bool completeInfoFor(const std::string& text, const std::string& path) {
  const std::regex info(
      "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch match;
  return std::regex_match(text, match, info) && match[1].str() == path;
}

TEST_F(FileOperationTrashTest, AMoveEndedAtAnyStepLeavesTheFileWholeAndNoPartialInfo) {
  const TrashStep steps[] = {TrashStep::TemporaryWritten, TrashStep::TemporaryFlushed, TrashStep::InfoLinked,
                             TrashStep::TemporaryRemoved, TrashStep::EntryMoved};
  int stop = 0;
  for (const TrashStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    const std::string name = "thesis" + std::to_string(stop++) + ".txt";
    const std::string file = files.writeFile(name, "every byte of the thesis");
    // A child ends at the step as a kill would: no cleanup, no destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetTrashStepHook([step](TrashStep reached) {
        if (reached == step) ::_exit(0);
      });
      MoveToTrash(file);
      ::_exit(1);  // the step was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "stopped at the step";

    const bool inPlace = test::pathExists(file);
    const std::string trashed = trash + "/files/" + name;
    const std::string info = trash + "/info/" + name + ".trashinfo";
    EXPECT_NE(inPlace, test::pathExists(trashed)) << "in one place, not two or none";
    EXPECT_EQ(test::fileContents(inPlace ? file : trashed), "every byte of the thesis");
    if (!inPlace) {
      EXPECT_TRUE(completeInfoFor(test::fileContents(info), file));
    }
    for (const auto& entry : fs::directory_iterator(trash + "/info")) {
      const std::string path = entry.path().string();
      if (path.size() < 10 || path.substr(path.size() - 10) != ".trashinfo") continue;
      const std::string contents = test::fileContents(path);
      EXPECT_NE(contents, "") << path << ": an info file is never empty";
      if (contents.empty()) continue;
      EXPECT_NE(contents.back(), 'T') << path;
      EXPECT_NE(contents.find("DeletionDate="), std::string::npos) << path << " is whole";
    }
    const bool linked = step != TrashStep::TemporaryWritten && step != TrashStep::TemporaryFlushed;
    EXPECT_EQ(test::pathExists(info), linked);
    if (linked) {
      EXPECT_TRUE(completeInfoFor(test::fileContents(info), file));
    }
    EXPECT_EQ(inPlace, step != TrashStep::EntryMoved);
  }
}

TEST_F(FileOperationTrashTest, TemporaryInfoFilesADayOldGoAtTheNextMoveAndYoungerOnesStay) {
  // Left in a trash by moves ended by force in earlier runs of the program.
  fs::create_directories(trash + "/info");
  fs::create_directories(trash + "/files");
  const std::string leftover = trash + "/info/.ombrell-999999-1.trashinfo-part";
  const std::string fresh = trash + "/info/.ombrell-999999-2.trashinfo-part";
  const std::string others = trash + "/info/.not-ours.trashinfo-part";
  for (const std::string& path : {leftover, fresh, others})
    std::ofstream(path) << "[Trash Info]\n";
  const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
  const timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, others.c_str(), times, 0), 0);
  ASSERT_EQ(MoveToTrash(files.writeFile("next.txt", "n")), 0);
  EXPECT_FALSE(test::pathExists(leftover));
  EXPECT_TRUE(test::pathExists(fresh)) << "a move going on may still need it";
  EXPECT_TRUE(test::pathExists(others)) << "not ours";
  EXPECT_TRUE(completeInfoFor(infoOf("next.txt"), files / "next.txt"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(trash + "/info"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".not-ours.trashinfo-part", ".ombrell-999999-2.trashinfo-part",
                                             "next.txt.trashinfo"}))
      << "the move's own temporary name is gone";
}

TEST_F(FileOperationTrashTest, TwoHundredFilesOnAReadOnlyDiskCostOneBoxAndAreNamedAtTheEnd) {
  const std::string disk = files.makeDir("disk");
  const test::ScopedMount tmpfs("ombrell-test", disk, "tmpfs", 0, "size=1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i)
    paths.push_back(files.writeFile("disk/" + std::to_string(i) + ".jpg", "p"));
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  ScriptedFileOperationDialogs dialogs;
  dialogs.errorAnswers = {ErrorAnswer::SkipAll};
  FileOperationOrder order;
  order.operation = FileOperation::Delete;
  order.sources = paths;
  order.options.toTrash = true;
  const FileOperationOutcome outcome = RunFileOperation(order, dialogs);
  EXPECT_EQ(outcome.result, EROFS);
  EXPECT_EQ(dialogs.progressTitles.size(), 1u) << "with its progress window and its cancel button";
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].message, "ごみ箱に移動できません。読み取り専用のファイルシステムです。");
  ASSERT_EQ(dialogs.failedLists.size(), 1u);
  EXPECT_EQ(dialogs.failedLists[0].heading, "次の項目はごみ箱に移動できませんでした。");
  ASSERT_EQ(dialogs.failedLists[0].items.size(), 200u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(dialogs.failedLists[0].items[i].path, paths[i]);
    EXPECT_EQ(dialogs.failedLists[0].items[i].reason, "読み取り専用のファイルシステムです。");
    EXPECT_TRUE(test::pathExists(paths[i]));
  }
}

TEST_F(FileOperationTrashTest, AllowUndoDeletesIntoTheTrash) {
  const std::string a = files.writeFile("a.txt", "a");
  ScriptedFileOperationDialogs dialogs;
  FileOperationOrder order;
  order.operation = FileOperation::Delete;
  order.sources = {a};
  order.options.toTrash = true;
  EXPECT_EQ(RunFileOperation(order, dialogs).result, 0);
  EXPECT_EQ(dialogs.confirmations, (std::vector<std::string>{"「" + a + "」をごみ箱に移動しますか？"}));
  EXPECT_EQ(dialogs.progressTitles, (std::vector<std::string>{"ごみ箱に移動しています..."}));
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_EQ(test::fileContents(trash + "/files/a.txt"), "a");
  EXPECT_TRUE(test::pathExists(trash + "/info/a.txt.trashinfo"));
}

}  // namespace
}  // namespace ombrell::fileop
