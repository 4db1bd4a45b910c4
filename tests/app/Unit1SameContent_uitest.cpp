// Replacing the checked files of the content mode by hard links of the file their group keeps, or
// making them shared copies of it: the question, the act on real files, the rows afterwards, the
// one box of refusals at the end and the message in the status bar.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QRadioButton>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "components/widgets/STSPRBAR.h"
#include "platform/fileop/core/RecordedFile.h"
#include "platform/widgets/MessageDialogs.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

// The refusal box opens with one of these two lines. The tests then expect a blank line, a reason
// ending in a full-width colon and one path to a line, with a further blank line between reasons.
const QString kLinkRefusals = QStringLiteral("次のファイルはハードリンクに置き換えませんでした。");
const QString kShareRefusals = QStringLiteral("次のファイルは共有コピーにしませんでした。");
// This text plays two parts. When no checked file can be shared it is the whole box, with no
// paths; in a run where some files were shared it is a reason like the others, below
// kShareRefusals and above the paths it applies to.
const QString kNoSharing = QStringLiteral("このファイルシステムは共有コピーに対応していません");

// Base of both fixtures. It searches real files in a temporary folder and scripts the progress and
// delete dialogs, but leaves message boxes to the derived classes, which either answer them from a
// script or let the real ones appear.
class SameContentTest : public WindowTest {
 protected:
  // A content search over the files, whole files compared.
  void search(const std::vector<std::string>& files) { searchFromWindow("RadioButton3", files, true); }
  // Rows are looked up by path, so a test need not know the order in which the search listed its
  // groups. It only sets checks and never clears one, and each path must already have a row.
  void check(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
      rows().SetChecked(static_cast<std::size_t>(rowOf(path)), true);
  }
  // Column 0 carries the tooltip in which the tests look for the notes on hard links, symbolic
  // links and shared blocks.
  QString tipOf(const std::string& path) const {
    return rows().index(rowOf(path), 0).data(Qt::ToolTipRole).toString();
  }
  // Panel 3 holds the message about the last act. The forecast of what can be freed is separate,
  // in the hint of panel 1.
  QString statusMessage() const { return statusBar()->PanelText(3); }

  // The order of these members matters. dataHome builds its path from dir, and scriptedFileDialogs
  // refers to fileDialogs, so each must be declared after what it uses. Destruction runs
  // backwards: the scripted dialogs are withdrawn and the variable restored before the folder
  // object goes.
  TempDir dir;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
};

class ScriptedSameContentTest : public SameContentTest {
 protected:
  // One script serves the whole test: shown() keeps growing, so an index into it counts from the
  // start of the test and not from the latest command. An answer has to be queued before the
  // command that asks.
  MessageScript messages;
};

TEST_F(ScriptedSameContentTest, TheCheckedFilesBecomeNamesOfTheFileTheirGroupKeeps) {
  // The first argument is the size in bytes, from which the totals in the status bar follow.
  // Contents meant to differ get a different second argument, so this search finds a group of
  // three files and a group of two.
  const std::string content = patterned(3000, 1);
  const std::string kept = dir.writeFile("kept/a.bin", content);
  const std::string copy1 = dir.writeFile("copies/a1.bin", content);
  const std::string copy2 = dir.writeFile("copies/deep/a2.bin", content);
  const std::string other = dir.writeFile("other/b.bin", patterned(500, 2));
  const std::string otherCopy = dir.writeFile("copies/b.bin", patterned(500, 2));
  search({kept, copy1, copy2, other, otherCopy});
  ASSERT_EQ(rows().Count(), 5u);
  // The timer handler is called by hand so that the state of the action reflects the present
  // checks, without waiting for the timer to fire.
  form->Timer1Timer();
  EXPECT_FALSE(control<QAction>("TB_ListView_HardLink")->isEnabled()) << "nothing checked";
  // Checks every row but the first of each group: two of the three and one of the two, hence 3.
  triggerEnabled("TB_ListView_KeepFirst");
  ASSERT_EQ(rows().CheckedCount(), 3);
  // Taken before the act, so the comparisons below show that the copies became names of the
  // existing file, and not that all of them were moved to some new one.
  const ino_t keptInode = inodeOf(kept);
  const ino_t otherInode = inodeOf(other);

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");

  ASSERT_EQ(messages.shown().size(), 1u) << "the question, and no refusal";
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("確認"));
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral(
                "チェックされた 3 個のファイルを、同じ内容のファイルへのハードリンクに置き換えますか？"));
  // Nothing about the owner, rights or attributes would change here, so Yes and No are enough. The
  // question gains a Cancel when there are such changes to leave out.
  EXPECT_EQ(messages.shown()[0].buttons, mbYes | mbNo);
  EXPECT_EQ(fileDialogs.progressTitles, std::vector<std::string>{"ハードリンクに置き換えています..."});
  EXPECT_EQ(inodeOf(copy1), keptInode);
  EXPECT_EQ(inodeOf(copy2), keptInode);
  EXPECT_EQ(inodeOf(otherCopy), otherInode);
  EXPECT_EQ(fileContents(copy2), content);
  EXPECT_EQ(rows().Count(), 5u) << "the rows stay";
  EXPECT_EQ(rows().CheckedCount(), 0);
  for (const std::string& path : {kept, copy1, copy2})
    EXPECT_TRUE(tipOf(path).contains(QStringLiteral("ハードリンク（3 個の名前）"))) << path;
  // 3,000 + 3,000 + 500 bytes: the size of each replaced file counts once, and the kept files
  // count for nothing.
  EXPECT_EQ(statusMessage(),
            QStringLiteral("3 個のファイルをハードリンクに置き換え、6,500 バイト空きました"));
  EXPECT_GT(statusBar()->PanelWidthAt(0), 0);

  // The rows record the files as the links left them: the guard lets a delete of a replaced name
  // go through, and the kept file's other names keep the content.
  check({copy1});
  // The delete is confirmed through the file operation dialogs and not through a message box,
  // which is why the count of shown messages stays at 1 below.
  fileDialogs.confirmAnswer = true;
  triggerEnabled("TB_ListView_Delete");
  EXPECT_EQ(messages.shown().size(), 1u) << "nothing reported as changed since the search";
  EXPECT_FALSE(pathExists(copy1));
  EXPECT_EQ(fileContents(kept), content);
  EXPECT_EQ(rows().Count(), 4u);
  // The delete leaves the message of the link run standing; clearing the list is what empties it.
  EXPECT_EQ(statusMessage(),
            QStringLiteral("3 個のファイルをハードリンクに置き換え、6,500 バイト空きました"));
  form->TB_ListViewClearClick();
  EXPECT_EQ(statusMessage(), QString());
}

