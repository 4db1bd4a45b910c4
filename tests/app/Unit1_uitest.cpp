// The main window: inventory, looks, the mode table, the enabling timer and the main toolbar.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <optional>

#include "app/ResultListModel.h"
#include "components/widgets/STSPRBAR.h"
#include "platform/core/FileManagerService.h"
#include "tests/app/Unit1Fixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/MessageScript.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StandInDesktop.h"

namespace ombrell::test {
namespace {

// Checks the vertical layout by adding up heights: a band must begin where the one before it ends,
// so a wrong height also shows up in the bands below it.
TEST_F(WindowTest, BandsStackInDesignOrderAndHeights) {
  struct Band {
    const char* name;
    int height;
  };
  // The filter box's band, above the list, takes its height from the list's.
  const Band bands[] = {{"TBDock1", 26},     {"TBDock2", 25},    {"Panel2", 142},   {"Splitter1", 3},
                        {"Panel1", 136},     {"TBDock3", 25},    {"TBDock4", 26},   {"TBDock5", 26},
                        {"PanelFilter", 24}, {"Splitter3", 102}, {"StatusBar1", 19}};
  // The heights in the table add up to 554, the height of the window, so the bands leave neither a
  // gap nor an overlap. Whoever changes one height has to take the difference from another or
  // change the window size.
  EXPECT_EQ(form->windowTitle(), "Ombrell");
  EXPECT_EQ(form->size(), QSize(805, 554));
  int top = 0;
  for (const Band& band : bands) {
    QWidget* widget = control<QWidget>(band.name);
    // Fatal, because the widget is used right below.
    ASSERT_NE(widget, nullptr);
    // For example Panel2 must start at 51, after the 26 and 25 pixels of the two docks above it.
    EXPECT_EQ(widget->y(), top) << band.name;
    EXPECT_EQ(widget->height(), band.height) << band.name;
    EXPECT_EQ(widget->width(), form->width()) << band.name;
    top += widget->height();
  }
  // The result list fills its band while the picture preview beside it is hidden.
  EXPECT_EQ(control<QWidget>("ListView1")->geometry(), control<QWidget>("Splitter3")->rect());
  // A visible preview would take part of the band's width, and the geometry check above would no
  // longer hold.
  EXPECT_TRUE(control<QWidget>("ImagePreview")->isHidden());
}

TEST_F(WindowTest, TargetAreaPlacesTreeButtonsAndList) {
  // The numbers belong together: 8 + 177 + 8 gives the width of 193, and 4 + 25 + 4 gives the
  // height of 33. The button keeps equal margins just as long as they change together.
  EXPECT_EQ(control<QWidget>("Panel3")->width(), 193);
  EXPECT_EQ(control<QWidget>("Splitter2")->width(), 3);
  EXPECT_EQ(control<QWidget>("Panel4")->height(), 33);
  auto* add = control<QPushButton>("btnAdd");
  EXPECT_EQ(add->geometry(), QRect(8, 4, 177, 25));
  EXPECT_EQ(add->text(), "追加");
  EXPECT_TRUE(add->isVisible());
  auto* stop = control<QPushButton>("btnStop");
  EXPECT_EQ(stop->text(), "停止");
  // The stop button exists from the start but is hidden while the add button shows.
  EXPECT_TRUE(stop->isHidden());
  auto* list = control<QListView>("ListBox1");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_NE(control<QWidget>("ItoShTreeView1"), nullptr);
}

TEST_F(WindowTest, CriteriaPanelControlsStartInTheirDesignState) {
  struct Radio {
    const char* name;
    QRect place;
    const char* caption;
  };
  // Listed by place, the column at x = 16 first and then the one at x = 152. The numbers in the
  // names follow neither the places nor the tab order.
  const Radio radios[] = {{"RadioButton1", {16, 16, 105, 17}, "ファイル名一致"},
                          {"RadioButton2", {16, 40, 129, 17}, "ファイルサイズ一致"},
                          {"RadioButton4", {16, 64, 129, 17}, "ファイル作成日一致"},
                          {"RadioButton6", {16, 88, 129, 17}, "ファイル拡張子一致"},
                          {"RadioButton5", {152, 16, 129, 17}, "ファイル名指定"},
                          {"RadioButton7", {152, 40, 129, 17}, "ファイル作成日指定"},
                          {"RadioButton3", {152, 64, 129, 17}, "ファイル内容一致"}};
  for (const Radio& radio : radios) {
    auto* button = control<QRadioButton>(radio.name);
    EXPECT_EQ(button->geometry(), radio.place) << radio.name;
    EXPECT_EQ(button->text(), QString::fromUtf8(radio.caption)) << radio.name;
    // RadioButton1 is the starting mode. The name is turned into a std::string because comparing
    // two char pointers would compare addresses.
    EXPECT_EQ(button->isChecked(), std::string(radio.name) == "RadioButton1") << radio.name;
  }
  // The starting mode uses no input of its own, so the name, date and size inputs are all disabled
  // until another mode is chosen.
  EXPECT_FALSE(control<QLineEdit>("Edit1")->isEnabled());
  auto* date = control<QDateEdit>("EditDateTime1");
  EXPECT_FALSE(date->isEnabled());
  EXPECT_EQ(date->date(), QDate(2002, 9, 2));
  auto* combo = control<QComboBox>("ComboBox1");
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(combo->currentText(), "1024");
  QStringList items;
  for (int i = 0; i < combo->count(); ++i)
    items << combo->itemText(i);
  // Joined into one string, so that a missing, extra or moved entry fails in a single check. The
  // last entry is a word and not a number: it selects whole files.
  EXPECT_EQ(items.join(','), "64,128,256,512,1024,2048,4096,8192,16384,32768,65536,全体");
  EXPECT_EQ(control<QLabel>("Label1")->text(), "バイト");
  EXPECT_EQ(control<QGroupBox>("GroupBox1")->title(), "追加表示項目");
  // RadioButton1 forces none of the options, so they start free and unchecked, as its row in the
  // mode table says.
  for (const char* name : {"chkOptionFileSize", "chkOptionFileDate", "chkOptionFileExt"}) {
    auto* option = control<QCheckBox>(name);
    EXPECT_TRUE(option->isEnabled()) << name;
    EXPECT_FALSE(option->isChecked()) << name;
  }
  auto* start = control<QPushButton>("btnSearchStart");
  EXPECT_EQ(start->geometry(), QRect(656, 58, 105, 39));
  EXPECT_EQ(start->text(), "検索開始");
  auto* stop = control<QPushButton>("btnSearchStop");
  EXPECT_EQ(stop->text(), "検索中止");
  // The stop button of the search is hidden while no search runs.
  EXPECT_TRUE(stop->isHidden());
}

TEST_F(WindowTest, TabOrderFollowsTheCriteriaDesign) {
  // An input follows the radio button that enables it: Edit1 after RadioButton5, EditDateTime1
  // after RadioButton7 and ComboBox1 after RadioButton3.
  const char* order[] = {"RadioButton1",   "RadioButton2",  "RadioButton4",  "RadioButton6", "RadioButton5",
                         "Edit1",          "RadioButton7",  "EditDateTime1", "RadioButton3", "ComboBox1",
                         "btnSearchStart", "btnSearchStop", "GroupBox1"};
  // The criteria controls, in the order the focus chain meets them.
  std::vector<std::string> wanted(std::begin(order), std::end(order));
  std::vector<std::string> met;
  QWidget* first = control<QWidget>(order[0]);
  QWidget* widget = first;
  // The focus chain is a ring through the widgets of the window, so the walk ends when it is back
  // at its start. Do-while is needed because the first widget is also the end mark.
  do {
    const std::string name = widget->objectName().toStdString();
    // Widgets outside the wanted list are passed over, so controls of other panels may lie in
    // between. A name is taken once, at its first meeting.
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end() &&
        std::find(met.begin(), met.end(), name) == met.end()) {
      met.push_back(name);
    }
    widget = widget->nextInFocusChain();
  } while (widget && widget != first);
  // Compares order and completeness together: a control that the chain does not reach makes met
  // shorter than wanted.
  EXPECT_EQ(met, wanted);
}

TEST_F(WindowTest, ToolbarsHoldTheirItemsInOrder) {
  struct Toolbar {
    const char* name;
    std::vector<const char*> items;  // "-" marks a separator
  };
  // Object names as they stand in the window, including the spelling TB_ListView_SelectDetele.
  // They are what the lookups go by.
  const Toolbar toolbars[] = {
      {"TBToolbarMainMenu",
       {"TB_BootExplore", "-TBSeparatorItem14", "TB_ListView_Open", "TB_IgnoreList", "-TBSeparatorItem11",
        "TB_Settings", "-TBSeparatorItemSettings", "TBHelp", "TB_Version", "TB_end"}},
      {"TBToolbarListBoxCheckControl",
       {"TB_SelectClear", "TB_ChangeSelect", "-TBSeparatorItem4", "TB_SelectDelete", "-TBSeparatorItem3",
        "TB_ListClear"}},
      {"TBToolbarListViewCheckControl",
       {"TB_ListView_SelectClear", "TB_ListView_ChangeSelect", "TB_ListView_KeepOne", "-TBSeparatorItem6",
        "TB_ListView_SelectDetele", "-TBSeparatorItem7", "TB_ListViewClear"}},
      {"TBToolbarListViewControl",
       {"TB_ListView_Cut", "-TBSeparatorItem9", "TB_ListView_Delete", "-TBSeparatorItem10",
        "TB_ListView_Trash", "-TBSeparatorItem13", "TB_ListView_More"}},
      {"TBToolbarListViewControl2",
       {"TB_OpenFile", "-TBSeparatorItem8", "TBItem9", "-TBSeparatorItem12", "TB_ListView_CheckInFolder",
        "-TBSeparatorItem14", "TB_ListView_Preview"}}};
  for (const Toolbar& expected : toolbars) {
    auto* toolbar = control<QToolBar>(expected.name);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->windowTitle(), expected.name);
    EXPECT_FALSE(toolbar->isMovable());
    const QList<QAction*> actions = toolbar->actions();
    // Fatal, since the loop below indexes both lists with the same number. It also catches an item
    // added to the window but not to the table.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.items.size())) << expected.name;
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
      std::string name = expected.items[i];
      const bool separator = name.front() == '-';
      // The mark is not part of the object name and has to go before the names are compared.
      if (separator) name.erase(0, 1);
      // Read from the toolbar's own list and not looked up by name, because TBSeparatorItem14
      // occurs in two toolbars.
      EXPECT_EQ(actions[static_cast<qsizetype>(i)]->objectName().toStdString(), name);
      EXPECT_EQ(actions[static_cast<qsizetype>(i)]->isSeparator(), separator) << name;
    }
  }
  struct Item {
    const char* name;
    const char* caption;
    // Whether the action must carry an icon. False is checked too, so an icon added to a text item
    // fails.
    bool image;
  };
  const Item items[] = {{"TB_BootExplore", "エクスプローラの起動", true},
                        {"TB_ListView_Open", "保存した検索結果を開く", false},
                        {"TB_IgnoreList", "無視リスト", false},
                        {"TBHelp", "ヘルプ", true},
                        {"TB_Version", "バージョン情報", true},
                        {"TB_end", "終了", true},
                        {"TB_SelectClear", "全ての選択を解除", false},
                        {"TB_ChangeSelect", "選択の反転", false},
                        {"TB_SelectDelete", "選択されたアイテムのクリア", false},
                        {"TB_ListClear", "リストのクリア", false},
                        {"TB_ListView_SelectClear", "全てのチェックを解除", false},
                        {"TB_ListView_ChangeSelect", "チェックの反転", false},
                        {"TB_ListView_KeepOne", "1つを残してチェック", false},
                        {"TB_ListView_KeepFirst", "一覧の先頭を残す", false},
                        {"TB_ListView_KeepOldest", "作成日時が最も古いファイルを残す", false},
                        {"TB_ListView_KeepNewest", "作成日時が最も新しいファイルを残す", false},
                        {"TB_ListView_KeepShortest", "パスが最も短いファイルを残す", false},
                        {"TB_ListView_KeepLargest", "最も大きい画像を残す", false},
                        {"TB_ListView_CheckInFolder", "選択したファイルのフォルダ内をチェック", false},
                        {"TB_ListView_SelectDetele", "チェックされたアイテムのクリア", false},
                        {"TB_ListViewClear", "検索結果リストのクリア", false},
                        {"TB_ListView_Cut", "チェックされたアイテムのコピー", true},
                        {"TB_ListView_Delete", "チェックされたアイテムの削除", true},
                        {"TB_ListView_Trash", "チェックされたアイテムをごみ箱へ移動", false},
                        {"TB_ListView_More", "その他の操作", false},
                        {"TB_ListView_Export", "検索結果をファイルに保存", false},
                        {"TB_OpenFile", "選択されたファイルを開く", true},
                        {"TBItem9", "選択されたファイルのプロパティを表示", true},
                        {"TB_ListView_Preview", "プレビュー", false},
                        {"TBItem1", "選択されたファイルを開く", true},
                        {"TBItem3", "選択されたファイルのプロパティを表示", true}};
  for (const Item& item : items) {
    auto* action = control<QAction>(item.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
    EXPECT_EQ(!action->icon().isNull(), item.image) << item.name;
  }
  auto* popup = control<QMenu>("TBPopupMenu1");
  QStringList popupEntries;
  // Separators get the same leading mark as in the toolbar table, so one list describes both kinds
  // of entry.
  for (const QAction* entry : popup->actions())
    popupEntries << (entry->isSeparator() ? "-" : "") + entry->objectName();
  // The commands of その他の操作 come last, the same actions as in the drop-down.
  // The result settings are the settings window's: none of them is a command here.
  const QStringList moreCommands = {"TB_ListView_Export",   "TB_ListView_Protect", "TB_ListView_Unprotect",
                                    "TB_ListView_HardLink", "TB_ListView_Dedupe",  "TB_ListView_ShowInFolder",
                                    "TB_ListView_Ignore",   "TB_ListView_SymLink", "TB_ListView_Move"};
  // Exact equality also shuts out additional commands, such as a result setting put into this
  // menu.
  EXPECT_EQ(popupEntries,
            (QStringList{"TBItem1", "-TBSeparatorItem1", "TBItem3", "-TBSeparatorItemMore"} + moreCommands));
  auto* more = control<QAction>("TB_ListView_More");
  ASSERT_NE(more->menu(), nullptr);
  QList<QAction*> moreActions;
  for (const QString& name : moreCommands)
    moreActions << control<QAction>(name.toLatin1().constData());
  // Compares the action pointers, not their texts. The drop-down and the popup must share the very
  // same objects, so that enabling or renaming a command takes effect in both.
  EXPECT_EQ(more->menu()->actions(), moreActions);
  const std::pair<const char*, const char*> moreCaptions[] = {
      {"TB_ListView_Export", "検索結果をファイルに保存"},
      {"TB_ListView_Protect", "選択したファイルのフォルダを保護"},
      {"TB_ListView_Unprotect", "すべての保護を解除"},
      {"TB_ListView_HardLink", "チェックされたアイテムをハードリンクに置き換える"},
      {"TB_ListView_Dedupe", "チェックされたアイテムを共有コピーにする"},
      {"TB_ListView_ShowInFolder", "ファイルの場所を開く"},
      {"TB_ListView_Ignore", "このグループを今後表示しない"},
      {"TB_ListView_SymLink", "チェックされたアイテムをシンボリックリンクに置き換える"},
      {"TB_ListView_Move", "チェックされたアイテムをフォルダへ移動"}};
  for (const auto& [name, caption] : moreCaptions)
    EXPECT_EQ(control<QAction>(name)->text(), QString::fromUtf8(caption)) << name;
  // With InstantPopup a press opens the menu at once, and the button triggers no action of its
  // own.
  EXPECT_EQ(control<QToolButton>("TB_ListView_More")->popupMode(), QToolButton::InstantPopup);
  // The keep-one item only opens its entries, in this order.
  auto* keepOne = control<QAction>("TB_ListView_KeepOne");
  ASSERT_NE(keepOne->menu(), nullptr);
  QStringList entries;
  for (const QAction* entry : keepOne->menu()->actions())
    entries << entry->objectName();
  // Five entries before any search. The note about groups made by their first bytes joins them
  // later, after a search that compares just a leading block.
  EXPECT_EQ(entries, (QStringList{"TB_ListView_KeepFirst", "TB_ListView_KeepOldest", "TB_ListView_KeepNewest",
                                  "TB_ListView_KeepShortest", "TB_ListView_KeepLargest"}));
  EXPECT_EQ(control<QToolButton>("TB_ListView_KeepOne")->popupMode(), QToolButton::InstantPopup);
}

