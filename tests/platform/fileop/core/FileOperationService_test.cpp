/*
 * Runs delete, copy, move and rename orders through RunFileOperation on real files in a temporary
 * folder, then checks the result code, the abort flag, the disk and what the user was asked. The
 * fixture's run() packs its arguments into an order, passes it on with the scripted dialogs and
 * keeps the abort flag. Those dialogs play the user: a test sets the answers before a run and
 * reads the recorded questions, errors and progress after it. The records pile up over the runs of
 * one test, so a test with several runs clears them, takes a new object or counts the total.
 */
#include "platform/fileop/core/FileOperationService.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cerrno>

#include "platform/core/FileIdentity.h"
#include "platform/core/FileSync.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell::fileop {
namespace {

namespace fs = std::filesystem;

using enum FileOperation;

class FileOperationServiceTest : public ::testing::Test {
 protected:
  // Runs one order with the scripted dialogs; returns the result code.
  int32_t run(FileOperation operation, const std::vector<std::string>& from,
              const std::vector<std::string>& to = {}, FileOperationOptions options = {},
              const std::string& title = {}, const std::vector<FileIdentity>& expected = {}) {
    // The order's guard stays unset here, so the test that needs one builds its order by hand and
    // calls RunFileOperation directly.
    FileOperationOrder order;
    order.operation = operation;
    order.sources = from;
    order.targets = to;
    order.options = options;
    order.progressTitle = title;
    order.expected = expected;
    const FileOperationOutcome outcome = RunFileOperation(order, dialogs);
    // Overwritten by each run, so a check of the flag speaks of the last run only and has to
    // follow it directly.
    aborted = outcome.aborted;
    return outcome.result;
  }

  test::TempDir dir;
  ScriptedFileOperationDialogs dialogs;
  bool aborted = false;
};

// confirmAnswer keeps its default here, which has to mean yes for the items to go.
TEST_F(FileOperationServiceTest, ConfirmedDeleteRemovesExactlyTheListedItems) {
  const std::string a = dir.writeFile("a.txt", "a");
  const std::string tree = dir.makeDir("tree");
  dir.writeFile("tree/sub/deep.txt", "d");
  const std::string outside = dir.writeFile("outside/kept.txt", "k");
  // A walk that followed this link would reach kept.txt, which lies beside the tree and was not
  // listed.
  fs::create_symlink(dir / "outside", dir / "tree/link-to-outside");
  const std::string keep = dir.writeFile("keep.txt", "k");

  EXPECT_EQ(run(Delete, {a, tree}), 0);
  EXPECT_FALSE(aborted);
  ASSERT_EQ(dialogs.confirmations.size(), 1u);
  // The question counts the listed items, not what lies inside them: a.txt and tree make 2,
  // however much the tree holds.
  EXPECT_EQ(dialogs.confirmations[0], "これらの 2 個の項目を完全に削除しますか？");
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_FALSE(test::pathExists(tree));
  // The link went as a link: what it pointed at is untouched.
  EXPECT_TRUE(test::pathExists(outside));
  EXPECT_TRUE(test::pathExists(keep));
}

TEST_F(FileOperationServiceTest, NoAtTheConfirmationDeletesNothingAndReportsAnAbort) {
  const std::string a = dir.writeFile("a.txt", "a");
  dialogs.confirmAnswer = false;
  EXPECT_EQ(run(Delete, {a}), kFileOperationCancelled);
  EXPECT_TRUE(aborted);
  // A single item is asked about by its path instead of a count.
  EXPECT_EQ(dialogs.confirmations, (std::vector<std::string>{"「" + a + "」を完全に削除しますか？"}));
  // The question comes before any progress is opened, so a No leaves no title recorded.
  EXPECT_TRUE(dialogs.progressTitles.empty());
  EXPECT_TRUE(test::pathExists(a));
}

TEST_F(FileOperationServiceTest, NoConfirmationAsksNothing) {
  const std::string a = dir.writeFile("a.txt", "a");
  // With No as the scripted answer, a question asked in spite of the option would keep the file
  // and be noticed twice.
  dialogs.confirmAnswer = false;
  EXPECT_EQ(run(Delete, {a}, {}, {.noConfirmation = true}), 0);
  EXPECT_TRUE(dialogs.confirmations.empty());
  EXPECT_FALSE(test::pathExists(a));
}

TEST_F(FileOperationServiceTest, AVanishedItemFailsAloneAndTheOthersAreDeleted) {
  const std::string a = dir.writeFile("a.txt", "a");
  const std::string gone = dir / "gone.txt";
  const std::string c = dir.writeFile("c.txt", "c");
  // The missing item stands in the middle, so the checks on a and c cover both the item before the
  // failure and the one after it.
  EXPECT_NE(run(Delete, {a, gone, c}), 0);
  EXPECT_FALSE(aborted);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].path, gone);
  EXPECT_NE(dialogs.errors[0].message.find("削除できません"), std::string::npos);
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_FALSE(test::pathExists(c));
}

