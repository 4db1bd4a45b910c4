// A whole search from the window, the sorting of the result list and the list-only result commands.
#include <sys/stat.h>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <map>
#include <new>

#include "app/GuardedApplication.h"
#include "app/ResultListModel.h"
#include "components/widgets/STSPRBAR.h"
#include "engine/TextCompare.h"
#include "platform/core/SystemError.h"
#include "platform/core/VB2.h"
#include "platform/core/WorkerThreads.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace ombrell::test {
namespace {

// Drives the main window through its own controls and reads the outcome from the result rows, the
// status widgets and the message boxes. A search test writes files into the temporary folder, puts
// them on the target list, picks a mode, calls Timer1Timer to bring the buttons up to date and
// starts the search. The start call returns when the run is over, so the checks follow directly. A
// MessageScript records the boxes and has to exist before the action that shows one. Tests of the
// list commands add rows by hand and need no search.
class SearchTest : public WindowTest {
 protected:
  std::vector<std::string> column(int index) const {
    std::vector<std::string> texts;
    for (std::size_t row = 0; row < rows().Count(); ++row)
      texts.push_back(rows().ColumnText(row, index));
    return texts;
  }
  // The comparison is a strict less-than, so equal neighbours count as sorted and group numbers
  // such as 1, 1, 2, 2 pass. An empty list passes too, so callers check the row count first.
  static bool sortedByText(const std::vector<std::string>& texts) {
    return std::is_sorted(texts.begin(), texts.end(),
                          [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  }
  // Makes two pairs of equal contents, x.txt with y.txt and z.log with w.dat, and leaves u.bin
  // alone. A content search thus gives 2 + 2 = 4 rows. A fatal assertion here leaves this helper
  // only; the calling test goes on.
  void fillFromFixture() {
    dir.writeFile("set/a/x.txt", "same bytes");
    dir.writeFile("set/b/y.txt", "same bytes");
    dir.writeFile("set/c/z.log", "other bytes");
    dir.writeFile("set/w.dat", "other bytes");
    dir.writeFile("set/u.bin", "unique");
    MessageScript messages;
    messages.answer({TModalResult::mrYes});
    ASSERT_TRUE(dropOn(control<QListView>("ListBox1")->viewport(), {dir / "set"}));
    ASSERT_EQ(entries().size(), 5u);
  }
  std::vector<std::string> captions() const { return column(0); }
  TempDir dir;
};

TEST_F(SearchTest, ContentSearchFromTheWindowGivesSortedGroups) {
  fillFromFixture();
  control<QRadioButton>("RadioButton3")->click();
  // Stands for one tick of the window's timer. The start button is checked right after it, because
  // click() on a disabled button does nothing and the failure would show up later and less
  // clearly.
  form->Timer1Timer();
  auto* start = control<QPushButton>("btnSearchStart");
  ASSERT_TRUE(start->isEnabled());
  MessageScript messages;
  start->click();
  EXPECT_TRUE(messages.shown().empty());

  ASSERT_EQ(rows().Count(), 4u) << "the unique file is no result";
  const std::vector<std::string> numbers = column(3);
  EXPECT_TRUE(sortedByText(numbers));
  std::map<std::string, std::string> numberOf;
  for (std::size_t row = 0; row < rows().Count(); ++row)
    numberOf[std::string(rows().Caption(row))] = numbers[row];
  // count() looks without inserting, whereas operator[] in the checks that follow adds an empty
  // entry for a path that is missing.
  EXPECT_EQ(numberOf.count(dir / "set/u.bin"), 0u);
  EXPECT_EQ(numberOf[dir / "set/a/x.txt"], numberOf[dir / "set/b/y.txt"]);
  EXPECT_EQ(numberOf[dir / "set/c/z.log"], numberOf[dir / "set/w.dat"]);
  // Needed beside the two checks above: they would also pass if all four rows shared one number,
  // or if the paths were missing and gave empty texts.
  EXPECT_NE(numberOf[dir / "set/a/x.txt"], numberOf[dir / "set/w.dat"]);
  EXPECT_EQ(view()->model()->rowCount(), 4);

  // isHidden() tells the button's own state, while isVisible() would also depend on its parents
  // being shown.
  EXPECT_FALSE(start->isHidden());
  EXPECT_TRUE(control<QPushButton>("btnSearchStop")->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(control<TStatusProgressBar>("StatusProgressBar1")->value(), 0);
  form->Timer1Timer();
  EXPECT_TRUE(control<QToolBar>("TBToolbarListViewCheckControl")->isEnabled());
}

// Files a, b and d are 20 bytes long, c has 21. Just the case of the last letter tells d from a,
// so d drops out only if the comparison reaches the last byte and does not ignore case.
TEST_F(SearchTest, TheWholeFileItemComparesEveryByteAndShowsNoUnit) {
  dir.writeFile("w/a", "same start, same end");
  dir.writeFile("w/b", "same start, same end");
  dir.writeFile("w/c", "same start, other end");
  dir.writeFile("w/d", "same start, same enD");
  MessageScript messages;
  messages.answer({TModalResult::mrYes});
  form->AddFolderToList(dir / "w");
  control<QRadioButton>("RadioButton3")->click();
  auto* combo = control<QComboBox>("ComboBox1");
  auto* unit = control<QLabel>("Label1");
  // A user picks the item from the drop-down list.
  combo->setFocus();
  // End moves to the last item, the one for whole files, through the same key handling a user sets
  // off, so the unit label has to follow.
  QTest::keyClick(combo, Qt::Key_End);
  ASSERT_EQ(combo->currentText(), "全体");
  EXPECT_EQ(unit->text(), "");
  EXPECT_TRUE(form->SearchInputs().WholeFile);
  form->Timer1Timer();
  control<QPushButton>("btnSearchStart")->click();
  std::vector<std::string> found = captions();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{dir / "w/a", dir / "w/b"}));
  EXPECT_EQ(column(3), (std::vector<std::string>{"1", "1"}));

  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(combo->currentText(), "65536");
  EXPECT_EQ(unit->text(), "バイト");
  EXPECT_FALSE(form->SearchInputs().WholeFile);
  EXPECT_EQ(form->SearchInputs().BlockSize, 65536);
}

TEST_F(SearchTest, AClickOnAHeaderSortsByThatColumn) {
  fillFromFixture();
  control<QRadioButton>("RadioButton3")->click();
  form->Timer1Timer();
  control<QPushButton>("btnSearchStart")->click();
  ASSERT_EQ(rows().Count(), 4u);
  QHeaderView* header = view()->horizontalHeader();
  for (const int column : {1, 0}) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, 5));
    EXPECT_EQ(rows().SortColumn, column);
    EXPECT_EQ(rows().SortedColumn(), column);
    // The loop variable hides the helper column() here, so the texts are gathered by hand.
    std::vector<std::string> texts;
    for (std::size_t row = 0; row < rows().Count(); ++row)
      texts.push_back(rows().ColumnText(row, column));
    EXPECT_TRUE(sortedByText(texts)) << "column " << column;
  }
  EXPECT_TRUE(sortedByText(captions()));
}