// What a screen reader hears: every toolbar item by its caption, the drop-down's menu by the
// drop-down's caption with its entries, and the two lists by their names and row counts.
TEST_F(WindowTest, EveryCommandHasAnAccessibleNameAndTheListsTellTheirRowCounts) {
  // An object without an accessible interface gives "(none)", which fails a comparison with a
  // caption and shows the cause in the message.
  const auto nameOf = [](QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("(none)");
  };
  int items = 0;
  for (QToolBar* toolbar : form->findChildren<QToolBar*>()) {
    // The name is asked of the widget that the toolbar made for the action, as that is what a
    // screen reader meets.
    for (QAction* action : toolbar->actions()) {
      if (action->isSeparator()) continue;
      ++items;
      EXPECT_EQ(nameOf(toolbar->widgetForAction(action)), action->text())
          << action->objectName().toStdString();
    }
    // Qt's own object name for the button that opens the items a narrow toolbar has no room for.
    auto* more = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    EXPECT_FALSE(nameOf(more).isEmpty()) << "the button for the items that do not fit";
  }
  // Guards against a loop that passes because it found nothing. The five toolbars in the order
  // test hold 24 items that are no separators, so the bound leaves some room for change.
  EXPECT_GE(items, 19);

  QMenu* keepOne = control<QAction>("TB_ListView_KeepOne")->menu();
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(keepOne);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
  EXPECT_EQ(menu->text(QAccessible::Name), QStringLiteral("1つを残してチェック"));
  // Fatal, because the loop below takes five children and five actions by index.
  ASSERT_EQ(menu->childCount(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(menu->child(i)->text(QAccessible::Name), keepOne->actions()[i]->text());
  EXPECT_EQ(nameOf(control<QProgressBar>("StatusProgressBar1")), QStringLiteral("進行状況"));

  auto* results = control<QTableView>("ListView1");
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(results);
  EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("検索結果リスト"));
  EXPECT_EQ(table->text(QAccessible::Description), QStringLiteral("0 件"));
  // Rows are added straight to the result list, without a search. The files need not exist for the
  // count to change.
  for (const char* path : {"/a", "/b", "/c"}) {
    TResultRow row;
    row.FilePath = path;
    row.NameNo = 1;
    form->ResultList().Add(row);
  }
  // The view hears of new rows during event processing, so the description follows a little later
  // and is waited for.
  EXPECT_EVENTUALLY_EQ(table->text(QAccessible::Description), QStringLiteral("3 件"));
  ASSERT_NE(table->tableInterface(), nullptr);
  // The table interface must give the same number as the spoken description.
  EXPECT_EQ(table->tableInterface()->rowCount(), 3);
  // Going back to zero shows that the text follows removals as well as additions.
  form->ResultList().Clear();
  EXPECT_EVENTUALLY_EQ(table->text(QAccessible::Description), QStringLiteral("0 件"));

  QAccessibleInterface* targets = QAccessible::queryAccessibleInterface(control<QListView>("ListBox1"));
  EXPECT_EQ(targets->text(QAccessible::Name), QStringLiteral("検索対象リスト"));
  EXPECT_EQ(targets->text(QAccessible::Description), QStringLiteral("0 件"));
  form->AddFileToList("/tmp/one");
  form->AddFileToList("/tmp/two");
  EXPECT_EVENTUALLY_EQ(targets->text(QAccessible::Description), QStringLiteral("2 件"));
}

TEST_F(WindowTest, ResultListHasSixColumnsChecksAndGrid) {
  auto* list = control<QTableView>("ListView1");
  const char* captions[] = {"ファイル名",           "ファイル名重複番号", "ファイルサイズ",
                            "ファイル内容重複番号", "ファイル作成日時",   "ファイル拡張子"};
  // Fatal, since the captions below are read for exactly six columns.
  ASSERT_EQ(list->model()->columnCount(), 6);
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(),
              QString::fromUtf8(captions[column]));
  }
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  TResultRow row;
  row.FilePath = "/x/a.txt";
  row.NameNo = 1;
  form->ResultList().Add(row);
  QCoreApplication::processEvents();  // the view hears of new rows at the next event processing
  const QModelIndex first = list->model()->index(0, 0);
  // Without this flag the view would not let the user change the box in the first column.
  EXPECT_TRUE(list->model()->flags(first) & Qt::ItemIsUserCheckable);
  // A new row starts unchecked, so no command on checked files touches it until the user has
  // chosen it.
  EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(WindowTest, LooksUseThePanelColourAndTheJapaneseFont) {
  // The family name is written in full-width letters. The same name in plain ASCII letters would
  // be a different string and would not match.
  EXPECT_EQ(form->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
  EXPECT_EQ(form->font().pixelSize(), 12);
  // The substitutes are tried in this order where the named font is not installed. Lower case on
  // both sides keeps the check independent of how the names are spelled.
  EXPECT_EQ(QFont::substitutes(QStringLiteral("ＭＳ Ｐゴシック")).join(',').toLower(),
            QStringLiteral("ipapgothic,noto sans cjk jp"));
  const QColor panel(140, 142, 156);
  for (const char* name : {"Panel1", "TBDock1", "TBDock5"}) {
    QWidget* widget = control<QWidget>(name);
    // Renders the widget into an image, so the colour actually painted is tested and not just the
    // palette entry.
    const QImage image = widget->grab().toImage();
    // Taken three pixels from the right edge at half height. A control or frame placed there would
    // change the pixel and fail the test, although the panel colour is right.
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() / 2), panel) << name;
  }
  EXPECT_EQ(control<QRadioButton>("RadioButton1")->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(WindowTest, EveryControlWithTextUsesTheWindowsFont) {
  auto* tree = control<QAbstractItemView>("ItoShTreeView1");
  auto* results = control<QTableView>("ListView1");
  // The tree's viewport and the table's header are widgets of their own and can carry another font
  // than the view they belong to, so they are listed separately.
  const std::pair<const char*, QWidget*> shown[] = {{"ItoShTreeView1", tree},
                                                    {"ItoShTreeView1 viewport", tree->viewport()},
                                                    {"ListView1 header", results->horizontalHeader()},
                                                    {"Label1", control<QLabel>("Label1")},
                                                    {"ListBox1", control<QListView>("ListBox1")}};
  for (const auto& [name, widget] : shown) {
    // Compared as std::string, so that a failure prints the family names as readable text.
    EXPECT_EQ(widget->font().family().toStdString(), form->font().family().toStdString()) << name;
    EXPECT_EQ(widget->font().pixelSize(), 12) << name;
  }
}

TEST_F(WindowTest, HintsAndTheirTiming) {
  EXPECT_EQ(control<QComboBox>("ComboBox1")->toolTip(),
            "分析するサイズを指定してください。\n"
            "サイズを大きくすると、誤差が少なくなる反面、時間がかかるようになります。");
  EXPECT_EQ(control<QListView>("ListBox1")->toolTip(),
            "ここに、『エクスプローラ・左のツリーからドラッグ＆ドロップ』 もしくは "
            "『左のツリーから追加ボタンを押して』 "
            "フォルダ・ファイルをいれてください");
  // In milliseconds: the hint may stay for half a minute.
  EXPECT_EQ(control<QComboBox>("ComboBox1")->toolTipDuration(), 30000);
  // A style-wide value: hints come up after 100 milliseconds, whichever widget shows them.
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 100);
  // Only those two show hints: a toolbar item, which shows its caption already, has none.
  QWidget* exitButton = control<QWidget>("TBToolbarMainMenu")->findChild<QWidget*>("TB_end");
  ASSERT_NE(exitButton, nullptr);
  // The event is made by hand and sent directly, so the check needs no pointer movement and no
  // waiting. Its position is given both in the button and on the screen, as the event type
  // demands.
  QHelpEvent hint(QEvent::ToolTip, exitButton->rect().center(),
                  exitButton->mapToGlobal(exitButton->rect().center()));
  QApplication::sendEvent(exitButton, &hint);
  EXPECT_FALSE(QToolTip::isVisible());
}

