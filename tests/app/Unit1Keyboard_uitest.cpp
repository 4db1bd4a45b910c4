// The window by keyboard alone, and what assistive technology is told of it.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <map>
#include <set>

#include "app/ResultListModel.h"
#include "platform/widgets/AccessibleChecks.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/MessageScript.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedFileOperationDialogs.h"
#include "tests/support/TempDir.h"

namespace ombrell::test {
namespace {

class KeyboardTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    WindowTest::TearDown();
  }

  // Rows of files that exist, every toolbar enabled as the timer leaves it.
  void fillBothLists(int rowCount = 3) {
    for (int i = 0; i < rowCount; ++i) {
      const std::string path = dir.writeFile("f" + std::to_string(i) + ".txt", "x");
      form->AddFileToList(path);
      addRow(path);
    }
    form->TargetList().Flush();
    rows().RunMode = smNameMatch;  // the rows are one name group: the keep-one commands apply
    view()->selectionModel()->select(view()->model()->index(0, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form->Timer1Timer();
  }
  void focus(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), widget) << widget->objectName().toStdString();
  }
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }
  // Whether no button of the window is held down: a button's mnemonic or shortcut holds it down at
  // once and clicks it a moment later, so a key that set one off shows here right after it.
  bool noClickStarted() const {
    const QList<QAbstractButton*> buttons = form->findChildren<QAbstractButton*>();
    return std::none_of(buttons.begin(), buttons.end(), [](const QAbstractButton* b) { return b->isDown(); });
  }
  static std::string focusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName().toStdString() : "(none)";
  }
  void setCurrent(int row, int column) { view()->setCurrentIndex(view()->model()->index(row, column)); }

  TempDir dir;
  ScopedEnv dataHome{"XDG_DATA_HOME", dir / "data"};  // the trash, away from the user's
  fileop::ScriptedFileOperationDialogs fileDialogs;
  fileop::ScopedFileOperationDialogs scriptedFileDialogs{fileDialogs};
  MessageScript messages;
};

TEST_F(KeyboardTest, TabAndShiftTabLeaveBothListsWhileTheArrowsMoveInThem) {
  fillBothLists();
  focus(view());
  setCurrent(0, 1);
  press(Qt::Key_Right);
  EXPECT_EQ(view()->currentIndex().column(), 2) << "the arrows move from cell to cell";
  press(Qt::Key_Down);
  EXPECT_EQ(view()->currentIndex().row(), 1);
  press(Qt::Key_Tab);
  EXPECT_NE(focusName(), "ListView1") << "Tab leaves the result list";
  focus(view());
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focusName(), "FilterBox") << "back to the filter box above the list";
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focusName(), "TB_ListView_Preview") << "then to the last command above it";

  auto* targets = control<QListView>("ListBox1");
  focus(targets);
  press(Qt::Key_Tab);
  EXPECT_NE(focusName(), "ListBox1");
  focus(targets);
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focusName(), "btnAdd");
}

// Tab meets every toolbar item, each toolbar where it stands in the window, and wraps.
TEST_F(KeyboardTest, TabMeetsEveryToolbarCommandInTheOrderOfTheWindow) {
  fillBothLists();
  focus(control<QWidget>("TB_BootExplore"));
  std::vector<std::string> met{focusName()};
  bool cameRound = false;
  for (int i = 0; i < 200 && !cameRound; ++i) {
    press(Qt::Key_Tab);
    cameRound = focusName() == met.front();
    if (!cameRound) met.push_back(focusName());
  }
  ASSERT_TRUE(cameRound) << "Tab comes round again";
  const auto at = [&met](const std::string& name) {
    return std::find(met.begin(), met.end(), name) - met.begin();
  };
  std::vector<std::string> names;
  const auto addItems = [&](const char* toolbar) {
    for (QAction* item : control<QToolBar>(toolbar)->actions())
      if (!item->isSeparator()) names.push_back(item->objectName().toStdString());
  };
  addItems("TBToolbarMainMenu");
  addItems("TBToolbarListBoxCheckControl");
  names.insert(names.end(), {"ItoShTreeView1", "btnAdd", "ListBox1", "RadioButton1", "btnSearchStart"});
  addItems("TBToolbarListViewCheckControl");
  addItems("TBToolbarListViewControl");
  addItems("TBToolbarListViewControl2");
  names.push_back("FilterBox");
  names.push_back("ListView1");
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_LT(at(names[i]), static_cast<long>(met.size())) << names[i] << " is never reached by Tab";
    if (i > 0) {
      EXPECT_LT(at(names[i - 1]), at(names[i])) << names[i - 1] << " before " << names[i];
    }
  }
}