TEST_F(ScriptedSameContentTest, ANoChangesNothingAndTheQuestionCountsWithSeparators) {
  // The rows go straight into the model and no files are made for them. That works because an
  // answer of No ends the command before it gets to the files.
  rows().RunMode = smContentMatch;
  for (int i = 0; i < 1002; ++i) {
    const std::string path = dir / ("f" + std::to_string(i));
    TResultRow row;
    row.FilePath = path;
    row.DataNo = 1;
    rows().Add(row);
    // Row 0 stays unchecked as the file to keep, which leaves 1,001 of the 1,002 rows checked:
    // just enough for the count to need a thousands separator.
    rows().SetChecked(rows().Count() - 1, i > 0);
  }
  messages.answer({TModalResult::mrNo});
  triggerEnabled("TB_ListView_HardLink");
  messages.answer({TModalResult::mrNo});
  triggerEnabled("TB_ListView_Dedupe");
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral(
                "チェックされた 1,001 個のファイルを、同じ内容のファイルへのハードリンクに置き換えますか？"));
  EXPECT_EQ(
      messages.shown()[1].text,
      QStringLiteral("チェックされた 1,001 個のファイルを、同じ内容のファイルとの共有コピーにしますか？"));
  // No progress title means that neither run was started, which says more than the unchanged
  // checks alone.
  EXPECT_TRUE(fileDialogs.progressTitles.empty());
  EXPECT_EQ(rows().CheckedCount(), 1001);

  // Outside the content mode the groups are no copies: neither command is offered.
  rows().RunMode = smNameMatch;
  form->Timer1Timer();
  EXPECT_FALSE(control<QAction>("TB_ListView_HardLink")->isEnabled());
  EXPECT_FALSE(control<QAction>("TB_ListView_Dedupe")->isEnabled());
}

TEST_F(ScriptedSameContentTest, RefusedFilesAreListedByReasonInOneBoxAndKeepTheirChecks) {
  const std::string content = patterned(2000, 3);
  const std::string kept = dir.writeFile("kept/a.bin", content);
  const std::string changed = dir.writeFile("copies/changed.bin", content);
  const std::string linked = dir.writeFile("copies/linked.bin", content);
  // A group whose every row is checked has no file to link to; twelve rows of it show ten paths.
  std::vector<std::string> lonely;
  // The names run from 10 to 21. All have two digits, so order by name and order by number agree,
  // and the first ten entries of this vector are the ten paths the box is expected to show.
  for (int i = 0; i < 12; ++i)
    lonely.push_back(dir.writeFile("lonely/" + std::to_string(10 + i), patterned(100, 4)));
  std::vector<std::string> all = {kept, changed, linked};
  all.insert(all.end(), lonely.begin(), lonely.end());
  search(all);
  ASSERT_EQ(rows().Count(), 15u);
  check({changed, linked});
  check(lonely);
  const ino_t changedInode = inodeOf(changed);
  // Between the last look and the act, someone writes to the file.
  const fileop::ScopedBeforeActHook hook([&changed](const std::string& path) {
    // The hook is called with the path of each file, so it has to pick out the one to disturb.
    // Appending keeps the inode, so the comparison with changedInode further down can tell a file
    // that was written to from one that was replaced.
    if (path == changed) std::ofstream(changed, std::ios::app) << "!";
  });

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");

  // Thirteen files are refused for two different reasons, yet only one box follows the question.
  ASSERT_EQ(messages.shown().size(), 2u);
  const ShownMessage& box = messages.shown()[1];
  EXPECT_EQ(box.title, QStringLiteral("情報"));
  EXPECT_EQ(box.buttons, mbOK);
  QString expected =
      kLinkRefusals + "\n\n" + QStringLiteral("同じ内容のチェックされていないファイルがありません：");
  // Ten of the twelve paths are written out and the remaining 12 - 10 = 2 become the line of
  // further files. The reason for the lonely group comes first, then a blank line and the reason
  // for the changed file.
  for (int i = 0; i < 10; ++i)
    expected += "\n" + QString::fromStdString(lonely[static_cast<std::size_t>(i)]);
  expected +=
      QStringLiteral("\nほか 2 件\n\n検索の後に変更されています：\n") + QString::fromStdString(changed);
  EXPECT_EQ(box.text, expected);
  EXPECT_EQ(inodeOf(changed), changedInode);
  EXPECT_EQ(inodeOf(linked), inodeOf(kept));
  EXPECT_TRUE(checked(changed)) << "a refused row keeps its check";
  EXPECT_FALSE(checked(linked));
  for (const std::string& path : lonely)
    EXPECT_TRUE(checked(path)) << path;
  // Of the fourteen checked files only linked.bin was replaced, so the message counts 1 file and
  // its 2,000 bytes.
  EXPECT_EQ(statusMessage(),
            QStringLiteral("1 個のファイルをハードリンクに置き換え、2,000 バイト空きました"));
}