// Notes where a widget was last asked for its hint (a tool-tip event), leaving the event to it.
class HintRequests : public QObject {
 public:
  // The widget must outlive this object, as the destructor calls it to take the filter off again.
  explicit HintRequests(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~HintRequests() override { widget_->removeEventFilter(this); }
  // Empty until the first request has been seen.
  std::optional<QPoint> lastAt() const { return lastAt_; }
  bool eventFilter(QObject*, QEvent* event) override {
    // The position is in the coordinates of the watched widget, so callers must map their own
    // points to that widget before they compare.
    if (event->type() == QEvent::ToolTip) lastAt_ = static_cast<QHelpEvent*>(event)->pos();
    // False passes the event on, so the widget still shows its hint. True would swallow it and
    // change the behaviour under test.
    return false;
  }

 private:
  QWidget* widget_;
  std::optional<QPoint> lastAt_;
};

TEST_F(WindowTest, TheListHintStaysWhileThePointerMovesALittle) {
  QApplication::setActiveWindow(form.get());  // hints show in the active window
  auto* list = control<QListView>("ListBox1");
  QWindow* window = form->windowHandle();
  // Mouse moves are sent to the window, so the centre of the list has to be expressed in window
  // coordinates.
  const QPoint at = list->viewport()->mapTo(form.get(), list->viewport()->rect().center());
  QTest::mouseMove(window, at);
  // Five seconds is an upper limit, not a delay: the wait ends as soon as the hint is visible.
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000))
      << "the hint comes after its pause";
  EXPECT_EQ(QToolTip::text().toStdString(), list->toolTip().toStdString());
  // Attached after the first hint has come up, so lastAt cannot report the request that led to it.
  // The viewport is watched because it, not the list around it, receives the mouse and hint
  // events.
  const HintRequests hints(list->viewport());
  QPoint last;
  for (int step = 1; step <= 4; ++step) {
    // The offsets from the centre are (3, 1), (6, 2), (9, 3) and (12, 4), so the pointer stays
    // well inside the list.
    last = at + QPoint(3 * step, step);
    QTest::mouseMove(window, last);
    QTest::qWait(60);  // the user's pace: moves a little at a time
  }
  // The view asks for the hint again once the pointer rests at the last place; a hide that this
  // led to would take effect within the hint's own hide delay (300 ms). Watching for 500 ms after
  // that request is enough to see it.
  const QPoint lastInList = list->viewport()->mapFrom(form.get(), last);
  // An empty lastAt is unequal to any point, so the wait goes on until a request has come for
  // exactly this place. Earlier requests along the way do not end it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hints.lastAt() == lastInList; }, 5000))
      << "the hint was not asked for where the pointer rests";
  QTest::qWait(500);
  EXPECT_TRUE(QToolTip::isVisible()) << "small moves keep the hint";
  EXPECT_EQ(QToolTip::text().toStdString(), list->toolTip().toStdString());
  // The hint is global to the application and would otherwise still be visible when the next test
  // starts.
  QToolTip::hideText();
}

