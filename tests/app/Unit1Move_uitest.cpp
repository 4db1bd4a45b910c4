// Moving the checked files into a folder from the window, each under its path below the folder of
// the target list it came from; and the folders a delete, a move to the trash or a move left
// empty, offered for removal in one question.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QComboBox>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "components/widgets/STSPRBAR.h"
#include "platform/core/PathInfo.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ModalFileDialogs.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

namespace fs = std::filesystem;

// Opening line of the box that offers emptied folders. The expected texts add one path per line
// after it, and one test uses it as a prefix to tell this box from others.
const QString kEmptiedQuestion = QStringLiteral("空になったフォルダを削除しますか？");

// Members are built in the order declared and destroyed in reverse, so `dir` has to stay first:
// `dataHome` builds its path from it, and the folder must outlive everything that works inside it.
// In the same way `fileDialogs` comes before the scope object that holds a reference to it.
class MoveTest : public WindowTest {
 protected:
  // The folder dropped whole (its question answered はい), then the files given by name, searched
  // by content, whole files compared.
  void searchDropped(const std::string& folder, const std::vector<std::string>& byName = {}) {
    // Queued before the folder is added, because the question comes up inside AddFolderToList.
    // That box stays in `messages.shown()`, so tests that drop a folder count from an index taken
    // later.
    messages.answer({TModalResult::mrYes});
    form->AddFolderToList(folder);
    searchFromWindow("RadioButton3", byName, true);
  }
  void check(const std::vector<std::string>& paths) {
    // Rows are looked up by path, since the order of the result list need not be the order in
    // which a test wrote its files.
    for (const std::string& path : paths)
      rows().SetChecked(static_cast<std::size_t>(rowOf(path)), true);
  }
  QString statusMessage() const { return statusBar()->PanelText(3); }
  // The texts of the boxes shown from index `from` on.
  QStringList shownFrom(std::size_t from) const {
    // With `from` taken as `shown().size()` just before an act, this yields the boxes of that act
    // alone; an act that showed none gives an empty list.
    QStringList texts;
    for (std::size_t i = from; i < messages.shown().size(); ++i)
      texts << messages.shown()[i].text;
    return texts;
  }

  TempDir dir;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
  MessageScript messages;
  FileDialogScript folders;
};

// Four equal files form one group. `keep` stays unchecked, so a copy remains and no question about
// keeping one comes before the move.
TEST_F(MoveTest, EachCheckedFileGoesUnderItsPathBelowTheFolderItCameFrom) {
  const std::string drop = dir / "photos";
  const std::string keep = dir.writeFile("photos/2024/keep.jpg", "same");
  const std::string deep = dir.writeFile("photos/2024/trip/day1/dup.jpg", "same");
  const std::string side = dir.writeFile("photos/old/dup.jpg", "same");
  // Lies outside `photos`, so it has no dropped folder to be relative to and lands directly in the
  // target.
  const std::string byName = dir.writeFile("loose/dup.jpg", "same");
  dir.writeFile("photos/old/notes.txt", "stays");
  searchDropped(drop, {byName});
  ASSERT_EQ(rows().Count(), 4u);
  check({deep, side, byName});
  const std::string to = dir.makeDir("review");
  folders.answerFolder(to);
  messages.answer({TModalResult::mrNo});  // the folders left empty stay
  // Skips the box already answered while the folder was dropped.
  const std::size_t shown = messages.shown().size();

  triggerEnabled("TB_ListView_Move");

  ASSERT_EQ(folders.askedFolders().size(), 1u);
  EXPECT_EQ(folders.askedFolders()[0], QStringLiteral("チェックされたアイテムの移動先"));
  // The dropped folder's own name is left out: `photos/2024/trip/day1/dup.jpg` becomes
  // `2024/trip/day1/dup.jpg` under the target.
  EXPECT_EQ(fileContents(to + "/2024/trip/day1/dup.jpg"), "same");
  EXPECT_EQ(fileContents(to + "/old/dup.jpg"), "same");
  EXPECT_EQ(fileContents(to + "/dup.jpg"), "same") << "a file given by name: its own name";
  for (const std::string& path : {deep, side, byName})
    EXPECT_FALSE(pathExists(path)) << path;
  EXPECT_EQ(fileContents(keep), "same");
  EXPECT_EQ(captions(), std::vector<std::string>{keep}) << "the moved rows leave the list";
  EXPECT_EQ(statusMessage(), QStringLiteral("3 個のファイルを移動しました"));
  EXPECT_EQ(fileDialogs.progressTitles, std::vector<std::string>{"移動しています..."});
  // Only the folders this move emptied, below the dropped folder; old/ keeps its notes.
  ASSERT_EQ(shownFrom(shown),
            QStringList{kEmptiedQuestion + "\n" + QString::fromStdString(drop + "/2024/trip/day1") + "\n" +
                        QString::fromStdString(drop + "/2024/trip")});
  // The question was answered with No, so the folder must still be there although it is empty.
  EXPECT_TRUE(pathExists(drop + "/2024/trip/day1"));

  // The next move starts where this one went.
  folders.answerFolder(std::nullopt);
  check({keep});
  triggerEnabled("TB_ListView_Move");
  // Index 1 is the second time the folder dialog was asked for; its start is the target chosen the
  // first time.
  EXPECT_EQ(folders.folderStarts()[1], to);
  EXPECT_EQ(fileContents(keep), "same") << "cancelled in the dialog";
}