TEST_F(ScriptedSameContentTest, ACancelStopsBeforeTheNextFileAndLeavesTheRestChecked) {
  const std::string content = patterned(800, 11);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::vector<std::string> copies = {dir.writeFile("c1.bin", content), dir.writeFile("c2.bin", content),
                                           dir.writeFile("c3.bin", content)};
  search({kept, copies[0], copies[1], copies[2]});
  check(copies);
  fileDialogs.cancelAfterSteps = 2;  // キャンセル is pressed while the first file is at work

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");

  EXPECT_EQ(messages.shown().size(), 1u) << "files not reached are no refusals";
  // The second name is announced and the cancel is noticed before that file is touched: c2.bin
  // appears among the progress names but keeps its own inode, and c3.bin is never announced. What
  // was done before the cancel stays done and is counted.
  EXPECT_EQ(fileDialogs.progressNames, (std::vector<std::string>{copies[0], copies[1]}));
  EXPECT_EQ(inodeOf(copies[0]), inodeOf(kept));
  for (const std::string& copy : {copies[1], copies[2]}) {
    EXPECT_NE(inodeOf(copy), inodeOf(kept)) << copy;
    EXPECT_TRUE(checked(copy)) << copy;
  }
  EXPECT_FALSE(checked(copies[0]));
  EXPECT_EQ(statusMessage(), QStringLiteral("1 個のファイルをハードリンクに置き換え、800 バイト空きました"));
}

TEST_F(ScriptedSameContentTest, WhenTheFileToKeepChangedSinceTheSearchTheBoxSaysWhatBecameOfIt) {
  struct Case {
    const char* name;
    // It returns nothing because the ASSERT_ macros of GoogleTest can only be used in a function
    // returning void. A failure in it ends the change alone, not the test around it.
    std::function<void(const std::string& kept)> change;
    QString reason;
  };
  // Each case disturbs one thing about the kept file: its rights, its number of names, its content
  // or its existence. The first two leave the content alone, and still the copy must be refused,
  // each with a reason of its own.
  const Case cases[] = {
      {"its rights changed", [](const std::string& kept) { ASSERT_EQ(::chmod(kept.c_str(), 0600), 0); },
       QStringLiteral("残すはずのファイルのアクセス権や所有者などが検索の後に変更されています")},
      {"another name made for it",
       [](const std::string& kept) { ASSERT_EQ(::link(kept.c_str(), (kept + ".name").c_str()), 0); },
       QStringLiteral("残すはずのファイルのハードリンク（別の名前）が検索の後に増えたか減っています")},
      {"rewritten", [](const std::string& kept) { std::ofstream(kept, std::ios::app) << "more"; },
       QStringLiteral("残すはずのファイルの内容が検索の後に変更されています")},
      {"removed", [](const std::string& kept) { ASSERT_EQ(::unlink(kept.c_str()), 0); },
       QStringLiteral("残すはずのファイルが見つかりません（検索の後に削除または移動されています）")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are emptied so that rows and files of the case before do not reach this search.
    // Each case also has its own folder, since the changes are made to real files.
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    const std::string folder = std::string(c.name) + "/";
    const std::string content = patterned(1200, 12);
    const std::string kept = dir.writeFile(folder + "kept.bin", content);
    const std::string copy = dir.writeFile(folder + "copy.bin", content);
    search({kept, copy});
    ASSERT_EQ(rows().Count(), 2u);
    check({copy});
    const ino_t copyInode = inodeOf(copy);
    c.change(kept);
    // A script of its own for each round starts with an empty record, so the question is always at
    // 0 and the box of refusals at 1.
    MessageScript boxes;
    boxes.answer({TModalResult::mrYes});
    triggerEnabled("TB_ListView_HardLink");
    ASSERT_EQ(boxes.shown().size(), 2u);
    // The reason speaks of the kept file, but the path listed is that of the checked copy, the one
    // that was not replaced.
    EXPECT_EQ(boxes.shown()[1].text,
              kLinkRefusals + "\n\n" + c.reason + QStringLiteral("：\n") + QString::fromStdString(copy));
    EXPECT_EQ(inodeOf(copy), copyInode);
    EXPECT_TRUE(checked(copy));
  }
}

TEST_F(ScriptedSameContentTest, AKeptFileThatGoesDuringTheActLeavesTheFilesNotYetReached) {
  const std::string content = patterned(900, 13);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string first = dir.writeFile("c1.bin", content);
  const std::string second = dir.writeFile("c2.bin", content);
  search({kept, first, second});
  check({first, second});
  const ino_t secondInode = inodeOf(second);
  // Once the first is a name of it, another hand removes the kept file.
  fileDialogs.onStep = [&](const std::string& name) {
    // This step comes after c1.bin was linked and before c2.bin is. Removing kept.bin takes away
    // one name only, so the content survives under c1.bin. Even so, c2.bin is refused and not
    // linked to c1.bin, although that has the same content.
    if (name == second) {
      ASSERT_EQ(::unlink(kept.c_str()), 0);
    }
  };
  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].text,
            kLinkRefusals +
                QStringLiteral("\n\n残すはずのファイルが見つかりません（検索の後に削除または移動されて"
                               "います）：\n") +
                QString::fromStdString(second));
  EXPECT_EQ(fileContents(first), content) << "the content lives on in c1.bin";
  EXPECT_EQ(inodeOf(second), secondInode);
  EXPECT_TRUE(checked(second));
}