// One row of the mode table: the radio button, which inputs it enables, and which option it
// forces.
struct ModeRow {
  const char* radio;
  bool edit, date, combo;
  // Counts from one, in the order of the options array in the test, so that zero can stand for
  // none.
  int forced;  // 0 none, 1 size, 2 date, 3 extension
};

class ModeTableTest : public WindowTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(ModeTableTest, ChoosingAModeEnablesItsInputsAndResetsTheOptions) {
  const ModeRow& row = GetParam();
  QCheckBox* options[] = {control<QCheckBox>("chkOptionFileSize"), control<QCheckBox>("chkOptionFileDate"),
                          control<QCheckBox>("chkOptionFileExt")};
  // Start from another mode with every option chosen, so the reset shows.
  auto* other =
      control<QRadioButton>(std::string(row.radio) == "RadioButton5" ? "RadioButton1" : "RadioButton5");
  // The button clicked here must differ from the one under test, because clicking a checked button
  // again resets nothing. RadioButton5 serves for the other rows and RadioButton1 for its own.
  other->click();
  // With every option checked beforehand, an option found unchecked later must have been reset by
  // the change of mode.
  for (QCheckBox* option : options)
    option->setChecked(true);
  control<QRadioButton>(row.radio)->click();
  EXPECT_EQ(control<QLineEdit>("Edit1")->isEnabled(), row.edit);
  EXPECT_EQ(control<QDateEdit>("EditDateTime1")->isEnabled(), row.date);
  EXPECT_EQ(control<QComboBox>("ComboBox1")->isEnabled(), row.combo);
  for (int i = 0; i < 3; ++i) {
    // For RadioButton2 forced is 1, which matches i = 0, the size option. Zero matches no index,
    // so all three options must then be unchecked and enabled.
    const bool forced = row.forced == i + 1;
    EXPECT_EQ(options[i]->isChecked(), forced) << options[i]->objectName().toStdString();
    // A forced option is checked and locked, so the user cannot take away what the mode depends
    // on.
    EXPECT_EQ(options[i]->isEnabled(), !forced) << options[i]->objectName().toStdString();
  }
}

