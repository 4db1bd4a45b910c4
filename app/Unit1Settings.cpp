// TForm1: the settings window, what the target list leaves out, and the settings that last.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QListView>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include "app/ImagePreview.h"
#include "app/MessageTexts.h"
#include "app/ProgramSettings.h"
#include "app/ResultListModel.h"
#include "app/Splitter.h"
#include "app/TargetListModel.h"
#include "app/Unit1.h"
#include "components/widgets/STSPRBAR.h"
#include "platform/core/DisplayText.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

const QString kRebuildQuestion = QStringLiteral("検索対象リストを新しい条件で作り直しますか？");

}  // namespace

// A snapshot for the settings window, filled by position in the field order of TSettingsChoices.
// FCacheFolder only goes out with it: ApplyChoices takes every other part back but not the folder.
TSettingsChoices TForm1::CurrentChoices() const {
  return {FFilters, FGroups, FResults->ProtectedFolders(), FResultSettings, FUseCache, FCacheFolder};
}

void TForm1::TB_SettingsClick() {
  if (LongOperationRunning()) return;
  // The window clears the searches' own cache: the last search's writes end first.
  const std::optional<TSettingsChoices> chosen =
      CurrentSettingsDialogs().Edit(this, CurrentChoices(), FSearch.VerdictCache);
  // Without a value nothing is applied or saved, and the settings in use stay as they were.
  if (chosen) ApplyChoices(*chosen);
}

// Sets the filter in use and the choices it was built from together, so that comparing or saving
// FFilters speaks for FTargetFilter too. The filter is built first: after the move the parameter
// no longer holds the choices.
void TForm1::TakeFilters(TFilterChoices filters) {
  FTargetFilter = TTargetFilter(filters);
  FFilters = std::move(filters);
}

void TForm1::ApplyChoices(const TSettingsChoices& choices) {
  // Both comparisons come before the members are overwritten; made later, they would find no
  // difference, and neither the notice nor the rebuild question would appear.
  const bool filtersChanged = choices.filters != FFilters;
  const bool groupsChanged = !(choices.groups == FGroups && choices.results == FResultSettings);
  TakeFilters(choices.filters);
  FGroups = choices.groups;
  FResultSettings = choices.results;
  FUseCache = choices.useCache;
  if (groupsChanged && FResults->Count() > 0) ShowStatusMessage(QStringLiteral("次の検索から反映されます"));
  // Unlike the group and result settings, which wait for the next search, protected folders reach
  // the rows already listed at once.
  if (!(choices.protectedFolders == FResults->ProtectedFolders()))
    FResults->SetProtectedFolders(choices.protectedFolders);
  // Saved before the question below, so answering no keeps the new filters and only leaves the
  // target list as it was built.
  SaveSettings();
  if (!filtersChanged || FTargets->Count() == 0 || LongOperationRunning()) return;
  if (CurrentMessageDialogs().MessageDlg(kRebuildQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo) ==
      TModalResult::mrYes)
    RebuildTargetList();
}

void TForm1::ShowLeftOutCount() {
  const QString text =
      FLeftOut > 0 ? QStringLiteral("条件により %1 件を除外").arg(Grouped(FLeftOut)) : QString();
  // The panel's own text tells whether anything changed; an equal text spares the refitting of the
  // panels.
  if (StatusBar1->PanelText(kLeftOutPanel) == text) return;
  StatusBar1->SetPanelText(kLeftOutPanel, text);
  StatusBar1->SetPanelHint(
      kLeftOutPanel, text.isEmpty() ? QString()
                                    : QStringLiteral("設定の「除外」「サイズと種類」の条件で検索対象リストに"
                                                     "入れなかったファイルの数です"));
  FitStatusPanels();
}

// Keeps a pointer to the settings, not a copy: they must outlive this form's use of them. The
// store is loaded before the first Get, and the mode is set before the options that depend on it.
void TForm1::UseSettings(TProgramSettings& settings) {
  FSettings = &settings;
  settings.Store.Load();
  CheckModeButton(static_cast<TSearchMode>(settings.Mode.Get()));
  RadioButtonClick();  // the extra columns as the mode leaves them, before they are set
  ComboBox1->setCurrentText(settings.WholeFile.Get() ? kWholeFileItem
                                                     : QString::number(settings.BlockSize.Get()));
  const std::pair<QCheckBox*, const Setting<bool>*> columns[] = {{chkOptionFileSize, &settings.SizeColumn},
                                                                 {chkOptionFileDate, &settings.DateColumn},
                                                                 {chkOptionFileExt, &settings.ExtColumn}};
  // A box the mode has disabled keeps the state the mode gave it; the stored choice is left for
  // KeepWindowSettings to preserve.
  for (const auto& [option, kept] : columns)
    if (option->isEnabled()) option->setChecked(kept->Get());
  TakeFilters(settings.Filters());
  FGroups = settings.Groups();
  FResultSettings = settings.Results();
  FUseCache = settings.UseCache.Get();
  TProtectedFolders folders;
  TCachedFolderLookup lookup;
  folders.Restore(settings.ProtectedFolders.Get(), lookup);
  FResults->SetProtectedFolders(folders);
  RestoreWindowSettings();
  // Told from the event loop, once this call has returned, so the message box does not hold up the
  // rest of the start.
  if (settings.Store.Unreadable() || !settings.Store.BadKeys().isEmpty())
    QTimer::singleShot(0, this, &TForm1::TellSettingsProblems);
}