TEST_F(ScriptedSameContentTest, AFileOnAnotherFileSystemIsRefused) {
  const std::string mountPoint = dir.makeDir("mounted");
  // Must be mounted before anything is written below the mount point; a file written earlier would
  // lie on the outer file system, hidden by the mount. Where mounting is not possible the test is
  // skipped.
  const ScopedTmpfs tmpfs(mountPoint);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string content = patterned(1000, 5);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string there = dir.writeFile("mounted/copy.bin", content);
  const std::string here = dir.writeFile("copy.bin", content);
  search({kept, there, here});
  ASSERT_EQ(rows().Count(), 3u);
  check({there, here});
  // An inode number means something only within one file system. So this file is compared with its
  // own earlier number and not with that of kept.bin, which could be equal by chance.
  const ino_t thereInode = inodeOf(there);

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");

  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].text, kLinkRefusals +
                                          QStringLiteral("\n\n別のファイルシステムにあります：\n") +
                                          QString::fromStdString(there));
  EXPECT_EQ(inodeOf(there), thereInode);
  EXPECT_EQ(fileContents(there), content);
  // The refusal of one file does not stop the run: the copy on the same file system as the kept
  // file is still linked.
  EXPECT_EQ(inodeOf(here), inodeOf(kept));
}

TEST_F(ScriptedSameContentTest, WhereTheFileSystemCannotShareTheBoxSaysSoOnceAndNothingChanges) {
  const std::string mountPoint = dir.makeDir("tmpfs");
  const ScopedTmpfs tmpfs(mountPoint);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string content = patterned(1000, 6);
  const std::vector<std::string> files = {dir.writeFile("tmpfs/a", content),
                                          dir.writeFile("tmpfs/b", content),
                                          dir.writeFile("tmpfs/c", content)};
  search(files);
  ASSERT_EQ(rows().Count(), 3u);
  triggerEnabled("TB_ListView_KeepFirst");
  std::vector<ino_t> inodes;
  for (const std::string& file : files)
    inodes.push_back(inodeOf(file));

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_Dedupe");

  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("チェックされた 2 個のファイルを、同じ内容のファイルとの共有コピーにしますか？"));
  // Two files were checked, but as nothing could be shared the box holds the bare sentence,
  // without an opening line and without paths.
  EXPECT_EQ(messages.shown()[1].text, kNoSharing);
  // The run did start, unlike after a No. That no file could be shared shows only in the box and
  // in the empty status message.
  EXPECT_EQ(fileDialogs.progressTitles, std::vector<std::string>{"共有コピーにしています..."});
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(inodeOf(files[i]), inodes[i]);
    EXPECT_EQ(fileContents(files[i]), content);
  }
  EXPECT_EQ(rows().CheckedCount(), 2);
  EXPECT_EQ(statusMessage(), QString());
}

