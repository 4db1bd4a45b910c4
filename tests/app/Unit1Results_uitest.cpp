// The result list's own commands in the window: the filter box, the ignore list and its window,
// saved results opened again, a file shown in its folder, the result settings of the settings window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string_view>

#include "app/IgnoreListWindow.h"
#include "engine/IgnoreListFile.h"
#include "engine/ResultExport.h"
#include "platform/core/FileManagerService.h"
#include "platform/core/VB2.h"
#include "platform/core/WorkerThreads.h"
#include "platform/fileop/core/SharedCopy.h"
#include "tests/app/SettingsScript.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/ModalFileDialogs.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/SameContentFiles.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedMount.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WhenModalShown.h"

namespace ombrell::test {
namespace {

// Drives a real window through its buttons, actions and dialogs, then checks the rows, the status
// bar and the files on disk. Most scenarios start with contentSearch, which fills the rows, and go
// on with a command whose questions are answered by scripts; a script has to be in place before
// its command, because the command waits for the answer. The ignore list passes from one window to
// another through a JSON file under a private configuration folder. Saved lists are exported,
// opened again and looked at file by file, and LateFile with WhileItWaits hold one look-up back so
// that code can run in the middle of an opening.
class ResultsTest : public WindowTest {
 protected:
  QLineEdit* filterBox() const { return control<QLineEdit>("FilterBox"); }
  // Panel 1 has the totals. The tests read panel 2 for what is checked and panel 3 for the last
  // notice.
  QString counts() const { return statusBar()->PanelText(1); }
  std::string ignoreFile() const { return dir / "config/ombrell/ignored-groups.json"; }
  // A content search from the window, whole files compared.
  void contentSearch(const std::vector<std::string>& files) {
    // The targets of an earlier call are dropped first, so a second search in the same test covers
    // just the files given to it.
    form->TB_ListClearClick();
    searchFromWindow("RadioButton3", files, true);
  }
  // The row number is looked up at the time of the call, since filtering, ignoring and deleting
  // move the rows. The path must be among those shown.
  void selectRowOf(const std::string& path) { view()->selectRow(rowOf(path)); }

  // Declared before configHome, whose value is built from it. On the way out the order turns
  // round: the environment is put back before the folder goes.
  TempDir dir;
  ScopedEnv configHome{"XDG_CONFIG_HOME", dir / "config"};
};

TEST_F(ResultsTest, TheFilterShowsWholeGroupsAndTheStatusBarSaysHowManyOfAll) {
  // Three pairs by content. The names within a pair differ in letter case, in half-width against
  // full-width kana, and in full-width against plain Latin letters, so one typed text has to find
  // both spellings.
  const std::vector<std::string> files = {
      dir.writeFile("photos/Summer.JPG", "1"),  dir.writeFile("backup/summer.jpg", "1"),
      dir.writeFile("docs/ﾃﾞｰﾀ.txt", "2"),      dir.writeFile("old/データ.txt", "2"),
      dir.writeFile("x/ＲＥＰＯＲＴ.doc", "3"), dir.writeFile("y/report.doc", "3")};
  contentSearch(files);
  ASSERT_EQ(rows().Count(), 6u);
  EXPECT_EQ(filterBox()->accessibleName(), QStringLiteral("絞り込み"));
  EXPECT_EQ(control<QLabel>("LabelFilter")->text(), QStringLiteral("絞り込み"));
  // The view's corner is mapped into the form's coordinates first, because its own y is relative
  // to its parent and could not be compared with the panel's.
  EXPECT_LT(control<QWidget>("PanelFilter")->y(), view()->mapTo(form.get(), QPoint(0, 0)).y())
      << "above the result list";
  EXPECT_EQ(counts(), QStringLiteral("6 件 / 3 グループ"));

  // Only files[1] has this word in its path, and in small letters. files[0] is shown as well,
  // because a match on one file brings its whole group.
  QTest::keyClicks(filterBox(), "BACKUP");
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  // While a filter is set the first figures count what is shown, 2 rows in 1 group, and the last
  // part sets them against the whole list, 2 of 6.
  EXPECT_EQ(counts(), QStringLiteral("2 件 / 1 グループ　表示: 2 / 6 件"));
  EXPECT_EQ(view()->model()->rowCount(), 2);
  // Typed in full-width kana, it must also find files[2], whose name is in half-width kana with
  // the voicing marks as separate characters.
  filterBox()->setText(QStringLiteral("データ"));
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  filterBox()->setText(QStringLiteral("ｒｅｐｏｒｔ"));
  EXPECT_EQ(captions(), (std::vector<std::string>{files[4], files[5]}));
  filterBox()->clear();
  EXPECT_EQ(rows().Count(), 6u);
  EXPECT_EQ(counts(), QStringLiteral("6 件 / 3 グループ"));

  // A new search keeps the text, and shows what it finds by it.
  filterBox()->setText(QStringLiteral("summer"));
  // Set before the search, so the filter is already there when the new rows arrive. The text must
  // neither be cleared nor passed over.
  contentSearch(files);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  EXPECT_TRUE(filterBox()->isEnabled());
}

TEST_F(ResultsTest, ChecksAndDeletesActOnTheRowsShownOnly) {
  const std::vector<std::string> files = {dir.writeFile("a/one", "1"), dir.writeFile("b/one", "1"),
                                          dir.writeFile("a/two", "22"), dir.writeFile("b/two", "22")};
  contentSearch(files);
  filterBox()->setText(QStringLiteral("two"));
  ASSERT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  // With the filter on, this may check the two rows shown and no others. The checks are counted
  // again below, once the filter is gone.
  trigger("TB_ListView_ChangeSelect");
  EXPECT_EQ(checks(), (std::vector<bool>{true, true}));
  // The timer's handler is called by hand, so the panel is up to date at once. Two checked files
  // of 2 bytes each give the 4 bytes expected.
  form->Timer1Timer();
  EXPECT_EQ(statusBar()->PanelText(2), QStringLiteral("チェック: 2 件 / 4 バイト"));
  MessageScript messages;
  messages.answer({TModalResult::mrYes});  // keep one of the group, as the question offers
  // Has to outlive the delete below, as does the scope object that puts it in place of the real
  // dialogs.
  fileop::ScriptedFileOperationDialogs fileDialogs;
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  trigger("TB_ListView_Delete");
  EXPECT_TRUE(pathExists(files[0]));
  EXPECT_TRUE(pathExists(files[1]));
  // The two answers are added as numbers: 1 means exactly one file is left, without saying which
  // of the two has to be kept.
  EXPECT_EQ(pathExists(files[2]) + pathExists(files[3]), 1) << "one of the group shown is kept";
  filterBox()->clear();
  // Of four rows three are left, and the kept file has lost its check too.
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, false})) << "the hidden rows were never checked";

  // Sorting while filtered sorts the rows shown; the whole list comes back sorted the same way.
  filterBox()->setText(QStringLiteral("one"));
  // The header's signal is sent directly, which sorts as a click on the first column would, with
  // no mouse position to work out.
  view()->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1]}));
  filterBox()->clear();
  EXPECT_EQ(captions().front(), files[0]);
}

