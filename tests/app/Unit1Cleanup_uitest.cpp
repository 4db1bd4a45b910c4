// Cleaning up at scale from the result list: keeping one file of each group, checking within a
// folder, the question before the last copies go, files changed since the search, and the groups
// shown in the list and the status bar.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/ResultListModel.h"
#include "components/widgets/STSPRBAR.h"
#include "platform/core/DateTime.h"
#include "platform/core/VB2.h"
#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

namespace fs = std::filesystem;

// %1 takes the number of groups, not of files, and the tests compare the whole text, so a changed
// wording fails them. A group counts even with an unchecked row when that row's file no longer
// holds the content.
const QString kLastCopyQuestion = QStringLiteral(
    "残るファイルがないグループが %1 "
    "個あります（すべてチェックされているか、残りのファイルが検索の後に変更されて"
    "います）。各グループで1つを残しますか？");
// The notice for deleting; the one below differs in the verb alone, so a test can tell that each
// command names its own act.
const QString kChangedNotice = QStringLiteral("検索の後に変更されたため、次のファイルは削除しません。");
const QString kChangedTrashNotice = QStringLiteral("検索の後に変更されたため、次のファイルは移動しません。");
const QString kGoneNotice = QStringLiteral("次のファイルは見つかりません。一覧から外します。");

// Puts each path on a line of its own under the heading, with no line break at the end. Two such
// blocks can thus be joined with "\n\n" to form a notice of two parts.
QString lines(const QString& heading, const std::vector<std::string>& paths) {
  QString text = heading;
  for (const std::string& path : paths)
    text += "\n" + QString::fromStdString(path);
  return text;
}