TEST_F(ScriptedSameContentTest, OnBtrfsTheCheckedFilesShareTheKeptFilesBlocksAndStayFilesOfTheirOwn) {
  const LoopMountedBtrfs btrfs(dir / "btrfs.img", dir.makeDir("btrfs"));
  if (!btrfs.mounted()) GTEST_SKIP() << btrfs.refusal();
  ASSERT_EQ(fileSystemType(dir / "btrfs"), kBtrfsType);
  const std::string content = patterned(1 << 20, 7);
  const std::string kept = writeToDisk(dir / "btrfs/kept.bin", content);
  const std::string copy = writeToDisk(dir / "btrfs/copy.bin", content);
  const std::string stranger = writeToDisk(dir / "btrfs/stranger.bin", patterned(1 << 16, 8));
  // Without this the later check of shared extents would prove nothing, since the blocks might
  // have been shared from the start.
  ASSERT_FALSE(allShared(extentsOf(copy)));
  search({kept, copy, stranger});
  // stranger.bin has no equal, so it forms no group and gets no row.
  ASSERT_EQ(rows().Count(), 2u);
  EXPECT_FALSE(tipOf(copy).contains(QStringLiteral("共有済み")));
  // One group of two files of 1 MiB: keeping one frees 1,048,576 bytes. After the run the same
  // hint must say 0, because deleting a file whose blocks are shared frees none of them.
  EXPECT_EQ(statusBar()->PanelHint(1), QStringLiteral("各グループで1つを残すと 1,048,576 バイト空きます"));
  check({copy});

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_Dedupe");

  ASSERT_EQ(messages.shown().size(), 1u) << "no refusal";
  EXPECT_TRUE(allShared(extentsOf(copy)));
  EXPECT_TRUE(allShared(extentsOf(kept)));
  // This is what sets a shared copy apart from a hard link: the blocks are common, but the inode,
  // and with it the rights and the name count, stays separate.
  EXPECT_NE(inodeOf(copy), inodeOf(kept)) << "a file of its own";
  EXPECT_FALSE(checked(copy));
  EXPECT_FALSE(tipOf(copy).contains(QStringLiteral("ハードリンク")));
  EXPECT_EQ(statusMessage(),
            QStringLiteral("1 個のファイルを共有コピーにし、1,048,576 バイトを共有しました"));
  EXPECT_TRUE(tipOf(copy).contains(QStringLiteral("共有済み")));
  EXPECT_TRUE(tipOf(kept).contains(QStringLiteral("共有済み")));
  EXPECT_EQ(statusBar()->PanelHint(1), QStringLiteral("各グループで1つを残すと 0 バイト空きます"))
      << "the copy's blocks are the kept file's now";
  // Writing to the shared copy leaves the kept file as it was.
  std::ofstream(copy, std::ios::binary | std::ios::in | std::ios::out) << "changed";
  // Opening for both reading and writing keeps the stream from truncating the file, so only its
  // first 7 bytes are overwritten and the rest of its blocks stay shared.
  EXPECT_EQ(fileContents(kept), content);
}

// Here No is not a refusal: Yes makes relative links and No makes absolute ones, so only Cancel
// leaves the files alone. The tests fill in the number of checked files with arg().
const QString kSymLinkQuestion = QStringLiteral(
    "チェックされた %1 個のファイルを、同じ内容のファイルへのシンボリックリンクに置き換えますか？\n"
    "はい：相対パスのリンク（フォルダごと移しても届きます）\n"
    "いいえ：絶対パスのリンク（リンクを移しても届きます）");

