#include "app/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "app/FilePropertyWindow.h"
#include "app/HintStyle.h"
#include "app/ResultListModel.h"
#include "app/Splitter.h"
#include "app/TargetListModel.h"
#include "app/ToolbarImages.h"
#include "app/ToolbarSkin.h"
#include "components/CP.h"
#include "components/STSPRBAR.h"
#include "components/ShfOperation.h"
#include "engine/FileOpenError.h"
#include "engine/TextCompare.h"
#include "platform/DesktopServices.h"
#include "platform/DisplayText.h"
#include "platform/DropFiles.h"
#include "platform/FileIdentity.h"
#include "platform/FolderTree.h"
#include "platform/MessageDialogs.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "platform/fileop/FileOperationPosix.h"
#include "text/VB2.h"

namespace ombrell {

namespace {

// The client area of the 813 x 581 design window.
constexpr int kClientWidth = 805;
constexpr int kClientHeight = 554;
constexpr int kNoImage = -1;
constexpr int kMinimumPathColumn = 230;
constexpr int kLastColumnRoom = 96;
// The last item of ComboBox1: compare whole files instead of a leading block.
const QString kWholeFileItem = QStringLiteral("全体");

const QString kFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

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

// Whether nothing is at path any more; a link counts as itself, never as its target.
bool GoneFromDisk(const std::string& path) {
  fileop::NodeInfo node;
  return fileop::lookUp(path, node) == 0 && node.kind == fileop::NodeKind::Missing;
}

bool AnyChecked(const TResultRows& rows) {
  for (std::size_t row = 0; row < rows.Count(); ++row)
    if (rows.Checked(row)) return true;
  return false;
}

// Gives a variable a value for the life of the object, then its previous value back.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& variable, T value) : FVariable(variable), FPrevious(variable) { FVariable = value; }
  ~ScopedValue() { FVariable = FPrevious; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& FVariable;
  T FPrevious;
};

}  // namespace

// The busy state of a folder expansion; nested expansions leave it when the outermost ends.
class TForm1::ExpansionBusy {
 public:
  explicit ExpansionBusy(TForm1& form) : FForm(form) { FForm.EnterExpansion(); }
  ~ExpansionBusy() { FForm.LeaveExpansion(); }
  ExpansionBusy(const ExpansionBusy&) = delete;
  ExpansionBusy& operator=(const ExpansionBusy&) = delete;

 private:
  TForm1& FForm;
};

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
  ApplyLooks();
  ConnectHandlers();
  SetTabOrder();
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();
  resize(kClientWidth, kClientHeight);
  FormCreate();
}

TForm1::~TForm1() = default;

// ---- building the window ----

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
  BuildStatusBar();
  layout->addWidget(TBDock1);
  layout->addWidget(TBDock2);
  layout->addWidget(Panel2);
  layout->addWidget(Splitter1);
  layout->addWidget(Panel1);
  layout->addWidget(TBDock3);
  layout->addWidget(TBDock4);
  layout->addWidget(TBDock5);
  layout->addWidget(ListView1, 1);
  layout->addWidget(StatusBar1);
}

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
  layout->addWidget(toolbar);
  layout->addStretch(1);
  return toolbar;
}

QAction* TForm1::AddItem(QToolBar* toolbar, const char* name, const QString& caption, int image,
                         void (TForm1::*handler)()) {
  auto* item = new QAction(caption, toolbar);
  item->setObjectName(QString::fromLatin1(name));
  if (image != kNoImage) item->setIcon(ToolbarImages::Image(image));
  connect(item, &QAction::triggered, this, handler);
  toolbar->addAction(item);
  if (QWidget* button = toolbar->widgetForAction(item)) {
    button->setObjectName(QString::fromLatin1(name));
    button->installEventFilter(this);  // the items show their captions, and no hint
  }
  return item;
}

QAction* TForm1::AddDropDown(QToolBar* toolbar, const char* name, const QString& caption) {
  auto* item = new QAction(caption, toolbar);
  item->setObjectName(QString::fromLatin1(name));
  auto* menu = new QMenu(this);
  menu->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
  item->setMenu(menu);
  toolbar->addAction(item);
  if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(item))) {
    button->setObjectName(QString::fromLatin1(name));
    button->setPopupMode(QToolButton::InstantPopup);
    button->installEventFilter(this);
  }
  return item;
}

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

void TForm1::BuildToolbars() {
  TBToolbarMainMenu = AddToolbar(TBDock1, "TBDock1", "TBToolbarMainMenu", 26);
  TB_BootExplore = AddItem(TBToolbarMainMenu, "TB_BootExplore", QStringLiteral("エクスプローラの起動"), 13,
                           &TForm1::TB_BootExploreClick);
  AddSeparator(TBToolbarMainMenu, "TBSeparatorItem11");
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
}