void TForm1::RestoreWindowSettings() {
  if (!FSettings->WindowGeometry.Get().isEmpty() && restoreGeometry(FSettings->WindowGeometry.Get()))
    FPlaced = true;  // not centred again when it shows
  Panel2->setFixedHeight(FSettings->TargetAreaHeight.Get());
  Panel3->setFixedWidth(FSettings->FolderTreeWidth.Get());
  // The width goes in before the pane is shown or hidden, since ShowPreview fills the pane or
  // notes its width from what is set by then.
  SetPreviewWidth(FSettings->PreviewWidth.Get());
  ShowPreview(FSettings->PreviewShown.Get());
  const std::vector<int>& widths = FSettings->ColumnWidths.Get();
  for (std::size_t column = 0; column < widths.size(); ++column)
    ListView1->horizontalHeader()->resizeSection(static_cast<int>(column), widths[column]);
}

void TForm1::KeepWindowSettings() {
  TProgramSettings& settings = *FSettings;
  settings.Mode.Set(static_cast<int>(CheckedMode()));
  settings.WholeFile.Set(ComboBox1->currentText() == kWholeFileItem);
  // With the whole-file item chosen the text is no block size, so the last stored size stays for
  // later.
  if (!settings.WholeFile.Get()) settings.BlockSize.Set(ComboBox1->currentText().toInt());
  // The columns a mode forces on are not the user's choice.
  if (chkOptionFileSize->isEnabled()) settings.SizeColumn.Set(chkOptionFileSize->isChecked());
  if (chkOptionFileDate->isEnabled()) settings.DateColumn.Set(chkOptionFileDate->isChecked());
  if (chkOptionFileExt->isEnabled()) settings.ExtColumn.Set(chkOptionFileExt->isChecked());
  settings.WindowGeometry.Set(saveGeometry());
  settings.TargetAreaHeight.Set(Panel2->height());
  settings.FolderTreeWidth.Set(Panel3->width());
  settings.PreviewShown.Set(!FImagePreview->isHidden());
  // For a hidden pane PreviewWidth falls back to the remembered width, so closing with the preview
  // off does not lose it.
  settings.PreviewWidth.Set(PreviewWidth());
  std::vector<int> widths;
  // Stops at the fixed columns: those of the picture mode get their widths from
  // ArrangeColumnsForRunMode.
  for (int column = 0; column < TResultRows::kColumnCount; ++column)
    widths.push_back(ListView1->columnWidth(column));
  settings.ColumnWidths.Set(widths);
}

// Does nothing until UseSettings has supplied the settings. Window state and choices are both
// copied into them before the one write to the store.
void TForm1::SaveSettings() {
  if (!FSettings) return;
  KeepWindowSettings();
  FSettings->SetFilters(FFilters);
  FSettings->SetGroups(FGroups);
  FSettings->SetResults(FResultSettings);
  FSettings->ProtectedFolders.Set(FResults->ProtectedFolders().Entries());
  FSettings->UseCache.Set(FUseCache);
  // Save runs on every call; the flag only silences the box after the first failure.
  if (FSettings->Store.Save() || FSaveFailureTold) return;
  FSaveFailureTold = true;  // once: every later change would fail the same way
  CurrentMessageDialogs().MessageDlg(
      QStringLiteral(
          "設定を保存できませんでした。設定はこのまま使えますが、次に起動したときには元に戻ります。\n%1")
          .arg(FSettings->Store.FilePath()),
      TMsgDlgType::mtError, mbOK);
}

// Runs only when UseSettings found a problem. An unreadable file takes precedence over bad keys,
// which are otherwise listed one to a line.
void TForm1::TellSettingsProblems() {
  const SettingsStore& store = FSettings->Store;
  const QString text =
      store.Unreadable()
          ? QStringLiteral("設定ファイルを読み込めなかったため、既定の設定を使います。\n%1")
                .arg(store.FilePath())
          : QStringLiteral("設定ファイルの次の値が正しくないため、既定の値を使います。\n%1\n\n%2")
                .arg(store.FilePath(), store.BadKeys().join(QLatin1Char('\n')));
  CurrentMessageDialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
}

}  // namespace ombrell