// With an error code the call does not throw. A path that is missing or is no link gives an empty
// string, so a test fails on its comparison and does not end in an exception.
std::string linkText(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

// The flags of 0 create the attribute or replace its value. It returns false where the file system
// does not take the attribute, and the callers assert on that.
bool setAttribute(const std::string& path, const char* name, const std::string& value) {
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

TEST_F(ScriptedSameContentTest, TheCheckedFilesBecomeRelativeOrAbsoluteLinksAndTheirRowsStayMarked) {
  struct Case {
    TModalResult answer;
    // An empty text stands for the absolute link, whose expected target is the full path of the
    // kept file and is known only once the folder of the round exists.
    const char* text;  // of the link made in copies/
  };
  int round = 0;
  for (const Case c : {Case{TModalResult::mrYes, "../kept/a.bin"}, Case{TModalResult::mrNo, ""}}) {
    SCOPED_TRACE(c.text);
    form->TB_ListViewClearClick();
    form->TB_ListClearClick();
    const std::string top = std::to_string(++round) + "/";
    const std::string content = patterned(4000, 12);
    const std::string kept = dir.writeFile(top + "kept/a.bin", content);
    const std::string copy = dir.writeFile(top + "copies/a.bin", content);
    const std::string other = dir.writeFile(top + "copies/b.bin", content);
    search({kept, copy, other});
    ASSERT_EQ(rows().Count(), 3u);
    triggerEnabled("TB_ListView_KeepFirst");
    ASSERT_EQ(rows().CheckedBytes(), 8000);
    // Both rounds share the fixture's script, so the second starts with the messages of the first
    // already recorded. All indexes below count from here.
    const std::size_t shownBefore = messages.shown().size();

    messages.answer({c.answer});
    triggerEnabled("TB_ListView_SymLink");

    ASSERT_EQ(messages.shown().size(), shownBefore + 1) << "the question, and no refusal";
    EXPECT_EQ(messages.shown().back().text, kSymLinkQuestion.arg(2));
    EXPECT_EQ(messages.shown().back().buttons, mbYes | mbNo | mbCancel);
    EXPECT_EQ(fileDialogs.progressTitles.back(), "シンボリックリンクに置き換えています...");
    // The link lies in copies/, so the relative path climbs one folder and goes down into kept/.
    // It names neither the temporary folder nor the round, which is why it still leads there when
    // the folders move together.
    EXPECT_EQ(linkText(copy), *c.text ? std::string(c.text) : kept);
    EXPECT_EQ(fileContents(other), content);
    EXPECT_EQ(rows().Count(), 3u) << "the rows stay";
    EXPECT_EQ(rows().CheckedCount(), 0);
    for (const std::string& path : {copy, other}) {
      const QModelIndex cell = rows().index(rowOf(path), 0);
      EXPECT_TRUE(rows().IsSymLink(static_cast<std::size_t>(rowOf(path)))) << path;
      EXPECT_FALSE(cell.data(Qt::DecorationRole).value<QIcon>().isNull()) << path;
      EXPECT_TRUE(tipOf(path).contains(QStringLiteral("シンボリックリンク"))) << path;
    }
    // Only the replaced rows are marked as links; the row of the file they lead to is not.
    EXPECT_FALSE(rows().IsSymLink(static_cast<std::size_t>(rowOf(kept))));
    EXPECT_EQ(statusMessage(),
              QStringLiteral("2 個のファイルをシンボリックリンクに置き換え、8,000 バイト空きました"));

    // A link is no copy: checked again, it frees nothing, and a delete of the file it leads to
    // asks first, as for the last copy of its group.
    check({copy, other});
    // The same two rows counted 8,000 bytes before the run.
    EXPECT_EQ(rows().CheckedBytes(), 0);
    check({kept});
    messages.answer({TModalResult::mrYes});
    fileDialogs.confirmAnswer = true;
    triggerEnabled("TB_ListView_Delete");
    ASSERT_GE(messages.shown().size(), shownBefore + 3);
    // All three rows are checked, and even unchecked links would not count as remaining copies, so
    // the group is reported as one with no file left.
    EXPECT_TRUE(messages.shown()[shownBefore + 1].text.startsWith(
        QStringLiteral("残るファイルがないグループが 1 個あります")));
    // The links themselves are no longer the files the search found: they are not deleted.
    EXPECT_TRUE(
        messages.shown()[shownBefore + 2].text.startsWith(QStringLiteral("検索の後に変更されたため")));
    EXPECT_EQ(linkText(copy), *c.text ? std::string(c.text) : kept);
    EXPECT_EQ(fileContents(kept), content) << "the links lead to the last copy";
  }
}

TEST_F(ScriptedSameContentTest, CancelLeavesTheFilesAndALinkToAProtectedFileIsSaid) {
  const std::string content = patterned(900, 13);
  const std::string kept = dir.writeFile("safe/a.bin", content);
  const std::string copy = dir.writeFile("copies/a.bin", content);
  search({kept, copy});
  // Set after the search, so the protection has to apply to rows already in the list.
  rows().ProtectFolders({dir / "safe"});
  check({copy});

  messages.answer({TModalResult::mrCancel});
  triggerEnabled("TB_ListView_SymLink");

  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(
      messages.shown()[0].text,
      kSymLinkQuestion.arg(1) +
          QStringLiteral("\n\n1 個のリンクは保護されたフォルダのファイルを指します。リンクから書き込むと、"
                         "保護されたファイルが変わります。"));
  EXPECT_TRUE(fileDialogs.progressTitles.empty());
  // Cancel ends the command before any progress is shown, and the check stays for another try.
  EXPECT_EQ(fileContents(copy), content);
  EXPECT_TRUE(checked(copy));

  // The same for a hard link: the protected file gets a new name.
  messages.answer({TModalResult::mrNo});
  // The rights and attributes are alike, so this question has only Yes and No, and No leaves the
  // file as it is.
  triggerEnabled("TB_ListView_HardLink");
  EXPECT_EQ(messages.shown()[1].text,
            QStringLiteral(
                "チェックされた 1 個のファイルを、同じ内容のファイルへのハードリンクに置き換えますか？\n\n"
                "保護されたフォルダの 1 個のファイルに新しい名前ができます。その名前から書き込むと、"
                "保護されたファイルが変わります。"));
}

TEST_F(ScriptedSameContentTest, ALinkMayLeadToAnotherFileSystem) {
  const std::string mountPoint = dir.makeDir("mounted");
  const ScopedTmpfs tmpfs(mountPoint);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string content = patterned(1000, 14);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string there = dir.writeFile("mounted/copy.bin", content);
  search({kept, there});
  check({there});

  // No asks for an absolute link, so the text of the link must equal the path of kept.bin. Reading
  // the content through it shows that it leads across the file systems, where a hard link is
  // refused.
  messages.answer({TModalResult::mrNo});
  triggerEnabled("TB_ListView_SymLink");

  ASSERT_EQ(messages.shown().size(), 1u) << "no refusal";
  EXPECT_EQ(linkText(there), kept);
  EXPECT_EQ(fileContents(there), content);
}

TEST_F(ScriptedSameContentTest, TheHardLinkQuestionCountsTheFilesWhoseMetadataWouldChangeAndCanLeaveThemOut) {
  const std::string content = patterned(1200, 15);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string plain = dir.writeFile("plain.bin", content);
  const std::string tagged = dir.writeFile("tagged.bin", content);
  const std::string narrow = dir.writeFile("narrow.bin", content);
  // Gives all four files the same rights whatever the umask, so that the one set to 0600 below is
  // the only one to differ in them. All this comes before the search, which records the files as
  // they then are.
  for (const std::string& path : {kept, plain, tagged, narrow})
    ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(setAttribute(tagged, "user.comment", "原本から"));
  ::chmod(narrow.c_str(), 0600);
  search({kept, plain, tagged, narrow});
  ASSERT_EQ(rows().Count(), 4u);
  triggerEnabled("TB_ListView_KeepFirst");
  // Three files are checked and two of them would change: tagged.bin by its extended attribute and
  // narrow.bin by its rights. plain.bin matches the kept file in both.
  const QString question = QStringLiteral(
      "チェックされた 3 個のファイルを、同じ内容のファイルへのハードリンクに置き換えますか？\n\n"
      "2 "
      "個のファイルは所有者・アクセス権・拡張属性が変わります（ハードリンクは残すファイルのものを共にします）"
      "。\n"
      "はい：それらも置き換えます\nいいえ：それらを除いて置き換えます");

  messages.answer({TModalResult::mrCancel});
  triggerEnabled("TB_ListView_HardLink");
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, question);
  EXPECT_EQ(messages.shown()[0].buttons, mbYes | mbNo | mbCancel);
  EXPECT_TRUE(fileDialogs.progressTitles.empty());

  // No still runs the command, only without the two files that differ. They keep their checks, so
  // the next command asks about them again.
  messages.answer({TModalResult::mrNo});
  triggerEnabled("TB_ListView_HardLink");
  EXPECT_EQ(messages.shown().size(), 2u) << "the files left out are no refusals";
  EXPECT_EQ(inodeOf(plain), inodeOf(kept));
  EXPECT_NE(inodeOf(tagged), inodeOf(kept));
  EXPECT_NE(inodeOf(narrow), inodeOf(kept));
  EXPECT_TRUE(checked(tagged) && checked(narrow)) << "left as they were, checked";
  EXPECT_FALSE(checked(plain));

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");
  // plain.bin is linked and unchecked by now, so the question speaks of 2 checked files where it
  // said 3 before, while the number that would change is still 2.
  EXPECT_EQ(messages.shown()[2].text.left(60),
            question.arg(2).left(60).replace(QStringLiteral("3 個"), QStringLiteral("2 個")));
  EXPECT_EQ(inodeOf(tagged), inodeOf(kept));
  EXPECT_EQ(inodeOf(narrow), inodeOf(kept));
}

TEST_F(ScriptedSameContentTest, ACheckedFileIsLinkedToTheUncheckedCopyOnItsOwnFileSystem) {
  const std::string mountPoint = dir.makeDir("mounted");
  const ScopedTmpfs tmpfs(mountPoint);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.refusal();
  const std::string content = patterned(1000, 16);
  // The group's first unchecked row lies on another file system than the checked file.
  const std::string there = dir.writeFile("mounted/first.bin", content);
  const std::string here = dir.writeFile("here.bin", content);
  const std::string copy = dir.writeFile("copy.bin", content);
  search({there, here, copy});
  ASSERT_EQ(rows().Count(), 3u);
  // The premise of the test: the first unchecked row is the one on the other file system. If the
  // order were different, taking simply the first unchecked row would pass as well.
  ASSERT_EQ(rowOf(there), 0);
  check({copy});

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_HardLink");

  EXPECT_EQ(messages.shown().size(), 1u) << "no refusal as on another file system";
  EXPECT_EQ(inodeOf(copy), inodeOf(here));
}

TEST_F(ScriptedSameContentTest, AMixedSharedCopyRunNamesTheFilesOnAFileSystemWithoutSharedCopies) {
  const LoopMountedBtrfs btrfs(dir / "btrfs.img", dir.makeDir("btrfs"));
  if (!btrfs.mounted()) GTEST_SKIP() << btrfs.refusal();
  const std::string content = patterned(1 << 16, 17);
  const std::string kept = writeToDisk(dir / "btrfs/kept.bin", content);
  const std::string shared = writeToDisk(dir / "btrfs/copy.bin", content);
  // These two lie in the temporary folder itself, outside the mounted btrfs. The expected refusal
  // depends on that folder's file system having no shared copies.
  const std::string keptHere = writeToDisk(dir.writeFile("here/kept.bin"), content);
  const std::string refused = writeToDisk(dir.writeFile("here/copy.bin"), content);
  // All four are equal and form one group, with one unchecked file on each side. So the file
  // refused does have a partner on its own file system, and the reason given is the lack of
  // sharing and not the distance.
  search({kept, shared, keptHere, refused});
  ASSERT_EQ(rows().Count(), 4u);
  check({shared, refused});

  messages.answer({TModalResult::mrYes});
  triggerEnabled("TB_ListView_Dedupe");

  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].text,
            kShareRefusals + "\n\n" + kNoSharing + QStringLiteral("：\n") + QString::fromStdString(refused));
  EXPECT_TRUE(allShared(extentsOf(shared)));
  // Only the 64 KiB file on btrfs counts: 65,536 bytes.
  EXPECT_EQ(statusMessage(), QStringLiteral("1 個のファイルを共有コピーにし、65,536 バイトを共有しました"));
}