// Works on real files in a temporary folder, while the questions and errors of file operations go
// to scripted dialogs and message boxes to a script that records them. A test that needs fresh
// records or answers of its own makes a local MessageScript, which takes the boxes for as long as
// it lives.
class CleanupTest : public WindowTest {
 protected:
  // Two content groups in two folders, every row checked: old/a1 old/a2 new/a3 hold "AAAA",
  // old/b1 new/b2 hold "BB".
  std::vector<std::string> twoContentGroupsAllChecked() {
    // The order matters: callers use the same index for a path and for its row, 0 to 2 for the
    // "AAAA" group and 3 to 4 for the "BB" group.
    const std::vector<std::string> files = {dir.writeFile("old/a1", "AAAA"), dir.writeFile("old/a2", "AAAA"),
                                            dir.writeFile("new/a3", "AAAA"), dir.writeFile("old/b1", "BB"),
                                            dir.writeFile("new/b2", "BB")};
    searchFromWindow("RadioButton3", files);
    EXPECT_EQ(rows().Count(), 5u);
    checkAll();
    return files;
  }
  void checkAll() {
    // The predicate gets a row's index; answering true for each index checks rows of groups and
    // lone rows alike.
    rows().SetAllChecked([](std::size_t) { return true; });
  }
  // A row of a name group, created `created` nanoseconds after the others' time, with the file as
  // it is now.
  void addGroupRow(const std::string& path, int32_t group, int64_t created, bool checked = false) {
    // Adds the row without a search, so a test can choose group and creation time freely. Group 0
    // stands for a row that belongs to no group.
    TResultRow row;
    row.FilePath = path;
    row.NameNo = group;
    // The identity is read from the disk so that the row describes the file as it is; only the
    // creation time is replaced afterwards. A path with no file gets an empty identity, which is
    // enough for a test that never touches the file.
    row.Identity = CurrentIdentity(path).value_or(FileIdentity{});
    row.Identity.created = 1'700'000'000'000'000'000 + created;
    rows().Add(row);
    // The check goes to the last index, so the row has to be added first.
    rows().SetChecked(rows().Count() - 1, checked);
    rows().Flush();
  }
  // Replaces the earlier selection. A test that wants a second row selected as well has to call
  // the selection model itself with Select in place of ClearAndSelect.
  void select(int row) const {
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // Has to stay the first of these members: members are initialised in the order they are
  // declared, and the line below already builds a path from it. For the same reason fileDialogs
  // stands before the object that installs it.
  TempDir dir;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
  MessageScript messages;
};

// Runs the four keep commands one after another on the same rows, without resetting the checks in
// between. Each command must therefore set the checks anew and not merely add to what the one
// before left.
TEST_F(CleanupTest, EachKeepRuleChecksAllButOneOfEveryGroup) {
  // Group 1 ties for the oldest and the shortest path; group 2's rows are alike in every way, so
  // each rule keeps its first.
  const std::vector<std::string> paths = {dir.writeFile("g1/middle-name", "1"),
                                          dir.writeFile("g1/ab", "1"),
                                          dir.writeFile("alone", "1"),
                                          dir.writeFile("g1/cd", "1"),
                                          dir.writeFile("g1/newest", "1"),
                                          dir.writeFile("g2/x", "2"),
                                          dir.writeFile("g2/y", "2")};
  constexpr int64_t kTenth = 100'000'000;  // tenths of a second apart: the old 2-second grid tied them
  // In tenths of a second, group 1 has 10, 5, 5 and 20 at rows 0, 1, 3 and 4. Row 2 has the
  // smallest value of all, 1, but belongs to no group and so must not count as the oldest of one.
  const int64_t created[] = {10 * kTenth, 5 * kTenth, kTenth,    5 * kTenth,
                             20 * kTenth, 7 * kTenth, 7 * kTenth};
  const int32_t groups[] = {1, 1, 0, 1, 1, 2, 2};
  rows().RunMode = smNameMatch;
  // Row 2, the lone one, starts out checked. The expected checks have it unchecked, so a keep
  // command also clears checks outside the groups.
  for (std::size_t i = 0; i < paths.size(); ++i)
    addGroupRow(paths[i], groups[i], created[i], i == 2);
  struct Case {
    const char* item;
    std::size_t kept;  // the row of group 1 left unchecked
  };
  // Oldest: rows 1 and 3 tie at 5 tenths, and the earlier row wins. Newest: row 4 at 20. Shortest:
  // "g1/ab" and "g1/cd" are equally long, so row 1 wins again.
  const Case cases[] = {{"TB_ListView_KeepFirst", 0},
                        {"TB_ListView_KeepOldest", 1},
                        {"TB_ListView_KeepNewest", 4},
                        {"TB_ListView_KeepShortest", 1}};
  auto* progress = control<QProgressBar>("StatusProgressBar1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Row 2 is false as the lone row and row 5 as the first of group 2, whichever rule runs. Group
    // 1 starts all true, and the line below clears the one row this rule keeps.
    std::vector<bool> expected = {true, true, false, true, true, false, true};
    expected[c.kept] = false;
    trigger(c.item);
    EXPECT_EQ(checks(), expected);
    // Seven rows give a maximum of 6. The value is back at 0 once the command has ended, so the
    // bar does not stay filled.
    EXPECT_EQ(progress->maximum(), 6);
    EXPECT_EQ(progress->value(), 0);
  }
  EXPECT_EQ(captions(), paths) << "the rows stay where they are";
  EXPECT_TRUE(messages.shown().empty());
  for (const std::string& path : paths)
    EXPECT_TRUE(pathExists(path));
}

// The actions get their enabled state from the timer's handler, so the test calls that handler
// itself after each change and does not wait for a tick.
TEST_F(CleanupTest, KeepOneAndCheckInFolderAreEnabledOnlyWhereTheyCanWork) {
  const std::vector<const char*> keep = {"TB_ListView_KeepOne", "TB_ListView_KeepFirst",
                                         "TB_ListView_KeepOldest", "TB_ListView_KeepNewest",
                                         "TB_ListView_KeepShortest"};
  const std::string a = dir.writeFile("a/x", "same");
  const std::string b = dir.writeFile("b/x", "same");
  // Both files are named x, so this search by name puts them in one group and the keep commands
  // have something to work on.
  searchFromWindow("RadioButton1", {a, b});
  form->Timer1Timer();
  for (const char* item : keep)
    EXPECT_TRUE(control<QAction>(item)->isEnabled()) << item;
  EXPECT_FALSE(control<QAction>("TB_ListView_CheckInFolder")->isEnabled()) << "no row selected";
  select(1);
  form->Timer1Timer();
  EXPECT_TRUE(control<QAction>("TB_ListView_CheckInFolder")->isEnabled());

  // The two modes that look for a given name or date have no groups.
  control<QDateEdit>("EditDateTime1")->setDate(QDate::currentDate());
  for (const char* mode : {"RadioButton5", "RadioButton7"}) {
    SCOPED_TRACE(mode);
    // Both lists are emptied, the results and the files to search, or rows and paths of the round
    // before would mix with the new ones.
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    searchFromWindow(mode, {a, b});
    ASSERT_GT(rows().Count(), 0u);
    form->Timer1Timer();
    for (const char* item : keep)
      EXPECT_FALSE(control<QAction>(item)->isEnabled()) << item;
    // With every row checked, a keep command that wrongly ran would show at once, as it would have
    // to uncheck something.
    checkAll();
    form->TB_ListView_KeepFirstClick();  // reached before the next tick: does nothing
    EXPECT_EQ(checks(), std::vector<bool>(rows().Count(), true));
  }
}

TEST_F(CleanupTest, CheckInFolderTakesTheFoldersOfAllSelectedRowsButNeverAWholeGroup) {
  // The rows are added by hand, so the mode is set by hand too; without a search nothing else in
  // this test sets it.
  rows().RunMode = smNameMatch;
  const std::vector<std::string> paths = {
      dir.writeFile("keep/x", "1"),        // 0 group 1
      dir.writeFile("old/x", "1"),         // 1 group 1: checked
      dir.writeFile("old/deep/y", "2"),    // 2 group 2, wholly inside: its first stays unchecked
      dir.writeFile("old/y", "2"),         // 3 group 2
      dir.writeFile("older/z", "3"),       // 4 group 3: a neighbour whose name begins alike
      dir.writeFile("old/deeper/z", "3"),  // 5 group 3: checked
      dir.writeFile("other/w", "4"),       // 6 group 4: the second selected row's folder
      dir.writeFile("elsewhere/w", "4")};  // 7 group 4
  const int32_t groups[] = {1, 1, 2, 2, 3, 3, 4, 4};
  for (std::size_t i = 0; i < paths.size(); ++i)
    addGroupRow(paths[i], groups[i], 0);
  // Triggered although no row is selected: the command itself has to cope with an empty selection,
  // apart from whether its action is enabled.
  trigger("TB_ListView_CheckInFolder");
  EXPECT_EQ(checks(), std::vector<bool>(8, false)) << "nothing selected: nothing happens";
  select(3);  // old/y: the folder is old/
  view()->selectionModel()->select(view()->model()->index(6, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  trigger("TB_ListView_CheckInFolder");
  // The folders are old/ (row 3) and other/ (row 6). Rows 1, 3, 5 and 6 lie inside and are
  // checked, row 5 from a folder further down. Row 2 lies inside too, but group 2 would then be
  // checked whole, so its first row is spared. Row 4 in older/ shows that the folder's name is
  // compared up to its separator and not as a bare prefix.
  EXPECT_EQ(checks(), (std::vector<bool>{false, true, false, true, false, true, true, false}));
}

TEST_F(CleanupTest, TheLastCopyQuestionAndItsThreeAnswers) {
  struct Case {
    TModalResult answer;
    std::vector<bool> deleted;  // old/a1 old/a2 new/a3 old/b1 new/b2
  };
  // Cancel and a closed box stop the whole command. No goes on with all checked files, last copies
  // included. Yes spares the first row of each group: old/a1 and old/b1.
  const Case cases[] = {{TModalResult::mrCancel, {false, false, false, false, false}},
                        {TModalResult::mrNone, {false, false, false, false, false}},  // box closed
                        {TModalResult::mrNo, {true, true, true, true, true}},
                        {TModalResult::mrYes, {false, true, true, false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    // Every round needs all five files afresh, since the answers No and Yes delete some of them.
    fs::remove_all(dir / "old");
    fs::remove_all(dir / "new");
    // The scripted dialogs live as long as the fixture, so their record is cleared for the count
    // below to be that of this round.
    fileDialogs.confirmations.clear();
    const std::vector<std::string> files = twoContentGroupsAllChecked();
    // Made for each round, so shown() holds the boxes of this round alone.
    MessageScript answers;
    answers.answer({c.answer});
    trigger("TB_ListView_Delete");
    ASSERT_GE(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].title, QStringLiteral("確認"));
    EXPECT_EQ(answers.shown()[0].text, kLastCopyQuestion.arg(2));
    EXPECT_EQ(answers.shown()[0].buttons, mbYes | mbNo | mbCancel);
    EXPECT_EQ(answers.shown().size(), 1u) << "no other box";
    const bool goesOn = c.answer == TModalResult::mrYes || c.answer == TModalResult::mrNo;
    // The question about last copies does not replace the usual confirmation: after Yes or No
    // exactly one follows, after Cancel or a closed box none.
    EXPECT_EQ(fileDialogs.confirmations.size(), goesOn ? 1u : 0u);
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(pathExists(files[i]), !c.deleted[i]) << files[i];
    if (!goesOn) {
      // Stopping must leave the user's checks as they were, so that the command can be given
      // again.
      EXPECT_EQ(checks(), std::vector<bool>(5, true));
    }
    if (c.answer == TModalResult::mrYes) {
      EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[3]}));
      EXPECT_EQ(checks(), (std::vector<bool>{false, false})) << "the kept first rows are unchecked";
    }
  }
}

// Changes old/a1 after the search and before the command, then answers Yes. The copy to keep may
// not simply be the group's first row: it has to be one whose file is still as the search found
// it, here old/a2.
TEST_F(CleanupTest, TheCopyKeptOnYesIsOneThatStillHoldsTheContent) {
  struct Case {
    const char* name;
    bool firstUnchecked;     // old/a1 left unchecked before it changes
    bool firstRemoved;       // old/a1 removed, else rewritten
    std::vector<bool> left;  // old/a1 old/a2 new/a3 old/b1 new/b2
    QString notice;          // the box after the question, if any
  };
  const QString a1 = QString::fromStdString(dir / "old/a1");
  // In all three cases old/a2 survives as the kept copy of "AAAA" and new/a3 goes, while the
  // untouched "BB" group keeps old/b1. The third case has no notice because old/a1 is unchecked,
  // so the command was not asked to delete it.
  const Case cases[] = {
      {"first row rewritten", false, false, {true, true, false, true, false}, kChangedNotice + "\n" + a1},
      {"first row removed", false, true, {false, true, false, true, false}, kGoneNotice + "\n" + a1},
      // An unchecked file that no longer holds the content keeps none of it.
      {"first row unchecked, then rewritten", true, false, {true, true, false, true, false}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    fs::remove_all(dir / "old");
    fs::remove_all(dir / "new");
    const std::vector<std::string> files = twoContentGroupsAllChecked();
    // Row 0 is old/a1. With it unchecked the group is no longer checked whole, yet the question
    // still counts two groups, because the changed file cannot stand for the content.
    if (c.firstUnchecked) rows().SetChecked(0, false);
    if (c.firstRemoved)
      fs::remove(files[0]);
    else
      dir.writeFile("old/a1", "ZZZZ");
    MessageScript answers;
    answers.answer({TModalResult::mrYes});
    trigger("TB_ListView_Delete");
    // ASSERT and not EXPECT: the next line reads the first box, which would be out of range if
    // none was shown.
    ASSERT_GE(answers.shown().size(), 1u);
    EXPECT_EQ(answers.shown()[0].text, kLastCopyQuestion.arg(2));
    ASSERT_EQ(answers.shown().size(), c.notice.isEmpty() ? 1u : 2u);
    if (!c.notice.isEmpty()) {
      EXPECT_EQ(answers.shown()[1].text, c.notice);
    }
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(pathExists(files[i]), c.left[i]) << files[i];
    // Whatever was written after the search must still be there, not merely some file of that
    // name.
    if (pathExists(files[0])) {
      EXPECT_EQ(fileContents(files[0]), "ZZZZ");
    }
    const std::vector<std::string> left = captions();
    EXPECT_EQ(std::find(left.begin(), left.end(), files[0]) != left.end(), !c.firstRemoved)
        << "a gone file's row leaves the list, a changed one's stays";
  }
}

// The window compares files with the search before it asks, and the operation does so again before
// it deletes. This test changes a file between the two, so the refusal comes as an error of the
// operation and not as the window's notice.
TEST_F(CleanupTest, AFileChangedWhileTheConfirmationStandsOpenIsRefused) {
  const std::string a = dir.writeFile("a/x", "same");
  const std::string b = dir.writeFile("b/x", "same");
  searchFromWindow("RadioButton2", {a, b});
  checkAll();
  // The hook runs while the confirmation is being asked, after the window's own look at the files
  // and before the first deletion.
  fileDialogs.onConfirm = [this](const std::string&) { dir.writeFile("a/x", "new work, longer"); };
  trigger("TB_ListView_Delete");
  EXPECT_TRUE(messages.shown().empty()) << "unchanged when the window looked";
  ASSERT_EQ(fileDialogs.errors.size(), 1u);
  EXPECT_EQ(fileDialogs.errors[0].path, a);
  EXPECT_EQ(fileDialogs.errors[0].message, "削除できません。検索の後に変更されています。");
  EXPECT_EQ(fileContents(a), "new work, longer");
  EXPECT_FALSE(pathExists(b));
  EXPECT_EQ(captions(), std::vector<std::string>{a});
}

TEST_F(CleanupTest, AKeptCopyRemovedOrRewrittenWhileTheQuestionStandsOpenLeavesTheCheckedFile) {
  // a/keep.dat and b/dup.dat are equal, only dup.dat is checked; while 「…dup.dat」を完全に削除
  // しますか？ (or the trash's question) is open, another hand takes keep.dat away or rewrites it.
  struct Case {
    const char* item;
    bool removed;  // else rewritten
  };
  const Case cases[] = {{"TB_ListView_Delete", true},
                        {"TB_ListView_Delete", false},
                        {"TB_ListView_Trash", true},
                        {"TB_ListView_Trash", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.removed ? " removed" : " rewritten"));
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    // This is where the trash lives. Emptying it keeps a dup.dat trashed in one round from being
    // mistaken for one of the next.
    fs::remove_all(dir / "data");
    const std::string keep = dir.writeFile("a/keep.dat", "the only content");
    const std::string dup = dir.writeFile("b/dup.dat", "the only content");
    // A second group whose kept copy nobody touches. It shows that only the group that lost its
    // copy is held back and the command goes on with the rest.
    const std::string other = dir.writeFile("c/other.dat", "another content");
    const std::string otherDup = dir.writeFile("d/other.dat", "another content");
    searchFromWindow("RadioButton3", {keep, dup, other, otherDup}, true);
    ASSERT_EQ(rows().Count(), 4u);
    rows().SetChecked(static_cast<std::size_t>(rowOf(dup)), true);
    rows().SetChecked(static_cast<std::size_t>(rowOf(otherDup)), true);
    MessageScript boxes;
    // Acts at the last moment before the operation starts: the window has already seen a good kept
    // copy, so the check must be made again after the answer.
    fileDialogs.onConfirm = [&](const std::string&) {
      if (c.removed) {
        ASSERT_EQ(::unlink(keep.c_str()), 0);
      } else {
        dir.writeFile("a/keep.dat", "rewritten meanwhile");
      }
    };
    trigger(c.item);
    // The lambda refers to locals of this round by reference, so it must not stay installed once
    // they are gone.
    fileDialogs.onConfirm = nullptr;
    EXPECT_EQ(fileContents(dup), "the only content");
    EXPECT_FALSE(pathExists(otherDup)) << "the group whose copy stayed goes on";
    EXPECT_TRUE(fileDialogs.errors.empty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("情報"));
    EXPECT_EQ(
        boxes.shown()[0].text,
        lines(QStringLiteral(
                  "次のファイルは、残すはずのファイルが変更されたか見つからないため、処理しませんでした。"),
              {dup}));
    // otherDup was processed and its row is gone. The other three stay, and dup keeps its check,
    // so the user can decide about it again.
    EXPECT_EQ(captions(), (std::vector<std::string>{keep, dup, other})) << "the left file's row stays";
    EXPECT_TRUE(checked(dup));
    EXPECT_FALSE(pathExists(dir / "data/Trash/files/dup.dat")) << "nothing of it in the trash";
  }
}

TEST_F(CleanupTest, EveryCheckedNameOfAHardLinkedFileGoesWhileAnUncheckedNameKeepsTheContent) {
  // keep, n1 and n2 are three names of one file, copy a true copy of it; all but keep checked.
  // Each name removed moves the change time and the link count of the others: the act's own doing.
  for (const char* item : {"TB_ListView_Delete", "TB_ListView_Trash"}) {
    SCOPED_TRACE(item);
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    // Each command gets its own folder, because the file keep from the first round is still there
    // during the second.
    const std::string folder = std::string(item) + "/";
    const std::string keep = dir.writeFile(folder + "keep", "one content");
    const std::string n1 = dir / (folder + "n1");
    const std::string n2 = dir / (folder + "n2");
    // link() adds a name to the same inode, so keep, n1 and n2 share content, link count and
    // change time. Removing n1 alters the last two for n2, which must not be taken for a change
    // made by someone else.
    ASSERT_EQ(::link(keep.c_str(), n1.c_str()), 0);
    ASSERT_EQ(::link(keep.c_str(), n2.c_str()), 0);
    const std::string copy = dir.writeFile(folder + "copy", "one content");
    searchFromWindow("RadioButton3", {keep, n1, n2, copy}, true);
    ASSERT_EQ(rows().Count(), 4u);
    checkAll();
    // keep stays unchecked, so the content has a name left at the end and no question about last
    // copies is due; the empty message record below confirms that.
    rows().SetChecked(static_cast<std::size_t>(rowOf(keep)), false);
    trigger(item);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_TRUE(fileDialogs.errors.empty());
    EXPECT_EQ(captions(), std::vector<std::string>{keep});
    EXPECT_EQ(fileContents(keep), "one content");
    for (const std::string& path : {n1, n2, copy})
      EXPECT_FALSE(pathExists(path)) << path;
  }
}

// The same course as with the scripted dialogs, but through the real widgets, so that the check
// after the answer is also proved with a modal box that runs its own event loop.
TEST_F(CleanupTest, RealDialogsLeaveTheCheckedFileWhenTheKeptCopyGoesWhileTheQuestionIsOpen) {
  const std::string keep = dir.writeFile("a/keep.dat", "the only content");
  const std::string dup = dir.writeFile("b/dup.dat", "the only content");
  searchFromWindow("RadioButton3", {keep, dup}, true);
  rows().SetChecked(static_cast<std::size_t>(rowOf(dup)), true);
  const RealMessageBoxes realBoxes;
  fileop::WidgetFileOperationDialogs realFileDialogs;
  // Installed over the fixture's scripted dialogs until the test ends. The dialogs object is
  // declared first so that it outlives its installation.
  const fileop::ScopedFileOperationDialogs realInstalled(realFileDialogs);
  SeenBox question;
  SeenBox notice;
  // The real question, and from outside while it stands open: keep.dat goes; then はい.
  detail::whenModalShown(question.looking, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A modal widget that is not a message box, or not visible yet, is passed over by returning
    // false; true reports that the box has been dealt with.
    if (!box || !box->isVisible()) return false;
    question.text = box->text();
    // The file has to go before the button is pressed, since the click lets the command go on.
    EXPECT_EQ(::unlink(keep.c_str()), 0);
    for (QAbstractButton* button : box->buttons())
      if (button->text() == QStringLiteral("はい(&Y)")) button->click();
    return true;
  });
  // Arranged before the trigger, because the command does not return until its modal boxes are
  // closed.
  pressWhenShown(QStringLiteral("OK"), notice);
  trigger("TB_ListView_Delete");
  EXPECT_EQ(question.text,
            QStringLiteral("「") + QString::fromStdString(dup) + QStringLiteral("」を完全に削除しますか？"));
  EXPECT_EQ(notice.title, QStringLiteral("情報"));
  EXPECT_EQ(
      notice.text,
      lines(QStringLiteral(
                "次のファイルは、残すはずのファイルが変更されたか見つからないため、処理しませんでした。"),
            {dup}));
  EXPECT_EQ(fileContents(dup), "the only content");
}