TEST_F(ResultsTest, AnIgnoredGroupStaysOutOfEverySearchUntilOneOfItsFilesChanges) {
  const std::vector<std::string> files = {dir.writeFile("a/copy", "copy"), dir.writeFile("b/copy", "copy"),
                                          dir.writeFile("c/other", "other"),
                                          dir.writeFile("d/other", "other")};
  contentSearch(files);
  // One row stands for its group: files[1] is selected, yet files[0] leaves the list with it.
  selectRowOf(files[1]);
  triggerEnabled("TB_ListView_Ignore");
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]})) << "the group leaves at once";
  EXPECT_EQ(counts(), QStringLiteral("2 件 / 1 グループ　無視: 1 グループ"));
  EXPECT_EQ(statusBar()->PanelText(3), QStringLiteral("1 グループを無視リストに加えました"));
  // Read back from the disk, not from the window, to show that the group was saved at the moment
  // it was ignored.
  const TIgnoreListLoad saved = LoadIgnoreList(ignoreFile(), false);
  ASSERT_EQ(saved.list.Count(), 1u);
  EXPECT_EQ(saved.list.Groups()[0].files.size(), 2u);

  contentSearch(files);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  EXPECT_EQ(counts(), QStringLiteral("2 件 / 1 グループ　無視: 1 グループ"));
  // Column 2 has the group number. The ignored pair came first among the targets, so without
  // renumbering this group would start at 2.
  EXPECT_EQ(rows().SubItem(0, 2), "1") << "numbered without a gap";

  // Another window, as after a restart, reads the list from its file.
  form = std::make_unique<TForm1>();
  form->show();
  contentSearch(files);
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));

  std::ofstream(files[0], std::ios::app) << "";  // no change of bytes, but of times:
  // The first entry is the access time, left alone, and the second the modification time, set to
  // now. The bytes stay equal, so the pair is still found as duplicates, but it no longer matches
  // what the ignore list recorded.
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, files[0].c_str(), times, 0), 0);
  contentSearch(files);
  EXPECT_EQ(captions().size(), 4u) << "a file of the group changed: it is shown again";
  // With no group held back, the part of the text about ignored groups is gone as well.
  EXPECT_EQ(counts(), QStringLiteral("4 件 / 2 グループ"));
}

// Two windows, each having read the list at its first search: what the one ignores is kept when
// the other ignores a group too, and when it takes a group off in its list window.
TEST_F(ResultsTest, TwoWindowsChangingTheIgnoreListKeepEachOthersGroups) {
  const std::vector<std::string> files = {dir.writeFile("a/copy", "copy"), dir.writeFile("b/copy", "copy"),
                                          dir.writeFile("c/other", "other"),
                                          dir.writeFile("d/other", "other")};
  contentSearch(files);
  // The second window searches before the first one ignores anything, so the list it has read is
  // empty and out of date by the time it adds its own group. Searching later would hide the case
  // under test.
  auto second = std::make_unique<TForm1>();
  second->show();
  for (const std::string& file : files)
    second->AddFileToList(file);
  second->findChild<QRadioButton*>(QStringLiteral("RadioButton3"))->click();
  second->btnSearchStartClick();
  ASSERT_EQ(second->ResultList().Count(), 4u);

  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_Ignore");
  // The second window still shows all four rows, as the first window's change does not reach it,
  // so row 2 is the first file of the other pair. The next line makes sure of it.
  second->findChild<QTableView*>(QStringLiteral("ListView1"))->selectRow(2);  // c/other
  ASSERT_EQ(second->ResultList().Caption(2), files[2]);
  second->TB_ListView_IgnoreClick();
  const TIgnoreListLoad both = LoadIgnoreList(ignoreFile(), false);
  // If the second window had written out just the list it knew, the count would be 1.
  ASSERT_EQ(both.list.Count(), 2u) << "the first window's group was kept";

  // The first window's list window takes its own group off: the second's stays.
  MessageScript messages;
  struct Seen {
    int groups = -1;
    QObject looking;
  } seen;
  const RealMessageBoxes realBoxes;
  // Set up before the command, which does not return until the list window is closed. The function
  // returns false as long as the widget shown is not that window or is not visible yet, and true
  // once its work is done.
  detail::whenModalShown(seen.looking, [&seen](QWidget* modal) {
    auto* window = qobject_cast<TfrmIgnoreList*>(modal);
    if (!window || !window->isVisible()) return false;
    window->TreeIgnored->topLevelItem(0)->setSelected(true);
    window->btnIgnoreDelete->click();
    // The second window's group is counted here too, so this window has taken in what the other
    // one wrote. Had it known its own group alone, 0 would be left.
    seen.groups = window->TreeIgnored->topLevelItemCount();
    window->btnIgnoreClose->click();
    return true;
  });
  trigger("TB_IgnoreList");
  EXPECT_EQ(seen.groups, 1);
  const TIgnoreListLoad left = LoadIgnoreList(ignoreFile(), false);
  ASSERT_EQ(left.list.Count(), 1u);
  EXPECT_EQ(left.list.Groups()[0].files[0].path, files[2]);
}