// The real question and the real box, answered from their own event loops.
class RealBoxesSameContentTest : public SameContentTest {
 private:
  RealMessageBoxes realBoxes_;
};

TEST_F(RealBoxesSameContentTest, TheRealQuestionAndTheRealBoxOfRefusals) {
  const std::string content = patterned(1500, 9);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string linked = dir.writeFile("linked.bin", content);
  const std::string changed = dir.writeFile("changed.bin", content);
  search({kept, linked, changed});
  ASSERT_EQ(rows().Count(), 3u);
  check({linked, changed});
  const fileop::ScopedBeforeActHook hook([&changed](const std::string& path) {
    if (path == changed) std::ofstream(changed, std::ios::app) << "!";
  });
  SeenBox question, refusals;
  // Both presses are arranged before the command, because a modal box keeps triggerEnabled from
  // returning until it is closed. The SeenBox objects are filled meanwhile and must outlive the
  // call.
  pressWhenShown(QStringLiteral("はい(&Y)"), question);
  pressWhenShown(QStringLiteral("OK"), refusals);

  triggerEnabled("TB_ListView_HardLink");

  EXPECT_EQ(question.title, QStringLiteral("確認"));
  EXPECT_EQ(question.text,
            QStringLiteral(
                "チェックされた 2 個のファイルを、同じ内容のファイルへのハードリンクに置き換えますか？"));
  EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
  EXPECT_EQ(refusals.title, QStringLiteral("情報"));
  EXPECT_EQ(refusals.text, kLinkRefusals + QStringLiteral("\n\n検索の後に変更されています：\n") +
                               QString::fromStdString(changed));
  EXPECT_EQ(inodeOf(linked), inodeOf(kept));
  EXPECT_NE(inodeOf(changed), inodeOf(kept));
  EXPECT_EQ(statusMessage(),
            QStringLiteral("1 個のファイルをハードリンクに置き換え、1,500 バイト空きました"));
}