TEST_F(FileOperationServiceTest, TheAnswerToAFailureDecidesWhatFollows) {
  // Three items that fail among three that do not, in a delete and in a copy (into a folder that
  // holds a folder in the place of each failing one).
  struct Case {
    // Handed out one per error box, in this order.
    std::vector<ErrorAnswer> answers;
    // How many failures are shown to the user one by one. After SkipAll the later ones get no box
    // of their own, so three failures give 1.
    std::size_t boxes;
    std::vector<bool> done;  // of the three good items
    bool listed;             // the failures in one box at the end
    bool aborted;
  };
  // The sources run good0, bad0, good1, bad1, good2, bad2. With Skip then Abort, good0 and good1
  // are done before bad1 ends the run and good2 is never reached, hence true, true, false. An
  // abort at the very first failure gives no list at the end, while one after a skip does.
  const Case cases[] = {
      {{ErrorAnswer::Skip, ErrorAnswer::Skip, ErrorAnswer::Skip}, 3, {true, true, true}, true, false},
      {{ErrorAnswer::SkipAll}, 1, {true, true, true}, true, false},
      {{ErrorAnswer::Skip, ErrorAnswer::Abort}, 2, {true, true, false}, true, true},
      {{ErrorAnswer::Abort}, 1, {true, false, false}, false, true},
  };
  for (const FileOperation operation : {Delete, Copy}) {
    for (const Case& c : cases) {
      // Packs the operation, the boxes and the number of answers into one number: the case of
      // three skips ends in 33.
      SCOPED_TRACE(static_cast<int>(operation) * 100 + static_cast<int>(c.boxes) * 10 + c.answers.size());
      test::TempDir files;
      std::vector<std::string> sources, good;
      for (int i = 0; i < 3; ++i) {
        good.push_back(files.writeFile("good" + std::to_string(i), "g"));
        // For a delete this file is never made, and its absence is the failure. For a copy it
        // exists, but a folder of the same name in the target stands in its way.
        const std::string bad = files / ("bad" + std::to_string(i));
        if (operation == Copy) {
          files.writeFile("bad" + std::to_string(i), "b");
          // Also brings "into" itself into being, so the copy finds its target folder there.
          files.makeDir("into/bad" + std::to_string(i));
        }
        sources.push_back(good.back());
        sources.push_back(bad);
      }
      ScriptedFileOperationDialogs answering;
      answering.errorAnswers.assign(c.answers.begin(), c.answers.end());
      FileOperationOrder order;
      order.operation = operation;
      order.sources = sources;
      if (operation == Copy) order.targets = {files / "into"};
      const FileOperationOutcome outcome = RunFileOperation(order, answering);
      EXPECT_NE(outcome.result, 0);
      EXPECT_EQ(outcome.aborted, c.aborted);
      EXPECT_EQ(answering.errors.size(), c.boxes);
      for (std::size_t i = 0; i < 3; ++i) {
        // Done means gone from its place for a delete, and arrived in the target for a copy.
        const bool done = operation == Delete ? !test::pathExists(good[i])
                                              : test::pathExists(files / ("into/good" + std::to_string(i)));
        EXPECT_EQ(done, c.done[i]) << i;
      }
      ASSERT_EQ(answering.failedLists.size(), c.listed ? 1u : 0u);
      if (!c.listed) continue;
      const ScriptedFileOperationDialogs::FailedList& list = answering.failedLists[0];
      EXPECT_EQ(list.heading, operation == Delete ? "次の項目は削除できませんでした。"
                                                  : "次の項目はコピーできませんでした。");
      // After an abort only the failures met so far are listed: Skip then Abort showed 2 boxes and
      // lists 2 items. Otherwise all three are listed, even where SkipAll showed a single box.
      const std::size_t failed = c.aborted ? c.boxes : 3;
      ASSERT_EQ(list.items.size(), failed);
      for (std::size_t i = 0; i < failed; ++i) {
        // The failing sources sit at the odd places 1, 3 and 5. A delete names the source that
        // stayed, a copy names the target it could not write.
        EXPECT_EQ(list.items[i].path,
                  operation == Delete ? sources[2 * i + 1] : files / ("into/bad" + std::to_string(i)));
        EXPECT_EQ(list.items[i].reason, operation == Delete ? "ファイルまたはフォルダが見つかりません。"
                                                            : "同じ名前の項目が既にあります。");
      }
    }
  }
}