TEST_F(CleanupTest, TheLastCopyQuestionIsOnlyForContentGroupsCheckedWhole) {
  const std::vector<std::string> files = twoContentGroupsAllChecked();
  // One unchecked and unchanged file is enough to take a group out of the question, so the count
  // falls from 2 to 1.
  rows().SetChecked(4, false);  // new/b2: one of the "BB" group stays
  trigger("TB_ListView_Trash");
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, kLastCopyQuestion.arg(1));

  // Every row of a name group checked: names alone do not make copies, so nobody asks.
  form->TB_ListViewClearClick();
  form->TB_ListClearClick();
  const std::string a = dir.writeFile("p/same", "1");
  const std::string b = dir.writeFile("q/same", "2");
  searchFromWindow("RadioButton1", {a, b});
  checkAll();
  // A new script, as the fixture's already holds the box of the first half and could not show that
  // nothing was asked.
  MessageScript quiet;
  trigger("TB_ListView_Trash");
  EXPECT_TRUE(quiet.shown().empty());
  EXPECT_FALSE(pathExists(a));
  EXPECT_FALSE(pathExists(b));
}

TEST_F(CleanupTest, FilesChangedSinceTheSearchStayFilesGoneLeaveTheListAndTheOthersGo) {
  for (const char* command : {"TB_ListView_Delete", "TB_ListView_Trash"}) {
    SCOPED_TRACE(command);
    const bool toTrash = std::string(command) == "TB_ListView_Trash";
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    fs::remove_all(dir / "set");
    // The index decides what happens to each file: 0 to 4 are altered in five different ways, 5 is
    // removed, and 6 and 7 stay as they were and must go.
    const std::vector<std::string> files = {
        dir.writeFile("set/modified", "x"),  dir.writeFile("set/replaced", "x"),
        dir.writeFile("set/folder", "x"),    dir.writeFile("set/link", "x"),
        dir.writeFile("set/rewritten", "x"), dir.writeFile("set/removed", "x"),
        dir.writeFile("set/same1", "x"),     dir.writeFile("set/same2", "x")};
    searchFromWindow("RadioButton2", files);
    ASSERT_EQ(rows().Count(), files.size());
    checkAll();

    // One byte more, so the size alone gives this change away.
    dir.writeFile("set/modified", "xy");
    const std::string other = dir.writeFile("set/other", "x");
    // The new file has the same content and size under the old name; rename() puts it in place of
    // the listed one.
    ASSERT_EQ(::rename(other.c_str(), files[1].c_str()), 0);  // another file, another inode
    // The file must go first, since a folder of the same name cannot be made while it exists.
    // Deleting by path alone would now meet a folder with a file inside.
    ASSERT_EQ(::unlink(files[2].c_str()), 0);
    const std::string inside = dir.writeFile("set/folder/inside", "keep me");
    ASSERT_EQ(::unlink(files[3].c_str()), 0);
    // The link leads to same1, which is itself in the list and has the right content. Following
    // the link would make it look unchanged.
    ASSERT_EQ(::symlink(files[6].c_str(), files[3].c_str()), 0);
    // Other bytes of the same size, both times put back as cp -p or rsync -t leave them.
    struct stat before {};
    // Taken before the rewriting, as the old times could not be read afterwards. utimensat() puts
    // back access and modification time, but the change time moves on and cannot be set this way.
    ASSERT_EQ(::stat(files[4].c_str(), &before), 0);
    dir.writeFile("set/rewritten", "y");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, files[4].c_str(), times, 0), 0);
    ASSERT_EQ(::unlink(files[5].c_str()), 0);

    MessageScript shown;
    trigger(command);
    ASSERT_EQ(shown.shown().size(), 1u);
    EXPECT_EQ(shown.shown()[0].title, QStringLiteral("情報"));
    EXPECT_EQ(shown.shown()[0].buttons, mbOK);
    // The files that are gone come first and the changed ones second, with an empty line between,
    // all in one box. The names follow the order of the rows.
    const QString expected = lines(kGoneNotice, {files[5]}) + "\n\n" +
                             lines(toTrash ? kChangedTrashNotice : kChangedNotice,
                                   {files[0], files[1], files[2], files[3], files[4]});
    EXPECT_EQ(shown.shown()[0].text, expected);

    EXPECT_EQ(fileContents(files[0]), "xy");
    EXPECT_EQ(fileContents(files[1]), "x");
    EXPECT_EQ(fileContents(inside), "keep me") << "the folder and its content are untouched";
    EXPECT_TRUE(fs::is_symlink(files[3]));
    EXPECT_EQ(fileContents(files[4]), "y") << "held back although its size and times are as found";
    EXPECT_FALSE(pathExists(files[6]));
    EXPECT_FALSE(pathExists(files[7]));
    EXPECT_TRUE(fileDialogs.errors.empty());
    EXPECT_EQ(captions(), (std::vector<std::string>(files.begin(), files.begin() + 5)))
        << "the rows of the files held back stay, still checked; the gone one's row leaves";
    EXPECT_EQ(checks(), std::vector<bool>(5, true));
  }
}