// Files given by name all aim at the top of the target, so `b` and `c` both want `report.txt`,
// which is taken. The first gets `(2)`, and as that name is then taken as well, the second gets
// `(3)`.
TEST_F(MoveTest, ANameAlreadyTakenGetsAFreshOneAndIsSaid) {
  const std::string a = dir.writeFile("a/report.txt", "same");
  const std::string b = dir.writeFile("b/report.txt", "same");
  const std::string c = dir.writeFile("c/report.txt", "same");
  const std::string to = dir.makeDir("to");
  std::ofstream(to + "/report.txt") << "already there";
  searchFromWindow("RadioButton3", {a, b, c}, true);
  check({b, c});
  folders.answerFolder(to);

  triggerEnabled("TB_ListView_Move");

  // The renaming is the sole box. `b/` and `c/` are now empty too, but they belong to no dropped
  // folder and are not offered for removal.
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("移動先に同じ名前のファイルがあったため、次の名前にしました。\n") +
                QString::fromStdString(to + "/report (2).txt\n" + to + "/report (3).txt"));
  EXPECT_EQ(fileContents(to + "/report.txt"), "already there");
  EXPECT_EQ(fileContents(to + "/report (2).txt"), "same");
  EXPECT_EQ(fileContents(to + "/report (3).txt"), "same");
}

TEST_F(MoveTest, AFolderEmptiedByAnotherHandWhileTheMoveWasCancelledIsNoneOfItsOwn) {
  const std::string drop = dir / "d";
  // Unchecked and directly in the dropped folder: it leaves the group a copy.
  const std::string kept = dir.writeFile("d/kept", "same");
  const std::string a = dir.writeFile("d/a/file", "same");
  const std::string b = dir.writeFile("d/b/file", "same");
  searchDropped(drop);
  check({a, b});
  // The move takes the rows in the list's order.
  const bool aFirst = rowOf(a) < rowOf(b);
  // Which of the two is moved first depends on the list, so the expectations are written for
  // `first` and `second` instead of for `a` and `b`.
  const std::string first = aFirst ? a : b;
  const std::string second = aFirst ? b : a;
  folders.answerFolder(dir.makeDir("to"));
  fileDialogs.cancelAfterSteps = 2;  // キャンセル while the first file is at work
  // Deletes the second file while the first is being worked on. The step may be reported more than
  // once for the same file; fs::remove on a path already gone returns false and does not throw.
  fileDialogs.onStep = [&](const std::string& name) {
    if (name == first) fs::remove(second);  // meanwhile
  };
  messages.answer({TModalResult::mrNo});
  const std::size_t shown = messages.shown().size();

  triggerEnabled("TB_ListView_Move");

  ASSERT_EQ(shownFrom(shown).size(), 1);
  // One folder is named: the one whose file the move itself took. The parent of `second` is just
  // as empty, but the move did not empty it.
  EXPECT_EQ(shownFrom(shown)[0], kEmptiedQuestion + "\n" + QString::fromStdString(ParentPath(first)));
  // Cutting `drop.size() + 1` characters removes the dropped folder and its slash, leaving
  // `a/file` or `b/file`. The file at work when the cancel came is still moved whole.
  EXPECT_EQ(fileContents(dir / ("to/" + first.substr(drop.size() + 1))), "same");
  EXPECT_FALSE(pathExists(second));
  EXPECT_TRUE(pathExists(ParentPath(second)));
}