TEST_F(RealBoxesSameContentTest, TheRealQuestionAnsweredNoLeavesTheFiles) {
  const std::string content = patterned(700, 10);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string copy = dir.writeFile("copy.bin", content);
  search({kept, copy});
  check({copy});
  SeenBox question;
  pressWhenShown(QStringLiteral("いいえ(&N)"), question);
  triggerEnabled("TB_ListView_Dedupe");
  EXPECT_EQ(question.text,
            QStringLiteral("チェックされた 1 個のファイルを、同じ内容のファイルとの共有コピーにしますか？"));
  EXPECT_NE(inodeOf(copy), inodeOf(kept));
  EXPECT_TRUE(checked(copy));
  EXPECT_TRUE(fileDialogs.progressTitles.empty());
}

TEST_F(RealBoxesSameContentTest, TheRealSymLinkQuestionAnsweredNoMakesAbsoluteLinks) {
  const std::string content = patterned(600, 18);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string copy = dir.writeFile("sub/copy.bin", content);
  search({kept, copy});
  check({copy});
  SeenBox question;
  pressWhenShown(QStringLiteral("いいえ(&N)"), question);
  triggerEnabled("TB_ListView_SymLink");
  EXPECT_EQ(question.text, kSymLinkQuestion.arg(1));
  // The buttons are compared in the order the real box gives them, with Cancel first.
  EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("キャンセル"), QStringLiteral("はい(&Y)"),
                                           QStringLiteral("いいえ(&N)")}));
  // The link lies in sub/, so a relative one would read ../kept.bin; the full path shows that No
  // was taken as absolute.
  EXPECT_EQ(linkText(copy), kept);
}

TEST_F(RealBoxesSameContentTest, TheRealMetadataQuestionAnsweredNoLeavesThoseFilesOut) {
  const std::string content = patterned(600, 19);
  const std::string kept = dir.writeFile("kept.bin", content);
  const std::string tagged = dir.writeFile("tagged.bin", content);
  ASSERT_TRUE(setAttribute(tagged, "user.xdg.tags", "family"));
  search({kept, tagged});
  check({tagged});
  SeenBox question;
  pressWhenShown(QStringLiteral("いいえ(&N)"), question);
  triggerEnabled("TB_ListView_HardLink");
  EXPECT_TRUE(
      question.text.contains(QStringLiteral("1 個のファイルは所有者・アクセス権・拡張属性が変わります")));
  // The only checked file is the one that differs, so leaving it out leaves nothing to replace.
  EXPECT_NE(inodeOf(tagged), inodeOf(kept));
  EXPECT_TRUE(checked(tagged));
}

}  // namespace
}  // namespace ombrell::test
