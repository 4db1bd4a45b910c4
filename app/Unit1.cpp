// TForm1: building the window (its controls, bands, toolbars and handler connections).
#include "app/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/HintStyle.h"
#include "app/ImagePreview.h"
#include "app/ResultListDelegate.h"
#include "app/ResultListModel.h"
#include "app/Splitter.h"
#include "app/TargetListModel.h"
#include "app/ToolbarImages.h"
#include "app/ToolbarSkin.h"
#include "components/widgets/CP.h"
#include "components/widgets/STSPRBAR.h"
#include "components/widgets/ShfOperation.h"
#include "platform/core/Paths.h"
#include "platform/widgets/AccessibleCounts.h"
#include "platform/widgets/FolderTree.h"

namespace ombrell {

namespace {

// The client area of the 813 x 581 design window.
constexpr int kClientWidth = 805;
constexpr int kClientHeight = 554;
// Not 0, which is a valid slot of the image list. AddItem leaves an item with this number without
// an icon.
constexpr int kNoImage = -1;

// UseWindowFont registers the substitutes under this same string, so both uses must stay
// identical.
const QString kFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

// The place is fixed and in the parent's coordinates, as the criteria panel has no layout. Radio
// buttons with the same parent switch each other off without a button group.
QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption, QRect place) {
  auto* radio = new QRadioButton(caption, parent);
  radio->setObjectName(QString::fromLatin1(name));
  radio->setGeometry(place);
  return radio;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, QRect place) {
  auto* check = new QCheckBox(caption, parent);
  check->setObjectName(QString::fromLatin1(name));
  check->setGeometry(place);
  return check;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// The order of the steps matters. The models exist before any view is built, the controls before
// the steps that style, connect or chain them, and FormCreate runs last, when the members set here
// can be used. The objects made here have the window as parent, so Qt deletes them with it.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent), FTargets(new TargetListModel(this)), FResults(new ResultListModel(this)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Ombrell"));
  FindFile1 = new TFindFile(this);
  FindFile1->setObjectName(QStringLiteral("FindFile1"));
  FindFile1->FolderName = std::string(kPathDelimiter);
  FindFile1->IsFindSub = true;
  FindFile1->CheckTimeIs = tmNone;
  FindFile1->CheckTimeKind = tmLastWrite;
  ShfOperation1 = new TShfOperation(this);
  ShfOperation1->setObjectName(QStringLiteral("ShfOperation1"));
  ShfOperation1->OperationF = foMOVE;
  CP1 = new TCP(this);
  CP1->setObjectName(QStringLiteral("CP1"));
  UseWindowFont();
  BuildBands();
  BuildMoreCommands();
  ApplyLooks();
  // Only now, so that the defaults chosen while building (the checked radio button, the current
  // items of the combo boxes) call no handler on a half-built window.
  ConnectHandlers();
  SetTabOrder();
  SetUpKeyboard();
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();
  resize(kClientWidth, kClientHeight);
  FormCreate();
}

TForm1::~TForm1() = default;

// Stacks the bands from top to bottom. They are built in one order and added in another: TBDock3
// to TBDock5 come from BuildToolbars with the first two docks, but stand below the criteria panel.
void TForm1::BuildBands() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildToolbars();
  BuildTargetArea();
  Splitter1 = new TSplitter(Qt::Vertical, Panel2, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  BuildCriteriaPanel();
  BuildResultList();
  BuildImagePreview();
  BuildStatusBar();
  layout->addWidget(TBDock1);
  layout->addWidget(TBDock2);
  layout->addWidget(Panel2);
  layout->addWidget(Splitter1);
  layout->addWidget(Panel1);
  layout->addWidget(TBDock3);
  layout->addWidget(TBDock4);
  layout->addWidget(TBDock5);
  BuildFilterBox();
  layout->addWidget(PanelFilter);
  // The only band with a stretch factor, so it takes the height the window gains; the docks,
  // Panel2 and Panel1 have fixed heights.
  layout->addWidget(Splitter3, 1);
  layout->addWidget(StatusBar1);
}

// Makes a strip across the window with one toolbar in it. dock is an output: the caller's member
// is set here. The dock's object name also selects its rule in the style sheet, and its height is
// fixed, so the strip does not grow with the window.
QToolBar* TForm1::AddToolbar(QFrame*& dock, const char* dockName, const char* toolbarName, int height) {
  dock = new QFrame(this);
  dock->setObjectName(QString::fromLatin1(dockName));
  dock->setFixedHeight(height);
  auto* layout = new QHBoxLayout(dock);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolbar = new QToolBar(dock);
  toolbar->setObjectName(QString::fromLatin1(toolbarName));
  toolbar->setWindowTitle(QString::fromLatin1(toolbarName));
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->setIconSize(QSize(ToolbarImages::kSize, ToolbarImages::kSize));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The button that shows the items a narrow window has no room for.
  if (auto* more = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    more->setAccessibleName(QStringLiteral("ツールバーの続き"));
  layout->addWidget(toolbar);
  // The stretch takes the spare width, so the toolbar ends after its last item and the rest of the
  // strip shows the dock's colour.
  layout->addStretch(1);
  return toolbar;
}

// Adds one command at the end of a toolbar, so the order of the calls is the order on screen. The
// handler takes no arguments; connect drops the checked flag that triggered sends.
QAction* TForm1::AddItem(QToolBar* toolbar, const char* name, const QString& caption, int image,
                         void (TForm1::*handler)()) {
  auto* item = new QAction(caption, toolbar);
  item->setObjectName(QString::fromLatin1(name));
  if (image != kNoImage) item->setIcon(ToolbarImages::Image(image));
  connect(item, &QAction::triggered, this, handler);
  toolbar->addAction(item);
  // The toolbar makes the button in addAction, so it cannot be asked for earlier. Action and
  // button carry the same object name.
  if (QWidget* button = toolbar->widgetForAction(item)) {
    button->setObjectName(QString::fromLatin1(name));
    button->installEventFilter(this);  // the items show their captions, and no hint
  }
  return item;
}

// An item that only opens a menu and has no handler of its own; AddDropDownEntry adds the entries.
// The window is the menu's parent, as setMenu does not take the menu over.
QAction* TForm1::AddDropDown(QToolBar* toolbar, const char* name, const QString& caption) {
  auto* item = new QAction(caption, toolbar);
  item->setObjectName(QString::fromLatin1(name));
  auto* menu = new QMenu(this);
  menu->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
  menu->setAccessibleName(caption);  // what a screen reader calls the menu when it opens
  item->setMenu(menu);
  toolbar->addAction(item);
  if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(item))) {
    button->setObjectName(QString::fromLatin1(name));
    // A press opens the menu at once, where QToolButton's default mode waits for the button to be
    // held down.
    button->setPopupMode(QToolButton::InstantPopup);
    button->installEventFilter(this);
  }
  return item;
}