TEST_F(KeyboardTest, F6GoesFromPaneToPaneAndShiftF6Back) {
  fillBothLists();
  focus(control<QWidget>("TB_BootExplore"));
  const std::vector<std::string> forward = {
      "TB_SelectClear", "ItoShTreeView1", "RadioButton1", "TB_ListView_SelectClear", "TB_ListView_Cut",
      "TB_OpenFile",    "FilterBox",      "ListView1",    "TB_BootExplore"};
  for (const std::string& expected : forward) {
    press(Qt::Key_F6);
    EXPECT_EQ(focusName(), expected);
  }
  press(Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(focusName(), "ListView1");
  focus(control<QLineEdit>("Edit1")->isEnabled() ? static_cast<QWidget*>(control<QLineEdit>("Edit1"))
                                                 : control<QWidget>("RadioButton2"));
  press(Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(focusName(), "ItoShTreeView1") << "from inside a pane, to the start of the one before";
  // A disabled toolbar is passed over.
  form->TB_ListViewClearClick();
  form->Timer1Timer();
  focus(control<QWidget>("RadioButton1"));
  press(Qt::Key_F6);
  EXPECT_EQ(focusName(), "FilterBox");
}

TEST_F(KeyboardTest, CtrlFGoesToTheFilterBoxWithItsTextSelected) {
  fillBothLists();
  auto* box = control<QLineEdit>("FilterBox");
  box->setText(QStringLiteral("old"));
  focus(view());
  press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(focusName(), "FilterBox");
  EXPECT_EQ(box->selectedText(), QStringLiteral("old"));
  EXPECT_EQ(box->toolTip(), QStringLiteral("絞り込み (Ctrl+F)"));
}

// Every item on a toolbar has a mnemonic in its caption or a shortcut named in its hint, and no
// two controls of the window share a mnemonic.
TEST_F(KeyboardTest, EveryToolbarItemHasAMnemonicOrAShortcutAndNoLetterStandsTwice) {
  std::map<QKeySequence, std::string> mnemonics;
  for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
    const QKeySequence key = QKeySequence::mnemonic(button->text());
    if (key.isEmpty()) continue;
    const auto [where, added] = mnemonics.emplace(key, button->objectName().toStdString());
    EXPECT_TRUE(added) << key.toString().toStdString() << ": " << where->second << " and "
                       << button->objectName().toStdString();
  }
  int items = 0;
  for (QToolBar* toolbar : form->findChildren<QToolBar*>()) {
    for (QAction* item : toolbar->actions()) {
      if (item->isSeparator()) continue;
      ++items;
      auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(item));
      ASSERT_NE(button, nullptr);
      const bool mnemonic = !QKeySequence::mnemonic(button->text()).isEmpty();
      const bool hinted = item->toolTip().endsWith(QLatin1Char(')')) && item->toolTip() != item->text();
      EXPECT_TRUE(mnemonic || hinted)
          << item->objectName().toStdString() << ": " << button->text().toStdString() << " / "
          << item->toolTip().toStdString();
      if (mnemonic) {
        EXPECT_EQ(button->text(),
                  item->text() + QStringLiteral("(&") + button->text().right(2).left(1) + QLatin1Char(')'));
      }
      EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), item->text());
    }
  }
  EXPECT_GE(items, 20);
  const std::pair<const char*, const char*> hints[] = {
      {"TB_ListView_Trash", "チェックされたアイテムをごみ箱へ移動 (Del)"},
      {"TB_ListView_Delete", "チェックされたアイテムの削除 (Shift+Del)"},
      {"TB_ListView_Cut", "チェックされたアイテムのコピー (Ctrl+C)"},
  };
  for (const auto& [name, hint] : hints)
    EXPECT_EQ(control<QAction>(name)->toolTip().toStdString(), hint);
  EXPECT_EQ(control<QPushButton>("btnSearchStart")->toolTip().toStdString(), "検索開始 (F5)");
  EXPECT_EQ(control<QPushButton>("btnSearchStop")->toolTip().toStdString(), "検索中止 (Esc)");
}