TEST_F(FileOperationServiceTest, AFileInAReadOnlyFolderStaysAndIsReported) {
  if (test::rerunWithoutRootRights()) return;  // root may delete inside a read-only folder
  const std::string locked = dir.writeFile("locked/x.txt", "x");
  const std::string free = dir.writeFile("free.txt", "f");
  // Removing a file takes write permission on its folder, not on the file. Read and execute are
  // left, so the item can still be found and the failure is that of the removal.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // The result is the error of the item that failed, although the one after it was deleted.
  EXPECT_EQ(run(Delete, {locked, free}), EACCES);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].path, locked);
  EXPECT_TRUE(test::pathExists(locked));
  EXPECT_FALSE(test::pathExists(free));
}

// A step is reported before its item is touched. Step 1 shows a, which is then removed; step 2
// shows b, and the cancel is noticed before b goes, so b and c both stay.
TEST_F(FileOperationServiceTest, CancelInTheProgressStopsWhereItIs) {
  const std::string a = dir.writeFile("a", "a");
  const std::string b = dir.writeFile("b", "b");
  const std::string c = dir.writeFile("c", "c");
  dialogs.cancelAfterSteps = 2;  // the second item is shown, then the cancel is seen
  EXPECT_EQ(run(Delete, {a, b, c}), kFileOperationCancelled);
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_TRUE(test::pathExists(b));
  EXPECT_TRUE(test::pathExists(c));
}

TEST_F(FileOperationServiceTest, ProgressShowsNamesUnlessSimpleOrSilent) {
  const std::string a = dir.writeFile("a", "a");
  const std::string b = dir.writeFile("b", "b");
  // The title passed in is not shown here: without simpleProgress the operation's own text is
  // used.
  run(Delete, {a}, {}, {.noConfirmation = true}, "タイトル");
  EXPECT_EQ(dialogs.progressTitles, (std::vector<std::string>{"削除しています..."}));
  EXPECT_EQ(dialogs.progressNames, (std::vector<std::string>{a}));

  dialogs.progressTitles.clear();
  dialogs.progressNames.clear();
  run(Delete, {b}, {}, {.noConfirmation = true, .simpleProgress = true}, "タイトル");
  EXPECT_EQ(dialogs.progressTitles, (std::vector<std::string>{"タイトル"}));
  // The step is still reported, only with an empty name, so cancelling and counting steps do not
  // depend on names.
  EXPECT_EQ(dialogs.progressNames, (std::vector<std::string>{""}));

  dialogs.progressTitles.clear();
  const std::string c = dir.writeFile("c", "c");
  // Silent takes away the progress window, not the work: no title is recorded and the file still
  // goes.
  run(Delete, {c}, {}, {.noConfirmation = true, .silent = true});
  EXPECT_TRUE(dialogs.progressTitles.empty());
  EXPECT_FALSE(test::pathExists(c));
}

TEST_F(FileOperationServiceTest, RawNameBytesSurvive) {
  // The byte 0xff never occurs in UTF-8, so a path converted to text and back on its way through
  // the service would miss this file or create another name.
  const std::string odd = dir.writeFile("bad\xff\x82\xa0name.txt", "raw");
  const std::string dest = dir.makeDir("dest");
  EXPECT_EQ(run(Copy, {odd}, {dest}), 0);
  EXPECT_EQ(test::fileContents(dest + "/bad\xff\x82\xa0name.txt"), "raw");
  EXPECT_EQ(run(Delete, {odd}, {}, {.noConfirmation = true}), 0);
  EXPECT_FALSE(test::pathExists(odd));
}

TEST_F(FileOperationServiceTest, TheQuestionShowsANameAsTheWindowDoes) {
  // The question is text for the screen: the name in it is decoded there, its bytes stay for the work.
  const std::string cp932 = dir.writeFile("\x83\x41.txt", "a");  // "ア.txt" in code page 932
  // Answered No first, so that the file is still there for the second run, which has to find it by
  // its raw bytes and not by the decoded name shown in the question.
  dialogs.confirmAnswer = false;
  run(Delete, {cp932});
  EXPECT_EQ(dialogs.confirmations,
            (std::vector<std::string>{"「" + dir.path() + "/ア.txt」を完全に削除しますか？"}));
  dialogs.confirmAnswer = true;
  EXPECT_EQ(run(Delete, {cp932}), 0);
  EXPECT_FALSE(test::pathExists(cp932));
}

