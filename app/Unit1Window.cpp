// TForm1: the window itself (its events, the enabling timer) and the main toolbar.
#include "app/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTableView>
#include <QToolBar>
#include <QToolTip>
#include <algorithm>

#include "app/HintStyle.h"
#include "app/ResultListModel.h"
#include "app/TargetListModel.h"
#include "components/widgets/STSPRBAR.h"
#include "platform/core/PathInfo.h"
#include "platform/core/VB2.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/MessageDialogs.h"
#include "platform/widgets/ShowInFolder.h"

namespace ombrell {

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
  FLeftOut = 0;
  ShowLeftOutCount();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == ListView1->viewport()) {
    // The path column takes what the other columns leave, at every width of the window.
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->size().width() != resize->oldSize().width()) FitPathColumn();
    return false;
  }
  if (event->type() != QEvent::ToolTip) return QWidget::eventFilter(watched, event);
  if (watched == ListView1->viewport()) return false;  // the rows' own tips (hard links, full time)
  if (watched == ListBox1->viewport()) ShowListHint(*static_cast<QHelpEvent*>(event));
  if (ShowsShortcutHint(watched)) return false;  // the hint names the item's key
  return true;                                   // the toolbar items show their captions, and no hint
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
  cbSimilarity->setEnabled(rbSimilarImage->isChecked());
  auto force = [](QCheckBox* option) {
    option->setEnabled(false);
    option->setChecked(true);
  };
  if (RadioButton2->isChecked()) force(chkOptionFileSize);
  if (RadioButton4->isChecked() || RadioButton7->isChecked()) force(chkOptionFileDate);
  if (RadioButton6->isChecked()) force(chkOptionFileExt);
}

std::array<std::pair<QRadioButton*, TSearchMode>, 8> TForm1::ModeButtons() const {
  return {{{RadioButton1, smNameMatch},
           {RadioButton2, smSizeMatch},
           {RadioButton3, smContentMatch},
           {RadioButton4, smDateMatch},
           {RadioButton5, smNameGiven},
           {RadioButton6, smExtMatch},
           {RadioButton7, smDateGiven},
           {rbSimilarImage, smSimilarImage}}};
}

TSearchMode TForm1::CheckedMode() const {
  for (const auto& [radio, mode] : ModeButtons())
    if (radio->isChecked()) return mode;
  return smNameMatch;
}

void TForm1::CheckModeButton(TSearchMode mode) {
  for (const auto& [radio, its] : ModeButtons())
    if (its == mode) radio->setChecked(true);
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
    for (QToolBar* toolbar : {TBToolbarListViewCheckControl, TBToolbarListViewControl2})
      toolbar->setEnabled(hasRows);
    // その他の操作 stays open while something is protected, for すべての保護を解除.
    TBToolbarListViewControl->setEnabled(hasRows || HasProtectedFolders());
    for (QAction* item : {TB_ListView_Cut, TB_ListView_Delete, TB_ListView_Trash})
      item->setEnabled(hasRows);
    TB_Settings->setEnabled(!LongOperationRunning());
    const bool grouped = hasRows && HasGroups(FResults->RunMode);
    TB_ListView_KeepOne->setEnabled(grouped);
    const std::pair<QAction*, TKeepRule> keeps[] = {{TB_ListView_KeepFirst, TKeepRule::First},
                                                    {TB_ListView_KeepOldest, TKeepRule::Oldest},
                                                    {TB_ListView_KeepNewest, TKeepRule::Newest},
                                                    {TB_ListView_KeepShortest, TKeepRule::Shortest},
                                                    {TB_ListView_KeepLargest, TKeepRule::Largest}};
    for (const auto& [keep, rule] : keeps)
      keep->setEnabled(hasRows && KeepRuleApplies(rule, FResults->RunMode));
    ShowKeepOneNote();
    TB_ListView_CheckInFolder->setEnabled(HasSelectedResultRow());
    EnableMoreCommands();
  } catch (...) {
    // The enabling is derived again at the next tick.
  }
  ShowCheckedTotals();
  FitStatusPanels();
  StatusProgressBar1->resize(StatusBar1->PanelWidthAt(0), StatusProgressBar1->height());
}

void TForm1::TB_BootExploreClick() {
  // Asked of the file manager first: the desktop's opener may hand folders to this program.
  if (FFileManagerCaller) {
    ShowFolder(HomeFolder(), *FFileManagerCaller);
  } else {
    ShowFolder(HomeFolder());
  }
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
  return FExpansionDepth > 0 || FSearch.Running() || FOpenRunning;
}

void TForm1::closeEvent(QCloseEvent* event) {
  FExitRequested = true;
  // A long loop in progress is stopped; the window closes when it has returned.
  if (LongOperationRunning()) {
    FClosePending = true;
    FExpansionStop = true;
    if (FSearch.Running() || FOpenRunning) btnSearchStopClick();
    event->ignore();
    return;
  }
  FClosePending = false;
  if (FVersionDialog) FVersionDialog->hide();
  SaveSettings();
  event->accept();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A desktop that switches to a dark theme while the program runs.
  if (event->type() == QEvent::PaletteChange) ApplyPaletteLooks();
}

void TForm1::CloseIfPending() {
  if (FClosePending && !LongOperationRunning()) close();
}

}  // namespace ombrell