void TForm1::BuildTargetArea() {
  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(142);
  Panel3 = new QWidget(Panel2);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFixedWidth(193);
  ItoShTreeView1 = new TItoShTreeView(Panel3);
  ItoShTreeView1->setObjectName(QStringLiteral("ItoShTreeView1"));
  Panel4 = new QFrame(Panel3);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  Panel4->setFixedHeight(33);
  btnAdd = MakeButton(Panel4, "btnAdd", QStringLiteral("追加"));
  btnStop = MakeButton(Panel4, "btnStop", QStringLiteral("停止"));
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
  ListBox1->setModel(FTargets);
  // The view would drop its layout at every batch of new rows and lay them out again only later,
  // so during an expansion every repaint found it empty: lay out at once instead.
  connect(FTargets, &QAbstractItemModel::rowsInserted, ListBox1, &QListView::doItemsLayout);
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBox1->setToolTip(QStringLiteral("ここにファイルをドラッグ＆ドロップしてください"));
  ListBox1->viewport()->installEventFilter(this);
  auto* row = new QHBoxLayout(Panel2);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(Panel3);
  row->addWidget(Splitter2);
  row->addWidget(ListBox1, 1);
}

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
  for (int size = 64; size <= 65536; size *= 2)
    ComboBox1->addItem(QString::number(size));
  ComboBox1->addItem(kWholeFileItem);
  ComboBox1->setCurrentText(QStringLiteral("1024"));
  ComboBox1->setEnabled(false);
  Label1 = new QLabel(QStringLiteral("バイト"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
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
  btnSearchStart->setGeometry(656, 58, 105, 39);
  btnSearchStop = MakeButton(Panel1, "btnSearchStop", QStringLiteral("検索中止"));
  btnSearchStop->setGeometry(664, 48, 97, 33);
  btnSearchStop->hide();
}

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

  ListView1 = new QTableView(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setModel(FResults);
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
  rows->setDefaultSectionSize(fontMetrics().height() + 4);
  QHeaderView* columns = ListView1->horizontalHeader();
  columns->setSectionsClickable(true);
  columns->setHighlightSections(false);
  columns->setSortIndicatorShown(false);
  columns->setStretchLastSection(true);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const int widths[] = {230, 118, 96, 130, 106, 96};
  for (int column = 0; column < TResultRows::kColumnCount; ++column)
    columns->resizeSection(column, widths[column]);
  ListView1->viewport()->installEventFilter(this);
}

void TForm1::BuildStatusBar() {
  StatusBar1 = new TStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->SetPanels({300, 50});
  StatusProgressBar1 = new TStatusProgressBar(StatusBar1);
  StatusProgressBar1->setObjectName(QStringLiteral("StatusProgressBar1"));
  StatusProgressBar1->SetStatusBar(StatusBar1, true);
}

// Before any control is made: a control polished before the window's font is set (the tree, the
// headers, a label sized at once) keeps the application's font, and so does one polished again
// when the application's style is replaced.
void TForm1::UseWindowFont() {
  HintStyle::Install();  // the hint timing is the style's
  QFont::insertSubstitutions(kFontFamily, {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  QFont font(kFontFamily);
  font.setPixelSize(12);
  setFont(font);
}

void TForm1::ApplyLooks() {
  for (QFrame* dock : {TBDock1, TBDock2, TBDock3, TBDock4, TBDock5})
    dock->setAutoFillBackground(true);
  Panel1->setAutoFillBackground(true);
  Panel4->setAutoFillBackground(true);
  for (QWidget* caption : std::initializer_list<QWidget*>{
           RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, RadioButton6, RadioButton7,
           Label1, GroupBox1, chkOptionFileSize, chkOptionFileDate, chkOptionFileExt}) {
    UseWhiteCaptions(*caption);
  }
  setStyleSheet(ToolbarSkinStyleSheet());
}

void TForm1::ConnectHandlers() {
  for (QRadioButton* radio :
       {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, RadioButton6, RadioButton7}) {
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) RadioButtonClick();
    });
  }
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox1Change);
  connect(btnAdd, &QPushButton::clicked, this, &TForm1::btnAddClick);
  connect(btnStop, &QPushButton::clicked, this, &TForm1::btnStopClick);
  connect(btnSearchStart, &QPushButton::clicked, this, &TForm1::btnSearchStartClick);
  connect(btnSearchStop, &QPushButton::clicked, this, &TForm1::btnSearchStopClick);
  connect(ListView1, &QTableView::clicked, this, &TForm1::ListView1Click);
  connect(ListView1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TForm1::ListView1ColumnClick);
  connect(ListView1, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
    TBPopupMenu1Popup();
    TBPopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos));
  });
  connect(TBItem1, &QAction::triggered, this, &TForm1::TB_OpenFileClick);
  connect(TBItem3, &QAction::triggered, this, &TForm1::TB_ShowFilePropertyClick);
}