TEST_F(FileOperationServiceTest, RefusesTheRootAndDotNames) {
  const std::string sub = dir.makeDir("sub");
  // No question comes first, so the refusal alone keeps these from being removed. "sub/.." is the
  // temporary folder itself and would take sub with it. Each of the three is refused with an error
  // of its own.
  EXPECT_NE(run(Delete, {"/", sub + "/..", sub + "/."}, {}, {.noConfirmation = true}), 0);
  EXPECT_EQ(dialogs.errors.size(), 3u);
  EXPECT_TRUE(test::pathExists(sub));
}

TEST_F(FileOperationServiceTest, FilesOnlyPassesFoldersOver) {
  const std::string a = dir.writeFile("a", "a");
  const std::string folder = dir.writeFile("folder/x", "x");
  // filesOnly passes a folder over without an error and the result stays 0, unlike noFolders,
  // which reports it and returns EISDIR.
  EXPECT_EQ(run(Delete, {a, dir / "folder"}, {}, {.filesOnly = true, .noConfirmation = true}), 0);
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_TRUE(test::pathExists(folder));
}

TEST_F(FileOperationServiceTest, NoFoldersRefusesAFolderAndLeavesItsContentsWhereverItGoes) {
  // Puts the trash under the temporary folder, so the second round does not touch the user's own
  // and the last check knows where to look.
  const test::ScopedEnv dataHome("XDG_DATA_HOME", dir / "data");
  for (const bool trash : {false, true}) {
    SCOPED_TRACE(trash ? "trash" : "delete");
    // The same dialogs serve both rounds; without this the count of one error below would be two
    // in the second.
    dialogs.errors.clear();
    const std::string a = dir.writeFile("a", "a");
    const std::string inside = dir.writeFile("folder/x", "x");
    EXPECT_EQ(
        run(Delete, {a, dir / "folder"}, {}, {.toTrash = trash, .noConfirmation = true, .noFolders = true}),
        EISDIR);
    EXPECT_FALSE(test::pathExists(a));
    EXPECT_EQ(test::fileContents(inside), "x");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].path, dir / "folder");
    // Tells something in the trash round: the folder must not have been moved there before it was
    // refused.
    EXPECT_FALSE(test::pathExists(dir / "data/Trash/files/folder"));
  }
}

TEST_F(FileOperationServiceTest, CopiesFilesFoldersAndLinksIntoAFolder) {
  const std::string file = dir.writeFile("src/file.txt", "body");
  dir.writeFile("src/tree/inner/deep.txt", "deep");
  // The link text is relative, so the copied link leads to the copied deep.txt. Copying it as a
  // link means keeping this text as it is.
  fs::create_symlink("inner/deep.txt", dir / "src/tree/link");
  // Makes the source read-only, so the copy has to end up with both the full contents and a mode
  // that does not allow writing.
  fs::permissions(file, fs::perms::owner_read);
  const std::string dest = dir.makeDir("dest");

  EXPECT_EQ(run(Copy, {file, dir / "src/tree"}, {dest}), 0);
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(test::fileContents(dest + "/file.txt"), "body");
  EXPECT_EQ(fs::status(dest + "/file.txt").permissions() & fs::perms::all, fs::perms::owner_read);
  EXPECT_EQ(test::fileContents(dest + "/tree/inner/deep.txt"), "deep");
  ASSERT_TRUE(fs::is_symlink(dest + "/tree/link"));
  EXPECT_EQ(fs::read_symlink(dest + "/tree/link"), "inner/deep.txt");
  EXPECT_EQ(test::fileContents(file), "body");
}

TEST_F(FileOperationServiceTest, ACopyTheDiskRefusesAtTheFlushLeavesTheTargetAsItWas) {
  const std::string source = dir.writeFile("new/report.txt", "new text");
  const std::string target = dir.writeFile("old/report.txt", "old text");
  {
    // Lives only to the end of this block, so the checks after it run without the forced failure.
    const FailFileSyncs refused(EIO);
    EXPECT_EQ(run(Copy, {source}, {dir / "old"}, {.noConfirmation = true}), EIO);
  }
  EXPECT_EQ(test::fileContents(target), "old text");
  EXPECT_EQ(test::fileContents(source), "new text");
  std::vector<std::string> names;
  // Lists the whole folder, because a copy left behind under some other name would not show in a
  // check of the target alone.
  for (const auto& entry : fs::directory_iterator(dir / "old"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"report.txt"}) << "no temporary copy left";
}

