// Protected folders in the window: the rows of files in them or below are greyed with a lock mark
// and their tip, no click, key or command checks them, the keep rules keep them as the copy of
// their group, the delete and the trash never take them, and the protection outlasts the search.
#include <QAction>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

#include "app/ResultListDelegate.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

// Looked for with contains, so a cell's tip may hold other text beside it.
const QString kProtectedTip = QStringLiteral("保護されたフォルダ内のファイルです");

// The delegate's look of a cell, as the view asks for it when it paints.
class LookOfCells : public ResultListDelegate {
 public:
  // initStyleOption is protected in the delegate, hence the subclass. The option starts out
  // enabled, as a fresh one has no state set; a cleared flag afterwards is then the delegate's
  // doing and means the cell is drawn greyed.
  QStyleOptionViewItem of(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled;
    initStyleOption(&option, index);
    return option;
  }
};

class ProtectTest : public WindowTest {
 protected:
  void search(const std::vector<std::string>& files) { searchFromWindow("RadioButton3", files); }
  bool isProtected(const std::string& path) const {
    // For a path that is not in the list, rowOf records a failure and gives row 0, so the answer
    // then belongs to another row.
    return rows().Protected(static_cast<std::size_t>(rowOf(path)));
  }
  void select(const std::string& path) const {
    // ClearAndSelect drops the earlier selection, so a command that follows acts on this row
    // alone; Rows widens the selection from the one cell to the whole row.
    view()->selectionModel()->select(rows().index(rowOf(path), 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The selection must come first: the tick inside triggerEnabled enables the command only with a
  // row selected.
  void protectFolderOf(const std::string& path) {
    select(path);
    triggerEnabled("TB_ListView_Protect");
  }
  // A click on the row's check box, as a person makes it.
  void clickCheckBox(const std::string& path) const {
    // The box is at the left edge of the first column, so 10 pixels in lands on it.
    const QRect cell = view()->visualRect(rows().index(rowOf(path), 0));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
  }
  // Three copies of one content, one of them in master/ (with a folder below it), and two of
  // another; a folder whose name begins like master's holds a copy of the first.
  void searchCopies() {
    master = dir.writeFile("master/a.txt", "AAAA");
    masterDeep = dir.writeFile("master/deep/b.txt", "BB");
    copyA = dir.writeFile("backup/a.txt", "AAAA");
    lookAlike = dir.writeFile("masterpiece/a.txt", "AAAA");
    copyB = dir.writeFile("backup/b.txt", "BB");
    // copyA is listed ahead of master, so a rule that simply kept the first file listed would not
    // pick the protected one. All five files have a copy, which makes five rows in two groups, of
    // three and of two.
    search({copyA, master, lookAlike, copyB, masterDeep});
    ASSERT_EQ(rows().Count(), 5u);
  }

  TempDir dir;
  // It takes its value from dir and must be declared after it, since members are set up in the
  // order of their declaration.
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  // Holds a reference to fileDialogs, so it is declared after it and destroyed before it.
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
  MessageScript messages;
  // Empty until searchCopies fills them in; a test calls that before it uses any of these paths.
  std::string master, masterDeep, copyA, lookAlike, copyB;
};

TEST_F(ProtectTest, TheSelectedRowsFoldersAreProtectedByWholeFolderNames) {
  searchCopies();
  form->Timer1Timer();
  EXPECT_FALSE(control<QAction>("TB_ListView_Protect")->isEnabled()) << "no row selected";
  EXPECT_FALSE(control<QAction>("TB_ListView_Unprotect")->isEnabled()) << "nothing protected";
  protectFolderOf(master);
  EXPECT_TRUE(isProtected(master));
  EXPECT_TRUE(isProtected(masterDeep)) << "a folder below is protected too";
  EXPECT_FALSE(isProtected(lookAlike)) << "masterpiece/ is not below master/";
  EXPECT_FALSE(isProtected(copyA));
  EXPECT_FALSE(isProtected(copyB));
  // The window and the list model each answer whether a row is protected, and the two must agree
  // for protected and unprotected rows alike.
  for (const std::string& path : {master, masterDeep, lookAlike, copyA})
    EXPECT_EQ(form->ResultRowProtected(static_cast<std::size_t>(rowOf(path))), isProtected(path)) << path;
  form->Timer1Timer();
  EXPECT_TRUE(control<QAction>("TB_ListView_Unprotect")->isEnabled());
}

TEST_F(ProtectTest, AProtectedRowIsGreyedWithALockMarkAndTellsWhy) {
  searchCopies();
  protectFolderOf(master);
  const LookOfCells look;
  // One protected and one unprotected row go through the same checks, so each mark is shown to
  // appear on the one and to be absent from the other.
  for (const std::string& path : {master, copyA}) {
    SCOPED_TRACE(path);
    const bool shielded = path == master;
    const int row = rowOf(path);
    for (int column = 0; column < TResultRows::kColumnCount; ++column) {
      const QModelIndex cell = rows().index(row, column);
      EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().contains(kProtectedTip), shielded) << column;
      EXPECT_EQ(look.of(cell).state.testFlag(QStyle::State_Enabled), !shielded) << column << ": drawn greyed";
    }
    const QModelIndex first = rows().index(row, 0);
    EXPECT_EQ(first.data(Qt::DecorationRole).value<QIcon>().isNull(), !shielded) << "the lock mark";
    EXPECT_EQ(first.flags().testFlag(Qt::ItemIsUserCheckable), !shielded);
    EXPECT_TRUE(first.flags().testFlag(Qt::ItemIsSelectable)) << "still selected and opened";
  }
  // Greyed cells might be expected to grey their icon too; a coloured pixel in the lock shows that
  // it is not.
  const QPixmap lock = rows().index(rowOf(master), 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16);
  EXPECT_FALSE(lock.toImage().allGray()) << "the mark keeps its colours";
}

TEST_F(ProtectTest, NoClickKeyOrCommandChecksAProtectedRow) {
  searchCopies();
  // Every row is checked before the protection, so that its taking the marks away can be seen.
  rows().SetAllChecked([](std::size_t) { return true; });
  protectFolderOf(master);
  EXPECT_FALSE(checked(master)) << "protecting takes the marks of its rows";
  EXPECT_FALSE(checked(masterDeep));
  EXPECT_TRUE(checked(copyA));

  view()->setFocus();
  clickCheckBox(master);
  EXPECT_FALSE(checked(master));
  clickCheckBox(copyA);
  // copyA was still checked, so the click clears it; the space key below sets it again.
  EXPECT_FALSE(checked(copyA)) << "the click reaches an unprotected row's box";
  view()->setCurrentIndex(rows().index(rowOf(master), 0));
  QTest::keyClick(view(), Qt::Key_Space);
  EXPECT_FALSE(checked(master));
  view()->setCurrentIndex(rows().index(rowOf(copyA), 0));
  QTest::keyClick(view(), Qt::Key_Space);
  EXPECT_TRUE(checked(copyA)) << "the key reaches an unprotected row's box";
  // The model itself refuses the mark and returns false, so the rule does not depend on the view
  // or its delegate.
  EXPECT_FALSE(rows().setData(rows().index(rowOf(master), 0), Qt::Checked, Qt::CheckStateRole));

  // With all marks cleared, inverting would check every row, so a row still unchecked afterwards
  // was held back by its protection.
  triggerEnabled("TB_ListView_SelectClear");
  triggerEnabled("TB_ListView_ChangeSelect");
  EXPECT_FALSE(checked(master)) << "invert";
  EXPECT_FALSE(checked(masterDeep));
  EXPECT_TRUE(checked(lookAlike));
  triggerEnabled("TB_ListView_SelectClear");
  // The selected row is itself protected, so the command works on its folder and must still pass
  // it over.
  select(masterDeep);
  triggerEnabled("TB_ListView_CheckInFolder");
  EXPECT_FALSE(checked(masterDeep)) << "check in folder";
  for (const char* rule : {"TB_ListView_KeepFirst", "TB_ListView_KeepOldest", "TB_ListView_KeepNewest",
                           "TB_ListView_KeepShortest"}) {
    triggerEnabled(rule);
    EXPECT_FALSE(checked(master)) << rule;
    EXPECT_FALSE(checked(masterDeep)) << rule;
  }
}

TEST_F(ProtectTest, EveryKeepRuleChecksTheUnprotectedCopiesOfAGroupWithAProtectedOne) {
  searchCopies();
  protectFolderOf(masterDeep);  // protects master/ through master/deep/: not master/ itself
  EXPECT_FALSE(isProtected(master));
  // The parent is protected after its subfolder, so both entries now cover masterDeep while master
  // is covered only by the second.
  protectFolderOf(master);
  for (const char* rule : {"TB_ListView_KeepFirst", "TB_ListView_KeepOldest", "TB_ListView_KeepNewest",
                           "TB_ListView_KeepShortest"}) {
    SCOPED_TRACE(rule);
    // The protected file is the copy kept whichever rule runs: master in the group of three, so
    // copyA and lookAlike are checked, and masterDeep in the group of two, so copyB is.
    triggerEnabled(rule);
    EXPECT_FALSE(checked(master));
    EXPECT_TRUE(checked(copyA));
    EXPECT_TRUE(checked(lookAlike));
    EXPECT_FALSE(checked(masterDeep));
    EXPECT_TRUE(checked(copyB));
  }
  // Without protection, one copy of each group stays.
  triggerEnabled("TB_ListView_Unprotect");
  triggerEnabled("TB_ListView_KeepFirst");
  // Five rows in two groups with one copy kept in each leaves 5 - 2 = 3 checked.
  EXPECT_EQ(rows().CheckedCount(), 3);
}

TEST_F(ProtectTest, TheDeleteAndTheTrashLeaveTheProtectedFileAsTheCopyKept) {
  searchCopies();
  rows().SetAllChecked([](std::size_t) { return true; });
  // Protecting takes the marks off master and masterDeep, so the delete is left with the three
  // copies outside that folder.
  protectFolderOf(master);
  fileDialogs.confirmAnswer = true;
  triggerEnabled("TB_ListView_Delete");
  EXPECT_TRUE(messages.shown().empty()) << "the protected files keep a copy of each group: no question";
  EXPECT_TRUE(pathExists(master));
  EXPECT_TRUE(pathExists(masterDeep));
  for (const std::string& path : {copyA, lookAlike, copyB})
    EXPECT_FALSE(pathExists(path)) << path;
  // The rows of deleted files leave the list, while the protected rows stay in it.
  EXPECT_EQ(captions(), (std::vector<std::string>{master, masterDeep}));

  // The trash: a new copy of the protected file, both checked as far as they can be.
  const std::string again = dir.writeFile("again/a.txt", "AAAA");
  search({master, again});
  ASSERT_EQ(rows().Count(), 2u);
  EXPECT_TRUE(isProtected(master)) << "the protection outlasts the search";
  // The predicate asks for both rows, but the protected one does not take the mark, so only the
  // new copy goes to the trash.
  rows().SetAllChecked([](std::size_t) { return true; });
  triggerEnabled("TB_ListView_Trash");
  EXPECT_TRUE(pathExists(master));
  EXPECT_FALSE(pathExists(again));
  EXPECT_EQ(captions(), std::vector<std::string>{master});
}

TEST_F(ProtectTest, ProtectionLastsUntilItIsLiftedAndTheExportTellsIt) {
  searchCopies();
  protectFolderOf(master);
  search({copyA, master, masterDeep});
  EXPECT_TRUE(isProtected(master));
  EXPECT_TRUE(isProtected(masterDeep));

  FileDialogScript saveDialogs;
  saveDialogs.answer(TSaveFileChoice{dir / "rows.tsv", 1});
  triggerEnabled("TB_ListView_Export");
  const std::string tsv = fileContents(dir / "rows.tsv");
  for (const std::string& path : {copyA, master, masterDeep}) {
    // The tab after the path makes it match as a whole field and not as the start of a longer
    // path.
    const std::size_t line = tsv.find(path + "\t");
    ASSERT_NE(line, std::string::npos) << tsv;
    // Takes the single character before the line's end, which is the last column: a line ending in
    // "\t1\n" gives "1".
    const std::string last = tsv.substr(tsv.find('\n', line) - 1, 1);
    EXPECT_EQ(last, path == copyA ? "0" : "1") << path << ": the protected column";
  }

  triggerEnabled("TB_ListView_Unprotect");
  EXPECT_FALSE(isProtected(master));
  // With the protection lifted the cell has no tip at all, not an empty text.
  EXPECT_TRUE(rows().index(rowOf(master), 0).data(Qt::ToolTipRole).isNull());
  clickCheckBox(master);
  EXPECT_TRUE(checked(master));
  form->Timer1Timer();
  // Nothing is protected any more, so the next tick disables the command.
  EXPECT_FALSE(control<QAction>("TB_ListView_Unprotect")->isEnabled());
}

}  // namespace
}  // namespace ombrell::test