TEST_F(CleanupTest, TheNoticeNamesTenFilesAndCountsTheRest) {
  std::vector<std::string> files;
  // Numbers 10 to 22 have two digits throughout, so the order by name is also the order in which
  // the files were made.
  for (int i = 0; i < 13; ++i)
    files.push_back(dir.writeFile("f" + std::to_string(i + 10), "x"));
  searchFromWindow("RadioButton2", files);
  checkAll();
  // Twelve of the thirteen go, two more than the notice names, and the last one stays for the
  // command to work on.
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(::unlink(files[static_cast<std::size_t>(i)].c_str()), 0);
  trigger("TB_ListView_Delete");
  ASSERT_EQ(messages.shown().size(), 1u);
  QStringList lines = messages.shown()[0].text.split('\n');
  // One heading, ten names and one closing line make 12. The closing line counts 12 - 10 = 2 files
  // that are not named.
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines.front(), kGoneNotice);
  EXPECT_EQ(lines[10], QString::fromStdString(files[9]));
  EXPECT_EQ(lines.back(), QStringLiteral("ほか 2 件"));
  EXPECT_EQ(fileDialogs.confirmations,
            (std::vector<std::string>{"「" + files[12] + "」を完全に削除しますか？"}))
      << "the one file left goes on, named by its whole path";
  EXPECT_FALSE(pathExists(files[12]));
  EXPECT_TRUE(captions().empty()) << "the rows of the gone files left the list";
}