TEST_F(ResultsTest, AListThatCannotBeReadIsSetAsideWithOneNotice) {
  // Written before the first search, since that is when the window reads the list.
  const std::string broken = dir.writeFile("config/ombrell/ignored-groups.json", "{ not a list");
  const std::vector<std::string> files = {dir.writeFile("a/copy", "copy"), dir.writeFile("b/copy", "copy")};
  MessageScript messages;
  contentSearch(files);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("エラー"));
  // The path stands in the text twice, and one arg call fills both places, because both are marked
  // %1.
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("無視リスト（%1）が壊れているため読めませんでした。\n%1.broken "
                           "として残し、空の無視リストで始めます。")
                .arg(QString::fromStdString(broken)));
  EXPECT_EQ(fileContents(broken + ".broken"), "{ not a list");
  EXPECT_EQ(captions().size(), 2u);
  // By now the unreadable file has been moved aside, so the second search has nothing more to
  // report.
  contentSearch(files);
  EXPECT_EQ(messages.shown().size(), 1u) << "said once";
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_Ignore");
  // The new list is written under the usual name, and the file set aside must still have its old
  // bytes after that.
  EXPECT_EQ(LoadIgnoreList(broken, false).list.Count(), 1u) << "a new list in its place";
  EXPECT_EQ(fileContents(broken + ".broken"), "{ not a list");
}

TEST_F(ResultsTest, AListThatCannotBeReadIsNeverWrittenOver) {
  if (rerunWithoutRootRights()) return;  // root reads every file
  TempDir home;                          // the fixture's folder was made before the rights were given up
  // Takes the place of the fixture's configHome until the end of the test, so the window reads the
  // locked file below and not the one under dir.
  const ScopedEnv ownConfig("XDG_CONFIG_HOME", home / "config");
  const std::string locked = home.writeFile("config/ombrell/ignored-groups.json", "{}");
  // No rights at all: the file is there but cannot be opened. This differs from a damaged list,
  // which can be read and is renamed.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::vector<std::string> files = {home.writeFile("a/copy", "copy"), home.writeFile("b/copy", "copy")};
  MessageScript messages;
  contentSearch(files);
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_TRUE(messages.shown()[0].text.startsWith(
      QStringLiteral("無視リスト（%1）を読めませんでした。").arg(QString::fromStdString(locked))))
      << messages.shown()[0].text.toStdString();
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_Ignore");
  // The first notice came from the search, the second from trying to ignore. Since the old list is
  // unknown, saving a new one would lose it, and so the command is refused.
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(messages.shown()[1].text, QStringLiteral("無視リスト（%1）を読めなかったため、変更できません。")
                                          .arg(QString::fromStdString(locked)));
  EXPECT_EQ(captions().size(), 2u) << "nothing was ignored";
  // The right to read has to come back before the contents can be compared. They must be the same
  // two characters as before.
  ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
  EXPECT_EQ(fileContents(locked), "{}");
}

// The ignore list's window, as a person uses it: a group taken off, then all of them, the
// question answered in the real box.
TEST_F(ResultsTest, TheIgnoreListWindowTakesGroupsOffTheList) {
  const std::vector<std::string> files = {dir.writeFile("a/1", "1"),   dir.writeFile("b/1", "1"),
                                          dir.writeFile("a/2", "22"),  dir.writeFile("b/2", "22"),
                                          dir.writeFile("a/3", "333"), dir.writeFile("b/3", "333")};
  contentSearch(files);
  // All six rows are selected, and the command stores three groups, not six: rows of one group
  // count once.
  view()->selectAll();
  triggerEnabled("TB_ListView_Ignore");
  ASSERT_EQ(LoadIgnoreList(ignoreFile(), false).list.Count(), 3u);
  const RealMessageBoxes realBoxes;
  struct Seen {
    // Starts at -1, which no count can give, so a list window that never appeared shows up as a
    // failure and not as an empty list.
    int groups = -1;
    int filesOfFirst = -1;
    QString label;
    QObject looking;
  } seen;
  SeenBox question;
  detail::whenModalShown(seen.looking, [&seen, &question](QWidget* modal) {
    auto* window = qobject_cast<TfrmIgnoreList*>(modal);
    if (!window || !window->isVisible()) return false;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("無視リスト"));
    seen.groups = window->TreeIgnored->topLevelItemCount();
    seen.filesOfFirst = window->TreeIgnored->topLevelItem(0)->childCount();
    EXPECT_FALSE(window->btnIgnoreDelete->isEnabled()) << "nothing selected";
    window->TreeIgnored->topLevelItem(1)->setSelected(true);
    // One selected group goes without a question. The label read next already says 2, so it is
    // kept up to date while the window is open.
    window->btnIgnoreDelete->click();
    seen.label = window->LabelIgnored->text();
    // Must come before the click on the next line, which does not return until the question is
    // answered.
    pressWhenShown(QStringLiteral("はい(&Y)"), question);
    window->btnIgnoreDeleteAll->click();
    EXPECT_EQ(window->TreeIgnored->topLevelItemCount(), 0);
    window->btnIgnoreClose->click();
    return true;
  });
  trigger("TB_IgnoreList");
  EXPECT_EQ(seen.groups, 3);
  EXPECT_EQ(seen.filesOfFirst, 2);
  EXPECT_EQ(seen.label,
            QStringLiteral("次の 2 グループは、ファイルが変わらない限り検索結果に表示されません。"));
  EXPECT_EQ(question.text, QStringLiteral("無視リストの 2 グループをすべて削除しますか？"));
  // Looked up in the file, so the deletion has been saved and not just taken out of the tree. The
  // search after it brings all three pairs back.
  EXPECT_TRUE(LoadIgnoreList(ignoreFile(), false).list.Empty());
  contentSearch(files);
  EXPECT_EQ(captions().size(), 6u);
}