TEST_F(FileOperationServiceTest, CopyCollisionFollowsTheAnswer) {
  struct Case {
    CollisionAnswer answer;
    std::string expected;
    int32_t result;
    bool aborted;
  };
  // A skip is no failure, so the result is 0, but it still sets the abort flag; a caller that
  // wants to know whether everything was copied has to look at both. Cancel differs in its result
  // code and in ending the run before b.txt.
  const Case cases[] = {{CollisionAnswer::Replace, "new", 0, false},
                        {CollisionAnswer::Skip, "old", 0, true},
                        {CollisionAnswer::Cancel, "old", kFileOperationCancelled, true}};
  for (const Case& c : cases) {
    test::TempDir scratch;
    const std::string source = scratch.writeFile("a.txt", "new");
    const std::string second = scratch.writeFile("b.txt", "second");
    const std::string dest = scratch.makeDir("dest");
    scratch.writeFile("dest/a.txt", "old");
    dialogs = ScriptedFileOperationDialogs{};
    dialogs.replaceAnswers = {c.answer};
    EXPECT_EQ(run(Copy, {source, second}, {dest}), c.result);
    EXPECT_EQ(aborted, c.aborted);
    EXPECT_EQ(dialogs.replaceQuestions, (std::vector<std::string>{dest + "/a.txt"}));
    EXPECT_EQ(test::fileContents(dest + "/a.txt"), c.expected);
    // Only a cancel stops the items after it.
    EXPECT_EQ(test::pathExists(dest + "/b.txt"), c.answer != CollisionAnswer::Cancel);
  }
}

TEST_F(FileOperationServiceTest, RenameOnCollisionAndNoConfirmation) {
  const std::string source = dir.writeFile("a.txt", "new");
  const std::string dest = dir.makeDir("dest");
  dir.writeFile("dest/a.txt", "old");
  dir.writeFile("dest/a (2).txt", "older");

  // Both a.txt and a (2).txt are taken, so the number goes up to 3 and neither of the two existing
  // files is touched.
  EXPECT_EQ(run(Copy, {source}, {dest}, {.renameOnCollision = true}), 0);
  EXPECT_EQ(test::fileContents(dest + "/a.txt"), "old");
  EXPECT_EQ(test::fileContents(dest + "/a (3).txt"), "new");

  // Without renameOnCollision the same collision is settled by replacing, and noConfirmation means
  // nobody is asked about it.
  EXPECT_EQ(run(Copy, {source}, {dest}, {.noConfirmation = true}), 0);
  EXPECT_TRUE(dialogs.replaceQuestions.empty());
  EXPECT_EQ(test::fileContents(dest + "/a.txt"), "new");
}

TEST_F(FileOperationServiceTest, CopyIntoItsOwnFolderMakesANewName) {
  const std::string source = dir.writeFile("a.txt", "body");
  // The target is the folder the file already lies in, so the name collides with the source
  // itself. The copy gets a new name even though renameOnCollision is not set.
  EXPECT_EQ(run(Copy, {source}, {dir.path()}), 0);
  EXPECT_EQ(test::fileContents(dir / "a (2).txt"), "body");
  EXPECT_EQ(test::fileContents(source), "body");
}

TEST_F(FileOperationServiceTest, CopyingAFolderIntoItselfIsRefused) {
  const std::string folder = dir.writeFile("f/x", "x");
  const std::string inner = dir.makeDir("f/inner");
  // The target lies inside the source, so a copy that went ahead would be adding to the very tree
  // it is reading.
  EXPECT_NE(run(Copy, {dir / "f"}, {inner}), 0);
  EXPECT_EQ(dialogs.errors.size(), 1u);
  EXPECT_FALSE(test::pathExists(inner + "/f"));
}

TEST_F(FileOperationServiceTest, FoldersMergeAndTheirFilesCollideOneByOne) {
  dir.writeFile("src/f/a", "new a");
  dir.writeFile("src/f/b", "new b");
  const std::string dest = dir.makeDir("dest");
  dir.writeFile("dest/f/a", "old a");
  dir.writeFile("dest/f/c", "old c");
  // One answer is enough, since f/a is the only file on both sides: f/b has nothing in its way,
  // and f/c exists only in the target and stays.
  dialogs.replaceAnswers = {CollisionAnswer::Replace};
  EXPECT_EQ(run(Move, {dir / "src/f"}, {dest}), 0);
  EXPECT_EQ(test::fileContents(dest + "/f/a"), "new a");
  EXPECT_EQ(test::fileContents(dest + "/f/b"), "new b");
  EXPECT_EQ(test::fileContents(dest + "/f/c"), "old c");
  // With its files moved over one by one, the source folder is left empty and has to go as well
  // for the move to be complete.
  EXPECT_FALSE(test::pathExists(dir / "src/f"));
}