TEST_F(CleanupTest, AFileThatBecomesAFolderDuringTheOperationIsRefusedNotEmptied) {
  const std::string a = dir.writeFile("a/x", "same");
  const std::string b = dir.writeFile("b/x", "same");
  searchFromWindow("RadioButton1", {a, b});
  checkAll();
  // Changes the file later than the confirmation does: the hook runs as the operation reaches this
  // very file. The file is removed first so that a folder can take its name.
  fileDialogs.onStep = [&a, this](const std::string& name) {
    if (name != a) return;
    fs::remove(a);
    dir.writeFile("a/x/inside", "keep me");
  };
  trigger("TB_ListView_Delete");
  EXPECT_TRUE(messages.shown().empty()) << "unchanged when the window looked";
  ASSERT_EQ(fileDialogs.errors.size(), 1u);
  EXPECT_EQ(fileDialogs.errors[0].path, a);
  // A folder in the file's place must not be deleted with its content, so the file inside has to
  // survive.
  EXPECT_EQ(fileContents(a + "/inside"), "keep me");
  EXPECT_FALSE(pathExists(b));
  EXPECT_EQ(captions(), std::vector<std::string>{a});
}

TEST_F(CleanupTest, RealBoxesAskAboutTheLastCopiesAndNameTheChangedFiles) {
  const std::vector<std::string> files = twoContentGroupsAllChecked();
  // Both rows of "BB" remain checked, so the question still counts two groups. old/b1 is then the
  // one file left with that content and is the one kept on Yes.
  ASSERT_EQ(::unlink(files[4].c_str()), 0);  // new/b2 is gone since the search
  const RealMessageBoxes realBoxes;
  SeenBox question;
  SeenBox notice;
  pressWhenShown(QStringLiteral("はい(&Y)"), question);
  // The zero timer fires once an event loop runs, which is after the command has started. The
  // search for the OK button therefore does not begin before the one for the question has been set
  // up.
  QTimer::singleShot(0, &notice.looking, [&notice] { pressWhenShown(QStringLiteral("OK"), notice); });
  trigger("TB_ListView_Delete");
  EXPECT_EQ(question.title, QStringLiteral("確認"));
  EXPECT_EQ(question.text, kLastCopyQuestion.arg(2));
  question.buttons.sort();  // laid out in the order of the desktop's style
  QStringList buttons{"はい(&Y)", "いいえ(&N)", "キャンセル"};
  buttons.sort();
  EXPECT_EQ(question.buttons, buttons);
  EXPECT_EQ(notice.title, QStringLiteral("情報"));
  EXPECT_EQ(notice.text, kGoneNotice + "\n" + QString::fromStdString(files[4]));
  EXPECT_TRUE(pathExists(files[0]));
  EXPECT_FALSE(pathExists(files[1]));
  EXPECT_FALSE(pathExists(files[2]));
  EXPECT_TRUE(pathExists(files[3]));
}