// dropDown must already have a menu, as one from AddDropDown does, because menu() is used without
// a check. The entry belongs to that menu and is returned so that the caller can keep it.
QAction* TForm1::AddDropDownEntry(QAction* dropDown, const char* name, const QString& caption,
                                  void (TForm1::*handler)()) {
  QAction* entry = dropDown->menu()->addAction(caption);
  entry->setObjectName(QString::fromLatin1(name));
  connect(entry, &QAction::triggered, this, handler);
  return entry;
}

void TForm1::AddSeparator(QToolBar* toolbar, const char* name) {
  QAction* separator = toolbar->addSeparator();
  separator->setObjectName(QString::fromLatin1(name));
}

// Five strips, each with its own toolbar. The calls give the items from left to right, and the
// items are kept in members for the other methods. An image number names a slot of ToolbarImages;
// items given kNoImage show their caption alone.
void TForm1::BuildToolbars() {
  TBToolbarMainMenu = AddToolbar(TBDock1, "TBDock1", "TBToolbarMainMenu", 26);
  TB_BootExplore = AddItem(TBToolbarMainMenu, "TB_BootExplore", QStringLiteral("エクスプローラの起動"), 13,
                           &TForm1::TB_BootExploreClick);
  AddSeparator(TBToolbarMainMenu, "TBSeparatorItem14");
  TB_ListView_Open = AddItem(TBToolbarMainMenu, "TB_ListView_Open", QStringLiteral("保存した検索結果を開く"),
                             kNoImage, &TForm1::TB_ListView_OpenClick);
  TB_IgnoreList = AddItem(TBToolbarMainMenu, "TB_IgnoreList", QStringLiteral("無視リスト"), kNoImage,
                          &TForm1::TB_IgnoreListClick);
  AddSeparator(TBToolbarMainMenu, "TBSeparatorItem11");
  TB_Settings =
      AddItem(TBToolbarMainMenu, "TB_Settings", QStringLiteral("設定"), kNoImage, &TForm1::TB_SettingsClick);
  AddSeparator(TBToolbarMainMenu, "TBSeparatorItemSettings");
  TBHelp = AddItem(TBToolbarMainMenu, "TBHelp", QStringLiteral("ヘルプ"), 84, &TForm1::TBHelpClick);
  TB_Version = AddItem(TBToolbarMainMenu, "TB_Version", QStringLiteral("バージョン情報"), 42,
                       &TForm1::TB_VersionClick);
  TB_end = AddItem(TBToolbarMainMenu, "TB_end", QStringLiteral("終了"), 61, &TForm1::TB_endClick);

  TBToolbarListBoxCheckControl = AddToolbar(TBDock2, "TBDock2", "TBToolbarListBoxCheckControl", 25);
  TB_SelectClear = AddItem(TBToolbarListBoxCheckControl, "TB_SelectClear", QStringLiteral("全ての選択を解除"),
                           kNoImage, &TForm1::TB_SelectClearClick);
  TB_ChangeSelect = AddItem(TBToolbarListBoxCheckControl, "TB_ChangeSelect", QStringLiteral("選択の反転"),
                            kNoImage, &TForm1::TB_ChangeSelectClick);
  AddSeparator(TBToolbarListBoxCheckControl, "TBSeparatorItem4");
  TB_SelectDelete =
      AddItem(TBToolbarListBoxCheckControl, "TB_SelectDelete", QStringLiteral("選択されたアイテムのクリア"),
              kNoImage, &TForm1::TB_SelectDeleteClick);
  AddSeparator(TBToolbarListBoxCheckControl, "TBSeparatorItem3");
  TB_ListClear = AddItem(TBToolbarListBoxCheckControl, "TB_ListClear", QStringLiteral("リストのクリア"),
                         kNoImage, &TForm1::TB_ListClearClick);

  TBToolbarListViewCheckControl = AddToolbar(TBDock3, "TBDock3", "TBToolbarListViewCheckControl", 25);
  TB_ListView_SelectClear =
      AddItem(TBToolbarListViewCheckControl, "TB_ListView_SelectClear",
              QStringLiteral("全てのチェックを解除"), kNoImage, &TForm1::TB_ListView_SelectClearClick);
  TB_ListView_ChangeSelect =
      AddItem(TBToolbarListViewCheckControl, "TB_ListView_ChangeSelect", QStringLiteral("チェックの反転"),
              kNoImage, &TForm1::TB_ListView_ChangeSelectClick);
  TB_ListView_KeepOne = AddDropDown(TBToolbarListViewCheckControl, "TB_ListView_KeepOne",
                                    QStringLiteral("1つを残してチェック"));
  // Above the rules while the groups are by leading bytes (ShowKeepOneNote): a note, not a command.
  TB_ListView_KeepOneNote = new QAction(this);
  // Made without text and not put into the menu here; being disabled, it cannot be chosen.
  TB_ListView_KeepOneNote->setObjectName(QStringLiteral("TB_ListView_KeepOneNote"));
  TB_ListView_KeepOneNote->setEnabled(false);
  TB_ListView_KeepFirst =
      AddDropDownEntry(TB_ListView_KeepOne, "TB_ListView_KeepFirst", QStringLiteral("一覧の先頭を残す"),
                       &TForm1::TB_ListView_KeepFirstClick);
  TB_ListView_KeepOldest = AddDropDownEntry(TB_ListView_KeepOne, "TB_ListView_KeepOldest",
                                            QStringLiteral("作成日時が最も古いファイルを残す"),
                                            &TForm1::TB_ListView_KeepOldestClick);
  TB_ListView_KeepNewest = AddDropDownEntry(TB_ListView_KeepOne, "TB_ListView_KeepNewest",
                                            QStringLiteral("作成日時が最も新しいファイルを残す"),
                                            &TForm1::TB_ListView_KeepNewestClick);
  TB_ListView_KeepShortest = AddDropDownEntry(TB_ListView_KeepOne, "TB_ListView_KeepShortest",
                                              QStringLiteral("パスが最も短いファイルを残す"),
                                              &TForm1::TB_ListView_KeepShortestClick);
  TB_ListView_KeepLargest =
      AddDropDownEntry(TB_ListView_KeepOne, "TB_ListView_KeepLargest", QStringLiteral("最も大きい画像を残す"),
                       &TForm1::TB_ListView_KeepLargestClick);
  AddSeparator(TBToolbarListViewCheckControl, "TBSeparatorItem6");
  TB_ListView_SelectDetele = AddItem(TBToolbarListViewCheckControl, "TB_ListView_SelectDetele",
                                     QStringLiteral("チェックされたアイテムのクリア"), kNoImage,
                                     &TForm1::TB_ListView_SelectDeteleClick);
  AddSeparator(TBToolbarListViewCheckControl, "TBSeparatorItem7");
  TB_ListViewClear =
      AddItem(TBToolbarListViewCheckControl, "TB_ListViewClear", QStringLiteral("検索結果リストのクリア"),
              kNoImage, &TForm1::TB_ListViewClearClick);

  TBToolbarListViewControl = AddToolbar(TBDock4, "TBDock4", "TBToolbarListViewControl", 26);
  TB_ListView_Cut =
      AddItem(TBToolbarListViewControl, "TB_ListView_Cut", QStringLiteral("チェックされたアイテムのコピー"),
              16, &TForm1::TB_ListView_CutClick);
  AddSeparator(TBToolbarListViewControl, "TBSeparatorItem9");
  TB_ListView_Delete =
      AddItem(TBToolbarListViewControl, "TB_ListView_Delete", QStringLiteral("チェックされたアイテムの削除"),
              5, &TForm1::TB_ListView_DeleteClick);
  AddSeparator(TBToolbarListViewControl, "TBSeparatorItem10");
  TB_ListView_Trash = AddItem(TBToolbarListViewControl, "TB_ListView_Trash",
                              QStringLiteral("チェックされたアイテムをごみ箱へ移動"), kNoImage,
                              &TForm1::TB_ListView_TrashClick);
  AddSeparator(TBToolbarListViewControl, "TBSeparatorItem13");
  // Empty at this point: BuildMoreCommands adds the entries once the bands are built, as they also
  // go into the context menu, which does not exist yet.
  TB_ListView_More =
      AddDropDown(TBToolbarListViewControl, "TB_ListView_More", QStringLiteral("その他の操作"));

  TBToolbarListViewControl2 = AddToolbar(TBDock5, "TBDock5", "TBToolbarListViewControl2", 26);
  TB_OpenFile = AddItem(TBToolbarListViewControl2, "TB_OpenFile", QStringLiteral("選択されたファイルを開く"),
                        13, &TForm1::TB_OpenFileClick);
  AddSeparator(TBToolbarListViewControl2, "TBSeparatorItem8");
  TBItem9 =
      AddItem(TBToolbarListViewControl2, "TBItem9", QStringLiteral("選択されたファイルのプロパティを表示"), 0,
              &TForm1::TB_ShowFilePropertyClick);
  // Beside the other commands on the selected file: the check toolbar has no room left.
  AddSeparator(TBToolbarListViewControl2, "TBSeparatorItem12");
  TB_ListView_CheckInFolder = AddItem(TBToolbarListViewControl2, "TB_ListView_CheckInFolder",
                                      QStringLiteral("選択したファイルのフォルダ内をチェック"), kNoImage,
                                      &TForm1::TB_ListView_CheckInFolderClick);
  AddSeparator(TBToolbarListViewControl2, "TBSeparatorItem14");
  TB_ListView_Preview = AddItem(TBToolbarListViewControl2, "TB_ListView_Preview",
                                QStringLiteral("プレビュー"), kNoImage, &TForm1::TB_ListView_PreviewClick);
  // A click turns the checked state over before triggered is sent, so the handler finds the new
  // state in the action.
  TB_ListView_Preview->setCheckable(true);
}