// No mode is clicked, as a new window starts with the name search. The contents are 1, 2 and 3
// bytes long, so the two rows found can have matched by name alone.
TEST_F(SearchTest, NameSearchMarksTheSameNames) {
  dir.writeFile("n/one/same.txt", "1");
  dir.writeFile("n/two/same.txt", "22");
  dir.writeFile("n/other.txt", "333");
  MessageScript messages;
  messages.answer({TModalResult::mrYes});
  form->AddFolderToList(dir / "n");
  form->Timer1Timer();
  control<QPushButton>("btnSearchStart")->click();
  ASSERT_EQ(rows().Count(), 2u);
  EXPECT_EQ(rows().SortColumn, 1);
  EXPECT_EQ(column(1), (std::vector<std::string>{"1", "1"}));
}

TEST_F(SearchTest, ThePathColumnIsRefittedWhenTheWindowIsResized) {
  // Folder names of 150 characters make the paths too long for the column, so it has a reason to
  // grow with the window. The equal file names make the two files one group.
  form->AddFileToList(dir.writeFile(std::string(150, 'p') + "/same.txt", "1"));
  form->AddFileToList(dir.writeFile(std::string(150, 'q') + "/same.txt", "2"));
  form->Timer1Timer();
  control<QPushButton>("btnSearchStart")->click();
  ASSERT_EQ(rows().Count(), 2u);
  const int fitted = view()->columnWidth(0);
  // The viewport's width less the path column is the room of the other columns, which must not
  // change.
  const int others = view()->viewport()->width() - fitted;
  form->resize(form->width() + 400, form->height());
  QCoreApplication::processEvents();
  EXPECT_GT(view()->columnWidth(0), fitted) << "more room shows more of the paths";
  EXPECT_EQ(view()->viewport()->width() - view()->columnWidth(0), others)
      << "the other columns keep their room";
  // Taking back the same 400 pixels must give the first width exactly, so the fit has to work in
  // both directions.
  form->resize(form->width() - 400, form->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(view()->columnWidth(0), fitted);
}

// With the window's initial block size an unopenable file ends the search. The run over whole
// files, tested further down, leaves such files out and goes on.
TEST_F(SearchTest, AFileThatCannotBeOpenedEndsTheRunWithItsMessage) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  const std::string locked = dir.writeFile("locked/a.txt", "x");
  dir.writeFile("locked/b.txt", "x");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  form->AddFileToList(locked);
  form->AddFileToList(dir / "locked/b.txt");
  control<QRadioButton>("RadioButton3")->click();
  form->Timer1Timer();
  MessageScript messages;
  control<QPushButton>("btnSearchStart")->click();
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text,
            QString::fromStdString("ファイル " + locked + " は開けません\n" + SystemErrorText(EACCES)));
  EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SearchTest, RunningOutOfMemoryEndsTheRunWithItsMessageAndAnEmptyList) {
  std::vector<std::string> files;
  // The remainder i % 4 names four folders, d0 to d3, so the 40 entries hold four distinct paths,
  // each written ten times. That gives the four rows expected from the search that succeeds.
  for (int i = 0; i < 40; ++i)
    files.push_back(dir.writeFile("d" + std::to_string(i % 4) + "/same.txt", "same bytes"));
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole files" : "leading block");
    MessageScript messages;
    {
      // Lives for this block only, since the checks and the second search below need allocations
      // to work again.
      const FailWorkerAllocations failing;
      searchFromWindow("RadioButton3", files, whole);
    }
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(messages.shown()[0].text, QStringLiteral("メモリが足りないため、検索を中止しました。"));
    EXPECT_EQ(rows().Count(), 0u) << "nothing of a list cut short is left to act on";
    EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Calls the handler directly with the inputs still in the window, to show that the failed run
    // leaves nothing behind that stops the next.
    form->btnSearchStartClick();
    EXPECT_EQ(rows().Count(), 4u) << "the next search goes as ever";
  }
}