TEST_F(CleanupTest, TheStatusBarCountsRowsAndGroupsOfDuplicatesAndTellsWhatKeepingOneWouldFree) {
  // Keeping one "a" of 100 bytes frees the two others, 200 bytes, and keeping one "b" frees 30,
  // which makes 230. The hard link made below is a sixth row but adds nothing, as removing a
  // further name of a file frees no space.
  const std::vector<std::string> files = {
      dir.writeFile("a1", std::string(100, 'a')), dir.writeFile("a2", std::string(100, 'a')),
      dir.writeFile("a3", std::string(100, 'a')), dir.writeFile("b1", std::string(30, 'b')),
      dir.writeFile("b2", std::string(30, 'b'))};
  ASSERT_EQ(::link(files[0].c_str(), (dir / "a1-link").c_str()), 0);
  searchFromWindow("RadioButton3", {files[0], dir / "a1-link", files[1], files[2], files[3], files[4]});
  EXPECT_EQ(statusBar()->PanelText(1), QStringLiteral("6 件 / 2 グループ"));
  EXPECT_EQ(statusBar()->PanelHint(1), QStringLiteral("各グループで1つを残すと 230 バイト空きます"));

  rows().SetChecked(0, true);
  // Takes the checked row off the list and leaves the files alone. Both groups still have at least
  // two rows, so only the count of rows falls.
  trigger("TB_ListView_SelectDetele");
  EXPECT_EQ(statusBar()->PanelText(1), QStringLiteral("5 件 / 2 グループ"));
  rows().SetChecked(4, true);  // b1: b2 is left alone, no longer one of duplicates
  // The deletion leaves one row of the "b" pair, and a single row is no group of duplicates, so
  // the groups fall to 1 along with the rows to 4.
  trigger("TB_ListView_Delete");
  EXPECT_EQ(captions().size(), 4u);
  EXPECT_EQ(statusBar()->PanelText(1), QStringLiteral("4 件 / 1 グループ"));
  form->TB_ListViewClearClick();
  EXPECT_EQ(statusBar()->PanelText(1), QString());
  form->TB_ListClearClick();
  // The names all differ, so a search by name finds nothing. The panel then shows zeros, whereas
  // after clearing the results it was empty.
  searchFromWindow("RadioButton1", files);
  EXPECT_EQ(statusBar()->PanelText(1), QStringLiteral("0 件 / 0 グループ"));
  EXPECT_EQ(statusBar()->PanelHint(1), QString()) << "only the content mode tells the bytes";
}