// One row per radio button. RadioButton4 and RadioButton7 both force the date option, but just the
// latter takes a date from the user.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTableTest,
                         ::testing::Values(ModeRow{"RadioButton1", false, false, false, 0},
                                           ModeRow{"RadioButton2", false, false, false, 1},
                                           ModeRow{"RadioButton3", false, false, true, 0},
                                           ModeRow{"RadioButton4", false, false, false, 2},
                                           ModeRow{"RadioButton5", true, false, false, 0},
                                           ModeRow{"RadioButton6", false, false, false, 3},
                                           ModeRow{"RadioButton7", false, true, false, 2}));

TEST_F(WindowTest, ClickingTheCheckedModeAgainKeepsTheOptions) {
  auto* ext = control<QCheckBox>("chkOptionFileExt");
  ext->setChecked(true);
  // A click on a checked radio button still emits clicked but changes no state. The reset
  // therefore has to depend on the change of mode, or the user's options would be lost here.
  control<QRadioButton>("RadioButton1")->click();
  EXPECT_TRUE(ext->isChecked());
}

TEST_F(WindowTest, TimerDerivesTheEnablingWithinATick) {
  auto* start = control<QPushButton>("btnSearchStart");
  auto* mainMenu = control<QToolBar>("TBToolbarMainMenu");
  auto* listTools = control<QToolBar>("TBToolbarListBoxCheckControl");
  // Watches the window's real timer. The other tests call Timer1Timer directly, so this one shows
  // that the timer runs and is connected.
  QSignalSpy tick(control<QTimer>("Timer1"), &QTimer::timeout);
  ASSERT_TRUE(tick.wait(5000));
  // With both lists empty, the main menu is the one toolbar that can be used.
  EXPECT_TRUE(mainMenu->isEnabled());
  EXPECT_FALSE(listTools->isEnabled());
  EXPECT_FALSE(start->isEnabled());
  for (const char* name :
       {"TBToolbarListViewCheckControl", "TBToolbarListViewControl", "TBToolbarListViewControl2"}) {
    EXPECT_FALSE(control<QToolBar>(name)->isEnabled()) << name;
  }
  form->AddFileToList("/tmp/a");
  // Waits for a new timeout after the file was added; the tick already counted would not have seen
  // it.
  ASSERT_TRUE(tick.wait(5000));
  EXPECT_TRUE(listTools->isEnabled());
  EXPECT_TRUE(start->isEnabled());
}