// Fills Panel2 with one row: Panel3 with the folder tree and its button strip on the left, a
// draggable bar, and the target list, which takes what is left of the width.
void TForm1::BuildTargetArea() {
  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  // A starting height only: Splitter1 changes it when dragged. Panel3's width below works the same
  // way with Splitter2.
  Panel2->setFixedHeight(142);
  Panel3 = new QWidget(Panel2);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFixedWidth(193);
  ItoShTreeView1 = new TItoShTreeView(Panel3);
  ItoShTreeView1->setObjectName(QStringLiteral("ItoShTreeView1"));
  Panel4 = new QFrame(Panel3);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  // Room for a button of 25 between the layout's margins of 4 above and below: 4 + 25 + 4 = 33.
  // Change these numbers together.
  Panel4->setFixedHeight(33);
  btnAdd = MakeButton(Panel4, "btnAdd", QStringLiteral("追加"));
  btnStop = MakeButton(Panel4, "btnStop", QStringLiteral("停止"));
  // A hidden button takes no room in the layout, so btnAdd fills the strip alone until btnStop is
  // shown.
  btnStop->hide();
  for (QPushButton* button : {btnAdd, btnStop})
    button->setFixedHeight(25);
  auto* buttons = new QHBoxLayout(Panel4);
  buttons->setContentsMargins(8, 4, 8, 4);
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnStop);
  auto* left = new QVBoxLayout(Panel3);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  left->addWidget(ItoShTreeView1, 1);
  left->addWidget(Panel4);

  Splitter2 = new TSplitter(Qt::Horizontal, Panel3, Panel2);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  ListBox1 = new QListView(Panel2);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  // Set before the connection below: Qt calls slots in the order they were connected, so the view
  // takes note of the new rows first and then lays them out.
  ListBox1->setModel(FTargets);
  // The view would drop its layout at every batch of new rows and lay them out again only later,
  // so during an expansion every repaint found it empty: lay out at once instead.
  connect(FTargets, &QAbstractItemModel::rowsInserted, ListBox1, &QListView::doItemsLayout);
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBox1->setToolTip(QStringLiteral("ここにファイルをドラッグ＆ドロップしてください"));
  // Mouse and drag events of a scrolling view go to its viewport, so a filter on ListBox1 itself
  // would miss them.
  ListBox1->viewport()->installEventFilter(this);
  AnnounceRowCount(*ListBox1, QStringLiteral("検索対象リスト"));
  auto* row = new QHBoxLayout(Panel2);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(Panel3);
  row->addWidget(Splitter2);
  row->addWidget(ListBox1, 1);
}