void TForm1::SetTabOrder() {
  QWidget* order[] = {RadioButton1,   RadioButton2,  RadioButton4,  RadioButton6, RadioButton5,
                      Edit1,          RadioButton7,  EditDateTime1, RadioButton3, ComboBox1,
                      btnSearchStart, btnSearchStop, GroupBox1};
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
}

// ---- window and main toolbar ----

void TForm1::FormCreate() {
  setAcceptDrops(true);
  SetMessageOwnerWindow(this);
  ComboBox1->setToolTip(
      QStringLiteral("分析するサイズを指定してください。\n"
                     "サイズを大きくすると、誤差が少なくなる反面、時間がかかるようになります。"));
  ListBox1->setToolTip(
      QStringLiteral("ここに、『エクスプローラ・左のツリーからドラッグ＆ドロップ』 もしくは "
                     "『左のツリーから追加ボタンを押して』 "
                     "フォルダ・ファイルをいれてください"));
  for (QWidget* hinted : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(ListBox1)}) {
    hinted->setToolTipDuration(HintStyle::kHintHidePause);
  }
}

void TForm1::FormShow() {
  FTargets->Clear();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == ListView1->viewport()) {
    // The path column takes what the other columns leave, at every width of the window.
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->size().width() != resize->oldSize().width()) FitPathColumn();
    return false;
  }
  if (event->type() != QEvent::ToolTip) return QWidget::eventFilter(watched, event);
  if (watched == ListBox1->viewport()) ShowListHint(*static_cast<QHelpEvent*>(event));
  return true;  // the toolbar items show their captions, and no hint
}