TEST_F(WindowTest, EnablingTableFollowsTheBusyStates) {
  auto* start = control<QPushButton>("btnSearchStart");
  auto* list = control<QListView>("ListBox1");
  auto* mainMenu = control<QToolBar>("TBToolbarMainMenu");
  auto* listTools = control<QToolBar>("TBToolbarListBoxCheckControl");
  form->AddFileToList("/tmp/a");

  // The disabled list is itself the sign of an expansion that the tick reads; there is no separate
  // flag to set. The target list already holds a file, so it is this state alone that blocks the
  // start button.
  list->setEnabled(false);  // a folder expansion is in progress
  form->Timer1Timer();
  EXPECT_TRUE(mainMenu->isEnabled());
  EXPECT_FALSE(listTools->isEnabled());
  EXPECT_FALSE(start->isEnabled());

  list->setEnabled(true);
  form->Timer1Timer();
  EXPECT_TRUE(listTools->isEnabled());
  EXPECT_TRUE(start->isEnabled());

  // Unlike an expansion, a run also locks the main menu.
  form->SetRunning(true);  // a search run is in progress
  form->Timer1Timer();
  EXPECT_FALSE(mainMenu->isEnabled());
  EXPECT_FALSE(listTools->isEnabled());
  EXPECT_TRUE(start->isEnabled()) << "the start button keeps its state during a run";
  TResultRow row;
  row.FilePath = "/tmp/a";
  row.NameNo = 1;
  // The result toolbars depend on there being rows and not on the run, so they become usable while
  // the search is still going.
  form->ResultList().Add(row);
  form->Timer1Timer();
  for (const char* name :
       {"TBToolbarListViewCheckControl", "TBToolbarListViewControl", "TBToolbarListViewControl2"}) {
    EXPECT_TRUE(control<QToolBar>(name)->isEnabled()) << name;
  }
  form->SetRunning(false);
  // Empties the targets after the run has ended. The start button goes back to disabled because
  // there is nothing to search.
  form->TB_ListClearClick();
  form->Timer1Timer();
  EXPECT_FALSE(start->isEnabled());
}