// The target is a mount of its own, where a plain rename cannot reach, so the files have to be
// copied and the sources removed. The checks made before a delete must hold on that path too.
TEST_F(MoveTest, TheGuardsOfTheDeleteHoldAcrossFileSystems) {
  const std::string mounted = dir.makeDir("other");
  const ScopedTmpfs tmpfs(mounted);
  // Mounting may be refused where the test runs; the test is then skipped with the reason given.
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string kept = dir.writeFile("kept.bin", "AAAA");
  const std::string moved = dir.writeFile("x/moved.bin", "AAAA");
  const std::string changed = dir.writeFile("x/changed.bin", "AAAA");
  const std::string lonely1 = dir.writeFile("y/b1", "BB");
  const std::string lonely2 = dir.writeFile("y/b2", "BB");
  searchFromWindow("RadioButton3", {kept, moved, changed, lonely1, lonely2}, true);
  ASSERT_EQ(rows().Count(), 5u);
  check({moved, changed, lonely1, lonely2});
  // Changes the file after the search has read it: five bytes now instead of four. Its group still
  // has the unchecked `kept`, so the BB group is the one without a remaining copy, hence the count
  // of 1 in the first box.
  std::ofstream(changed, std::ios::app) << "!";
  folders.answerFolder(mounted);
  // Every file of the BB group is checked: keep one of it.
  messages.answer({TModalResult::mrYes});

  triggerEnabled("TB_ListView_Move");

  EXPECT_TRUE(
      messages.shown()[0].text.startsWith(QStringLiteral("残るファイルがないグループが 1 個あります")));
  EXPECT_EQ(messages.shown()[1].text,
            QStringLiteral("検索の後に変更されたため、次のファイルは移動しません。\n") +
                QString::fromStdString(changed));
  EXPECT_EQ(fileContents(mounted + "/moved.bin"), "AAAA");
  EXPECT_FALSE(pathExists(moved));
  EXPECT_EQ(fileContents(changed), "AAAA!");
  EXPECT_TRUE(pathExists(lonely1)) << "kept as the group's copy";
  EXPECT_EQ(fileContents(mounted + "/b2"), "BB");
  EXPECT_EQ(fileContents(kept), "AAAA");
  // A file left out of the move keeps its row and its check mark.
  EXPECT_TRUE(checked(changed));
}