TEST_F(SearchTest, WithoutThreadsToBeHadTheSearchRunsOnTheWindowsOwnThread) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i)
    files.push_back(dir.writeFile("d" + std::to_string(i % 4) + "/same.txt", "same bytes"));
  const RefuseWorkerThreads refused;
  MessageScript messages;
  searchFromWindow("RadioButton3", files, true);
  // The verdict cache, which needs threads of its own, is left out, told once.
  ASSERT_LE(messages.shown().size(), 1u);
  for (const auto& shown : messages.shown())
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("キャッシュ "))) << shown.text.toStdString();
  EXPECT_EQ(rows().Count(), 4u);
  EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
}

TEST(GuardedApplicationTest, AHandlerThatRunsOutOfMemoryEndsWithAMessage) {
  MessageScript messages;
  // The return type is written out because a body that does nothing but throw would make the
  // lambda return void.
  EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::bad_alloc(); }));
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, QStringLiteral("メモリが足りないため、操作を中止しました。"));
  EXPECT_TRUE(DeliverGuarded([] { return true; }));
  EXPECT_EQ(messages.shown().size(), 1u);
}

// The name on disk is in code page 932 but the message must hold readable text, so the expected
// string has the decoded name after the unchanged folder path.
TEST_F(SearchTest, AFileThatCannotBeOpenedIsNamedAsTheListShowsIt) {
  if (test::rerunWithoutRootRights()) return;                     // root reads every file
  const std::string locked = dir.writeFile("\x83\x41.txt", "x");  // "ア.txt" in code page 932
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  form->AddFileToList(locked);
  form->AddFileToList(dir.writeFile("b.txt", "x"));
  control<QRadioButton>("RadioButton3")->click();
  form->Timer1Timer();
  MessageScript messages;
  control<QPushButton>("btnSearchStart")->click();
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text.toStdString(),
            "ファイル " + dir.path() + "/ア.txt は開けません\n" + SystemErrorText(EACCES));
}