TEST_F(CleanupTest, LargeCountsTakeThousandsSeparatorsAndAreShownWholeAtTheDesignWidth) {
  rows().RunMode = smNameMatch;
  constexpr int kRows = 200'001;  // 100,000 pairs and one row alone
  std::string path;
  for (int i = 0; i < kRows; ++i) {
    path = "/f" + std::to_string(i);
    TResultRow row;
    row.FilePath = path;
    // Integer division gives two neighbouring rows the same number: rows 0 and 1 get 1, rows 2 and
    // 3 get 2. The last row, 200,000, gets 100,001 for itself alone and is not counted as a group.
    row.NameNo = i / 2 + 1;
    rows().Add(row);
  }
  trigger("TB_ListView_SelectDetele");  // nothing checked: the counts are shown again
  EXPECT_EQ(statusBar()->PanelText(1), QStringLiteral("200,001 件 / 100,000 グループ"));
  ASSERT_EQ(form->width(), 805) << "the window's design width";
  form->Timer1Timer();
  // What panel 0 leaves of the bar's width is the room for panel 1, and the text must fit in it.
  // The check below sets the opposite limit, so that panel 1 does not take more than half.
  EXPECT_GE(statusBar()->width() - statusBar()->PanelWidthAt(0), statusBar()->PanelTextWidth(1))
      << "the counts are not cut";
  EXPECT_GT(statusBar()->PanelWidthAt(0), statusBar()->width() / 2) << "the progress bar keeps its room";
}

