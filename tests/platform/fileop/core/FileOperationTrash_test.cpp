/*
 * Moves real files into a trash built under a scratch XDG_DATA_HOME and checks both halves of the
 * result: the entry in "files" and its ".trashinfo" record in "info". The fixture redirects the
 * home trash and forgets which folders were swept, since sweeping is remembered per process.
 * Interrupted moves are played in forked children that exit inside a step hook, after which the
 * parent inspects the disk and lets another move clean up. The last tests go through
 * RunFileOperation with scripted dialogs, so the questions, progress titles and failure lists are
 * checked along with the files.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

#include "platform/core/FileSync.h"
#include "platform/core/OwnTemporaryName.h"
#include "platform/fileop/core/FileOperationService.h"
#include "platform/fileop/core/Trash.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

// A folder with exactly these rights, whatever the mask.
void makeFolder(const std::string& path, mode_t mode) {
  // Creation is subject to the umask: with 022 a folder comes out as 0755. The chmod that follows
  // is not, so it alone settles the rights, the sticky bit of 01777 included.
  fs::create_directory(path);
  ::chmod(path.c_str(), mode);
}

// Points the home trash at a scratch folder, so the user's own trash is never touched.
class FileOperationTrashTest : public ::testing::Test {
 protected:
  // A scratch folder may have the inode of one swept by an earlier test of this process.
  FileOperationTrashTest() { ForgetSweptFolders(); }

  // The name is the one the entry has inside the trash, which may differ from its old one:
  // "same.txt.2" reads info/same.txt.2.trashinfo.
  std::string infoOf(const std::string& name) const {
    return test::fileContents(trash + "/info/" + name + ".trashinfo");
  }

  test::TempDir files;
  // Must stay declared before dataHome and trash: members are built in order of declaration, and
  // both of those read data.path().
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
  // regex_match has to cover the whole text, so a missing last newline or an extra line fails. The
  // "." does not match a newline, which keeps group 1 to the Path line.
  const std::regex info(
      "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch match;
  const std::string text = infoOf("report.txt");
  ASSERT_TRUE(std::regex_match(text, match, info)) << text;
  // Comparing with the plain path works because nothing in it needs percent-encoding; the next
  // test covers names that do.
  EXPECT_EQ(match[1].str(), file);
}

TEST_F(FileOperationTrashTest, RecordsRawBytesPercentEncoded) {
  // The byte 0xFF never occurs in UTF-8, so this name is not valid text and must be carried as
  // bytes. The "." after it ends the hex escape; a hex digit there would be read as part of it.
  const std::string file = files.writeFile("a b%#あ\xff.txt", "x");
  ASSERT_EQ(MoveToTrash(file), 0);
  EXPECT_EQ(test::fileContents(trash + "/files/a b%#あ\xff.txt"), "x");
  const std::string text = infoOf("a b%#あ\xff.txt");
  // Byte by byte: the space gives %20, "%" gives %25, "#" gives %23, the three bytes of あ give
  // %E3%81%82 and the stray byte gives %FF. The "/" separators stay as they are.
  EXPECT_NE(text.find("Path=" + files.path() + "/a%20b%25%23%E3%81%82%FF.txt\n"), std::string::npos) << text;
}

TEST_F(FileOperationTrashTest, RecordsWhereTheEntryReallyWas) {
  // Reached through a linked folder and a doubled "/", the entry is still recorded by its real place.
  const std::string file = files.writeFile("real/notes.txt", "x");
  // The link stands for the parent folder, not for the entry itself, so resolving it changes the
  // recorded path but not what is moved.
  const std::string link = files / "linked";
  ASSERT_EQ(::symlink((files / "real").c_str(), link.c_str()), 0);
  ASSERT_EQ(MoveToTrash(link + "//notes.txt"), 0);
  EXPECT_FALSE(test::pathExists(file));
  // Only the entry reached through the link goes; the link must survive.
  EXPECT_TRUE(test::pathExists(link));
  EXPECT_NE(infoOf("notes.txt").find("Path=" + file + "\n"), std::string::npos) << infoOf("notes.txt");
}

TEST_F(FileOperationTrashTest, ASecondItemOfTheSameNameGetsAFreshName) {
  const std::string first = files.writeFile("one/same.txt", "1");
  const std::string second = files.writeFile("two/same.txt", "2");
  ASSERT_EQ(MoveToTrash(first), 0);
  // Read before the second move, so that the comparison below shows whether that move rewrote the
  // first record.
  const std::string firstInfo = infoOf("same.txt");
  ASSERT_EQ(MoveToTrash(second), 0);
  EXPECT_EQ(test::fileContents(trash + "/files/same.txt"), "1");
  // The number goes after the extension, giving "same.txt.2", and the info file follows the new
  // name. The Path line keeps the old name, which is what a restore would need.
  EXPECT_EQ(test::fileContents(trash + "/files/same.txt.2"), "2");
  EXPECT_NE(infoOf("same.txt.2").find("Path=" + second + "\n"), std::string::npos);
  EXPECT_EQ(infoOf("same.txt"), firstInfo) << "the first item's info is left as it was";
  EXPECT_NE(firstInfo.find("Path=" + first + "\n"), std::string::npos);
}

TEST_F(FileOperationTrashTest, ASharedTrashAtTheTopOfADiskIsUsedOnlyWithItsStickyBit) {
  // On a file system of its own, apart from the home trash.
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* what;
    std::function<void(const std::string& top)> makeShared;
    std::string trashFolder;  // below the top, where the entry goes
  };
  // For uid 1000 the first case expects .Trash/1000 and the other two fall back to .Trash-1000, a
  // folder of the user's own beside the shared one.
  const Case cases[] = {
      {"sticky", [](const std::string& top) { makeFolder(top + "/.Trash", 01777); }, ".Trash/" + uid},
      {"not sticky", [](const std::string& top) { makeFolder(top + "/.Trash", 0777); }, ".Trash-" + uid},
      {"a link to a sticky folder",
       [](const std::string& top) {
         // The folder behind the link has the right sticky mode, so being a link is the only
         // ground for passing over .Trash here.
         makeFolder(top + "/elsewhere", 01777);
         fs::create_directory_symlink("elsewhere", top + "/.Trash");
       },
       ".Trash-" + uid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir scratch;
    const std::string top = scratch.makeDir("disk");
    // Mounted before makeShared and writeFile run, so that the shared trash and the photo both
    // land on the new file system. Declared after scratch, it is also destroyed before it.
    const test::ScopedTmpfs tmpfs(top);
    // GTEST_SKIP returns from the whole test, so a refused mount ends the remaining cases too.
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
    c.makeShared(top);
    const std::string file = scratch.writeFile("disk/photo.jpg", "p");
    ASSERT_EQ(MoveToTrash(file), 0);
    EXPECT_EQ(test::fileContents(top + "/" + c.trashFolder + "/files/photo.jpg"), "p");
    // In a trash at the top of a disk the path is recorded relative to that top, so it reads
    // "photo.jpg" and not the absolute path the home trash would hold.
    EXPECT_NE(
        test::fileContents(top + "/" + c.trashFolder + "/info/photo.jpg.trashinfo").find("Path=photo.jpg\n"),
        std::string::npos);
  }
}

TEST_F(FileOperationTrashTest, LongNamesAreCutForTheTrashAndKeptWholeInThePath) {
  std::string japanese;
  for (int i = 0; i < 82; ++i)
    japanese += "あ";  // 246 bytes: with ".trashinfo" past the 255-byte limit of a name
  const std::string longest = std::string(251, 'n') + ".txt";  // 255 bytes
  // 245 bytes, so with the ten of ".trashinfo" the first copy fits the limit of 255 exactly. A
  // second copy with ".2" added would need 257, so only there does the name have to be cut.
  const std::string keepsExtension = std::string(240, 'p') + ".jpeg";
  for (const std::string& name : {japanese, longest, keepsExtension}) {
    SCOPED_TRACE(name.size());
    // Each name is trashed twice from different folders, so cutting must also leave room for
    // whatever keeps the two copies apart.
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
    // The info name is the longer of the two, so it sets the limit: an entry may have at most 245
    // bytes.
    EXPECT_LE(name.size() + std::string(".trashinfo").size(), 255u) << name;
    const std::string info = infoOf(name);
    const auto path = info.find("Path=");
    ASSERT_NE(path, std::string::npos) << name;
    // Skips the five characters of "Path=" and stops before the newline. With "[Trash Info]\n" in
    // front, path is 13, the value starts at 18 and its length is the newline's position minus 18.
    recorded.push_back(info.substr(path + 5, info.find('\n', path) - path - 5));
    // Cut between characters, never inside one.
    EXPECT_FALSE(QString::fromUtf8(QByteArray::fromStdString(name)).contains(QChar(0xFFFD))) << name;
    // Only the names made of "p" have an extension to check. It is searched for anywhere in the
    // name, as a number may follow it, like the ".2" of "same.txt.2".
    if (name.rfind("ppp", 0) == 0) {
      EXPECT_NE(name.find(".jpeg"), std::string::npos) << name;
    }
  }
  // Three names from two folders make six entries; fewer would mean that one had overwritten
  // another.
  EXPECT_EQ(recorded.size(), 6u);
  for (const std::string& name : {japanese, longest, keepsExtension}) {
    for (const char* folder : {"/one/", "/two/"}) {
      // The Path line has no limit of 255 bytes and holds the uncut name. Encoded, the Japanese
      // name alone grows from 246 to 738 characters. The "/" argument keeps separators unencoded.
      const std::string whole =
          QByteArray::fromStdString(files.path() + folder + name).toPercentEncoding("/").toStdString();
      // A directory is listed in no particular order, so each expected path is looked up and not
      // compared by position.
      EXPECT_NE(std::find(recorded.begin(), recorded.end(), whole), recorded.end()) << whole;
    }
  }
}

TEST_F(FileOperationTrashTest, FoldersAndLinksGoWholeAndUnfollowed) {
  files.writeFile("folder/inner.txt", "in");
  const std::string target = files.writeFile("target.txt", "t");
  // The link holds an absolute target, so it would still resolve from inside the trash. Only
  // is_symlink, which does not follow it, shows that the link itself was moved and not a copy of
  // the file.
  fs::create_symlink(target, files / "link");
  ASSERT_EQ(MoveToTrash(files / "folder"), 0);
  ASSERT_EQ(MoveToTrash(files / "link"), 0);
  EXPECT_EQ(test::fileContents(trash + "/files/folder/inner.txt"), "in");
  EXPECT_TRUE(fs::is_symlink(trash + "/files/link"));
  EXPECT_EQ(test::fileContents(target), "t");
}

TEST_F(FileOperationTrashTest, AMissingItemLeavesNoInfoBehind) {
  // MoveToTrash returns an errno value, with 0 for success. A missing source must give ENOENT and
  // no record of an entry that never came.
  EXPECT_EQ(MoveToTrash(files / "nothing"), ENOENT);
  EXPECT_FALSE(test::pathExists(trash + "/info/nothing.trashinfo"));
}

// Whether text is a whole info file for path.
bool completeInfoFor(const std::string& text, const std::string& path) {
  // The whole text must match, so a record cut off in the middle is refused. The path is compared
  // unencoded, which suits only paths that need no percent-encoding.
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
    // Set after the fork, so the hook exists in the child alone and the parent's moves are not
    // stopped. An empty stopAt equals no step, so body then runs to its end.
    SetTrashStepHook([stopAt](TrashStep reached) {
      if (reached == stopAt) ::_exit(0);
    });
    // Coming back from body with a step still awaited means the step was never reached: the child
    // then exits with 1 and the caller gets false.
    body();
    ::_exit(stopAt ? 1 : 0);
  }
  // WIFEXITED also rules out a child that died by a signal, which would otherwise be hard to tell
  // from one stopped on purpose.
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Sorted, because directory order is unspecified and callers compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileOperationTrashTest, AMoveEndedAtAnyStepLeavesTheFileWholeAndTheNextMoveLeavesNothingOver) {
  const TrashStep steps[] = {TrashStep::TemporaryWritten, TrashStep::TemporaryFlushed, TrashStep::InfoLinked,
                             TrashStep::EntryMoved, TrashStep::TemporaryRemoved};
  int stop = 0;
  for (const TrashStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    // Each step has names of its own, such as thesis0.txt with next1.txt, because the trash is
    // shared by all rounds and a repeated name would get a number added.
    const std::string name = "thesis" + std::to_string(stop++) + ".txt";
    const std::string file = files.writeFile(name, "every byte of the thesis");
    ASSERT_TRUE(runInChild([&file] { MoveToTrash(file); }, step)) << "stopped at the step";

    const bool inPlace = test::pathExists(file);
    const std::string trashed = trash + "/files/" + name;
    const std::string info = trash + "/info/" + name + ".trashinfo";
    // Two booleans that must differ: the file is either at its old path or in the trash.
    EXPECT_NE(inPlace, test::pathExists(trashed)) << "in one place, not two or none";
    EXPECT_EQ(test::fileContents(inPlace ? file : trashed), "every byte of the thesis");
    // The info file gets its name before the entry moves. A stop at InfoLinked therefore leaves a
    // record without an entry, the one state in which a finished-looking info file has to be
    // removed later.
    const bool moved = step == TrashStep::EntryMoved || step == TrashStep::TemporaryRemoved;
    EXPECT_EQ(inPlace, !moved);
    EXPECT_EQ(test::pathExists(info),
              step != TrashStep::TemporaryWritten && step != TrashStep::TemporaryFlushed);
    if (test::pathExists(info)) {
      EXPECT_TRUE(completeInfoFor(test::fileContents(info), file));
    }

    // The next run of the program, at its next move into that trash.
    const std::string next = files.writeFile("next" + std::to_string(stop) + ".txt", "n");
    // Run in a child again, so that what it remembers of swept folders dies with it. The parent
    // itself never moves anything here, so every child starts without that memory and sweeps anew.
    ASSERT_TRUE(runInChild([&next] { EXPECT_EQ(MoveToTrash(next), 0); }, std::nullopt));
    EXPECT_EQ(test::pathExists(info), moved) << "an info file whose entry never arrived is gone";
    EXPECT_EQ(test::fileContents(inPlace ? file : trashed), "every byte of the thesis");
    // Every info file has its entry and every entry its info file; nothing else is left.
    std::vector<std::string> entries;
    // Adding the suffix keeps the list sorted, as none of these names is the beginning of another;
    // it can be compared directly with the sorted info folder.
    for (const std::string& entry : namesIn(trash + "/files"))
      entries.push_back(entry + ".trashinfo");
    EXPECT_EQ(namesIn(trash + "/info"), entries);
    for (const std::string& entry : namesIn(trash + "/files")) {
      EXPECT_NE(test::fileContents(trash + "/info/" + entry + ".trashinfo").find("DeletionDate="),
                std::string::npos)
          << entry << ": whole";
    }
  }
}

TEST_F(FileOperationTrashTest, WhatEndedMovesLeftGoesAtTheNextMoveAndWhatRunningOnesUseStays) {
  fs::create_directories(trash + "/info");
  fs::create_directories(trash + "/files");
  // Yields the pid of a process that has ended. The waitpid matters: until it is reaped, an ended
  // child still holds its pid and could pass for a running one.
  const pid_t ended = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  // The pid in the name tells whose temporary it is; the sixteen equal digits only keep the names
  // in this test apart.
  const auto temporaryOf = [](pid_t process, char digit) {
    return ".ombrell-trash-" + std::to_string(process) + "-" + std::string(16, digit) + ".trashinfo-part";
  };
  const auto write = [this](const std::string& name, const std::string& text) {
    // The stream is a temporary object, closed at the end of the statement, so the text is in the
    // file before the path is returned.
    std::ofstream(trash + "/info/" + name) << text;
    return trash + "/info/" + name;
  };
  // A hard link gives both names one inode, which is the state of a move between linking its info
  // file and removing its temporary name.
  const auto link = [this](const std::string& info, const std::string& temporary) {
    fs::create_hard_link(trash + "/info/" + info, trash + "/info/" + temporary);
  };
  const std::string text = "[Trash Info]\nPath=/x\nDeletionDate=2024-01-02T03:04:05\n";
  // Written, never linked: the temporary alone.
  write(temporaryOf(ended, '1'), text);
  // Linked, the entry never moved: the info goes with it.
  write("lost.txt.trashinfo", text);
  // There is no files/lost.txt, so the record describes an entry that never arrived.
  link("lost.txt.trashinfo", temporaryOf(ended, '2'));
  // Linked and moved, ended before the temporary name went: the info stays.
  write("arrived.txt.trashinfo", text);
  link("arrived.txt.trashinfo", temporaryOf(ended, '3'));
  std::ofstream(trash + "/files/arrived.txt") << "a";
  // Where the info file could not keep a second name, the move's record names it.
  write("renamed.txt.trashinfo", text);
  write(temporaryOf(ended, '4'), "[Ombrell Trash Move]\nInfo=renamed.txt.trashinfo\n" + text);
  // A record whose info file holds another text now: another move's, which stays.
  write("reused.txt.trashinfo", "[Trash Info]\nPath=/other\nDeletionDate=2024-01-02T03:04:06\n");
  // The record carries the text ending in :05 while reused.txt.trashinfo holds another path and
  // :06. The mismatch is what keeps the info file, though the record itself goes.
  write(temporaryOf(ended, '5'), "[Ombrell Trash Move]\nInfo=reused.txt.trashinfo\n" + text);
  // A move going on (pid 1 always runs), an info of another program, a name not ours.
  write("pending.txt.trashinfo", text);
  link("pending.txt.trashinfo", temporaryOf(1, '6'));
  write("others.txt.trashinfo", text);
  write(".not-ours.trashinfo-part", text);

  // One ordinary move into this trash does the whole clean-up; nothing else is called for it.
  ASSERT_EQ(MoveToTrash(files.writeFile("next.txt", "n")), 0);
  // Of the thirteen names laid out above, seven are gone: the five temporaries of the ended
  // process and the infos of lost.txt and renamed.txt. Names starting with "." sort before the
  // letters.
  EXPECT_EQ(namesIn(trash + "/info"),
            (std::vector<std::string>{".not-ours.trashinfo-part", temporaryOf(1, '6'),
                                      "arrived.txt.trashinfo", "next.txt.trashinfo", "others.txt.trashinfo",
                                      "pending.txt.trashinfo", "reused.txt.trashinfo"}));
  EXPECT_TRUE(completeInfoFor(infoOf("next.txt"), files / "next.txt"));
}

TEST_F(FileOperationTrashTest, AnInfoFileIsOnTheDiskBeforeItHasItsName) {
  const std::string file = files.writeFile("report.txt", "body");
  {
    // Lives only in this block, so the second move below can flush again. A failed flush must stop
    // the move before the file is touched.
    const FailFileSyncs refused(EIO);
    EXPECT_EQ(MoveToTrash(file), EIO);
  }
  EXPECT_EQ(test::fileContents(file), "body");
  EXPECT_TRUE(namesIn(trash + "/info").empty()) << "no info file, and no temporary";
  EXPECT_TRUE(namesIn(trash + "/files").empty());
  std::vector<TrashStep> reached;
  // The hook holds a reference to the local vector and outlasts this test unless cleared, hence
  // the empty hook set right after the move.
  SetTrashStepHook([&reached](TrashStep step) { reached.push_back(step); });
  EXPECT_EQ(MoveToTrash(file), 0);
  SetTrashStepHook({});
  // The order carries the guarantee: flushed before it is linked, so no named info file is
  // half-written, and linked before the entry moves, so no entry is ever without its record.
  EXPECT_EQ(reached, (std::vector<TrashStep>{TrashStep::TemporaryWritten, TrashStep::TemporaryFlushed,
                                             TrashStep::InfoLinked, TrashStep::EntryMoved,
                                             TrashStep::TemporaryRemoved}));
}

TEST_F(FileOperationTrashTest, TwoHundredFilesOnAReadOnlyDiskCostOneBoxAndAreNamedAtTheEnd) {
  const std::string disk = files.makeDir("disk");
  // The size is enough for 200 one-byte files: at a page of 4 KiB each they take 800 KiB of the 1
  // MiB.
  const test::ScopedMount tmpfs("ombrell-test", disk, "tmpfs", 0, "size=1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i)
    paths.push_back(files.writeFile("disk/" + std::to_string(i) + ".jpg", "p"));
  // Made read-only after the files are written, since they could not be created otherwise.
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  ScriptedFileOperationDialogs dialogs;
  // A single answer is scripted for 200 failures, so SkipAll has to hold for the rest of the run
  // without a second question.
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
  // The file whose failure was shown in the box is listed as well, so the count is 200 and not
  // 199.
  ASSERT_EQ(dialogs.failedLists[0].items.size(), 200u);
  // The list keeps the order of the sources, and each item has a reason of its own.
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
  // With toTrash set the question speaks of moving to the trash, and it is asked exactly once for
  // the one source.
  EXPECT_EQ(dialogs.confirmations, (std::vector<std::string>{"「" + a + "」をごみ箱に移動しますか？"}));
  EXPECT_EQ(dialogs.progressTitles, (std::vector<std::string>{"ごみ箱に移動しています..."}));
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_EQ(test::fileContents(trash + "/files/a.txt"), "a");
  EXPECT_TRUE(test::pathExists(trash + "/info/a.txt.trashinfo"));
}

}  // namespace
}  // namespace ombrell::fileop