TEST_F(KeyboardTest, AMnemonicRunsItsItemAndOpensADropDown) {
  fillBothLists();
  rows().SetAllChecked([](std::size_t) { return true; });
  focus(view());
  press(Qt::Key_U, Qt::AltModifier);  // 全てのチェックを解除
  EXPECT_EVENTUALLY(!rows().Checked(0) && !rows().Checked(2));
  // 1つを残してチェック: its entries drop down, in a loop of their own until closed.
  QMenu* keepOne = control<QAction>("TB_ListView_KeepOne")->menu();
  bool dropped = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, keepOne, [&] {
    if (!keepOne->isVisible()) return;
    dropped = true;
    keepOne->close();
  });
  closer.start(20);
  QTimer::singleShot(5000, keepOne, &QMenu::close);  // never left open, whatever happens
  press(Qt::Key_K, Qt::AltModifier);
  EXPECT_EVENTUALLY(dropped);
  closer.stop();
  // A disabled toolbar's mnemonics do nothing.
  form->TB_ListViewClearClick();
  form->Timer1Timer();
  addRow(dir.writeFile("late.txt"), true);  // the timer has not seen it yet
  focus(control<QWidget>("RadioButton1"));
  press(Qt::Key_U, Qt::AltModifier);
  EXPECT_TRUE(noClickStarted());
  EXPECT_TRUE(rows().Checked(0));
}

// The keys of the checked files act from the result list and their toolbar only, and only while
// that toolbar is enabled; Delete in the target list takes its selected entries off the list.
TEST_F(KeyboardTest, TheFileKeysActFromTheResultListOnly) {
  fillBothLists(2);
  rows().SetChecked(0, true);
  fileDialogs.confirmAnswer = false;  // nothing is deleted
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* asked;  // the start of the confirmation, or of the message box
  };
  const Case cases[] = {{Qt::Key_Delete, Qt::NoModifier, "ごみ箱に移動しますか？"},
                        {Qt::Key_Delete, Qt::ShiftModifier, "完全に削除しますか？"},
                        {Qt::Key_C, Qt::ControlModifier, "コピーの準備ができました"}};
  for (const Case& c : cases) {
    fileDialogs.confirmations.clear();
    const std::size_t boxes = messages.shown().size();
    focus(view());
    press(c.key, c.modifiers);
    std::string asked = fileDialogs.confirmations.empty() ? "" : fileDialogs.confirmations.back();
    if (messages.shown().size() > boxes) asked = messages.shown().back().text.toStdString();
    EXPECT_NE(asked.find(c.asked), std::string::npos) << c.asked << " / " << asked;
    // In the name fragment box the keys are the box's own.
    control<QRadioButton>("RadioButton5")->click();
    auto* fragment = control<QLineEdit>("Edit1");
    fragment->setText(QStringLiteral("abc"));
    fragment->setCursorPosition(0);
    fileDialogs.confirmations.clear();
    focus(fragment);
    press(c.key, c.modifiers);
    EXPECT_TRUE(fileDialogs.confirmations.empty());
    EXPECT_EQ(messages.shown().size(), boxes + (c.key == Qt::Key_C ? 1 : 0));
    control<QRadioButton>("RadioButton1")->click();
  }
  EXPECT_EQ(rows().Count(), 2u);

  auto* targets = control<QListView>("ListBox1");
  focus(targets);
  targets->setCurrentIndex(targets->model()->index(0, 0));
  press(Qt::Key_Delete);
  EXPECT_EQ(entries().size(), 1u) << "the selected entry is off the list";
  EXPECT_EQ(rows().Count(), 2u);

  form->SetRunning(true);  // the target list's toolbar is disabled during a run
  form->Timer1Timer();
  focus(targets);
  targets->setCurrentIndex(targets->model()->index(0, 0));
  press(Qt::Key_Delete);
  EXPECT_EQ(entries().size(), 1u) << "a disabled toolbar's key does nothing";
  form->SetRunning(false);
}

TEST_F(KeyboardTest, CtrlASelectsEveryRowOfTheListWithTheFocus) {
  fillBothLists(3);
  focus(view());
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view()->selectionModel()->selectedRows().size(), 3);
  auto* targets = control<QListView>("ListBox1");
  focus(targets);
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(targets->selectionModel()->selectedRows().size(), 3);
}

TEST_F(KeyboardTest, F5StartsTheSearchAndEscStopsIt) {
  const std::string a = dir.writeFile("one/same.txt", "1");
  const std::string b = dir.writeFile("two/same.txt", "2");
  form->AddFileToList(a);
  form->AddFileToList(b);
  form->Timer1Timer();
  focus(control<QWidget>("RadioButton1"));
  press(Qt::Key_F5);
  EXPECT_EVENTUALLY_EQ(rows().Count(), 2u);

  form->SetRunning(true);
  form->SearchRun().ScanFlag = true;
  focus(view());
  press(Qt::Key_Escape);
  EXPECT_FALSE(form->SearchRun().ScanFlag);
  EXPECT_FALSE(control<QPushButton>("btnSearchStart")->isHidden());
  // With nothing running, F5 on an empty target list does nothing.
  form->TB_ListClearClick();
  form->TB_ListViewClearClick();
  form->Timer1Timer();
  press(Qt::Key_F5);
  EXPECT_TRUE(noClickStarted());
  EXPECT_EQ(rows().Count(), 0u);
}