TEST_F(MoveTest, TheFoldersLeftEmptyAreNeverTheDroppedOneNorOneThatGainedAnEntry) {
  const std::string drop = dir / "lib";
  const std::string keep = dir.writeFile("lib/keep/a.txt", "same");
  const std::string top = dir.writeFile("lib/top.txt", "same");
  const std::string gains = dir.writeFile("lib/gains/a.txt", "same");
  const std::string chain = dir.writeFile("lib/x/y/a.txt", "same");
  // Its content differs, so it is no row of the list, yet it keeps `x/` from becoming empty once
  // `x/y` is.
  const std::string other = dir.writeFile("lib/x/b.txt", "other");
  searchDropped(drop);
  ASSERT_EQ(rows().Count(), 4u);
  check({keep, gains, chain});
  fileDialogs.confirmAnswer = true;
  // Yes to removing the emptied folders, then OK to the report on the one that could not be
  // removed.
  messages.answer({TModalResult::mrYes, TModalResult::mrOk});
  // Puts a file into `gains/` while the question is open, after the folder was listed as empty.
  // The removal must therefore look again at each folder and not rely on the list it showed.
  messages.onShow = [&](const ShownMessage& box) {
    if (box.text.startsWith(kEmptiedQuestion)) dir.writeFile("lib/gains/new.txt", "arrived meanwhile");
  };
  const std::size_t shown = messages.shown().size();

  triggerEnabled("TB_ListView_Trash");

  ASSERT_EQ(shownFrom(shown).size(), 2);
  // x/ keeps a file of its own; the dropped folder is never offered.
  EXPECT_EQ(
      shownFrom(shown)[0],
      kEmptiedQuestion + "\n" + QString::fromStdString(drop + "/x/y\n" + drop + "/gains\n" + drop + "/keep"));
  EXPECT_EQ(shownFrom(shown)[1],
            QStringLiteral("次のフォルダは削除しませんでした。\n\n中身ができています：\n") +
                QString::fromStdString(drop + "/gains"));
  for (const char* gone : {"/x/y", "/keep"})
    EXPECT_FALSE(pathExists(drop + gone)) << gone;
  EXPECT_TRUE(pathExists(drop + "/gains/new.txt"));
  EXPECT_EQ(fileContents(other), "other");
  EXPECT_EQ(fileContents(top), "same");

  // A folder another hand emptied while the act took nothing is none of the act's.
  const std::string lone = dir.writeFile("lib/lone/a.txt", "same");
  form->TB_ListViewClearClick();
  form->TB_ListClearClick();
  searchDropped(drop);
  check({lone});
  fileDialogs.confirmAnswer = false;
  // The file vanishes while the confirmation is open, and the confirmation is then refused. The
  // delete took nothing, so `lone/` must not be offered although it is empty.
  fileDialogs.onConfirm = [&](const std::string&) { fs::remove(lone); };
  const std::size_t before = messages.shown().size();
  triggerEnabled("TB_ListView_Delete");
  EXPECT_EQ(shownFrom(before), QStringList()) << "no question";
  EXPECT_TRUE(pathExists(drop + "/lone"));
}

// `realBoxes_` belongs to the derived class, so it is built after the scripted `messages` of the
// base and destroyed before it.
class RealDialogsMoveTest : public MoveTest {
 private:
  RealMessageBoxes realBoxes_;
};

TEST_F(RealDialogsMoveTest, TheRealFolderDialogAndTheRealQuestionAboutTheFoldersLeftEmpty) {
  const std::string drop = dir / "music";
  const std::string keep = dir.writeFile("music/a/keep.ogg", "same");
  const std::string dup = dir.writeFile("music/b/c/dup.ogg", "same");
  SeenBox addFolder;
  // Arranged ahead of the call, because a real modal box holds up AddFolderToList until a button
  // is pressed. `searchDropped` is of no use here: it answers through the script.
  pressWhenShown(QStringLiteral("はい(&Y)"), addFolder);
  form->AddFolderToList(drop);
  searchFromWindow("RadioButton3", {}, true);
  ASSERT_EQ(rows().Count(), 2u);
  check({dup});
  const std::string to = dir.makeDir("to");
  WidgetFileDialogs realFolders;
  // Declared after `realFolders`, which it refers to, so that it goes first at the end of the
  // test.
  ScopedFileDialogs installed(realFolders);
  SeenFileDialog dialog;
  chooseFolderWhenShown(QString::fromStdString(to), dialog);
  SeenBox question;
  // Both the folder dialog and this question open inside the single trigger below, so both answers
  // have to be in place before it.
  pressWhenShown(QStringLiteral("はい(&Y)"), question);

  triggerEnabled("TB_ListView_Move");

  EXPECT_EQ(dialog.title, QStringLiteral("チェックされたアイテムの移動先"));
  EXPECT_EQ(fileContents(to + "/b/c/dup.ogg"), "same");
  // `b/` held nothing but `c/`, so it counts as emptied as well. The child comes before its
  // parent, the order in which they can be removed.
  EXPECT_EQ(question.text, kEmptiedQuestion + "\n" + QString::fromStdString(drop + "/b/c\n" + drop + "/b"));
  EXPECT_FALSE(pathExists(drop + "/b"));
  EXPECT_EQ(fileContents(keep), "same");
}

}  // namespace
}  // namespace ombrell::test