TEST_F(FileOperationServiceTest, MoveSkippedOnCollisionKeepsTheSource) {
  const std::string source = dir.writeFile("a.txt", "new");
  const std::string other = dir.writeFile("b.txt", "b");
  const std::string dest = dir.makeDir("dest");
  dir.writeFile("dest/a.txt", "old");
  dialogs.replaceAnswers = {CollisionAnswer::Skip};
  // The skip counts as an abort but not as an error, and the next item is still moved. The skipped
  // source must stay, or the only copy of its contents would be lost.
  EXPECT_EQ(run(Move, {source, other}, {dest}), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(test::fileContents(source), "new");
  EXPECT_EQ(test::fileContents(dest + "/a.txt"), "old");
  EXPECT_FALSE(test::pathExists(other));
  EXPECT_EQ(test::fileContents(dest + "/b.txt"), "b");
}

TEST_F(FileOperationServiceTest, MissingDestinationFolderIsCreatedAfterAsking) {
  const std::string source = dir.writeFile("a.txt", "a");
  dialogs.createFolderAnswer = false;
  // A No to the new folder is a cancel of the whole run, and not even the upper level "new" may
  // have been made by then.
  EXPECT_EQ(run(Copy, {source}, {dir / "new/deeper"}), kFileOperationCancelled);
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(test::pathExists(dir / "new"));

  dialogs.createFolderAnswer = true;
  EXPECT_EQ(run(Copy, {source}, {dir / "new/deeper"}), 0);
  // Counts both runs: one question each, although two levels, "new" and "deeper", were missing.
  EXPECT_EQ(dialogs.createFolderQuestions.size(), 2u);
  EXPECT_TRUE(test::pathExists(dir / "new/deeper/a.txt"));

  EXPECT_EQ(run(Copy, {source}, {dir / "quiet"}, {.noConfirmMkdir = true}), 0);
  // Still the 2 from before, so noConfirmMkdir made the folder without a question.
  EXPECT_EQ(dialogs.createFolderQuestions.size(), 2u);
  EXPECT_TRUE(test::pathExists(dir / "quiet/a.txt"));
}

TEST_F(FileOperationServiceTest, MultiDestFilesGivesEverySourceItsOwnTarget) {
  const std::string a = dir.writeFile("a", "a");
  const std::string b = dir.writeFile("b", "b");
  EXPECT_EQ(
      run(Copy, {a, b}, {dir / "x/one", dir / "two"}, {.targetPerSource = true, .noConfirmMkdir = true}), 0);
  // With targetPerSource a target is the full new name, not a folder to copy into. Only its parent
  // x had to be made.
  EXPECT_EQ(test::fileContents(dir / "x/one"), "a");
  EXPECT_EQ(test::fileContents(dir / "two"), "b");

  // A source without a target of its own fails alone.
  EXPECT_NE(run(Move, {a, b}, {dir / "three"}, {.targetPerSource = true}), 0);
  // The missing second target does not turn the order into a bad request: the first pair is still
  // carried out.
  EXPECT_EQ(test::fileContents(dir / "three"), "a");
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].path, b);
  EXPECT_TRUE(test::pathExists(b));
}

TEST_F(FileOperationServiceTest, RenameKeepsABareNameInTheSameFolder) {
  const std::string a = dir.writeFile("sub/a.txt", "a");
  // A bare name is taken relative to the folder of the source, not to the working directory of the
  // process.
  EXPECT_EQ(run(Rename, {a}, {"b.txt"}), 0);
  EXPECT_EQ(test::fileContents(dir / "sub/b.txt"), "a");
  EXPECT_FALSE(test::pathExists(a));

  dir.writeFile("sub/c.txt", "c");
  dialogs.replaceAnswers = {CollisionAnswer::Skip};
  // c.txt exists already, so the rename meets a collision like a copy would, and the skip leaves
  // both files with their own contents.
  run(Rename, {dir / "sub/b.txt"}, {"c.txt"});
  EXPECT_EQ(test::fileContents(dir / "sub/c.txt"), "c");
  EXPECT_EQ(test::fileContents(dir / "sub/b.txt"), "a");
}

TEST_F(FileOperationServiceTest, CopyOrMoveWithoutATargetFailsEveryItem) {
  const std::string a = dir.writeFile("a", "a");
  const std::string b = dir.writeFile("b", "b");
  EXPECT_NE(run(Move, {a, b}, {}), 0);
  // Every source gets its own error, instead of one for the whole order.
  EXPECT_EQ(dialogs.errors.size(), 2u);
  EXPECT_TRUE(test::pathExists(a));
  EXPECT_TRUE(test::pathExists(b));
}

