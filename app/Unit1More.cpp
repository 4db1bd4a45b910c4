// TForm1: the commands of the drop-down その他の操作 (also in the result list's popup menu): the
// export, protected folders, hard links and shared copies; the checked totals and the message in
// the status bar, and the paths given on the command line.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QStringList>
#include <QTableView>
#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include "app/MessageTexts.h"
#include "app/NoCopyReasonText.h"
#include "app/ResultListModel.h"
#include "app/Unit1.h"
#include "components/widgets/STSPRBAR.h"
#include "engine/CleanupPlan.h"
#include "engine/ResultExport.h"
#include "engine/SharedBlocks.h"
#include "platform/core/DisplayText.h"
#include "platform/core/FolderCache.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/WholeFileWriter.h"
#include "platform/fileop/widgets/FileOperationWidgetDialogs.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

constexpr int kCheckedTotalsPanel = 2;
constexpr int kMessagePanel = 3;
constexpr int kPanelGap = 2;
constexpr int kPanelPadding = 12;  // the text's margins and the frame

struct ExportType {
  TSaveFileType dialog;
  TExportFormat format;
};

const std::array<ExportType, 3> kExportTypes = {{
    {{QStringLiteral("CSV ファイル (*.csv)"), QStringLiteral("csv")}, TExportFormat::Csv},
    {{QStringLiteral("TSV ファイル (*.tsv)"), QStringLiteral("tsv")}, TExportFormat::Tsv},
    {{QStringLiteral("JSON ファイル (*.json)"), QStringLiteral("json")}, TExportFormat::Json},
}};

const QString kExportTitle = QStringLiteral("検索結果をファイルに保存");

std::vector<TSaveFileType> ExportDialogTypes() {
  std::vector<TSaveFileType> types;
  for (const ExportType& type : kExportTypes)
    types.push_back(type.dialog);
  return types;
}