TEST_F(CleanupTest, OneFileByTwoPathsIsNeverItsOwnCopyAndSurvivesKeepAndDelete) {
  // The data loss users met: one thesis reached through real/ and through a link or a bind mount
  // of it, a content search, "一覧の先頭を残す", delete.
  const std::string thesis = dir.writeFile("real/thesis.txt", "the only copy");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  const std::string bound = dir.makeDir("bound");
  // Three outcomes have to be told apart at the end: empty when not run as root, present but
  // refused, and mounted. The mount object also has to outlive the loop that uses the path.
  std::optional<ScopedMount> mount;
  if (test::runningAsRoot()) mount.emplace((dir / "real").c_str(), bound, nullptr, MS_BIND, nullptr);
  const bool mounted = mount && mount->mounted();
  struct Case {
    const char* name;
    std::string second;
  };
  std::vector<Case> cases = {{"a symbolic link on the way", dir / "link/thesis.txt"}};
  if (mounted) cases.push_back({"a bind mount", dir / "bound/thesis.txt"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    // The roundabout path is given first, so it becomes the row that stands for the file. Neither
    // list order nor path text tells that both lead to one file.
    searchFromWindow("RadioButton3", {c.second, thesis});
    EXPECT_EQ(rows().Count(), 0u) << "one file is no group";
    const std::string copy = dir.writeFile("other/copy.txt", "the only copy");
    // The results are already empty after the search above; it is the list of files to search that
    // would otherwise hold both paths twice.
    form->TB_ListClearClick();
    searchFromWindow("RadioButton3", {c.second, thesis, copy});
    EXPECT_EQ(captions(), (std::vector<std::string>{c.second, copy})) << "the first path stays";
    // Keeps the row of the roundabout path and checks the true copy. Had thesis been a row of its
    // own, it would be checked here and the deletion would destroy the one file behind both paths.
    trigger("TB_ListView_KeepFirst");
    trigger("TB_ListView_Delete");
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(fileContents(thesis), "the only copy");
    EXPECT_FALSE(pathExists(copy));
  }
  // Decided after the loop, so the link case has run in any event. Being refused as root is a
  // failure, while not being root is merely a skip.
  if (!mounted) {
    if (mount) {
      ADD_FAILURE() << "root could not bind-mount here: " << mount->refusal();
    } else {
      GTEST_SKIP() << "the bind-mount case needs root; the link case ran";
    }
  }
}

TEST_F(CleanupTest, AFolderSeenThroughAFuseMirrorIsNoCopyOfItselfAndKeepAndDeleteLeaveItWhole) {
  // The loss users met: lib/写真/原本 and a bindfs mirror of it searched together, the 原本 rows
  // protected, 一覧の先頭を残す, 削除, はい: every "copy" in the mirror was the original itself.
  const std::string original = dir.makeDir("lib/写真/原本");
  const std::string a = dir.writeFile("lib/写真/原本/a.jpg", "PHOTO A");
  const std::string b = dir.writeFile("lib/写真/原本/b.jpg", "PHOTO B");
  const std::string mirror = dir.makeDir("mirror");
  const BindfsMirror mounted(original, mirror);
  if (!mounted.mounted()) GTEST_SKIP() << mounted.refusal();
  // Four answers for four questions: two folders, each added in two rounds. The count of boxes at
  // the end shows that nothing else was asked.
  messages.answer({TModalResult::mrYes, TModalResult::mrYes, TModalResult::mrYes, TModalResult::mrYes});
  form->AddFolderToList(original);  // フォルダの中の全ファイルをリストに追加しますか？ はい
  form->AddFolderToList(mirror);
  // No files are handed over, because the list was already filled through the folders.
  searchFromWindow("RadioButton3", {}, true);
  EXPECT_EQ(rows().Count(), 0u) << "each file is one file, and no group";

  // With a true copy beside them: the copy goes, the originals stay, whatever the mirror shows.
  const std::string copy = dir.writeFile("lib/写真/コピー/a.jpg", "PHOTO A");
  form->TB_ListClearClick();
  form->AddFolderToList(original);
  form->AddFolderToList(mirror);
  form->AddFileToList(copy);
  searchFromWindow("RadioButton3", {}, true);
  // a.jpg is represented by its original path, since that folder was added before the mirror.
  // b.jpg has no true copy and so no row, although the mirror shows it a second time.
  ASSERT_EQ(captions(), (std::vector<std::string>{a, copy}));
  select(0);
  triggerEnabled("TB_ListView_Protect");
  triggerEnabled("TB_ListView_KeepFirst");
  EXPECT_EQ(checks(), (std::vector<bool>{false, true}));
  triggerEnabled("TB_ListView_Delete");
  EXPECT_EQ(messages.shown().size(), 4u) << "no box but the four folder questions";
  EXPECT_EQ(fileDialogs.confirmations.size(), 1u);
  EXPECT_EQ(fileContents(a), "PHOTO A");
  EXPECT_EQ(fileContents(b), "PHOTO B");
  // Read through the mirror once more: had the deletion reached the original by that way, this
  // would fail together with the check of a.
  EXPECT_EQ(fileContents(mirror + "/a.jpg"), "PHOTO A");
  EXPECT_FALSE(pathExists(copy));
}

TEST_F(CleanupTest, TheRowsTellTheirHardLinksAndTheDateColumnTheFullTime) {
  const std::string a = dir.writeFile("a", "same");
  const std::string b = dir.writeFile("b", "same");
  // The two further names are not added to the search. The tip still says 3, so the number is that
  // of the file's names on the disk and not of the rows in the list.
  ASSERT_EQ(::link(a.c_str(), (dir / "a-name2").c_str()), 0);
  ASSERT_EQ(::link(a.c_str(), (dir / "a-name3").c_str()), 0);
  control<QRadioButton>("RadioButton3")->click();
  control<QCheckBox>("chkOptionFileDate")->setChecked(true);  // the choice of mode clears it
  form->AddFileToList(a);
  form->AddFileToList(b);
  form->btnSearchStartClick();
  ASSERT_EQ(captions(), (std::vector<std::string>{a, b}));
  const auto tip = [this](int row, int column) {
    return rows().index(row, column).data(Qt::ToolTipRole).toString();
  };
  // The expected text is worked out from the row's own identity, because the test cannot choose
  // when a file is created.
  const FileTimeStamp created = StampOfNanoseconds(rows().Identity(0).created);
  const QString fullTime = QString::fromStdString(DateTimeText(created.seconds, created.nanoseconds));
  EXPECT_EQ(tip(0, 0), QStringLiteral("ハードリンク（3 個の名前）"));
  // The date column has two things to tell, so its tip holds the full time first and the hard
  // links on a second line.
  EXPECT_EQ(tip(0, 4), fullTime + QStringLiteral("\nハードリンク（3 個の名前）"));
  EXPECT_TRUE(tip(1, 0).isEmpty()) << "one name: no tip";
  EXPECT_EQ(rows().index(0, 4).data().toString(), fullTime.left(10)) << "the column shows the day";
  // Ten characters of date, a space and eleven of time with hundredths make 22; the first ten are
  // what the column itself shows.
  EXPECT_EQ(fullTime.size(), 22) << fullTime.toStdString();  // 2026/12/20 16:04:15.68
  // As the view shows it under the pointer.
  const QPoint at = view()->visualRect(rows().index(0, 0)).center();
  // The event is sent straight to the viewport, which spares the test moving a pointer and waiting
  // for the tip's delay.
  QHelpEvent help(QEvent::ToolTip, at, view()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view()->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("ハードリンク（3 個の名前）"));
}

TEST_F(CleanupTest, EveryOtherGroupIsShadedWhileTheListIsSortedByTheModesColumn) {
  // The equal names are interleaved, so the list has to bring them together: x x, y y, z z.
  const std::vector<std::string> files = {dir.writeFile("a/x", "1"), dir.writeFile("b/y", "2"),
                                          dir.writeFile("c/x", "3"), dir.writeFile("d/y", "4"),
                                          dir.writeFile("e/z", "5"), dir.writeFile("f/z", "6")};
  searchFromWindow("RadioButton1", files);
  auto shaded = [this] {
    std::vector<bool> marks;
    // Reads the marks in the order shown. A valid background means shaded, whatever its colour, so
    // the test does not depend on a palette.
    for (int row = 0; row < static_cast<int>(rows().Count()); ++row)
      marks.push_back(rows().index(row, 2).data(Qt::BackgroundRole).isValid());
    return marks;
  };
  EXPECT_EQ(shaded(), (std::vector<bool>{false, false, true, true, false, false}));
  // Raises the header's signal directly in place of a mouse click. Section 0 sorts by path, which
  // mixes the groups; section 1 brings them together again and the shading must come back.
  view()->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(shaded(), std::vector<bool>(6, false)) << "sorted by path, the groups are apart";
  view()->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(shaded(), (std::vector<bool>{false, false, true, true, false, false}));
}

TEST_F(CleanupTest, KeepOneLeavesTheChecksAloneWhenTheListIsSortedMeanwhile) {
  rows().RunMode = smNameMatch;
  for (int i = 0; i < 4; ++i)
    addGroupRow(dir / ("f" + std::to_string(3 - i)), 1, 0);
  // The command keeps the window alive while it goes over the rows: a click on a header may come.
  // On a clock that moves a whole time slice on at each look, each of its pumps lets it in.
  SetPumpClock([at = std::chrono::steady_clock::now()]() mutable { return at += std::chrono::seconds(1); });
  // Queued before the command starts, so the click arrives when the command first lets events
  // through, in the middle of its work.
  QTimer::singleShot(0, [this] { view()->horizontalHeader()->sectionClicked(0); });
  trigger("TB_ListView_KeepFirst");
  // An empty function takes the test's clock out again, so that it does not affect what runs
  // later. The events still waiting are then handled before the list is looked at.
  SetPumpClock({});
  QCoreApplication::processEvents();
  EXPECT_EQ(captions().front(), dir / "f0") << "the sort came through";
  // Row numbers gathered before the sort would point at other files after it. No check at all
  // shows that the command gave up its result and did not apply it to rows that had moved.
  EXPECT_EQ(checks(), std::vector<bool>(4, false));
}

}  // namespace
}  // namespace ombrell::test