TEST_F(FileOperationServiceTest, AnOrderItCannotCarryOutIsABadRequestAndTouchesNothing) {
  const std::string a = dir.writeFile("a", "a");
  const std::string b = dir.writeFile("b", "b");
  const FileIdentity identity = CurrentIdentity(a).value();
  // Only the later runs use this. The first two leave the confirmation on, so a question asked
  // before the order is checked would be recorded.
  const FileOperationOptions quiet{.noConfirmation = true};
  EXPECT_EQ(run(static_cast<FileOperation>(9), {a}), kFileOperationBadRequest);
  // An empty list is refused, not taken as a delete with nothing to do that succeeds.
  EXPECT_EQ(run(Delete, {}), kFileOperationBadRequest);
  // A name holding a NUL names no file: its first part ("a") must not be taken for it.
  EXPECT_EQ(run(Delete, {a + std::string(1, '\0') + "b"}, {}, quiet), kFileOperationBadRequest);
  EXPECT_EQ(run(Copy, {a}, {dir / "x" + std::string(1, '\0')}, quiet), kFileOperationBadRequest);
  // Identities are one per source or none.
  EXPECT_EQ(run(Delete, {a, b}, {}, quiet, {}, {identity}), kFileOperationBadRequest);
  // A bad request is told by its result alone: it is no abort, and it shows no question and no
  // error box. The dialog records below cover all five runs.
  EXPECT_FALSE(aborted);
  EXPECT_TRUE(dialogs.confirmations.empty());
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_TRUE(test::pathExists(a));
  EXPECT_TRUE(test::pathExists(b));
}

TEST_F(FileOperationServiceTest, ADeleteWithIdentitiesRefusesTheSourceThatChangedMeanwhile) {
  const std::string same = dir.writeFile("same.txt", "s");
  const std::string changed = dir.writeFile("changed.txt", "c");
  // Matched to the sources by position, so both lists have to keep the same order.
  const std::vector<FileIdentity> seen = {CurrentIdentity(same).value(), CurrentIdentity(changed).value()};
  // Grows the file from 1 byte to 13 after its identity was taken.
  dir.writeFile("changed.txt", "changed since");
  EXPECT_EQ(run(Delete, {same, changed}, {}, {.noConfirmation = true}, {}, seen), ESTALE);
  EXPECT_FALSE(test::pathExists(same));
  EXPECT_EQ(test::fileContents(changed), "changed since");
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].path, changed);
}

TEST_F(FileOperationServiceTest, TheConfirmationCountsWithThousandsSeparators) {
  std::vector<std::string> names;
  // These names need not exist: the question is asked from the length of the list, and the No ends
  // the run before any of them is looked for.
  for (int i = 0; i < 1234; ++i)
    names.push_back(dir / ("never-made-" + std::to_string(i)));
  dialogs.confirmAnswer = false;
  run(Delete, names);
  EXPECT_EQ(dialogs.confirmations,
            (std::vector<std::string>{"これらの 1,234 個の項目を完全に削除しますか？"}));
}

TEST_F(FileOperationServiceTest, ADeleteActsOnlyOnFilesStillAsRecordedAndSeesEveryChange) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;  // after the identity was recorded
    bool deleted;
  };
  const auto putTimesBack = [](const std::string& path, const struct stat& before) {
    // Access and modification time can be set back this way. The change time cannot: the call
    // itself moves it on, and that is the trace the delete has to notice.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, true},
      // Other bytes of the same size, the modification time put back as cp -p or rsync -t do:
      // only the change time tells.
      {"rewritten in place, times put back",
       [&](const std::string& path) {
         struct stat before {};
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         // The in flag keeps ofstream from emptying the file, so 4 bytes are written over the 4 of
         // "same" and both the file and its size stay the same.
         std::ofstream(path, std::ios::binary | std::ios::in) << "XXXX";
         putTimesBack(path, before);
       },
       false},
      {"rights changed", [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0600), 0); }, false},
      {"another name made for it",
       [](const std::string& path) { ASSERT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.writeFile(std::string("guard/") + c.name, "same");
    // Fixes the starting mode whatever the umask is, so that 0600 in a case below is a real
    // change. It has to come before the identity is taken, since chmod moves the change time too.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const std::optional<FileIdentity> recorded = CurrentIdentity(file);
    ASSERT_TRUE(recorded);
    c.change(file);
    dialogs = ScriptedFileOperationDialogs{};
    // Compares success with c.deleted, so one line serves both the untouched case and the changed
    // ones.
    EXPECT_EQ(run(Delete, {file}, {}, {.noConfirmation = true}, {}, {*recorded}) == 0, c.deleted);
    EXPECT_EQ(test::pathExists(file), !c.deleted);
    if (!c.deleted) {
      ASSERT_EQ(dialogs.errors.size(), 1u);
      EXPECT_EQ(dialogs.errors[0].message, "削除できません。検索の後に変更されています。");
    }
  }
}

}  // namespace
}  // namespace ombrell::fileop

