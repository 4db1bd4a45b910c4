// TForm1: every command by keyboard, and what assistive technology hears of each control.
// A control added to the window takes one line here: its mnemonic or shortcut in
// SetUpCommandKeys, its pane in Panes() when it starts a new one, its name in SetAccessibleNames
// when its caption does not say what it is.
#include "app/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <set>

#include "app/ResultListModel.h"
#include "app/Splitter.h"
#include "components/widgets/STSPRBAR.h"
#include "platform/widgets/AccessibleChecks.h"
#include "platform/widgets/AccessibleNames.h"
#include "platform/widgets/FolderTree.h"

namespace ombrell {

namespace {

// Shows the letter after the caption, as "終了(X)", the way Japanese captions carry their access
// keys; the action's own text, and what a screen reader calls the button, stay the caption.
void GiveMnemonic(QToolBar& toolbar, QAction& item, char letter) {
  item.setIconText(item.text() + QStringLiteral("(&") + QLatin1Char(letter) + QLatin1Char(')'));
  if (QWidget* button = toolbar.widgetForAction(&item)) button->setAccessibleName(item.text());
}

// The toolbar an item stands on.
QToolBar* ToolbarOf(const QAction& item) {
  for (QObject* owner : item.associatedObjects())
    if (auto* toolbar = qobject_cast<QToolBar*>(owner)) return toolbar;
  return nullptr;
}

// The key runs the item while the focus is in scope or on the item's toolbar, and only while the
// item can be clicked: a disabled toolbar keeps its keys from acting too. The hint names the key.
void GiveShortcut(QAction& item, const QKeySequence& key, QWidget& scope) {
  QToolBar* toolbar = ToolbarOf(item);
  QWidget* button = toolbar ? toolbar->widgetForAction(&item) : nullptr;
  const auto run = [&item, button] {
    if (button ? button->isEnabled() : item.isEnabled()) item.trigger();
  };
  for (QWidget* owner : {&scope, static_cast<QWidget*>(toolbar)}) {
    if (!owner) continue;
    auto* shortcut = new QShortcut(key, owner, run, Qt::WidgetWithChildrenShortcut);
    shortcut->setObjectName(item.objectName() + QStringLiteral("Key"));
  }
  item.setToolTip(item.text() + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                  QLatin1Char(')'));
}

void GiveButtonShortcut(QPushButton& button, const QKeySequence& key) {
  button.setShortcut(key);
  button.setToolTip(button.text() + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                    QLatin1Char(')'));
}

bool TakesTabFocus(const QWidget& widget) {
  return (widget.focusPolicy() & Qt::TabFocus) && widget.isEnabled() && widget.isVisible();
}

}  // namespace

void TForm1::SetUpKeyboard() {
  // Tab leaves the result list; the arrows move in it, as in every list.
  ListView1->setTabKeyNavigation(false);
  ListBox1->setTabKeyNavigation(false);
  SetUpCommandKeys();
  SetUpToolbarFocus();
  SetAccessibleNames();
  AnnounceCurrentRowCheck(*ListView1);
}

void TForm1::SetUpCommandKeys() {
  // Each toolbar item has a mnemonic or a shortcut; a letter stands once in the window.
  const std::pair<QAction*, char> mnemonics[] = {
      {TB_BootExplore, 'E'},
      {TB_Settings, 'T'},
      {TB_ListView_Open, 'S'},
      {TB_IgnoreList, 'Q'},
      {TBHelp, 'H'},
      {TB_Version, 'V'},
      {TB_end, 'X'},
      {TB_SelectClear, 'N'},
      {TB_ChangeSelect, 'I'},
      {TB_SelectDelete, 'R'},
      {TB_ListClear, 'L'},
      {TB_ListView_SelectClear, 'U'},
      {TB_ListView_ChangeSelect, 'G'},
      {TB_ListView_KeepOne, 'K'},
      {TB_ListView_SelectDetele, 'D'},
      {TB_ListViewClear, 'C'},
      {TB_ListView_More, 'M'},
      {TB_OpenFile, 'O'},
      {TBItem9, 'P'},
      {TB_ListView_CheckInFolder, 'F'},
      {TB_ListView_Preview, 'W'},
  };
  for (const auto& [item, letter] : mnemonics)
    if (QToolBar* toolbar = ToolbarOf(*item)) GiveMnemonic(*toolbar, *item, letter);

  // The commands on the checked files act from the result list (or their toolbar), never from a
  // text box; Delete in the target list takes its selected entries off the list.
  GiveShortcut(*TB_ListView_Trash, QKeySequence(Qt::Key_Delete), *ListView1);
  GiveShortcut(*TB_ListView_Delete, QKeySequence(Qt::SHIFT | Qt::Key_Delete), *ListView1);
  GiveShortcut(*TB_ListView_Cut, QKeySequence(QKeySequence::Copy), *ListView1);
  GiveShortcut(*TB_SelectDelete, QKeySequence(Qt::Key_Delete), *ListBox1);
  // Ctrl+A selects every row of the list that has the focus (the lists' own key). Ctrl+F goes to
  // the result list's filter box, its text selected for typing over.
  auto* findKey = new QShortcut(QKeySequence(QKeySequence::Find), this, [this] {
    FilterBox->setFocus(Qt::ShortcutFocusReason);
    FilterBox->selectAll();
  });
  findKey->setObjectName(QStringLiteral("FilterBoxKey"));
  FilterBox->setToolTip(QStringLiteral("絞り込み (") +
                        QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText) +
                        QLatin1Char(')'));