TEST_F(WindowTest, StatusPanelZeroTakesEightyPercent) {
  auto* bar = control<TStatusBar>("StatusBar1");
  auto* progress = control<TStatusProgressBar>("StatusProgressBar1");
  EXPECT_EQ(progress->parentWidget(), bar);
  // 80 percent of 805 is 644 exactly. For 101 it is 80.8, and the expected 80 shows that the
  // fraction is cut off and not rounded.
  for (const auto& [width, panel] : {std::pair{805, 644}, std::pair{101, 80}}) {
    bar->resize(width, bar->height());
    // The new width alone is not enough: the panel and the progress bar are placed by the tick
    // that follows.
    form->Timer1Timer();
    EXPECT_EQ(bar->PanelWidthAt(0), panel) << width;
    // The bar starts 2 pixels down and is 17 high, which together fill the 19 pixels of the status
    // bar.
    EXPECT_EQ(progress->geometry(), QRect(0, 2, panel, 17)) << width;
  }
}

// One test for both cases: they share the file beside the test program, and tests run in parallel.
TEST_F(WindowTest, HelpOpensTheFileBesideTheProgramAndNothingWithoutIt) {
  const QString help = QCoreApplication::applicationDirPath() + "/help.htm";
  // A help file already there would spoil the first case, and the removal at the end would delete
  // it, so the test stops here if one exists.
  ASSERT_FALSE(QFile::exists(help));
  {
    // The inner block ends the first opener and the message script before the second opener is set
    // up, so the two recordings do not mix.
    RecordingOpener opener;
    MessageScript messages;
    control<QAction>("TBHelp")->trigger();
    // Without the file nothing is opened and no message is shown either.
    EXPECT_TRUE(opener.callsSettled().empty());
    EXPECT_TRUE(messages.shown().empty());
  }
  // An empty file will do, since what is tested is its presence and the path handed over.
  QFile file(help);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  RecordingOpener opener;
  control<QAction>("TBHelp")->trigger();
  // The call has to arrive before the file is removed in the next step.
  const std::vector<RecordingOpener::Call> calls = opener.awaitCalls(1);
  QFile::remove(help);
  // The path is expected in the file system's encoding, as bytes and not as the QString's own
  // text.
  EXPECT_EQ(calls, std::vector<RecordingOpener::Call>{{QFile::encodeName(help).toStdString()}});
}