void TForm1::ShowListHint(const QHelpEvent& event) {
  // The list's own hint, kept while it shows: the view would hide it at every move over a place
  // without an entry of its own hint.
  const QString hint = ListBox1->toolTip();
  if (QToolTip::isVisible() && QToolTip::text() == hint) return;
  QToolTip::showText(event.globalPos(), hint, ListBox1, QRect(), HintStyle::kHintHidePause);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  if (QScreen* screen = this->screen(); screen && !FPlaced) {
    FPlaced = true;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  FormShow();
}

void TForm1::RadioButtonClick() {
  for (QCheckBox* option : {chkOptionFileSize, chkOptionFileDate, chkOptionFileExt}) {
    option->setChecked(false);
    option->setEnabled(true);
  }
  Edit1->setEnabled(RadioButton5->isChecked());
  EditDateTime1->setEnabled(RadioButton7->isChecked());
  ComboBox1->setEnabled(RadioButton3->isChecked());
  auto force = [](QCheckBox* option) {
    option->setEnabled(false);
    option->setChecked(true);
  };
  if (RadioButton2->isChecked()) force(chkOptionFileSize);
  if (RadioButton4->isChecked() || RadioButton7->isChecked()) force(chkOptionFileDate);
  if (RadioButton6->isChecked()) force(chkOptionFileExt);
}

void TForm1::ComboBox1Change() {
  // "バイト" belongs to a block size; the whole file has none.
  Label1->setText(ComboBox1->currentText() == kWholeFileItem ? QString() : QStringLiteral("バイト"));
  Label1->adjustSize();
}

void TForm1::Timer1Timer() {
  try {
    if (!btnSearchStart->isHidden()) {
      TBToolbarMainMenu->setEnabled(true);
      const bool ready = FTargets->Count() > 0 && ListBox1->isEnabledTo(this);
      TBToolbarListBoxCheckControl->setEnabled(ready);
      btnSearchStart->setEnabled(ready);
    } else {
      TBToolbarMainMenu->setEnabled(false);
      TBToolbarListBoxCheckControl->setEnabled(false);
    }
    const bool hasRows = FResults->Count() > 0;
    for (QToolBar* toolbar :
         {TBToolbarListViewCheckControl, TBToolbarListViewControl, TBToolbarListViewControl2}) {
      toolbar->setEnabled(hasRows);
    }
    const bool grouped = hasRows && HasGroups(FResults->RunMode);
    for (QAction* keep : {TB_ListView_KeepOne, TB_ListView_KeepFirst, TB_ListView_KeepOldest,
                          TB_ListView_KeepNewest, TB_ListView_KeepShortest}) {
      keep->setEnabled(grouped);
    }
    TB_ListView_CheckInFolder->setEnabled(hasRows && ListView1->selectionModel()->hasSelection());
  } catch (...) {
    // The enabling is derived again at the next tick.
  }
  StatusBar1->SetPanelWidth(0, StatusBar1->width() * 80 / 100);
  StatusProgressBar1->resize(StatusBar1->PanelWidthAt(0), StatusProgressBar1->height());
}

void TForm1::TB_BootExploreClick() {
  CursorHourglass hourglass;
  DoEvents();
  OpenFileManagerAtHome();
  DoEvents();
}

void TForm1::TBHelpClick() {
  try {
    OpenExistingLocalFile(JoinPath(ProgramFolder(), "help.htm"));
  } catch (...) {
    // A missing or unopenable help file is not reported.
  }
}

void TForm1::TB_VersionClick() {
  if (!FVersionDialog) return;
  FVersionDialog->show();
  FVersionDialog->raise();
  FVersionDialog->activateWindow();
}

void TForm1::TB_endClick() {
  close();
}

bool TForm1::LongOperationRunning() const {
  return FExpansionDepth > 0 || FSearch.Running();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FExitRequested = true;
  // A long loop in progress runs to its end first; the window closes when it returns.
  if (LongOperationRunning()) {
    FClosePending = true;
    event->ignore();
    return;
  }
  FClosePending = false;
  if (FVersionDialog) FVersionDialog->hide();
  event->accept();
}

void TForm1::CloseIfPending() {
  if (FClosePending && !LongOperationRunning()) close();
}

// ---- target list ----

bool TForm1::IsOverFolderTree(const QPoint& pos) const {
  for (QWidget* widget = childAt(pos); widget; widget = widget->parentWidget()) {
    if (widget == ItoShTreeView1) return true;
  }
  return false;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Taken wherever it enters, also over the tree: a refused enter gets no further moves, so a
  // drag from the tree, or across it from the left, could never reach the list.
  if (HasDroppedLocalPaths(*event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!IsOverFolderTree(event->position().toPoint()) && HasDroppedLocalPaths(*event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm1::dropEvent(QDropEvent* event) {
  if (IsOverFolderTree(event->position().toPoint())) {
    event->ignore();
    return;
  }
  std::vector<std::string> names = DroppedLocalPaths(*event->mimeData());
  if (names.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Handled after the drag source has been told the drop is done, so it never waits on a question.
  QMetaObject::invokeMethod(
      this, [this, names = std::move(names)] { WMDropFiles(names); }, Qt::QueuedConnection);
}

void TForm1::WMDropFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // After an exit, the rest of a drop asks no more questions of a window that is going away.
    if (FExitRequested) break;
    switch (DroppedPathKind(name)) {
      case DroppedKind::Unreadable:
        CurrentMessageDialogs().ShowMessage(QStringLiteral("ファイルまたはフォルダ情報が取得できません"));
        break;
      case DroppedKind::Directory:
        AddFolderToList(name);
        break;
      case DroppedKind::RegularFile:
        AddFileToList(name);
        break;
      case DroppedKind::Other:
        break;  // links, devices and pipes never become targets
    }
  }
}

void TForm1::btnAddClick() {
  AddFolderToList(ItoShTreeView1->SelectedFolder());
}

void TForm1::btnStopClick() {
  FExpansionStop = true;
}

void TForm1::EnterExpansion() {
  if (FExpansionDepth++ > 0) return;
  btnStop->show();
  btnAdd->hide();
  ListBox1->setEnabled(false);
  FExpansionCursor.emplace();
}

void TForm1::LeaveExpansion() {
  if (--FExpansionDepth > 0) return;
  btnStop->hide();
  btnAdd->show();
  ListBox1->setEnabled(true);
  FExpansionCursor.reset();
  FTargets->Flush();
  CloseIfPending();
}

void TForm1::AddFolderToList(const std::string& folder) {
  const QString question =
      QStringLiteral("フォルダの中の全ファイルをリストに追加しますか？\nフォルダ名：") + DisplayText(folder);
  if (CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
      TModalResult::mrYes) {
    return;
  }
  try {
    ExpansionBusy busy(*this);
    FExpansionStop = false;
    // A finder of its own, so a nested expansion leaves the outer walk's state alone.
    TFindFile finder;
    finder.FolderName = folder;
    finder.IsFindSub = true;
    finder.FileMask = FindFile1->FileMask;
    finder.CheckedTime = FindFile1->CheckedTime;
    finder.CheckTimeIs = FindFile1->CheckTimeIs;
    finder.CheckTimeKind = FindFile1->CheckTimeKind;
    finder.NamesOnly = true;  // FindFile1Find takes the path alone
    finder.OnFind = [this](const std::string& FileName, const std::string& Path, TSearchRec Search,
                           bool& Cancel) { FindFile1Find(FileName, Path, Search, Cancel); };
    finder.Execute();
  } catch (const std::exception& error) {
    CurrentMessageDialogs().ShowMessage(DisplayText(error.what()));
  }
}

void TForm1::FindFile1Find(const std::string& FileName, const std::string& Path, const TSearchRec&,
                           bool& Cancel) {
  Cancel = FExpansionStop;
  AddFileToList(JoinPath(Path, FileName));
}

void TForm1::AddFileToList(const std::string& path) {
  FTargets->Add(path);
}

std::vector<int> TForm1::SelectedRows() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : ListBox1->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row)
      rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TForm1::TB_SelectClearClick() {
  FTargets->Flush();
  const int count = FTargets->Count();
  if (count == 0) return;
  StepProgressOverRows(count);
  ListBox1->selectionModel()->clearSelection();
  SetPosition(0);
}

void TForm1::TB_ChangeSelectClick() {
  FTargets->Flush();
  const int count = FTargets->Count();
  if (count == 0) return;
  StepProgressOverRows(count);
  const QItemSelection all(FTargets->index(0), FTargets->index(count - 1));
  ListBox1->selectionModel()->select(all, QItemSelectionModel::Toggle);
  SetPosition(0);
}

void TForm1::TB_SelectDeleteClick() {
  FTargets->Flush();
  std::vector<bool> selected(static_cast<std::size_t>(FTargets->Count()), false);
  for (int row : SelectedRows())
    selected[static_cast<std::size_t>(row)] = true;
  ListBox1->selectionModel()->clearSelection();
  FTargets->RemoveIf([&selected](int row) { return selected[static_cast<std::size_t>(row)]; });
}

void TForm1::TB_ListClearClick() {
  FTargets->Clear();
}

// ---- search run and result list ----

TSearchInputs TForm1::SearchInputs() const {
  TSearchInputs inputs;
  inputs.Targets = FTargets->Items();
  const std::pair<QRadioButton*, TSearchMode> modes[] = {
      {RadioButton1, smNameMatch}, {RadioButton2, smSizeMatch}, {RadioButton3, smContentMatch},
      {RadioButton4, smDateMatch}, {RadioButton5, smNameGiven}, {RadioButton6, smExtMatch},
      {RadioButton7, smDateGiven}};
  for (const auto& [radio, mode] : modes) {
    if (radio->isChecked()) inputs.Mode = mode;
  }
  inputs.WholeFile = ComboBox1->currentText() == kWholeFileItem;
  if (!inputs.WholeFile) inputs.BlockSize = ComboBox1->currentText().toInt();
  inputs.NameFragment = Edit1->text().toStdString();
  const QDate date = EditDateTime1->date();
  CalendarTime day;
  day.year = date.year();
  day.month = date.month();
  day.day = date.day();
  inputs.GivenDate = EncodeDateTime(day);
  auto requested = [](const QCheckBox* option) { return option->isEnabled() && option->isChecked(); };
  inputs.SizeColumn = requested(chkOptionFileSize);
  inputs.DateColumn = requested(chkOptionFileDate);
  inputs.ExtColumn = requested(chkOptionFileExt);
  return inputs;
}

void TForm1::btnSearchStartClick() {
  if (FSearch.Running()) return;
  try {
    FSearch.Execute(SearchInputs(), *this, *this, *FResults);
    FitPathColumn();
    ShowRowAndGroupCounts();
  } catch (const EFOpenError& error) {
    ShowRowAndGroupCounts();
    // The name decoded on its own: the message around it is UTF-8 whatever the name's bytes are.
    CurrentMessageDialogs().ShowMessage(
        QString::fromStdString(EFOpenError::Text(DisplayText(error.Path()).toStdString())));
  } catch (const std::exception& error) {
    ShowRowAndGroupCounts();
    CurrentMessageDialogs().ShowMessage(DisplayText(error.what()));
  }
  CloseIfPending();
}

void TForm1::btnSearchStopClick() {
  FSearch.ScanFlag = false;
  SetRunning(false);
}

void TForm1::SetRunning(bool running) {
  if (running) ClearRowAndGroupCounts();  // the run empties the list
  if (running) {
    btnSearchStart->hide();
    btnSearchStop->setGeometry(btnSearchStart->geometry());
    btnSearchStop->show();
  } else {
    btnSearchStart->show();
    btnSearchStop->hide();
  }
}

void TForm1::SetBusyCursor(bool busy) {
  if (!busy) {
    FSearchCursor.reset();
  } else if (!FSearchCursor) {
    FSearchCursor.emplace();
  }
}

// The selection and check commands show a sweep over every row, 0 .. count - 1.
void TForm1::StepProgressOverRows(int count) {
  SetMax(count - 1);
  SetPosition(0);
  for (int row = 0; row < count; ++row)
    SetPosition(row);
}

void TForm1::SetMax(int64_t max) {
  StatusProgressBar1->SetMax(max);
}

void TForm1::SetPosition(int64_t position) {
  StatusProgressBar1->SetPosition(position);
}

void TForm1::FitPathColumn() {
  ListView1->resizeColumnToContents(0);
  // As wide as the paths, but leaving room for the other captions when the window allows it.
  int others = 0;
  for (int column = 1; column < TResultRows::kColumnCount - 1; ++column)
    others += ListView1->columnWidth(column);
  others += kLastColumnRoom;
  const int widest = std::max(kMinimumPathColumn, ListView1->viewport()->width() - others);
  if (ListView1->columnWidth(0) > widest) ListView1->setColumnWidth(0, widest);
  if (ListView1->columnWidth(0) < kMinimumPathColumn) ListView1->setColumnWidth(0, kMinimumPathColumn);
}

void TForm1::ListView1Click() {}

void TForm1::ListView1ColumnClick(int column) {
  FResults->SortColumn = column;
  FResults->Sort();
}

int TForm1::ListView1Compare(std::size_t item1, std::size_t item2) const {
  return CompareText(FResults->ColumnText(item1, FResults->SortColumn),
                     FResults->ColumnText(item2, FResults->SortColumn));
}

// ---- result list commands ----

void TForm1::TB_ListView_SelectClearClick() {
  const int count = FResults->RowCount();
  if (count == 0) return;
  StepProgressOverRows(count);
  FResults->SetAllChecked([](std::size_t) { return false; });
  SetPosition(0);
}

void TForm1::TB_ListView_ChangeSelectClick() {
  const int count = FResults->RowCount();
  if (count == 0) return;
  StepProgressOverRows(count);
  FResults->SetAllChecked([this](std::size_t row) { return !FResults->Checked(row); });
  SetPosition(0);
}

void TForm1::TB_ListView_SelectDeteleClick() {
  FResults->RemoveIf([this](std::size_t row) { return FResults->Checked(row); });
  ShowRowAndGroupCounts();
}

void TForm1::TB_ListViewClearClick() {
  FResults->Clear();
  ClearRowAndGroupCounts();
}

// ---- groups ----

void TForm1::TB_ListView_KeepFirstClick() {
  KeepOneOfEachGroup(TKeepRule::First);
}

void TForm1::TB_ListView_KeepOldestClick() {
  KeepOneOfEachGroup(TKeepRule::Oldest);
}

void TForm1::TB_ListView_KeepNewestClick() {
  KeepOneOfEachGroup(TKeepRule::Newest);
}

void TForm1::TB_ListView_KeepShortestClick() {
  KeepOneOfEachGroup(TKeepRule::Shortest);
}

void TForm1::KeepOneOfEachGroup(TKeepRule rule) {
  if (FMarkingRunning || FResults->Count() == 0 || !HasGroups(FResults->RunMode)) return;
  const ScopedValue<bool> running(FMarkingRunning, true);
  const std::optional<TRowGroups> groups = GroupsWithProgress();
  if (!groups) return;
  const std::vector<bool> marks = KeepOneMarks(*FResults, *groups, rule);
  FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
}

void TForm1::TB_ListView_CheckInFolderClick() {
  if (FMarkingRunning) return;
  const std::optional<std::size_t> selected = LowestSelectedResultRow();
  if (!selected || *selected >= FResults->Count()) return;
  const std::string_view path = FResults->Caption(*selected);
  const std::string folder(path.substr(0, path.find_last_of(kPathDelimiterChar) + 1));
  const ScopedValue<bool> running(FMarkingRunning, true);
  const std::optional<TRowGroups> groups = GroupsWithProgress();
  if (!groups) return;
  const std::vector<bool> marks = CheckInFolderMarks(*FResults, *groups, folder);
  FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
}

// The groups of the list's rows, stepping the progress bar over them with the window kept alive;
// nothing when the rows changed meanwhile (a search started, a sort, a removal).
std::optional<TRowGroups> TForm1::GroupsWithProgress() {
  const uint64_t generation = FResults->Generation();
  SetMax(FResults->RowCount() - 1);
  SetPosition(0);
  std::optional<TRowGroups> groups = GroupRows(*FResults, [this, generation](std::size_t row) {
    SetPosition(static_cast<int64_t>(row));
    DoEvents();
    return FResults->Generation() == generation;
  });
  SetPosition(0);
  if (FResults->Generation() != generation) return std::nullopt;
  return groups;
}

void TForm1::ShowRowAndGroupCounts() {
  const std::optional<TRowGroups> groups = GroupRows(*FResults);
  StatusBar1->SetPanelText(
      1, QStringLiteral("%1 件 / %2 グループ").arg(FResults->Count()).arg(groups ? groups->count : 0));
  QString hint;
  if (groups && FResults->RunMode == smContentMatch) {
    const int64_t freed = BytesFreedByKeepingOne(*FResults, *groups);
    hint = QStringLiteral("各グループで1つを残すと %1 バイト空きます")
               .arg(QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(freed)));
  }
  StatusBar1->SetPanelHint(1, hint);
}

void TForm1::ClearRowAndGroupCounts() {
  StatusBar1->SetPanelText(1, QString());
  StatusBar1->SetPanelHint(1, QString());
}

std::vector<std::string> TForm1::CheckedResultPaths() const {
  std::vector<std::string> paths;
  for (std::size_t row = 0; row < FResults->Count(); ++row) {
    if (FResults->Checked(row)) paths.emplace_back(FResults->Caption(row));
  }
  return paths;
}

void TForm1::ShowNothingChecked() {
  CurrentMessageDialogs().MessageDlg(QStringLiteral("ファイルがチェックされていません"), TMsgDlgType::mtError,
                                     mbYes);
}

void TForm1::TB_ListView_CutClick() {
  try {
    CP1->CopyFiles.clear();
    CP1->PasteFiles.clear();
    CP1->CopyFiles = CheckedResultPaths();
    if (CP1->CopyFiles.empty()) {
      ShowNothingChecked();
    } else {
      CP1->CopyToClipboard();
      CurrentMessageDialogs().MessageDlg(
          QStringLiteral("コピーの準備ができました\nエクスプローラで貼り付けを行ってください"),
          TMsgDlgType::mtInformation, mbOK);
    }
    CP1->CopyFiles.clear();
  } catch (const std::exception&) {
    CP1->CopyFiles.clear();
    CurrentMessageDialogs().MessageDlg(QStringLiteral("コピーに失敗しました"), TMsgDlgType::mtError, mbOK);
  }
}

void TForm1::TB_ListView_DeleteClick() {
  DeleteCheckedFiles(false);
}

void TForm1::TB_ListView_TrashClick() {
  DeleteCheckedFiles(true);
}

void TForm1::DeleteCheckedFiles(bool toTrash) {
  // The service's dialogs run their own event loop; a second request meanwhile would reuse
  // the component under the first.
  if (FDeleteRunning) return;
  const ScopedValue<bool> running(FDeleteRunning, true);
  try {
    ShfOperation1->FromFFList.clear();
    if (!AnyChecked(*FResults)) {
      ShowNothingChecked();
      return;
    }
    if (!AskAboutLastCopies()) return;
    std::vector<std::string> changed;
    ShfOperation1->FromFFList = CheckedUnchangedPaths(changed);
    if (!changed.empty()) ShowChangedSinceSearch(changed);
    if (ShfOperation1->FromFFList.empty()) return;
    ShfOperation1->OperationF = foDELETE;
    int32_t result = 0;
    {
      // Only the trash command asks for undo; the plain delete goes on deleting for good.
      const ScopedValue<bool> undo(ShfOperation1->Options.ALLOWUNDO, toTrash);
      // Every path names a file: one that became a folder since the check is refused, not emptied.
      const ScopedValue<bool> filesOnly(ShfOperation1->Options.NOFOLDERS, true);
      result = ShfOperation1->Execute();
    }
    ShfOperation1->FromFFList.clear();
    RemoveRowsAfterDelete(result, changed);
  } catch (const std::exception&) {
    ShfOperation1->FromFFList.clear();
    CurrentMessageDialogs().MessageDlg(QStringLiteral("ファイルの削除に失敗しました"), TMsgDlgType::mtError,
                                       mbOK);
  }
}

// In the content mode, the checked rows may hold every copy of a content: asks whether to keep
// one of each. False when the user cancels.
bool TForm1::AskAboutLastCopies() {
  if (FResults->RunMode != smContentMatch) return true;
  const std::optional<TRowGroups> groups = GroupRows(*FResults);
  const std::size_t whole = FirstRowsOfWholeCheckedGroups(*FResults, *groups).size();
  if (whole == 0) return true;
  const QString question =
      QStringLiteral(
          "すべてのファイルがチェックされているグループが %1 個あります。各グループで1つを残しますか？")
          .arg(whole);
  switch (
      CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel)) {
    case TModalResult::mrYes: {
      // The rows as they are now: the question's own event loop lets the list change meanwhile.
      const std::optional<TRowGroups> now = GroupRows(*FResults);
      std::vector<bool> marks(FResults->Count());
      for (std::size_t row = 0; row < marks.size(); ++row)
        marks[row] = FResults->Checked(row);
      for (std::size_t first : FirstRowsOfWholeCheckedGroups(*FResults, *now))
        marks[first] = false;
      FResults->SetAllChecked([&marks](std::size_t row) { return marks[row]; });
      return true;
    }
    case TModalResult::mrNo:
      return true;
    default:
      return false;
  }
}

// The checked paths whose files are still as the search found them; the others, in the list's
// order, go into changed.
std::vector<std::string> TForm1::CheckedUnchangedPaths(std::vector<std::string>& changed) const {
  const CursorHourglass hourglass;  // one look-up per checked file
  std::vector<std::string> unchanged;
  for (std::size_t row = 0; row < FResults->Count(); ++row) {
    if (!FResults->Checked(row)) continue;
    std::string path(FResults->Caption(row));
    const FileIdentity recorded = FResults->Identity(row);
    const std::optional<FileIdentity> now = CurrentIdentity(path);
    const bool same = recorded.regular && now && *now == recorded;
    (same ? unchanged : changed).push_back(std::move(path));
  }
  return unchanged;
}

void TForm1::ShowChangedSinceSearch(const std::vector<std::string>& changed) {
  constexpr std::size_t kNamed = 10;
  QString text = QStringLiteral("検索の後に変更されたため、次のファイルは削除しません。");
  for (std::size_t i = 0; i < changed.size() && i < kNamed; ++i)
    text += QLatin1Char('\n') + DisplayText(changed[i]);
  if (changed.size() > kNamed)
    text += QLatin1Char('\n') + QStringLiteral("ほか %1 件").arg(changed.size() - kNamed);
  CurrentMessageDialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
}

void TForm1::RemoveRowsAfterDelete(int32_t result, const std::vector<std::string>& heldBack) {
  // The files held back were never handed over: their rows stay as they are.
  const std::unordered_set<std::string_view> kept(heldBack.begin(), heldBack.end());
  auto handedOver = [this, &kept](std::size_t row) {
    return FResults->Checked(row) && !kept.contains(FResults->Caption(row));
  };
  // The check boxes as they are now: the service's dialogs let the user change them meanwhile.
  if (result == 0) {
    FResults->RemoveIf(handedOver);
  } else {
    // A failed or cancelled run may still have deleted some files; their rows go, the others stay.
    FResults->RemoveIf([this, &handedOver](std::size_t row) {
      return handedOver(row) && GoneFromDisk(std::string(FResults->Caption(row)));
    });
  }
  ShowRowAndGroupCounts();
}

std::optional<std::size_t> TForm1::LowestSelectedResultRow() const {
  // The ranges, not selectedRows(): with a million rows selected that list alone takes a second.
  const QItemSelection selection = ListView1->selectionModel()->selection();
  if (selection.isEmpty()) return std::nullopt;
  int lowest = selection.front().top();
  for (const QItemSelectionRange& range : selection)
    lowest = std::min(lowest, range.top());
  return static_cast<std::size_t>(lowest);
}

void TForm1::TB_OpenFileClick() {
  const std::optional<std::size_t> row = LowestSelectedResultRow();
  if (row) OpenExistingLocalFile(std::string(FResults->Caption(*row)));
}

void TForm1::TB_ShowFilePropertyClick() {
  try {
    const std::optional<std::size_t> row = LowestSelectedResultRow();
    if (row) ShowFileProperty(std::string(FResults->Caption(*row)));
  } catch (...) {
    // A property window that cannot be shown is not reported.
  }
}

void TForm1::ShowFileProperty(const std::string& path) {
  if (FPropertyCaller) {
    ShowFileProperties(path, this, *FPropertyCaller);
  } else {
    ShowFileProperties(path, this);
  }
}

void TForm1::TBPopupMenu1Popup() {
  const bool hasRows = FResults->Count() > 0;
  for (QAction* entry : {TBItem1, TBSeparatorItem1, TBItem3})
    entry->setEnabled(hasRows);
}

}  // namespace ombrell