TEST_F(KeyboardTest, ShiftF10AndTheMenuKeyOpenThePopupAtTheCurrentRow) {
  fillBothLists(3);
  focus(view());
  // Not the first row, and high enough on the offscreen screen for the whole menu to open below it.
  setCurrent(1, 0);
  auto* popup = control<QMenu>("TBPopupMenu1");
  const QRect cell = view()->visualRect(view()->currentIndex());
  const QPoint cellCentre = view()->viewport()->mapToGlobal(cell.center());
  // Where the menu stands when asked for at the cell's centre: there, or moved onto the screen
  // where it has no room below.
  popup->popup(cellCentre);
  const QPoint atTheCell = popup->pos();
  popup->close();
  press(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_EVENTUALLY(popup->isVisible());
  EXPECT_EQ(popup->pos(), atTheCell);
  EXPECT_TRUE(control<QAction>("TBItem1")->isEnabled());
  popup->close();

  // What the window system sends for the menu key.
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, cell.center(), cellCentre);
  QApplication::sendEvent(view(), &menuKey);
  ASSERT_EVENTUALLY(popup->isVisible());
  EXPECT_EQ(popup->pos(), atTheCell);
  popup->close();

  focus(control<QListView>("ListBox1"));
  press(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_FALSE(popup->isVisible()) << "the result list's menu belongs to the result list";
}

// Space checks and unchecks the current row from any of its cells; a click checks it in the
// box only; a protected row takes no check.
TEST_F(KeyboardTest, SpaceTogglesTheCurrentRowFromAnyColumn) {
  fillBothLists(2);
  focus(view());
  for (int column = 0; column < TResultRows::kColumnCount; ++column) {
    setCurrent(1, column);
    press(Qt::Key_Space);
    EXPECT_TRUE(rows().Checked(1)) << "column " << column;
    EXPECT_FALSE(rows().Checked(0));
    press(Qt::Key_Space);
    EXPECT_FALSE(rows().Checked(1)) << "column " << column;
  }
  const QRect size = view()->visualRect(view()->model()->index(0, 2));
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, size.topLeft() + QPoint(4, 4));
  EXPECT_FALSE(rows().Checked(0)) << "a click beside the path selects the row only";

  form->ResultList().ProtectFolders({dir.path() + "/"});
  setCurrent(0, 3);
  press(Qt::Key_Space);
  EXPECT_FALSE(rows().Checked(0));
}

// A screen reader reads one cell at a time: each carries its row's check, as a state and as a
// description, and a protected row says so.
TEST_F(KeyboardTest, EveryCellTellsItsRowsCheckAndProtection) {
  fillBothLists(3);
  rows().SetChecked(1, true);
  form->ResultList().ProtectFolders({});  // nothing yet
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view());
  ASSERT_NE(list, nullptr);
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  const auto cell = [table](int row, int column) { return table->cellAt(row, column); };
  for (int column = 0; column < TResultRows::kColumnCount; ++column) {
    EXPECT_FALSE(cell(0, column)->state().checked) << column;
    EXPECT_TRUE(cell(0, column)->state().checkable) << column;
    EXPECT_EQ(cell(0, column)->text(QAccessible::Description), QStringLiteral("未チェック")) << column;
    EXPECT_TRUE(cell(1, column)->state().checked) << column;
    EXPECT_EQ(cell(1, column)->text(QAccessible::Description), QStringLiteral("チェック済み")) << column;
  }
  const std::string lone = dir.writeFile("kept/lone.txt", "x");
  addRow(lone);
  form->ResultList().ProtectFolders({dir.path() + "/kept/"});
  for (int column = 0; column < TResultRows::kColumnCount; ++column) {
    QAccessibleInterface* isProtected = cell(3, column);
    EXPECT_EQ(isProtected->text(QAccessible::Description), QStringLiteral("未チェック、保護")) << column;
    EXPECT_FALSE(isProtected->state().checkable) << column;
  }
}