// Twelve files that cannot be read among those compared over whole files: a and b are alike,
// and so are c and d.
class UnreadableTest : public SearchTest {
 protected:
  // Returns the locked paths in the order they were added, which is the order boxText() expects.
  // It uses EXPECT because a fatal assertion needs a function returning void.
  std::vector<std::string> fillWithUnreadable() {
    std::vector<std::string> locked;
    // Both contents are 4 bytes long, so the two pairs differ by their bytes and not by their
    // size.
    for (const char* name : {"a", "b", "c", "d"})
      form->AddFileToList(dir.writeFile(name, std::string(name) < "c" ? "same" : "also"));
    for (int k = 0; k < 12; ++k) {
      // The content equals that of a and b, so a locked file that took part after all would turn
      // up in the first group.
      locked.push_back(dir.writeFile("locked" + std::to_string(k), "same"));
      // Even numbers get no rights at all, odd ones write permission for the owner; neither lets
      // the file be read.
      EXPECT_EQ(::chmod(locked.back().c_str(), k % 2 == 0 ? 0 : 0200), 0);
      form->AddFileToList(locked.back());
    }
    control<QRadioButton>("RadioButton3")->click();
    auto* combo = control<QComboBox>("ComboBox1");
    combo->setCurrentIndex(combo->count() - 1);
    EXPECT_TRUE(form->SearchInputs().WholeFile);
    form->Timer1Timer();
    return locked;
  }
  // The box names ten files and counts the rest, so 12 locked files leave 12 - 10 = 2. The list
  // passed in must hold at least ten paths.
  static QString boxText(const std::vector<std::string>& locked) {
    QString text = QStringLiteral("次のファイルは読めないため比較から外しました。");
    for (std::size_t k = 0; k < 10; ++k)
      text += "\n" + QString::fromStdString(locked[k] + ": " + SystemErrorText(EACCES));
    return text + "\n" + QStringLiteral("ほか 2 件");
  }
  void expectTheOthersCompared() {
    EXPECT_EQ(captions(), (std::vector<std::string>{dir / "a", dir / "b", dir / "c", dir / "d"}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"1", "1", "2", "2"}));
    EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
};

TEST_F(UnreadableTest, FilesThatCannotBeReadOverWholeFilesAreNamedInOneBoxOnceTheRunIsOver) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  const std::vector<std::string> locked = fillWithUnreadable();
  MessageScript messages;
  std::size_t rowsWhenShown = 0;
  // Takes the row count at the moment the box comes up, which cannot be told any more once the
  // click has returned.
  messages.onShow = [&](const ShownMessage&) { rowsWhenShown = rows().Count(); };
  control<QPushButton>("btnSearchStart")->click();
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].title, QStringLiteral("情報"));
  EXPECT_EQ(messages.shown()[0].text, boxText(locked));
  EXPECT_EQ(rowsWhenShown, 4u) << "the rows are there when the box shows";
  expectTheOthersCompared();
  // The next run that reads every file shows no box.
  for (const std::string& path : locked)
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  control<QPushButton>("btnSearchStart")->click();
  EXPECT_EQ(messages.shown().size(), 1u);
  // The 12 files now readable join the first 4 rows; they hold "same" and belong to the group of a
  // and b.
  EXPECT_EQ(rows().Count(), 16u);
}