// The type a name's extension asks for; otherwise the one chosen in the dialog.
int ExportTypeOfName(const std::string& path, int chosen) {
  const QString suffix = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).suffix();
  for (std::size_t i = 0; i < kExportTypes.size(); ++i) {
    if (suffix.compare(kExportTypes[i].dialog.suffix, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  }
  return chosen;
}

// Bytes in a readable unit, as file managers show them (1 KB = 1024 bytes).
QString ByteSizeText(int64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 バイト").arg(bytes);
  const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

using fileop::SameContentAct;
using fileop::SameContentOutcome;

const QString kNoSharing = QStringLiteral("このファイルシステムは共有コピーに対応していません");
const QString kInProtectedFolder = QStringLiteral("保護されたフォルダにあります");

// What the status bar says once some files were acted on: %1 files, %2 bytes.
QString SameContentDoneText(SameContentAct act) {
  switch (act) {
    case SameContentAct::HardLink:
      return QStringLiteral("%1 個のファイルをハードリンクに置き換え、%2 バイト空きました");
    case SameContentAct::SharedCopy:
      return QStringLiteral("%1 個のファイルを共有コピーにし、%2 バイトを共有しました");
    case SameContentAct::RelativeSymLink:
    case SameContentAct::AbsoluteSymLink:
      break;
  }
  return QStringLiteral("%1 個のファイルをシンボリックリンクに置き換え、%2 バイト空きました");
}

QString SameContentRefusalHeading(SameContentAct act) {
  switch (act) {
    case SameContentAct::HardLink:
      return QStringLiteral("次のファイルはハードリンクに置き換えませんでした。");
    case SameContentAct::SharedCopy:
      return QStringLiteral("次のファイルは共有コピーにしませんでした。");
    case SameContentAct::RelativeSymLink:
    case SameContentAct::AbsoluteSymLink:
      break;
  }
  return QStringLiteral("次のファイルはシンボリックリンクに置き換えませんでした。");
}

// Hands the bytes to a file being saved.
class SaveFileSink final : public TExportSink {
 public:
  explicit SaveFileSink(WholeFileWriter& file) : FFile(file) {}
  bool Write(std::string_view bytes) override { return FFile.Write(bytes); }

 private:
  WholeFileWriter& FFile;
};

}  // namespace

bool TForm1::HasResultRows() const {
  return FResults->Count() > 0;
}

bool TForm1::HasSelectedResultRow() const {
  return HasResultRows() && ListView1->selectionModel()->hasSelection();
}

bool TForm1::HasContentGroups() const {
  return HasResultRows() && GroupsShareBytes(FResults->RunMode);
}

bool TForm1::HasCheckedContentRows() const {
  return HasContentGroups() && FResults->CheckedCount() > 0;
}

bool TForm1::HasCheckedRows() const {
  return HasResultRows() && FResults->CheckedCount() > 0;
}

bool TForm1::HasProtectedFolders() const {
  return FResults->HasProtectedFolders();
}

void TForm1::EnableMoreCommands() {
  for (const auto& [command, enabledWhen] : FMoreCommands)
    command->setEnabled((this->*enabledWhen)());
}

bool TForm1::ResultRowProtected(std::size_t row) const {
  return FResults->Protected(row);
}

void TForm1::TB_ListView_ProtectClick() {
  const std::vector<std::string> folders = FoldersOfSelectedRows();
  if (folders.empty()) return;
  FResults->ProtectFolders(folders);
  SaveSettings();
}

void TForm1::TB_ListView_UnprotectClick() {
  FResults->UnprotectAll();
  SaveSettings();
}

void TForm1::TB_ListView_HardLinkClick() {
  MakeCheckedOneWithKept(SameContentAct::HardLink);
}

void TForm1::TB_ListView_DedupeClick() {
  MakeCheckedOneWithKept(SameContentAct::SharedCopy);
}

// Each checked file made one with the copy its group keeps, as the plan pairs them; the act looks
// at both files again right before it acts, and refuses what is no longer as the search found it.
void TForm1::MakeCheckedOneWithKept(SameContentAct act) {
  if (FDeleteRunning || !HasContentGroups()) return;
  const QScopedValueRollback<bool> running(FDeleteRunning, true);
  if (FResults->CheckedCount() == 0) {
    ShowNothingChecked();
    return;
  }
  const std::optional<TSameContentChoice> choice = AskAboutSameContentAct(act);
  if (!choice) return;
  act = choice->act;
  const bool links = act == SameContentAct::HardLink;
  // By leading block, a file is made one only with a copy of its very bytes.
  TDiskLookup disk;
  std::optional<TWholeContent> whole;
  if (!CompareCheckedFilesWhole(disk, whole)) return;

  std::vector<fileop::SameContentPair> pairs;
  std::vector<std::pair<std::string, TNoCopyReason>> withoutKept;
  TLiveDiskLookup live;  // the guard's looks, right before each file is acted on
  std::optional<TLastCopyGuard> guard;
  std::vector<std::string> inProtected;  // in a protected folder now, by another path
  {
    const CursorHourglass hourglass;  // a look-up per row of a group with a checked row
    const FolderCacheScope keptFolders;
    // The rows as they are now: the question's own event loop lets the list change meanwhile.
    const std::optional<TRowGroups> groups = GroupRows(*FResults);
    TCleanupPlan plan(*FResults, *groups, disk);
    const TSameContentOrder order = plan.SameContentOrder(whole ? &*whole : nullptr);
    const auto recorded = [this](std::size_t row) {
      return fileop::RecordedFile{std::string(FResults->Caption(row)), FResults->Identity(row)};
    };
    // Left out at the user's word: they stay as they are, checked.
    const std::vector<bool> leftOut = choice->leaveOutChangedMetadata
                                          ? PairsChangingMetadata(*FResults, order.pairs, MetadataOf)
                                          : std::vector<bool>(order.pairs.size(), false);
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < order.pairs.size(); ++i) {
      if (leftOut[i]) continue;
      const TSameContentPair& pair = order.pairs[i];
      pairs.push_back({recorded(pair.kept), recorded(pair.other)});
      others.push_back(pair.other);
    }
    for (std::size_t i = 0; i < order.withoutKept.size(); ++i)
      withoutKept.emplace_back(FResults->Caption(order.withoutKept[i]), order.whyWithoutKept[i]);
    for (std::size_t row : order.inProtected)
      inProtected.emplace_back(FResults->Caption(row));
    guard.emplace(plan.LastCopyGuard(others, live));
  }
  const fileop::SameContentRunResult run = fileop::RunSameContentAct(
      act, pairs, fileop::CurrentFileOperationDialogs(), {},
      [&guard](std::size_t pair, const OwnChanges& changes) { return guard->MayActOn(pair, changes); });

  std::vector<TActOnCopy> acts;
  for (std::size_t i = 0; i < pairs.size() && i < run.results.size(); ++i) {
    const fileop::SameContentResult& result = run.results[i];
    const bool done = result.outcome == SameContentOutcome::Done;
    acts.push_back({pairs[i].other.path, pairs[i].kept.identity, pairs[i].other.identity, done, done && links,
                    result.keptAfter, result.otherAfter});
  }
  const std::vector<bool> done = RecordActsOnCopies(*FResults, acts);
  if (fileop::IsSymLinkAct(act)) FResults->MarkAsSymLinks(done);
  FResults->SetAllChecked([this, &done](std::size_t row) { return FResults->Checked(row) && !done[row]; });
  if (!links) {
    std::vector<std::string> shared;  // the blocks of both files of each shared copy made
    for (std::size_t i = 0; i < acts.size(); ++i)
      if (acts[i].done) shared.insert(shared.end(), {pairs[i].kept.path, pairs[i].other.path});
    ReadSharedBlocksAgain(*FResults, shared);
  }
  ShowRowAndGroupCounts();  // the bytes that keeping one of each would free have changed
  if (run.done > 0) {
    ShowStatusMessage(SameContentDoneText(act).arg(Grouped(run.done), Grouped(run.bytes)));
  } else {
    ShowStatusMessage(QString());
  }
  if (!inProtected.empty())
    FResults->SetProtectedFolders(FResults->ProtectedFolders());  // their rows show it
  ShowSameContentRefusals(act, withoutKept, inProtected, pairs, run, *guard);
}