namespace ombrell::fileop {
namespace {

TEST_F(FileOperationServiceTest, EveryNameOfOneHardLinkedFileGoesItsOwnRemovalsAreNoChange) {
  // a, b and c are three names of one file, recorded before the delete; d has one name of its
  // own. Removing a moves the change time and the link count of b and c: the run's own doing.
  const test::ScopedEnv dataHome("XDG_DATA_HOME", dir / "data");  // the trash, away from the user's
  for (const bool toTrash : {false, true}) {
    SCOPED_TRACE(toTrash ? "to the trash" : "deleted");
    const std::string folder = toTrash ? "trashed/" : "deleted/";
    const std::string a = dir.writeFile(folder + "a", "shared");
    const std::string b = dir / (folder + "b");
    const std::string c = dir / (folder + "c");
    // From here the file has a link count of 3, and each removal lowers it for the names that are
    // left.
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    ASSERT_EQ(::link(a.c_str(), c.c_str()), 0);
    const std::string d = dir.writeFile(folder + "d", "alone");
    std::vector<FileIdentity> recorded;
    // All identities are taken before the run starts. By the time b is checked, its link count and
    // change time no longer match its record, and the run has to know that it caused this itself.
    for (const std::string& path : {a, b, c, d})
      recorded.push_back(CurrentIdentity(path).value());
    dialogs = ScriptedFileOperationDialogs{};
    EXPECT_EQ(run(Delete, {a, b, c, d}, {}, {.toTrash = toTrash, .noConfirmation = true}, {}, recorded), 0);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message;
    for (const std::string& path : {a, b, c, d})
      EXPECT_FALSE(test::pathExists(path)) << path;
  }

  // A change by another hand between two of them is still one.
  const std::string a = dir.writeFile("other-hand/a", "shared");
  const std::string b = dir / "other-hand/b";
  ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
  const std::vector<FileIdentity> recorded = {CurrentIdentity(a).value(), CurrentIdentity(b).value()};
  dialogs = ScriptedFileOperationDialogs{};
  // Called when b is shown, after a was removed and before b is checked, so the chmod falls
  // between the two. The hook goes by the name of the step, so it needs progress with names;
  // simpleProgress would hand it empty ones.
  dialogs.onStep = [&b](const std::string& name) {
    if (name == b) {
      ASSERT_EQ(::chmod(b.c_str(), 0600), 0);
    }
  };
  // What the removal of a did to b is forgiven, but the chmod on top of it is not: allowing for
  // its own changes must not make the run blind to others.
  EXPECT_EQ(run(Delete, {a, b}, {}, {.noConfirmation = true}, {}, recorded), ESTALE);
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_TRUE(test::pathExists(b));
}

TEST_F(FileOperationServiceTest, AGuardAskedBeforeEachItemLeavesWhatItRefusesWithoutAnError) {
  const std::string a = dir.writeFile("a", "1");
  const std::string b = dir.writeFile("b", "2");
  const std::string c = dir.writeFile("c", "3");
  FileOperationOrder order;
  order.operation = Delete;
  order.sources = {a, b, c};
  std::vector<std::size_t> asked;
  order.guard = [&](std::size_t index, const OwnChanges&) {
    asked.push_back(index);
    // Refuses only b, at index 1.
    return index != 1;
  };
  const FileOperationOutcome outcome = RunFileOperation(order, dialogs);
  // A refusal by the guard is neither a failure nor an abort: the result stays 0, no error is
  // shown and the run goes on to c.
  EXPECT_EQ(outcome.result, 0);
  // Asked once per source, in order, and also after a refusal.
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_FALSE(test::pathExists(a));
  EXPECT_EQ(test::fileContents(b), "2");
  EXPECT_FALSE(test::pathExists(c));
  EXPECT_TRUE(dialogs.errors.empty());
  // The refused item is still a step of the progress, so its name appears although the file stays.
  EXPECT_EQ(dialogs.progressNames, (std::vector<std::string>{a, b, c}));
}

}  // namespace
}  // namespace ombrell::fileop