TEST_F(UnreadableTest, TheRealBoxNamesTheFilesThatCannotBeRead) {
  if (test::rerunWithoutRootRights()) return;  // root reads every file
  const std::vector<std::string> locked = fillWithUnreadable();
  const RealMessageBoxes realBoxes;
  SeenBox seen;
  // The box is modal and holds up the click on the start button, so the press is arranged
  // beforehand.
  pressWhenShown(QStringLiteral("OK"), seen);
  control<QPushButton>("btnSearchStart")->click();
  EXPECT_EQ(seen.title, QStringLiteral("情報"));
  EXPECT_EQ(seen.text, boxText(locked));
  expectTheOthersCompared();
}

TEST_F(SearchTest, ClosingDuringARunStopsItAndClosesWhenItHasReturned) {
  fillFromFixture();
  control<QRadioButton>("RadioButton3")->click();
  form->Timer1Timer();
  bool closed = false;
  bool visibleAfterClose = false;
  // Every call of the pump pumps: the run is over in less than one time slice otherwise.
  SetPumpClock([at = std::chrono::steady_clock::now()]() mutable { return at += std::chrono::seconds(1); });
  // The window's close box, at the run's first pump of events (before any row is made).
  QTimer::singleShot(0, form.get(), [&] {
    // Proves that the timer fired during the run; a close after it would make the later checks
    // worthless.
    closed = form->SearchRun().Running();
    // The close is put off while the run goes on: the window is still visible directly after this
    // call and is gone once the run has returned.
    form->close();
    visibleAfterClose = form->isVisible();
  });
  control<QPushButton>("btnSearchStart")->click();
  // Takes the test's clock out before the first fatal assertion, which could leave the test early
  // with the clock still in place.
  SetPumpClock({});
  ASSERT_TRUE(closed) << "the close came during the run";
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_LT(rows().Count(), 4u) << "the run was stopped";
  EXPECT_FALSE(form->isVisible());
}

// Sets the running state by hand, without a search. No events are processed between the click on
// stop and the checks, so the swap has to happen inside the click itself.
TEST_F(SearchTest, StopSwapsTheButtonsBackAtOnce) {
  form->SetRunning(true);
  form->SearchRun().ScanFlag = true;
  auto* stop = control<QPushButton>("btnSearchStop");
  EXPECT_EQ(stop->geometry(), control<QPushButton>("btnSearchStart")->geometry());
  stop->click();
  EXPECT_FALSE(form->SearchRun().ScanFlag);
  EXPECT_TRUE(stop->isHidden());
  EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
}

// Checked and unchecked rows alternate, so a removal that did not allow for the rows moving up
// would take out the wrong ones.
TEST_F(SearchTest, RemoveCheckedRowsKeepsTheOthersInOrder) {
  addRow("/A", true);
  addRow("/B");
  addRow("/C", true);
  addRow("/D");
  control<QAction>("TB_ListView_SelectDetele")->trigger();
  EXPECT_EQ(captions(), (std::vector<std::string>{"/B", "/D"}));
}