TEST_F(ResultsTest, ASavedListOpensAgainWithItsChecksAndFilesLookedAtAgain) {
  // The first three files are one group and the last two another. Each gets a part: files[0] is
  // protected, files[1] will change, files[2] is checked, files[3] will vanish, and files[4] is
  // checked and loses its only partner.
  const std::vector<std::string> files = {dir.writeFile("keep/a", "copy"), dir.writeFile("b", "copy"),
                                          dir.writeFile("c", "copy"), dir.writeFile("d/x", "other"),
                                          dir.writeFile("e/x", "other")};
  contentSearch(files);
  rows().ProtectFolders({dir / "keep"});
  rows().SetChecked(static_cast<std::size_t>(rowOf(files[2])), true);
  rows().SetChecked(static_cast<std::size_t>(rowOf(files[4])), true);
  FileDialogScript dialogs;
  dialogs.answer(TSaveFileChoice{dir / "results.json", 2});
  trigger("TB_ListView_Export");
  form.reset();  // quit

  // Done while no window is open, so the change and the loss can come to light only through the
  // look at the files when the list is opened.
  ASSERT_EQ(::unlink(files[3].c_str()), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, files[1].c_str(), times, 0), 0);
  form = std::make_unique<TForm1>();
  form->show();
  MessageScript messages;
  dialogs.answerOpen(dir / "results.json");
  trigger("TB_ListView_Open");
  ASSERT_EQ(dialogs.askedOpen().size(), 1u);
  EXPECT_EQ(dialogs.askedOpen()[0].title, QStringLiteral("保存した検索結果を開く"));
  // files[3] has dropped out, so files[4] has moved up from row 4 to row 3. The row numbers used
  // below count from this shorter list.
  EXPECT_EQ(captions(), (std::vector<std::string>{files[0], files[1], files[2], files[4]}));
  // Both findings come in a single box: the missing file by its path, the changed one as a count
  // of 1.
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("情報"));
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("次のファイルは見つからないため、一覧から外しました。\n%1\n\n1 "
                           "個のファイルは保存された後に変更されています。新しい検索まで操作できません。")
                .arg(QString::fromStdString(files[3])));
  EXPECT_EQ(checks(), (std::vector<bool>{false, false, true, true}));
  EXPECT_TRUE(rows().Protected(0));
  EXPECT_TRUE(rows().Changed(1));
  const QModelIndex changed = rows().index(1, 0);
  EXPECT_TRUE(changed.data(ResultListModel::kChangedRole).toBool());
  // A changed file may no longer be a copy of the others, so its row cannot be checked until a new
  // search has compared it again.
  EXPECT_FALSE(rows().flags(changed) & Qt::ItemIsUserCheckable);
  EXPECT_NE(changed.data(Qt::ToolTipRole).toString().indexOf(QStringLiteral("保存された後に変更された")), -1);
  EXPECT_TRUE(control<QRadioButton>("RadioButton3")->isChecked()) << "the next search in the list's mode";
  EXPECT_EQ(rows().SubItem(0, 2), "1");

  // And go on: the checked copy goes, the changed one is never given to the delete.
  messages.answer({TModalResult::mrYes});
  fileop::ScriptedFileOperationDialogs fileDialogs;
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  trigger("TB_ListView_Delete");
  EXPECT_FALSE(pathExists(files[2]));
  EXPECT_TRUE(pathExists(files[1]));
  EXPECT_TRUE(pathExists(files[4])) << "the last copy of its group: kept after the question";
}

// Whatever mode a list was saved in, the next search runs in it: its radio button is the checked one.
TEST_F(ResultsTest, AListOpensWithTheRadioButtonOfItsMode) {
  const std::string file = dir.writeFile("a", "copy");
  // Pairs each mode with the object name of its button. A button's number does not follow from the
  // mode's value, so the table has to spell it out.
  const std::pair<TSearchMode, const char*> modes[] = {
      {smNameMatch, "RadioButton1"}, {smSizeMatch, "RadioButton2"},     {smContentMatch, "RadioButton3"},
      {smDateMatch, "RadioButton4"}, {smNameGiven, "RadioButton5"},     {smExtMatch, "RadioButton6"},
      {smDateGiven, "RadioButton7"}, {smSimilarImage, "rbSimilarImage"}};
  for (const auto& [mode, radio] : modes) {
    SCOPED_TRACE(radio);
    // Another mode's button first, so that nothing is left checked from before.
    control<QRadioButton>(mode == smNameMatch ? "RadioButton2" : "RadioButton1")->click();
    TResultRows saved;
    saved.RunMode = mode;
    TResultRow row;
    row.FilePath = file;
    // The result is dereferenced without a test, which holds because the file was written above.
    // The identity has to be the current one, or the opening would find the file changed.
    row.Identity = *CurrentIdentity(file);
    saved.Add(row);
    const std::string path = dir / "saved.json";
    {
      // The inner block closes the stream before the list is opened. Otherwise the last bytes
      // could still be in its buffer and the file read would be cut short. Each round empties the
      // same file and writes it anew.
      std::ofstream out(path, std::ios::trunc);
      TStreamExportSink sink(out);
      ASSERT_TRUE(ExportRows(saved, TExportFormat::Json, sink));
    }
    MessageScript messages;
    ASSERT_TRUE(form->OpenSavedResults(path));
    EXPECT_TRUE(control<QRadioButton>(radio)->isChecked());
    EXPECT_EQ(form->SearchInputs().Mode, mode);
  }
}

// A list of leading blocks opens as one: the block size box says how its groups were made, and
// the next search compares the same way.
TEST_F(ResultsTest, AContentListOpensWithTheBlockItWasComparedBy) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  auto* block = control<QComboBox>("ComboBox1");
  for (const QString& compared : {QStringLiteral("64"), QStringLiteral("全体"), QStringLiteral("65536")}) {
    SCOPED_TRACE(compared.toStdString());
    form->TB_ListClearClick();
    for (const std::string& file : files)
      form->AddFileToList(file);
    control<QRadioButton>("RadioButton3")->click();
    block->setCurrentText(compared);
    form->btnSearchStartClick();
    ASSERT_EQ(captions(), files);
    // The block size is part of the name, so each round opens the list it has just saved itself.
    const std::string saved = dir / ("saved " + compared.toStdString() + ".json");
    {
      FileDialogScript dialogs;
      dialogs.answer(TSaveFileChoice{saved, 2});
      trigger("TB_ListView_Export");
    }
    // Size and mode are both moved away from what was saved. Were they left alone, the checks
    // below would pass even if the opening set neither.
    block->setCurrentText(QStringLiteral("1024"));
    control<QRadioButton>("RadioButton1")->click();
    MessageScript messages;
    ASSERT_TRUE(form->OpenSavedResults(saved));
    EXPECT_TRUE(control<QRadioButton>("RadioButton3")->isChecked());
    EXPECT_EQ(block->currentText(), compared);
    EXPECT_TRUE(rows().GroupsFromFile);
    const TSearchInputs next = form->SearchInputs();
    EXPECT_EQ(next.WholeFile, compared == QStringLiteral("全体"));
    // For a whole-file list the box holds a word and not a number, so the block size is compared
    // just for the other two rounds, 64 and 65536.
    if (!next.WholeFile) {
      EXPECT_EQ(QString::number(next.BlockSize), compared);
    }
  }
}