// The file manager is asked to open the home folder; the desktop's opener only where none takes
// it, and never where it would hand the folder back to this program.
TEST_F(WindowTest, ExploreOpensTheFileManagerAtHome) {
  PrivateBus bus;
  // A machine without a bus daemon skips the test. Any other failure to set up the bus fails it in
  // the next line.
  if (bus.daemonMissing()) GTEST_SKIP() << bus.failure();
  ASSERT_EQ(bus.failure(), "");
  DBusFileManagerCaller caller(bus.client());
  // Sends the window's requests over the private bus, so the user's own file manager is not asked.
  // Must come before the first trigger.
  form->SetFileManagerCaller(&caller);
  const std::string home = qgetenv("HOME").toStdString();
  StandInDesktop desktop;
  // The default for folders is set to a file manager, as the opener is not used where it would
  // hand the folder back to this program.
  desktop.SetDefaultForFolders("thunar.desktop");
  RecordingOpener opener;
  MessageScript messages;
  control<QAction>("TB_BootExplore")->trigger();  // no file manager on the bus
  // Nobody on the bus took the request, so the home folder goes to the opener, as a plain path.
  EXPECT_EQ(opener.awaitCalls(1), std::vector<RecordingOpener::Call>{{home}});

  FakeFileManager fileManager;
  // From here on a file manager answers on the bus, and the same command has to take the other
  // way.
  ASSERT_TRUE(fileManager.Offer(bus));
  control<QAction>("TB_BootExplore")->trigger();
  EXPECT_EVENTUALLY_EQ(fileManager.folderCalls, 1);
  // The bus request carries a URI, where the opener got a path.
  EXPECT_EQ(fileManager.uris, QStringList{QString::fromStdString(FileManagerUri(home))});
  // The request has to be finished before the opener is looked at: while it is pending, a fall
  // back to the opener could still follow.
  EXPECT_EVENTUALLY(!FileManagerRequestPending(kShowFolders, home));
  // Still the one call from the first trigger, so the second did not open the folder twice.
  EXPECT_EQ(opener.callsSettled().size(), 1u);
  EXPECT_TRUE(messages.shown().empty());
  // No busy cursor may be left behind once the request is done.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, ExitClosesTheWindow) {
  control<QAction>("TB_end")->trigger();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowTest, VersionShowsTheAboutDialog) {
  QWidget about;
  // The dialog is supplied from outside, so a plain widget is enough to see that the command shows
  // it. It has to be set before the command runs.
  form->SetVersionDialog(&about);
  control<QAction>("TB_Version")->trigger();
  EXPECT_TRUE(about.isVisible());
}

TEST_F(WindowTest, ShowingTheWindowEmptiesTheTargetList) {
  form->AddFileToList("/tmp/a");
  // Showing is what empties the list, so the window has to be hidden first for show to have an
  // effect. Targets must for the same reason be added after the window is shown, as the other
  // tests do.
  form->hide();
  form->show();
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace ombrell::test