TEST_F(SearchTest, InvertAndUncheckAllShowTheirProgress) {
  addRow("/A", true);
  addRow("/B");
  addRow("/C", true);
  control<QAction>("TB_ListView_ChangeSelect")->trigger();
  EXPECT_FALSE(rows().Checked(0));
  EXPECT_TRUE(rows().Checked(1));
  EXPECT_FALSE(rows().Checked(2));
  auto* progress = control<TStatusProgressBar>("StatusProgressBar1");
  // Three rows give a maximum of 2, the index of the last row, and the value is back at 0 when the
  // command is done.
  EXPECT_EQ(progress->maximum(), 2);
  EXPECT_EQ(progress->value(), 0);
  control<QAction>("TB_ListView_SelectClear")->trigger();
  for (std::size_t row = 0; row < 3; ++row)
    EXPECT_FALSE(rows().Checked(row));
  EXPECT_EQ(view()->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  control<QAction>("TB_ListViewClear")->trigger();
  EXPECT_EQ(rows().Count(), 0u);
}

TEST_F(SearchTest, CheckBoxesToggleThroughTheView) {
  addRow("/A");
  EXPECT_TRUE(view()->model()->setData(view()->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(rows().Checked(0));
}

// The popup's handler is called directly in place of opening the menu, and again after each change
// so that the entries are brought up to date.
TEST_F(SearchTest, PopupEntriesFollowTheRowCount) {
  auto* popup = control<QMenu>("TBPopupMenu1");
  form->TBPopupMenu1Popup();
  for (QAction* entry : popup->actions())
    EXPECT_FALSE(entry->isEnabled()) << entry->objectName().toStdString();
  addRow("/A");
  form->TBPopupMenu1Popup();
  // The commands of その他の操作 at the end follow rules of their own; the export needs rows only,
  // showing a file in its folder a selected row.
  const QList<QAction*> more = control<QAction>("TB_ListView_More")->menu()->actions();
  auto* showInFolder = control<QAction>("TB_ListView_ShowInFolder");
  for (QAction* entry : popup->actions())
    if (!more.contains(entry)) {
      EXPECT_TRUE(entry->isEnabled()) << entry->objectName().toStdString();
    }
  EXPECT_TRUE(control<QAction>("TB_ListView_Export")->isEnabled());
  EXPECT_FALSE(showInFolder->isEnabled());
  view()->selectRow(0);
  form->TBPopupMenu1Popup();
  EXPECT_TRUE(showInFolder->isEnabled());
}

TEST_F(SearchTest, OpenActsOnTheLowestSelectedRowOnly) {
  // Names in code page 932 (重複 .txt and テスト .txt): the opener gets the path's own bytes.
  const std::string first = dir.writeFile("\x8f\x64\x95\xa1 .txt");
  const std::string second = dir.writeFile("\x83\x65\x83\x58\x83\x67 .txt");
  addRow(second);
  addRow(first);
  RecordingOpener opener;
  control<QAction>("TB_OpenFile")->trigger();
  EXPECT_TRUE(opener.callsSettled().empty()) << "nothing selected";
  // Row 1 is selected before row 0, so taking the row selected first would open the wrong file.
  // The Select flag adds to the selection and does not replace it.
  view()->selectionModel()->select(view()->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view()->selectionModel()->select(view()->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  control<QAction>("TBItem1")->trigger();
  EXPECT_EQ(opener.awaitCalls(1), std::vector<RecordingOpener::Call>{{second}});
  EXPECT_EQ(opener.callsSettled().size(), 1u);
}

// Selects /c and /b at rows 0 and 3. Sorted by path the list is /a, /b, /c, /d, which puts them at
// rows 2 and 1; a selection kept by row number would give /a and /d.
TEST_F(SearchTest, TheSelectionMovesWithItsRowsWhenTheListIsSorted) {
  for (const char* path : {"/c", "/a", "/d", "/b"})
    addRow(path);
  view()->selectionModel()->select(view()->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view()->selectionModel()->select(view()->model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form->ListView1ColumnClick(0);
  std::vector<std::string> selected;
  for (const QModelIndex& index : view()->selectionModel()->selectedRows())
    selected.emplace_back(rows().Caption(static_cast<std::size_t>(index.row())));
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::string>{"/b", "/c"}));
}

}  // namespace
}  // namespace ombrell::test