// A saved list is outside input: one edited so that a file of other bytes joins a content group of
// whole files. Before a delete, a move to the trash or a move, each checked file of it is compared
// whole with the copies its group keeps, so that the list's word never takes the last copy of
// some bytes; a true copy goes as checked.
TEST_F(ResultsTest, AnEditedListThatGroupsFilesOfOtherBytesNeverTakesTheLastCopyOfEither) {
  const QString lastCopies = QStringLiteral(
      "次のファイルは、同じ内容のファイルがほかに残りません。チェックを外して、ほかのファイルだけを処理します"
      "か"
      "？");
  // Set before the loop, so that the round with the trash puts its file in the test's own folder.
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  int round = 0;
  for (const char* command : {"TB_ListView_Delete", "TB_ListView_Trash", "TB_ListView_Move"}) {
    SCOPED_TRACE(command);
    // Each command gets a folder of its own, 1/, 2/ and 3/, because the round before has already
    // removed or moved one of its files.
    const std::string top = std::to_string(++round) + "/";
    // All three are 3000 bytes long, so size cannot give the stranger away. Its other pattern
    // number makes its bytes differ, and only a comparison of contents finds that.
    const std::vector<std::string> files = {dir.writeFile(top + "kept", patterned(3000, 1)),
                                            dir.writeFile(top + "copy", patterned(3000, 1)),
                                            dir.writeFile(top + "stranger", patterned(3000, 2))};
    TResultRows edited;
    edited.RunMode = smContentMatch;
    edited.RunWholeFile = true;
    for (const std::string& file : files) {
      TResultRow row;
      row.FilePath = file;
      row.FileSize = 3000;
      // The same number in every row puts the three in one group. This is the false claim that the
      // list makes about the stranger.
      row.DataNo = 1;
      row.Identity = *CurrentIdentity(file);
      edited.Add(row);
      // Everything is checked but the first file, which is the copy the group keeps and the one
      // the others have to be compared with.
      edited.SetChecked(edited.Count() - 1, file != files[0]);
    }
    const std::string path = dir / (top + "edited.json");
    {
      std::ofstream out(path, std::ios::trunc);
      TStreamExportSink sink(out);
      ASSERT_TRUE(ExportRows(edited, TExportFormat::Json, sink));
    }
    MessageScript messages;
    ASSERT_TRUE(form->OpenSavedResults(path));
    ASSERT_EQ(captions(), files);
    ASSERT_EQ(checks(), (std::vector<bool>{false, true, true}));
    FileDialogScript folders;
    // The move is the one command that asks for a folder, so an answer is laid ready for that
    // round alone.
    if (std::string_view(command) == "TB_ListView_Move") folders.answerFolder(dir.makeDir(top + "moved"));
    fileDialogs.confirmAnswer = true;
    // Yes takes the check off the stranger and lets the command go on with the rest, so files[1]
    // is still dealt with.
    messages.answer({TModalResult::mrYes});

    triggerEnabled(command);

    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, lastCopies + "\n" + QString::fromStdString(files[2]));
    EXPECT_TRUE(fileContents(files[2]) == patterned(3000, 2)) << "the stranger stays as it was";
    EXPECT_FALSE(pathExists(files[1])) << "the true copy goes";
    EXPECT_TRUE(pathExists(files[0]));
  }
}

// The disk as an opened list's files are looked at, one file on a share that has gone away: its
// look-up does not answer until the test lets it.
class LateFile {
 public:
  explicit LateFile(std::string path) : path_(std::move(path)) {}
  TFileAt Lookup() {
    // The function holds a pointer to this object, so the object must live for as long as a window
    // may call it.
    return [this](const std::string& path) {
      if (path == path_) {
        // The wait gives the mutex up while it lasts, and that is what lets Waiting and Answer
        // take it from another thread. Once isBack_ is set it stays set, so a later look-up of the
        // same path does not wait.
        std::unique_lock lock(mutex_);
        waiting_ = true;
        // Only a guard against a hang: the test lets it answer long before.
        back_.wait_for(lock, std::chrono::seconds(20), [this] { return isBack_; });
      }
      // The late file gets its true identity in the end. It is slow, but neither missing nor
      // changed.
      return CurrentIdentity(path);
    };
  }
  bool Waiting() {
    const std::lock_guard lock(mutex_);
    return waiting_;
  }
  void Answer() {
    const std::lock_guard lock(mutex_);
    // Set under the mutex and then announced, so a look-up that is just about to wait cannot miss
    // it.
    isBack_ = true;
    back_.notify_all();
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable back_;
  bool waiting_ = false;
  bool isBack_ = false;
};

// Runs act from the event loop once the late file's look-up waits, then lets it answer.
class WhileItWaits {
 public:
  WhileItWaits(LateFile& file, std::function<void()> act) {
    // An interval of 0 fires on every round of the event loop, so the look-up is found waiting
    // soon after it starts. If the opening blocked the loop, the timer would never fire and ran
    // would stay false.
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this, &file, act = std::move(act)] {
      if (!file.Waiting()) return;
      // Stopped before act runs, because act may let events through itself and would then be
      // started a second time.
      timer_.stop();
      act();
      ran = true;
      // Comes last, so the look-up is held back for the whole of act, and whatever act sees is the
      // state in the middle of an opening.
      file.Answer();
    });
    timer_.start();
  }
  bool ran = false;

 private:
  QTimer timer_;
};