// What is announced: the current cell after Space changed its row, and nothing for a command over
// every row.
TEST_F(KeyboardTest, TheNewCheckOfTheCurrentRowIsAnnouncedOnItsCell) {
  fillBothLists(3);
  focus(view());
  setCurrent(2, 4);
  QAccessibleInterface* announced = nullptr;
  int changes = 0;
  QObject::connect(view()->model(), &QAbstractItemModel::dataChanged, view(),
                   [&](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                     ++changes;
                     announced = CheckChangeToAnnounce(*view(), topLeft, bottomRight, roles);
                   });
  press(Qt::Key_Space);
  ASSERT_GT(changes, 0);
  ASSERT_NE(announced, nullptr);
  ASSERT_NE(announced->tableCellInterface(), nullptr);
  EXPECT_EQ(announced->tableCellInterface()->rowIndex(), 2);
  EXPECT_EQ(announced->tableCellInterface()->columnIndex(), 4);
  EXPECT_TRUE(announced->state().checked);
  EXPECT_EQ(announced->text(QAccessible::Description), QStringLiteral("チェック済み"));

  rows().SetChecked(0, false);
  announced = nullptr;
  const QModelIndex other = view()->model()->index(0, 0);
  view()->model()->setData(other, Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(announced, nullptr) << "another row than the current one";
  control<QAction>("TB_ListView_ChangeSelect")->trigger();
  EXPECT_EQ(announced, nullptr) << "every row at once";
}

// A screen reader speaks a cell's check where the cell offers "toggle": the current cell does
// once Space has changed its row, until the arrows move on (rows read as they are reached say
// their check in their description).
TEST_F(KeyboardTest, AfterSpaceTheCurrentCellOffersTheToggleThatScreenReadersSpeak) {
  fillBothLists(3);
  focus(view());
  setCurrent(1, 4);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view());
  ASSERT_NE(list, nullptr);
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  const auto offered = [table](int row, int column) {
    return table->cellAt(row, column)->actionInterface()->actionNames();
  };
  EXPECT_TRUE(offered(1, 4).isEmpty());
  press(Qt::Key_Space);
  ASSERT_TRUE(rows().Checked(1));
  EXPECT_EQ(offered(1, 4), QStringList{QStringLiteral("toggle")});
  EXPECT_TRUE(table->cellAt(1, 4)->state().checked);
  EXPECT_TRUE(offered(1, 0).isEmpty()) << "the current cell alone";
  table->cellAt(1, 4)->actionInterface()->doAction(QStringLiteral("toggle"));
  EXPECT_FALSE(rows().Checked(1)) << "the toggle does what Space does";
  EXPECT_FALSE(rows().Checked(0));

  press(Qt::Key_Down);
  EXPECT_TRUE(offered(2, 4).isEmpty()) << "the row the arrows reach";
  EXPECT_TRUE(offered(1, 4).isEmpty());
  control<QAction>("TB_ListView_ChangeSelect")->trigger();
  ASSERT_TRUE(rows().Checked(2));
  EXPECT_TRUE(offered(2, 4).isEmpty()) << "a command over every row";
  form->ResultList().ProtectFolders({dir.path() + "/"});
  press(Qt::Key_Space);
  EXPECT_TRUE(offered(2, 4).isEmpty()) << "a protected row";
}

// Every control says what it is; the four whose caption does not, and the toolbars, by name.
TEST_F(KeyboardTest, EveryControlHasAnAccessibleNameThatSaysWhatItIs) {
  const std::pair<const char*, const char*> named[] = {
      {"ItoShTreeView1", "フォルダ"},
      {"Edit1", "ファイル名に含む文字"},
      {"EditDateTime1", "作成日"},
      {"ComboBox1", "比べる長さ"},
      {"TBToolbarMainMenu", "メインメニュー"},
      {"TBToolbarListBoxCheckControl", "検索対象リストの操作"},
      {"TBToolbarListViewCheckControl", "検索結果のチェック"},
      {"TBToolbarListViewControl", "チェックされたアイテムの操作"},
      {"TBToolbarListViewControl2", "選択されたファイルの操作"},
  };
  for (const auto& [name, accessible] : named) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(this->control<QWidget>(name));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->text(QAccessible::Name).toStdString(), accessible) << name;
  }
  int controls = 0;
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    const bool takesFocus = widget->focusPolicy() & Qt::TabFocus;
    // Parts of a control (a spin box's text), and the windows it opens, are not controls of their own.
    if (!takesFocus || widget->window() != form.get() || widget->objectName() == "qt_spinbox_lineedit")
      continue;
    ++controls;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr) << widget->objectName().toStdString();
    const QString text = accessible->text(QAccessible::Name);
    EXPECT_FALSE(text.trimmed().isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    bool number = false;
    text.toInt(&number);
    EXPECT_FALSE(number) << widget->objectName().toStdString() << " is named by its value";
  }
  EXPECT_GE(controls, 40);
}

}  // namespace
}  // namespace ombrell::test