// One box at the end: the files left as they were, by reason.
void TForm1::ShowSameContentRefusals(SameContentAct act,
                                     const std::vector<std::pair<std::string, TNoCopyReason>>& withoutKept,
                                     const std::vector<std::string>& inProtected,
                                     const std::vector<fileop::SameContentPair>& pairs,
                                     const fileop::SameContentRunResult& run, const TLastCopyGuard& guard) {
  TPathsByReason refused;
  for (const auto& [path, reason] : withoutKept)
    refused.Add(NoCopyReasonText(reason), path);
  for (const TLastCopyGuard::THeldBack& held : guard.HeldBack())
    if (held.item < pairs.size()) refused.Add(NoCopyReasonText(held.reason), pairs[held.item].other.path);
  for (const std::string& path : inProtected)
    refused.Add(kInProtectedFolder, path);
  for (std::size_t i = 0; i < pairs.size() && i < run.results.size(); ++i) {
    if (run.results[i].outcome == SameContentOutcome::NoKeptCopy) continue;  // named by the guard
    const std::string reason = fileop::RefusalReason(run.results[i]);
    if (!reason.empty()) refused.Add(QString::fromStdString(reason), pairs[i].other.path);
  }
  if (refused.Empty()) return;
  QString text;
  if (run.done == 0 && refused.OnlyFor(kNoSharing)) {
    text = kNoSharing;  // nothing was shared anywhere: no file to name
  } else {
    text = refused.Text(SameContentRefusalHeading(act));
  }
  CurrentMessageDialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
}

void TForm1::ShowStatusMessage(const QString& message) {
  StatusBar1->SetPanelText(kMessagePanel, message);
  StatusBar1->SetPanelHint(kMessagePanel, message);
  FitStatusPanels();
}

void TForm1::ShowCheckedTotals() {
  if (FResults->Count() == 0) {
    StatusBar1->SetPanelText(kCheckedTotalsPanel, QString());
    StatusBar1->SetPanelHint(kCheckedTotalsPanel, QString());
    return;
  }
  const int64_t bytes = FResults->CheckedBytes();
  const QString text =
      QStringLiteral("チェック: %1 件 / %2").arg(Grouped(FResults->CheckedCount()), ByteSizeText(bytes));
  if (StatusBar1->PanelText(kCheckedTotalsPanel) == text) return;
  StatusBar1->SetPanelText(kCheckedTotalsPanel, text);
  StatusBar1->SetPanelHint(
      kCheckedTotalsPanel,
      QStringLiteral("チェックされたファイルの合計 %1 バイト（ハードリンクは1つと数えます）")
          .arg(Grouped(bytes)));
}