// A file of the list answers late: the window stays alive while it waits, with 検索中止 in place of
// 検索開始, and Esc stops the opening with the list as it was.
TEST_F(ResultsTest, OpeningAListWhoseFileAnswersLateCanBeStopped) {
  const std::vector<std::string> saved = {dir.writeFile("a/x", "copy"), dir.writeFile("b/x", "copy")};
  contentSearch(saved);
  {
    FileDialogScript dialogs;
    dialogs.answer(TSaveFileChoice{dir / "saved.json", 2});
    trigger("TB_ListView_Export");
  }
  // A second pair is put on show, so that rows left as they were can be told from rows of the
  // saved list.
  const std::vector<std::string> shown = {dir.writeFile("c/y", "other"), dir.writeFile("d/y", "other")};
  contentSearch(shown);
  ASSERT_EQ(captions(), shown);
  LateFile late(saved[0]);
  form->SetSavedListLookup(late.Lookup());
  // The key press below goes through the focused list, and focus needs an active window.
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  bool stopShown = false;
  bool othersRefused = false;
  const WhileItWaits pressing(late, [&] {
    stopShown = control<QPushButton>("btnSearchStop")->isVisible() &&
                control<QPushButton>("btnSearchStart")->isHidden();
    // Meanwhile neither a search (F5) nor a second opening goes over the rows.
    const uint64_t before = rows().Generation();
    // Called from inside the opening that is still running. A search that did start would replace
    // the rows and move the generation on, so an equal number shows that it was turned away.
    form->btnSearchStartClick();
    othersRefused = rows().Generation() == before && !form->OpenSavedResults(dir / "saved.json");
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Escape);
  });
  MessageScript messages;
  EXPECT_FALSE(form->OpenSavedResults(dir / "saved.json"));
  EXPECT_TRUE(pressing.ran) << "no event ran while the file did not answer";
  EXPECT_TRUE(stopShown);
  EXPECT_TRUE(othersRefused);
  EXPECT_EQ(captions(), shown) << "the list as it was";
  // Stopping was the user's own wish, so it is told in the status bar and not in a box.
  EXPECT_TRUE(messages.shown().empty());
  EXPECT_EQ(statusBar()->PanelText(3), QStringLiteral("保存した検索結果を開くのを中止しました: %1")
                                           .arg(QString::fromStdString(dir / "saved.json")));
  EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
  EXPECT_FALSE(rows().GroupsFromFile);

  // With the ordinary look-up back in place the same file opens, so the stop has left no state
  // behind that blocks the next opening.
  form->SetSavedListLookup(CurrentIdentity);
  EXPECT_TRUE(form->OpenSavedResults(dir / "saved.json"));
  EXPECT_EQ(captions(), saved);
}

// Closing the window while a file answers late stops the opening; the window closes once it has.
TEST_F(ResultsTest, ClosingTheWindowWhileAListOpensStopsItAndThenCloses) {
  const std::vector<std::string> saved = {dir.writeFile("a/x", "copy"), dir.writeFile("b/x", "copy")};
  contentSearch(saved);
  {
    FileDialogScript dialogs;
    dialogs.answer(TSaveFileChoice{dir / "saved.json", 2});
    trigger("TB_ListView_Export");
  }
  // Empties the rows, so any row seen at the end could only have come from the stopped opening.
  form->TB_ListViewClearClick();
  LateFile late(saved[1]);
  form->SetSavedListLookup(late.Lookup());
  bool stillShown = false;
  const WhileItWaits closing(late, [&] {
    // This close arrives while OpenSavedResults is still at work further up the call stack. The
    // window must remember the wish and carry it out after the opening has ended.
    form->close();
    stillShown = form->isVisible();
  });
  MessageScript messages;
  EXPECT_FALSE(form->OpenSavedResults(dir / "saved.json"));
  EXPECT_TRUE(closing.ran);
  EXPECT_TRUE(stillShown) << "not closed while the opening went on";
  EXPECT_FALSE(form->isVisible()) << "closed once it had stopped";
  EXPECT_TRUE(captions().empty());
}

TEST_F(ResultsTest, NoListIsOpenedWhileADeleteGoesOverTheRows) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  contentSearch(files);
  {
    FileDialogScript dialogs;
    dialogs.answer(TSaveFileChoice{dir / "saved.json", 2});
    trigger("TB_ListView_Export");
  }
  view()->selectAll();
  trigger("TB_ListView_ChangeSelect");  // every row: the last copy is asked about
  MessageScript messages;
  // Starts as true, so that a question that never came would fail the check below and not pass as
  // a refusal.
  bool opened = true;
  // Runs while the delete is asking its question, when it has already begun to work on the rows.
  // After the first refusal it does not try again.
  messages.onShow = [&](const ShownMessage&) {
    if (opened) opened = form->OpenSavedResults(dir / "saved.json");
  };
  // Cancel leaves files and checks alone, so the rows afterwards can be compared with those from
  // before the delete.
  messages.answer({TModalResult::mrCancel});
  trigger("TB_ListView_Delete");
  EXPECT_FALSE(opened);
  EXPECT_EQ(captions(), files);
  EXPECT_EQ(checks(), (std::vector<bool>{true, true}));
}

TEST_F(ResultsTest, TextTypedWhileASearchRunsFiltersItsRowsOnceItIsOver) {
  const std::vector<std::string> files = {dir.writeFile("a/copy", "copy"), dir.writeFile("b/copy", "copy"),
                                          dir.writeFile("c/other", "other"),
                                          dir.writeFile("d/other", "other")};
  contentSearch(files);
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_Ignore");
  // Once the next run has begun to add its rows, the text that would hide the ignored group.
  QTimer typing;
  typing.setInterval(0);
  // TotalCount also counts the rows that the filter hides, so the text is typed as soon as the run
  // has added its first row.
  QObject::connect(&typing, &QTimer::timeout, [this, &typing] {
    if (rows().TotalCount() == 0) return;
    typing.stop();
    filterBox()->setText(QStringLiteral("other"));
  });
  // The rows of the last search have to go before the timer starts. It would otherwise find them
  // at once and type before the new run had begun.
  form->TB_ListViewClearClick();
  typing.start();
  // On a clock that moves a whole time slice on at each look, each of the run's pumps lets it in.
  SetPumpClock([at = std::chrono::steady_clock::now()]() mutable { return at += std::chrono::seconds(1); });
  contentSearch(files);
  // Puts the normal clock back, since the replacement would stay in force for whatever runs after
  // this.
  SetPumpClock({});
  EXPECT_FALSE(typing.isActive()) << "the text came while the run added its rows";
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}));
  // Without the text every row of the result is shown. The ignored pair would turn up here if the
  // filter had merely hidden it.
  filterBox()->clear();
  EXPECT_EQ(captions(), (std::vector<std::string>{files[2], files[3]}))
      << "the ignored group was left out all the same";
}