// Places the criteria by fixed rectangles, in rows 24 pixels apart. In the second column each
// field stands to the right of the radio button it belongs to: Edit1 beside RadioButton5,
// EditDateTime1 beside RadioButton7, ComboBox1 beside RadioButton3, cbSimilarity beside
// rbSimilarImage.
void TForm1::BuildCriteriaPanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(136);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);
  RadioButton1 = MakeRadio(Panel1, "RadioButton1", QStringLiteral("ファイル名一致"), {16, 16, 105, 17});
  RadioButton2 = MakeRadio(Panel1, "RadioButton2", QStringLiteral("ファイルサイズ一致"), {16, 40, 129, 17});
  RadioButton4 = MakeRadio(Panel1, "RadioButton4", QStringLiteral("ファイル作成日一致"), {16, 64, 129, 17});
  RadioButton6 = MakeRadio(Panel1, "RadioButton6", QStringLiteral("ファイル拡張子一致"), {16, 88, 129, 17});
  RadioButton5 = MakeRadio(Panel1, "RadioButton5", QStringLiteral("ファイル名指定"), {152, 16, 129, 17});
  RadioButton7 = MakeRadio(Panel1, "RadioButton7", QStringLiteral("ファイル作成日指定"), {152, 40, 129, 17});
  RadioButton3 = MakeRadio(Panel1, "RadioButton3", QStringLiteral("ファイル内容一致"), {152, 64, 129, 17});
  rbSimilarImage = MakeRadio(Panel1, "rbSimilarImage", QStringLiteral("類似画像"), {152, 88, 129, 17});
  // This starting choice needs no field, so the four input fields below start disabled.
  RadioButton1->setChecked(true);

  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(280, 15, 121, 20);
  Edit1->setEnabled(false);
  // Dropped files belong to the target list, not into the text of an edit box.
  Edit1->setAcceptDrops(false);
  EditDateTime1 = new QDateEdit(QDate(2002, 9, 2), Panel1);
  EditDateTime1->setObjectName(QStringLiteral("EditDateTime1"));
  EditDateTime1->setGeometry(280, 40, 121, 20);
  EditDateTime1->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  EditDateTime1->setCalendarPopup(true);
  EditDateTime1->setEnabled(false);
  EditDateTime1->setAcceptDrops(false);
  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(280, 63, 81, 20);
  // Doubling from 64 to 65536 gives eleven sizes at index 0 to 10; kWholeFileItem follows at index
  // 11.
  for (int size = 64; size <= 65536; size *= 2)
    ComboBox1->addItem(QString::number(size));
  ComboBox1->addItem(kWholeFileItem);
  // Selects by text, so the loop above has to produce this very text: it stands at index 4. A text
  // that matches no item would leave the first one selected.
  ComboBox1->setCurrentText(QStringLiteral("1024"));
  ComboBox1->setEnabled(false);
  cbSimilarity = new QComboBox(Panel1);
  cbSimilarity->setObjectName(QStringLiteral("cbSimilarity"));
  cbSimilarity->setGeometry(280, 87, 121, 20);
  // In the order of the engine's choices, from the closest to the loosest.
  cbSimilarity->addItems(
      {QStringLiteral("ほぼ同じ"), QStringLiteral("よく似ている"), QStringLiteral("似ている")});
  // The engine's value serves as the index, so the order of the items above must not change on its
  // own.
  cbSimilarity->setCurrentIndex(static_cast<int>(kDefaultSimilarity));
  cbSimilarity->setEnabled(false);
  Label1 = new QLabel(QStringLiteral("バイト"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  // No layout sizes this label, so it sizes itself to its text in the font of that moment. It
  // starts 7 pixels to the right of ComboBox1, which ends at 280 + 81 = 361.
  Label1->move(368, 68);
  Label1->adjustSize();

  GroupBox1 = new QGroupBox(QStringLiteral("追加表示項目"), Panel1);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(424, 16, 153, 89);
  chkOptionFileSize =
      MakeCheck(GroupBox1, "chkOptionFileSize", QStringLiteral("ファイルサイズ"), {8, 16, 97, 17});
  chkOptionFileDate =
      MakeCheck(GroupBox1, "chkOptionFileDate", QStringLiteral("ファイル作成日時"), {8, 40, 121, 17});
  chkOptionFileExt =
      MakeCheck(GroupBox1, "chkOptionFileExt", QStringLiteral("ファイル拡張子"), {8, 64, 113, 17});

  btnSearchStart = MakeButton(Panel1, "btnSearchStart", QStringLiteral("検索開始"));
  // Overlaps the place of btnSearchStop (both end at x 761), so only one of the two should be
  // visible at a time; btnSearchStop starts hidden.
  btnSearchStart->setGeometry(656, 58, 105, 39);
  btnSearchStop = MakeButton(Panel1, "btnSearchStop", QStringLiteral("検索中止"));
  btnSearchStop->setGeometry(664, 48, 97, 33);
  btnSearchStop->hide();
}

// Builds the context menu and the table of results. The menu's first two commands are made here
// and connected in ConnectHandlers; AddMoreCommand appends the others later.
void TForm1::BuildResultList() {
  TBPopupMenu1 = new QMenu(this);
  TBPopupMenu1->setObjectName(QStringLiteral("TBPopupMenu1"));
  TBItem1 = TBPopupMenu1->addAction(ToolbarImages::Image(13), QStringLiteral("選択されたファイルを開く"));
  TBItem1->setObjectName(QStringLiteral("TBItem1"));
  TBSeparatorItem1 = TBPopupMenu1->addSeparator();
  TBSeparatorItem1->setObjectName(QStringLiteral("TBSeparatorItem1"));
  TBItem3 = TBPopupMenu1->addAction(ToolbarImages::Image(0),
                                    QStringLiteral("選択されたファイルのプロパティを表示"));
  TBItem3->setObjectName(QStringLiteral("TBItem3"));

  Splitter3 = new QSplitter(Qt::Horizontal, this);
  Splitter3->setObjectName(QStringLiteral("Splitter3"));
  Splitter3->setChildrenCollapsible(false);
  ListView1 = new QTableView(Splitter3);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setModel(FResults);
  // The view does not take over its delegate; as a child of the view it is deleted with it.
  ListView1->setItemDelegate(new ResultListDelegate(ListView1));
  ListView1->setShowGrid(true);
  ListView1->setWordWrap(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->setMinimumHeight(40);
  QHeaderView* rows = ListView1->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // Follows the window's font, which UseWindowFont has set before this: a line height of 14 gives
  // rows of 18.
  rows->setDefaultSectionSize(fontMetrics().height() + 4);
  QHeaderView* columns = ListView1->horizontalHeader();
  // Without this the header sends no sectionClicked, and ListView1ColumnClick would not be called.
  columns->setSectionsClickable(true);
  columns->setHighlightSections(false);
  columns->setSortIndicatorShown(false);
  columns->setStretchLastSection(true);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // One width per column: there must be at least kColumnCount values, as the loop indexes the
  // array by column. The header has its sections already, since the model was set above. The last
  // section is stretched to the edge, whatever its width here.
  const int widths[] = {230, 118, 96, 130, 106, 96};
  for (int column = 0; column < TResultRows::kColumnCount; ++column)
    columns->resizeSection(column, widths[column]);
  ListView1->viewport()->installEventFilter(this);
  AnnounceRowCount(*ListView1, QStringLiteral("検索結果リスト"));
  Splitter3->addWidget(ListView1);
}

// Hidden until its toolbar button shows it; the list keeps what the pane does not take.
void TForm1::BuildImagePreview() {
  FImagePreview = new ImagePreview(*FResults, Splitter3);
  Splitter3->addWidget(FImagePreview);
  // Index 0 is the list, index 1 the preview: width gained by the window goes to the list, and the
  // preview keeps its own.
  Splitter3->setStretchFactor(0, 1);
  Splitter3->setStretchFactor(1, 0);
  FImagePreview->hide();
  SetPreviewWidth(kPreviewWidth);
}

void TForm1::BuildStatusBar() {
  StatusBar1 = new TStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  // Progress, rows and groups, checked totals, message, files the filters left out.
  StatusBar1->SetPanels({300, 50, 50, 0, 0});
  StatusProgressBar1 = new TStatusProgressBar(StatusBar1);
  StatusProgressBar1->setObjectName(QStringLiteral("StatusProgressBar1"));
  StatusProgressBar1->setAccessibleName(QStringLiteral("進行状況"));
  StatusProgressBar1->SetStatusBar(StatusBar1, true);
}

// Before any control is made: a control polished before the window's font is set (the tree, the
// headers, a label sized at once) keeps the application's font, and so does one polished again
// when the application's style is replaced.
void TForm1::UseWindowFont() {
  HintStyle::Install();  // the hint timing is the style's
  // Tried in this order when the system has no font of the wanted name.
  QFont::insertSubstitutions(kFontFamily, {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  QFont font(kFontFamily);
  // Pixels, not points: the captions have to fit the fixed rectangles of BuildCriteriaPanel, which
  // do not grow with the screen's resolution.
  font.setPixelSize(12);
  setFont(font);
}

// Sets what does not depend on the palette, then leaves the rest to ApplyPaletteLooks. The
// controls must exist by now.
void TForm1::ApplyLooks() {
  for (QFrame* dock : {TBDock1, TBDock2, TBDock3, TBDock4, TBDock5})
    dock->setAutoFillBackground(true);
  Panel1->setAutoFillBackground(true);
  Panel4->setAutoFillBackground(true);
  // Set on each control rather than on Panel1, so that the panel's other children keep their
  // colours.
  for (QWidget* caption : std::initializer_list<QWidget*>{
           RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, RadioButton6, RadioButton7,
           rbSimilarImage, Label1, GroupBox1, chkOptionFileSize, chkOptionFileDate, chkOptionFileExt}) {
    UseWhiteCaptions(*caption);
  }
  ApplyPaletteLooks();
}

void TForm1::ApplyPaletteLooks() {
  // The same palette gives the same text, so comparing the two sheets is enough to see whether the
  // skin has to change.
  const QString sheet = ToolbarSkinStyleSheet(palette());
  if (sheet != styleSheet()) setStyleSheet(sheet);  // a sheet set again would polish every control
}

void TForm1::ConnectHandlers() {
  for (const auto& [radio, mode] : ModeButtons()) {
    // toggled is sent by the button switched on and by the one switched off; acting on checked
    // alone makes one call per change. Unlike clicked, it is also sent when code sets the button.
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) RadioButtonClick();
    });
  }
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox1Change);
  connect(btnAdd, &QPushButton::clicked, this, &TForm1::btnAddClick);
  connect(btnStop, &QPushButton::clicked, this, &TForm1::btnStopClick);
  connect(btnSearchStart, &QPushButton::clicked, this, &TForm1::btnSearchStartClick);
  connect(btnSearchStop, &QPushButton::clicked, this, &TForm1::btnSearchStopClick);
  connect(ListView1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TForm1::ListView1ColumnClick);
  connect(ListView1, &QTableView::customContextMenuRequested, this, &TForm1::PopUpResultMenu);
  connect(TBItem1, &QAction::triggered, this, &TForm1::TB_OpenFileClick);
  connect(TBItem3, &QAction::triggered, this, &TForm1::TB_ShowFilePropertyClick);
  // The selection model is made by setModel. Setting another model on ListView1 would bring a new
  // one, without this connection.
  connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TForm1::ShowSelectedPictures);
  // Rows sorted or taken away: the preview shows what is selected now.
  connect(FResults, &QAbstractItemModel::modelReset, this, &TForm1::ShowSelectedPictures);
  connect(FResults, &QAbstractItemModel::layoutChanged, this, &TForm1::ShowSelectedPictures);
  connect(FResults, &QAbstractItemModel::columnsInserted, this, &TForm1::ArrangeColumnsForRunMode);
  connect(FResults, &QAbstractItemModel::columnsRemoved, this, &TForm1::ArrangeColumnsForRunMode);
  // Return on the current row too; not a double-click on its check box, which the box takes.
  connect(ListView1, &QTableView::activated, this, &TForm1::ListView1DblClick);
}