// Panel 0 (the progress bar's) takes 80 % of the bar, less where the texts of the other panels
// would not fit beside it; the counts and the totals share what is left, and the message, the
// last panel, takes the room of its text.
void TForm1::FitStatusPanels() {
  const int width = StatusBar1->width();
  auto need = [this](int panel) {
    const QString text = StatusBar1->PanelText(panel);
    return text.isEmpty() ? 0 : StatusBar1->fontMetrics().horizontalAdvance(text) + kPanelPadding;
  };
  const int rows = need(1);
  const int totals = need(kCheckedTotalsPanel);
  // The message and the count of files left out, last, each the room of its text.
  const int message = need(kMessagePanel);
  const int leftOut = need(kLeftOutPanel);
  const int tail = message + leftOut + (message > 0 && leftOut > 0 ? kPanelGap : 0);
  const int gaps = (tail > 0 ? 3 : 2) * kPanelGap;
  const int first = std::max(0, std::min(width * 80 / 100, width - rows - totals - tail - gaps));
  const int spare = std::max(0, width - first - rows - totals - tail - gaps);
  const int second = rows + spare / 2;
  // Without a message the totals reach the bar's end, and the empty last panel lies beyond it.
  const int third = tail > 0 ? totals + (spare - spare / 2) : width;
  const int fourth = leftOut > 0 ? message : width;
  if (StatusBar1->PanelWidthAt(0) != first) StatusBar1->SetPanelWidth(0, first);
  if (StatusBar1->PanelWidthAt(1) != second) StatusBar1->SetPanelWidth(1, second);
  if (StatusBar1->PanelWidthAt(kCheckedTotalsPanel) != third)
    StatusBar1->SetPanelWidth(kCheckedTotalsPanel, third);
  if (StatusBar1->PanelWidthAt(kMessagePanel) != fourth) StatusBar1->SetPanelWidth(kMessagePanel, fourth);
}

void TForm1::TB_ListView_ExportClick() {
  if (!HasResultRows()) return;
  const std::optional<TSaveFileChoice> choice = AskWhereToExport();
  if (!choice) return;
  FExportFolder = ParentPath(choice->path);
  FExportType = choice->type;
  WriteExport(*choice);
}

// The file to write and its type; asks before replacing a file, and again for another name.
std::optional<TSaveFileChoice> TForm1::AskWhereToExport() {
  std::string suggested =
      JoinPath(FExportFolder.empty() ? QFile::encodeName(QDir::homePath()).toStdString() : FExportFolder,
               "検索結果." + kExportTypes[static_cast<std::size_t>(FExportType)].dialog.suffix.toStdString());
  for (;;) {
    std::optional<TSaveFileChoice> choice =
        CurrentFileDialogs().SaveFileName(this, kExportTitle, suggested, ExportDialogTypes(), FExportType);
    if (!choice) return std::nullopt;
    choice->type = ExportTypeOfName(choice->path, choice->type);
    if (choice->type < 0 || static_cast<std::size_t>(choice->type) >= kExportTypes.size()) choice->type = 0;
    if (!QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(choice->path)))) return choice;
    const QString question =
        QStringLiteral("%1 は既にあります。置き換えますか？").arg(DisplayText(choice->path));
    if (CurrentMessageDialogs().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) ==
        TModalResult::mrYes) {
      return choice;
    }
    suggested = choice->path;
  }
}

// Writes the whole list under a temporary name beside the file and renames it into place: a
// failure leaves the file as it was, and nothing else behind.
bool TForm1::WriteExport(const TSaveFileChoice& choice) {
  int error = 0;
  try {
    const CursorHourglass hourglass;
    WholeFileWriter file(choice.path);
    error = file.Open();
    if (error == 0) {
      SaveFileSink sink(file);
      const TExportFormat format = kExportTypes[static_cast<std::size_t>(choice.type)].format;
      ExportRows(*FResults, format, sink, [this](std::size_t row) { return ResultRowProtected(row); });
      error = file.Commit();
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;  // the file as it was: the writer went without committing
  }
  if (error == 0) return true;
  CurrentMessageDialogs().MessageDlg(
      QStringLiteral("検索結果をファイルに%1\n%2")
          .arg(QString::fromStdString(SaveFailedText(error)), DisplayText(choice.path)),
      TMsgDlgType::mtError, mbOK);
  return false;
}

void TForm1::AddCommandLinePaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // One saved result list (ombrell FILE.json) is opened, not searched.
  if (paths.size() == 1 && QFileInfo(QFile::decodeName(QByteArray::fromStdString(paths.front())))
                                   .suffix()
                                   .compare(QStringLiteral("json"), Qt::CaseInsensitive) == 0) {
    QMetaObject::invokeMethod(
        this, [this, path = AbsolutePath(paths.front())] { OpenSavedResults(path); }, Qt::QueuedConnection);
    return;
  }
  std::vector<std::string> absolute;
  for (const std::string& path : paths)
    absolute.push_back(AbsolutePath(path));
  // After the window has shown: the folder questions stand over it, as they do for a drop.
  QMetaObject::invokeMethod(
      this, [this, absolute = std::move(absolute)] { WMDropFiles(absolute); }, Qt::QueuedConnection);
}

}  // namespace ombrell