TEST_F(ResultsTest, AFileOfAnotherKindIsSaidSoAndTheListStaysAsItWas) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  contentSearch(files);
  struct Case {
    std::string bytes;
    QString text;
  };
  const std::string other = dir.writeFile("other.json", R"({"data":[1,2,3]})");
  // It carries the right format name and an unknown version, 7, so it is reported as too new and
  // not as a foreign file.
  const std::string newer =
      dir.writeFile("newer.json", R"({"format":"ombrell-results","version":7,"rows":[]})");
  const std::string older = dir.writeFile("older.json", R"({"mode":"content","rows":[]})");
  // ombrell zero.json, a link to a device that never ends; a named pipe that no one writes.
  const std::string zero = dir / "zero.json";
  // Reading it would go on without end, and opening a pipe that has no writer would block. What
  // kind of file it is must therefore be settled before any reading starts.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  const std::string pipe = dir / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The pieces are joined before arg sees them: the % that ends the first and the 1 that begins
  // the next make up the %1 for the path.
  const QString notAFile = QStringLiteral(
      "検索結果を開けませんでした。\n%"
      "1\n通常のファイルではありません（フォルダ、デバイス、名前付きパイプなど）。");
  const std::pair<std::string, QString> cases[] = {
      {other, QStringLiteral("%1 は Ombrell の検索結果のファイルではありません。")},
      {newer,
       QStringLiteral("%1 は新しい版の Ombrell で保存された検索結果です（形式 7）。この版では開けません。")},
      {older,
       QStringLiteral("%1 はこの版の Ombrell では開けない形式の検索結果です（ファイルを確かめる情報がないか、"
                      "ファイルが壊れています）。")},
      {dir / "missing.json", QStringLiteral("検索結果を開けませんでした。\n%1\nNo such file or directory")},
      {zero, notAFile},
      {pipe, notAFile},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    MessageScript messages;
    EXPECT_FALSE(form->OpenSavedResults(path));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(messages.shown()[0].text, text.arg(QString::fromStdString(path)));
    // Checked after each case, so a refusal that emptied the rows is pinned to the file that
    // caused it.
    EXPECT_EQ(captions(), files);
  }
}

TEST_F(ResultsTest, RunningOutOfMemoryWhileAListOpensSaysSoOnceAndTheWindowGoesOn) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  contentSearch(files);
  {
    FileDialogScript dialogs;
    dialogs.answer(TSaveFileChoice{dir / "saved.json", 2});
    trigger("TB_ListView_Export");
  }
  const std::vector<std::string> shown = {dir.writeFile("c", "other"), dir.writeFile("d", "other")};
  contentSearch(shown);
  MessageScript messages;
  {
    // Limited to this block, so just the one opening runs short of memory and the later one can
    // succeed.
    const FailWorkerAllocations failing;
    EXPECT_FALSE(form->OpenSavedResults(dir / "saved.json"));
  }
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("エラー"));
  EXPECT_EQ(messages.shown()[0].text,
            QStringLiteral("メモリが足りないため、保存した検索結果を開けませんでした。"));
  EXPECT_EQ(captions(), shown);
  // After the failure the start button has to be back and the wait cursor gone, or the window
  // would look busy for good.
  EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(form->OpenSavedResults(dir / "saved.json")) << "the next opening goes as ever";
  EXPECT_EQ(captions(), files);
}