  GiveButtonShortcut(*btnSearchStart, QKeySequence(Qt::Key_F5));
  for (QPushButton* stop : {btnStop, btnSearchStop})
    stop->setToolTip(stop->text() + QStringLiteral(" (") +
                     QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText) + QLatin1Char(')'));
  auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &TForm1::StopLongOperations);
  stopKey->setObjectName(QStringLiteral("StopKey"));

  auto* nextPane = new QShortcut(QKeySequence(Qt::Key_F6), this, [this] { FocusNextPane(true); });
  nextPane->setObjectName(QStringLiteral("NextPaneKey"));
  auto* previousPane =
      new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this, [this] { FocusNextPane(false); });
  previousPane->setObjectName(QStringLiteral("PreviousPaneKey"));

  // The menu key comes as a context-menu event of the list; Shift+F10 is ours to catch.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), ListView1, this,
                                &TForm1::PopUpResultMenuAtCurrentRow, Qt::WidgetWithChildrenShortcut);
  menuKey->setObjectName(QStringLiteral("PopupMenuKey"));
}

// The toolbars' buttons take the focus by Tab, each toolbar in the chain where it stands in the
// window: the result list's three come between the criteria panel and the list.
void TForm1::SetUpToolbarFocus() {
  const auto buttonsOf = [](QToolBar* toolbar) {
    std::vector<QWidget*> buttons;
    for (QAction* item : toolbar->actions())
      if (QWidget* button = toolbar->widgetForAction(item); button && !item->isSeparator())
        buttons.push_back(button);
    // The button that shows the items a narrow window has no room for.
    if (auto* more = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
      buttons.push_back(more);
    return buttons;
  };
  for (QToolBar* toolbar : {TBToolbarMainMenu, TBToolbarListBoxCheckControl, TBToolbarListViewCheckControl,
                            TBToolbarListViewControl, TBToolbarListViewControl2}) {
    for (QWidget* button : buttonsOf(toolbar))
      button->setFocusPolicy(Qt::TabFocus);
  }
  QWidget* previous = chkOptionFileExt;  // the last of the criteria panel
  for (QToolBar* toolbar :
       {TBToolbarListViewCheckControl, TBToolbarListViewControl, TBToolbarListViewControl2}) {
    for (QWidget* button : buttonsOf(toolbar)) {
      setTabOrder(previous, button);
      previous = button;
    }
  }
  setTabOrder(previous, FilterBox);
  setTabOrder(FilterBox, ListView1);
}

void TForm1::SetAccessibleNames() {
  ItoShTreeView1->setAccessibleName(QStringLiteral("フォルダ"));
  Edit1->setAccessibleName(QStringLiteral("ファイル名に含む文字"));
  EditDateTime1->setAccessibleName(QStringLiteral("作成日"));
  SetHeardName(*ComboBox1, QStringLiteral("比べる長さ"));
  SetHeardName(*cbSimilarity, QStringLiteral("類似度"));
  Splitter3->setAccessibleName(QStringLiteral("プレビューの幅"));
  StatusBar1->setAccessibleName(QStringLiteral("ステータスバー"));
  Splitter1->setAccessibleName(QStringLiteral("検索対象エリアの高さ"));
  Splitter2->setAccessibleName(QStringLiteral("フォルダの幅"));
  // The toolbars' own captions are their design names, seen nowhere.
  const std::pair<QToolBar*, const char*> toolbars[] = {
      {TBToolbarMainMenu, "メインメニュー"},
      {TBToolbarListBoxCheckControl, "検索対象リストの操作"},
      {TBToolbarListViewCheckControl, "検索結果のチェック"},
      {TBToolbarListViewControl, "チェックされたアイテムの操作"},
      {TBToolbarListViewControl2, "選択されたファイルの操作"},
  };
  for (const auto& [toolbar, name] : toolbars)
    SetHeardName(*toolbar, QString::fromUtf8(name));
}

// Top to bottom, as the window shows them.
std::vector<QWidget*> TForm1::Panes() const {
  return {TBToolbarMainMenu,
          TBToolbarListBoxCheckControl,
          Panel2,
          Panel1,
          TBToolbarListViewCheckControl,
          TBToolbarListViewControl,
          TBToolbarListViewControl2,
          PanelFilter,
          ListView1};
}

void TForm1::FocusNextPane(bool forward) {
  const std::vector<QWidget*> panes = Panes();
  const int count = static_cast<int>(panes.size());
  QWidget* focus = focusWidget();
  int at = forward ? -1 : 0;  // before the first, or (backwards) where the last follows
  for (int pane = 0; pane < count; ++pane)
    if (focus && (panes[pane] == focus || panes[pane]->isAncestorOf(focus))) at = pane;
  for (int step = 1; step <= count; ++step) {
    QWidget* pane = panes[((at + (forward ? step : -step)) % count + count) % count];
    // Its first control in the focus chain that takes the focus now.
    std::set<QWidget*> inPane;
    for (QWidget* child : pane->findChildren<QWidget*>())
      inPane.insert(child);
    inPane.insert(pane);
    QWidget* widget = this;
    do {
      if (inPane.contains(widget) && TakesTabFocus(*widget)) {
        widget->setFocus(Qt::TabFocusReason);
        return;
      }
      widget = widget->nextInFocusChain();
    } while (widget && widget != this);
  }
}

void TForm1::StopLongOperations() {
  if (btnStop->isVisible() && btnStop->isEnabled()) btnStopClick();
  if (btnSearchStop->isVisible() && btnSearchStop->isEnabled()) btnSearchStopClick();
}

void TForm1::PopUpResultMenu(const QPoint& at) {
  TBPopupMenu1Popup();
  TBPopupMenu1->popup(ListView1->viewport()->mapToGlobal(at));
}

void TForm1::PopUpResultMenuAtCurrentRow() {
  const QRect cell = ListView1->visualRect(ListView1->currentIndex());
  PopUpResultMenu(cell.isValid() ? cell.center() : QPoint(0, 0));
}

bool TForm1::ShowsShortcutHint(const QObject* item) const {
  for (QToolBar* toolbar : findChildren<QToolBar*>())
    for (QAction* action : toolbar->actions())
      if (toolbar->widgetForAction(action) == item) return action->toolTip() != action->text();
  return false;
}

}  // namespace ombrell