// Puts one action into two menus, the toolbar's drop-down and the context menu, so caption,
// enabled state and handler are shared and the handler is connected once. Both menus must exist
// before the first call. enabledWhen is the rule that decides whether the command can be used.
QAction* TForm1::AddMoreCommand(const char* name, const QString& caption, void (TForm1::*handler)(),
                                TEnablingRule enabledWhen) {
  QAction* command = AddDropDownEntry(TB_ListView_More, name, caption, handler);
  // Only the first call finds no separator and adds one, so the extra commands stand together
  // below the two fixed ones.
  if (!FMorePopupSeparator) {
    FMorePopupSeparator = TBPopupMenu1->addSeparator();
    FMorePopupSeparator->setObjectName(QStringLiteral("TBSeparatorItemMore"));
  }
  TBPopupMenu1->addAction(command);
  command->setEnabled(false);  // until the timer's first tick
  // The rule is not evaluated here; it is kept beside its command for later.
  FMoreCommands.emplace_back(command, enabledWhen);
  return command;
}

// The order of the calls is the order in both menus. The last argument is the rule that enables
// the command: it may ask for a selected row, for checked rows, or for something else such as
// protected folders.
void TForm1::BuildMoreCommands() {
  TB_ListView_Export = AddMoreCommand("TB_ListView_Export", QStringLiteral("検索結果をファイルに保存"),
                                      &TForm1::TB_ListView_ExportClick, &TForm1::HasResultRows);
  TB_ListView_Protect =
      AddMoreCommand("TB_ListView_Protect", QStringLiteral("選択したファイルのフォルダを保護"),
                     &TForm1::TB_ListView_ProtectClick, &TForm1::HasSelectedResultRow);
  TB_ListView_Unprotect = AddMoreCommand("TB_ListView_Unprotect", QStringLiteral("すべての保護を解除"),
                                         &TForm1::TB_ListView_UnprotectClick, &TForm1::HasProtectedFolders);
  // The hard link, the shared copy and the symbolic link take the place of a checked file and
  // share the rule HasCheckedContentRows; moving files asks only for HasCheckedRows.
  TB_ListView_HardLink = AddMoreCommand("TB_ListView_HardLink",
                                        QStringLiteral("チェックされたアイテムをハードリンクに置き換える"),
                                        &TForm1::TB_ListView_HardLinkClick, &TForm1::HasCheckedContentRows);
  TB_ListView_Dedupe =
      AddMoreCommand("TB_ListView_Dedupe", QStringLiteral("チェックされたアイテムを共有コピーにする"),
                     &TForm1::TB_ListView_DedupeClick, &TForm1::HasCheckedContentRows);
  TB_ListView_ShowInFolder =
      AddMoreCommand("TB_ListView_ShowInFolder", QStringLiteral("ファイルの場所を開く"),
                     &TForm1::TB_ListView_ShowInFolderClick, &TForm1::HasSelectedResultRow);
  TB_ListView_Ignore = AddMoreCommand("TB_ListView_Ignore", QStringLiteral("このグループを今後表示しない"),
                                      &TForm1::TB_ListView_IgnoreClick, &TForm1::HasSelectedGroupRow);
  TB_ListView_SymLink = AddMoreCommand(
      "TB_ListView_SymLink", QStringLiteral("チェックされたアイテムをシンボリックリンクに置き換える"),
      &TForm1::TB_ListView_SymLinkClick, &TForm1::HasCheckedContentRows);
  TB_ListView_Move =
      AddMoreCommand("TB_ListView_Move", QStringLiteral("チェックされたアイテムをフォルダへ移動"),
                     &TForm1::TB_ListView_MoveClick, &TForm1::HasCheckedRows);
}

// Without this, Tab would follow the order of creation, in which the radio buttons come first and
// the fields after them. Here each field follows its own radio button; Tab passes over fields that
// are disabled and buttons that are hidden.
void TForm1::SetTabOrder() {
  QWidget* order[] = {RadioButton1,   RadioButton2, RadioButton4,   RadioButton6,  RadioButton5,
                      Edit1,          RadioButton7, EditDateTime1,  RadioButton3,  ComboBox1,
                      rbSimilarImage, cbSimilarity, btnSearchStart, btnSearchStop, GroupBox1};
  // Links neighbours pair by pair from front to back, as setTabOrder needs: 15 controls give 14
  // calls, the first for RadioButton1 and RadioButton2.
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
}

}  // namespace ombrell