TEST_F(ResultsTest, AJsonFileOnTheCommandLineIsOpenedAndTheRealDialogOpensOneToo) {
  const std::vector<std::string> files = {dir.writeFile("a", "copy"), dir.writeFile("b", "copy")};
  contentSearch(files);
  {
    FileDialogScript dialogs;
    // The ending is in capitals on purpose: a saved list has to be known by it whatever its letter
    // case.
    dialogs.answer(TSaveFileChoice{dir / "saved.JSON", 2});
    trigger("TB_ListView_Export");
  }
  form = std::make_unique<TForm1>();
  form->show();
  MessageScript messages;  // none is expected: one would stand in the way
  form->AddCommandLinePaths({dir / "saved.JSON"});
  // Waits for the rows, because the list given on the command line need not be open yet when the
  // call returns.
  EXPECT_EVENTUALLY_EQ(captions(), files);
  EXPECT_TRUE(entries().empty()) << "not a target to search";

  // Clears the rows of the first opening, so those checked at the end can have come only from the
  // real dialog.
  form->TB_ListViewClearClick();
  SeenFileDialog seen;
  openWhenShown(QString::fromStdString(dir / "saved.JSON"), seen);
  trigger("TB_ListView_Open");
  EXPECT_EQ(seen.title, QStringLiteral("保存した検索結果を開く"));
  EXPECT_EQ(seen.filters,
            (QStringList{QStringLiteral("JSON ファイル (*.json)"), QStringLiteral("すべてのファイル (*)")}));
  EXPECT_EQ(captions(), files);
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(ResultsTest, TheFileManagerShowsTheSelectedFileOrTheOpenerItsFolder) {
  PrivateBus bus;
  if (bus.daemonMissing()) GTEST_SKIP() << bus.failure();
  ASSERT_EQ(bus.failure(), "");
  const std::vector<std::string> files = {dir.writeFile("a/x", "copy"), dir.writeFile("b/x", "copy")};
  contentSearch(files);
  // Held by address in the window, so it has to stay alive for as long as the command can be used.
  DBusFileManagerCaller caller(bus.client());
  form->SetFileManagerCaller(&caller);
  RecordingOpener opener;
  // Called by hand to bring the enabled state of the actions up to date with the selection, which
  // is empty here.
  form->Timer1Timer();
  EXPECT_FALSE(control<QAction>("TB_ListView_ShowInFolder")->isEnabled()) << "no row selected";
  selectRowOf(files[1]);
  triggerEnabled("TB_ListView_ShowInFolder");  // nobody answers on the bus
  // With no file manager on the bus, the way out is to open the folder that holds the file: dir /
  // "b" for b/x.
  EXPECT_EQ(opener.awaitCalls(1), std::vector<RecordingOpener::Call>{{dir / "b"}});

  FakeFileManager fileManager;
  ASSERT_TRUE(fileManager.Offer(bus));
  selectRowOf(files[0]);
  triggerEnabled("TB_ListView_ShowInFolder");
  EXPECT_EVENTUALLY_EQ(fileManager.itemCalls, 1);
  EXPECT_EQ(fileManager.uris, QStringList{QString::fromStdString("file://" + files[0])});
  // The one call is the earlier one for the folder. Now that a file manager answered, the opener
  // was not used again.
  EXPECT_EQ(opener.callsSettled().size(), 1u);
}

// The two settings of the 結果 page that decide the content groups, chosen in the settings window:
// each applies from the next search, the rows shown stay as they are until then.
TEST_F(ResultsTest, TheSettingsApplyToTheNextSearch) {
  const std::string a = dir.writeFile("a", "same");
  // A hard link gives one file two names, so deleting either would free no space. That is why the
  // first search below finds nothing.
  ASSERT_EQ(::link(a.c_str(), (dir / "a-link").c_str()), 0);
  SettingsScript settingsWindow;
  const auto choose = [&](bool linksAsFiles, bool hideShared) {
    // The answer is laid ready before the window is asked for. The values go in this order: links
    // counted as files, then shared groups hidden.
    settingsWindow.answer([=](TSettingsChoices& c) { c.results = {linksAsFiles, hideShared}; });
    triggerEnabled("TB_Settings");
  };
  contentSearch({a, dir / "a-link"});
  EXPECT_TRUE(captions().empty()) << "two names of one file are no duplicates";
  EXPECT_EQ(form->SearchInputs().Results, TResultSettings{});
  choose(true, false);
  EXPECT_EQ(form->SearchInputs().Results, (TResultSettings{true, false}));
  contentSearch({a, dir / "a-link"});
  EXPECT_EQ(captions(), (std::vector<std::string>{a, dir / "a-link"}));
  // Taken after the search, as the text to compare with when the settings are confirmed without a
  // change.
  const QString afterSearch = statusBar()->PanelText(3);
  choose(true, false);
  EXPECT_EQ(statusBar()->PanelText(3), afterSearch) << "nothing changed, nothing to say";
  choose(false, true);
  EXPECT_EQ(statusBar()->PanelText(3), QStringLiteral("次の検索から反映されます"));
  EXPECT_EQ(captions().size(), 2u) << "the rows shown stay until the next search";
  EXPECT_EQ(form->SearchInputs().Results, (TResultSettings{false, true}));
  ASSERT_EQ(settingsWindow.shown().size(), 3u);
  // At its third showing the window starts from the pair confirmed last, (true, false), before the
  // new choice is made.
  EXPECT_EQ(settingsWindow.shown()[2].results, (TResultSettings{true, false}))
      << "the window shows them as set";
  contentSearch({a, dir / "a-link"});
  EXPECT_TRUE(captions().empty());
}

TEST_F(ResultsTest, GroupsOfSharedCopiesAreHiddenFromTheNextSearchWhenChosen) {
  // A file system in an image file, mounted for this test, since sharing blocks between files
  // needs one that supports it. Where the mount is refused, the test is skipped.
  const LoopMountedBtrfs btrfs(dir / "btrfs.img", dir.makeDir("btrfs"));
  if (!btrfs.mounted()) GTEST_SKIP() << btrfs.refusal();
  const std::string content = patterned(256 << 10, 3);
  // The data has to be on the disk before its extents can be shared and looked at, so a plain
  // write would not do.
  const std::string kept = writeToDisk(dir / "btrfs/kept.bin", content);
  const std::string copy = writeToDisk(dir / "btrfs/copy.bin", content);
  const fileop::SameContentResult shared = fileop::ShareContent(recorded(kept), recorded(copy));
  ASSERT_EQ(shared.outcome, fileop::SameContentOutcome::Done) << fileop::RefusalReason(shared);
  // Makes sure that the blocks really are shared. If they were not, the last search would be
  // testing an ordinary pair of copies.
  ASSERT_TRUE(allShared(extentsOf(copy)));
  contentSearch({kept, copy});
  EXPECT_EQ(captions(), (std::vector<std::string>{kept, copy})) << "shown unless the settings say";
  SettingsScript settingsWindow;
  settingsWindow.answer([](TSettingsChoices& c) { c.results.HideSharedGroups = true; });
  triggerEnabled("TB_Settings");
  EXPECT_EQ(captions().size(), 2u);
  contentSearch({kept, copy});
  EXPECT_TRUE(captions().empty());
}

TEST_F(ResultsTest, AfterTheHardLinkActANewSearchFindsNothingLeftToDo) {
  const std::vector<std::string> files = {dir.writeFile("a", "same bytes"), dir.writeFile("b", "same bytes"),
                                          dir.writeFile("c", "same bytes")};
  contentSearch(files);
  // Leaves the first file of the group unchecked and checks the others, which gives the hard link
  // command the file to link to and the two to replace.
  triggerEnabled("TB_ListView_KeepFirst");
  MessageScript messages;
  messages.answer({TModalResult::mrYes});
  fileop::ScriptedFileOperationDialogs fileDialogs;
  const fileop::ScopedFileOperationDialogs scripted(fileDialogs);
  triggerEnabled("TB_ListView_HardLink");
  // The three rows stay on show, but they no longer form a group of duplicates, so the group count
  // falls to 0. The new search then drops the rows too, as names of one file are not counted as
  // copies by default.
  EXPECT_EQ(counts(), QStringLiteral("3 件 / 0 グループ")) << "the rows are names of one file now";
  contentSearch(files);
  EXPECT_TRUE(captions().empty());
}

}  // namespace
}  // namespace ombrell::test
