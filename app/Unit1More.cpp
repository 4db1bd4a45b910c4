// TForm1: the commands of the drop-down その他の操作 (also in the result list's popup menu), the
// checked totals in the status bar, and the paths given on the command line.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QTableView>
#include <array>

#include "app/ResultListModel.h"
#include "app/Unit1.h"
#include "components/widgets/STSPRBAR.h"
#include "engine/ResultExport.h"
#include "platform/core/DisplayText.h"
#include "platform/core/PathInfo.h"
#include "platform/core/Paths.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

constexpr int kCheckedTotalsPanel = 2;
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

// Hands the bytes to a file being saved.
class SaveFileSink final : public TExportSink {
 public:
  explicit SaveFileSink(QSaveFile& file) : FFile(file) {}
  bool Write(std::string_view bytes) override {
    return FFile.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
  }

 private:
  QSaveFile& FFile;
};

}  // namespace

bool TForm1::HasResultRows() const {
  return FResults->Count() > 0;
}

bool TForm1::HasSelectedResultRow() const {
  return HasResultRows() && ListView1->selectionModel()->hasSelection();
}

bool TForm1::HasContentGroups() const {
  return HasResultRows() && FResults->RunMode == smContentMatch;
}

void TForm1::EnableMoreCommands() {
  for (const auto& [command, enabledWhen] : FMoreCommands)
    command->setEnabled((this->*enabledWhen)());
}

bool TForm1::ResultRowProtected(std::size_t) const {
  return false;
}

void TForm1::ShowCheckedTotals() {
  if (FResults->Count() == 0) {
    StatusBar1->SetPanelText(kCheckedTotalsPanel, QString());
    StatusBar1->SetPanelHint(kCheckedTotalsPanel, QString());
    return;
  }
  const int64_t bytes = FResults->CheckedBytes();
  const QString text =
      QStringLiteral("チェック: %1 件 / %2").arg(FResults->CheckedCount()).arg(ByteSizeText(bytes));
  if (StatusBar1->PanelText(kCheckedTotalsPanel) == text) return;
  StatusBar1->SetPanelText(kCheckedTotalsPanel, text);
  StatusBar1->SetPanelHint(
      kCheckedTotalsPanel,
      QStringLiteral("チェックされたファイルの合計 %1 バイト（ハードリンクは1つと数えます）")
          .arg(QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(bytes))));
}

// Panel 0 (the progress bar's) takes 80 % of the bar, less where the texts of the other panels
// would not fit beside it; those share what is left.
void TForm1::FitStatusPanels() {
  const int width = StatusBar1->width();
  auto need = [this](int panel) {
    const QString text = StatusBar1->PanelText(panel);
    return text.isEmpty() ? 0 : StatusBar1->fontMetrics().horizontalAdvance(text) + kPanelPadding;
  };
  const int rows = need(1);
  const int totals = need(kCheckedTotalsPanel);
  const int first = std::max(0, std::min(width * 80 / 100, width - rows - totals - 2 * kPanelGap));
  const int spare = std::max(0, width - first - rows - totals - 2 * kPanelGap);
  if (StatusBar1->PanelWidthAt(0) != first) StatusBar1->SetPanelWidth(0, first);
  if (StatusBar1->PanelWidthAt(1) != rows + spare / 2) StatusBar1->SetPanelWidth(1, rows + spare / 2);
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
  const CursorHourglass hourglass;
  QSaveFile file(QFile::decodeName(QByteArray::fromStdString(choice.path)));
  bool written = file.open(QIODevice::WriteOnly);
  if (written) {
    SaveFileSink sink(file);
    const TExportFormat format = kExportTypes[static_cast<std::size_t>(choice.type)].format;
    written =
        ExportRows(*FResults, format, sink, [this](std::size_t row) { return ResultRowProtected(row); });
    written = written ? file.commit() : (file.cancelWriting(), false);
  }
  if (written) return true;
  CurrentMessageDialogs().MessageDlg(QStringLiteral("検索結果をファイルに保存できませんでした。\n%1\n%2")
                                         .arg(DisplayText(choice.path), file.errorString()),
                                     TMsgDlgType::mtError, mbOK);
  return false;
}

void TForm1::AddCommandLinePaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::vector<std::string> absolute;
  for (const std::string& path : paths)
    absolute.push_back(AbsolutePath(path));
  // After the window has shown: the folder questions stand over it, as they do for a drop.
  QMetaObject::invokeMethod(
      this, [this, absolute = std::move(absolute)] { WMDropFiles(absolute); }, Qt::QueuedConnection);
}

}  // namespace ombrell
