// TForm1: the result list's own commands: the filter box, the ignore list and its window, saved
// results opened again, a file shown in its folder, and the result settings. What each of them
// decides (which rows are shown, which groups are left out, what a saved list holds) is the
// engine's; these handlers ask it and show the answers.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <cerrno>
#include <chrono>
#include <new>

#include "app/IgnoreListWindow.h"
#include "app/MessageTexts.h"
#include "app/ResultListModel.h"
#include "app/Unit1.h"
#include "components/widgets/STSPRBAR.h"
#include "engine/IgnoreListFile.h"
#include "engine/SavedResults.h"
#include "platform/core/ConfigFiles.h"
#include "platform/core/DisplayText.h"
#include "platform/core/PathInfo.h"
#include "platform/core/SystemError.h"
#include "platform/core/VB2.h"
#include "platform/widgets/CursorHourglass.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/MessageDialogs.h"
#include "platform/widgets/ShowInFolder.h"

namespace ombrell {

namespace {

const QString kOpenTitle = QStringLiteral("保存した検索結果を開く");

int64_t NowInNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

QString PathText(const std::string& path) {
  return DisplayText(path);
}

// Why a saved list was not opened.
QString SavedResultsProblem(TSavedResultsRead read, const std::string& path, int64_t version) {
  switch (read) {
    case TSavedResultsRead::NotOurs:
      return QStringLiteral("%1 は Ombrell の検索結果のファイルではありません。").arg(PathText(path));
    case TSavedResultsRead::Newer:
      return QStringLiteral(
                 "%1 は新しい版の Ombrell で保存された検索結果です（形式 %2）。この版では開けません。")
          .arg(PathText(path))
          .arg(version);
    case TSavedResultsRead::Unknown:
      return QStringLiteral(
                 "%1 はこの版の Ombrell では開けない形式の検索結果です（ファイルを確かめる情報がないか、"
                 "ファイルが壊れています）。")
          .arg(PathText(path));
    case TSavedResultsRead::Read:
      break;
  }
  return {};
}

// Why a saved list's file could not be read.
QString ReadProblemText(int error) {
  if (error == EINVAL)
    return QStringLiteral("通常のファイルではありません（フォルダ、デバイス、名前付きパイプなど）。");
  if (error == EFBIG) return QStringLiteral("保存した検索結果として開くには大きすぎます。");
  return QString::fromStdString(SystemErrorText(error));
}

// Why the ignore list's file was not read, for the one notice.
QString IgnoreListProblem(const TIgnoreListLoad& load, const std::string& path) {
  const QString file = PathText(path);
  if (load.read == TIgnoreListRead::Read)
    return QStringLiteral("無視リスト（%1）を読めませんでした。\n%2\n無視リストは変更できません。")
        .arg(file, QString::fromStdString(SystemErrorText(load.error)));
  const QString what =
      load.read == TIgnoreListRead::Newer
          ? QStringLiteral("新しい版の Ombrell で書かれた無視リスト（%1）は、この版では読めません。")
          : QStringLiteral("無視リスト（%1）が壊れているため読めませんでした。");
  if (load.setAside)
    return what.arg(file) +
           QStringLiteral("\n%1 として残し、空の無視リストで始めます。").arg(PathText(*load.setAside));
  return what.arg(file) + QStringLiteral("\n%1\n無視リストは変更できません。")
                              .arg(QString::fromStdString(SystemErrorText(load.error)));
}

}  // namespace

// The busy state of a saved list whose files are looked at again: 検索中止 stands in for 検索開始
// (Esc presses it), and the progress bar steps over the files while the window stays alive.
class TForm1::SavedListOpening final : public TRecheckHost {
 public:
  explicit SavedListOpening(TForm1& form) : form_(form) {
    form_.FOpenRunning = true;
    form_.FOpenStop = false;
    form_.SetRunning(true);
  }
  ~SavedListOpening() override {
    form_.FOpenRunning = false;
    form_.SetRunning(false);
    form_.SetMax(0);
    form_.SetPosition(0);
  }
  SavedListOpening(const SavedListOpening&) = delete;
  SavedListOpening& operator=(const SavedListOpening&) = delete;

  void Pump() override { DoEvents(); }
  void Progress(std::size_t done, std::size_t total) override {
    form_.SetMax(static_cast<int64_t>(total) - 1);
    form_.SetPosition(static_cast<int64_t>(done));
  }
  bool GoOn() override { return !form_.FOpenStop; }

 private:
  TForm1& form_;
};

void TForm1::BuildFilterBox() {
  PanelFilter = new QWidget(this);
  PanelFilter->setObjectName(QStringLiteral("PanelFilter"));
  PanelFilter->setFixedHeight(24);
  LabelFilter = new QLabel(QStringLiteral("絞り込み"), PanelFilter);
  LabelFilter->setObjectName(QStringLiteral("LabelFilter"));
  FilterBox = new QLineEdit(PanelFilter);
  FilterBox->setObjectName(QStringLiteral("FilterBox"));
  FilterBox->setAccessibleName(QStringLiteral("絞り込み"));
  FilterBox->setPlaceholderText(QStringLiteral("パスの一部（大文字と小文字、全角と半角は区別しません）"));
  FilterBox->setClearButtonEnabled(true);
  FilterBox->setAcceptDrops(false);  // dropped files belong to the target list
  LabelFilter->setBuddy(FilterBox);
  auto* row = new QHBoxLayout(PanelFilter);
  row->setContentsMargins(4, 1, 4, 1);
  row->addWidget(LabelFilter);
  row->addWidget(FilterBox, 1);
  connect(FilterBox, &QLineEdit::textChanged, this, &TForm1::FilterBoxChange);
}

void TForm1::FilterBoxChange() {
  // A run goes over every row it makes: the text is applied once it is over.
  if (FSearch.Running()) return;
  ApplyFilterBox();
  ShowRowAndGroupCounts();
}

void TForm1::ApplyFilterBox() {
  const QByteArray text = FilterBox->text().toUtf8();
  FResults->SetFilter(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

QString TForm1::RowAndGroupCountsText(const std::optional<TRowGroups>& groups) const {
  QString text = QStringLiteral("%1 件 / %2 グループ")
                     .arg(Grouped(static_cast<int64_t>(FResults->Count())),
                          Grouped(groups ? SharedGroupCount(*FResults, *groups) : 0));
  if (FResults->Filtered()) {
    text += QStringLiteral("　表示: %1 / %2 件")
                .arg(Grouped(static_cast<int64_t>(FResults->Count())),
                     Grouped(static_cast<int64_t>(FResults->TotalCount())));
  }
  if (FIgnoredGroups > 0) text += QStringLiteral("　無視: %1 グループ").arg(Grouped(FIgnoredGroups));
  return text;
}

bool TForm1::HasSelectedGroupRow() const {
  return HasSelectedResultRow() && HasGroups(FResults->RunMode);
}

std::shared_ptr<const TIgnoreList> TForm1::IgnoreListNow() {
  if (FIgnoreList) return FIgnoreList;
  const std::string path = IgnoreListPath();
  TIgnoreListLoad load = LoadIgnoreList(path, true);
  FIgnoreList = std::make_shared<const TIgnoreList>(std::move(load.list));
  FIgnoreListWritable = load.writable;
  if (load.read != TIgnoreListRead::Read || load.error != 0)
    CurrentMessageDialogs().MessageDlg(IgnoreListProblem(load, path), TMsgDlgType::mtError, mbOK);
  return FIgnoreList;
}

std::shared_ptr<const TIgnoreList> TForm1::ChangeIgnoreList(const std::function<void(TIgnoreList&)>& change) {
  const std::string path = IgnoreListPath();
  if (!FIgnoreListWritable) {
    CurrentMessageDialogs().MessageDlg(
        QStringLiteral("無視リスト（%1）を読めなかったため、変更できません。").arg(PathText(path)),
        TMsgDlgType::mtError, mbOK);
    return nullptr;
  }
  // On the list as its file holds it now: another window may have changed it since.
  TIgnoreListUpdate update = UpdateIgnoreList(path, change);
  if (!update.locked) {
    CurrentMessageDialogs().MessageDlg(
        QStringLiteral("無視リスト（%1）は別の Ombrell が書き込んでいるため、変更できませんでした。")
            .arg(PathText(path)),
        TMsgDlgType::mtError, mbOK);
    return nullptr;
  }
  if (update.load.read != TIgnoreListRead::Read || update.load.error != 0) {
    CurrentMessageDialogs().MessageDlg(IgnoreListProblem(update.load, path), TMsgDlgType::mtError, mbOK);
    if (!update.load.writable) return nullptr;
  }
  if (!update.saved) {
    CurrentMessageDialogs().MessageDlg(
        QStringLiteral("無視リストを保存できませんでした。\n%1\n%2")
            .arg(PathText(path), QString::fromStdString(SystemErrorText(update.error))),
        TMsgDlgType::mtError, mbOK);
    return nullptr;
  }
  FIgnoreList = std::make_shared<const TIgnoreList>(std::move(update.load.list));
  return FIgnoreList;
}

void TForm1::TB_ListView_IgnoreClick() {
  if (FDeleteRunning || FMarkingRunning || FSearch.Running() || !HasSelectedGroupRow()) return;
  IgnoreListNow();  // read, and a problem with it told, before it is changed
  std::vector<std::size_t> selected;
  for (const QItemSelectionRange& range : ListView1->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      if (static_cast<std::size_t>(row) < FResults->Count())
        selected.push_back(static_cast<std::size_t>(row));
  const std::optional<TRowGroups> groups = GroupRows(*FResults);
  std::vector<TIgnoredGroup> chosen = GroupsOfRows(*FResults, *groups, selected, NowInNanoseconds());
  if (chosen.empty()) return;
  const auto added = [&chosen](TIgnoreList& list) {
    for (const TIgnoredGroup& group : chosen)
      list.Add(group);
  };
  if (!ChangeIgnoreList(added)) return;
  // The groups leave the list now, as they will every later search.
  std::vector<bool> chosenGroup(groups->count + 1, false);
  for (const std::size_t row : selected)
    chosenGroup[groups->groupOf[row]] = groups->groupOf[row] != 0;
  std::vector<bool> remove(FResults->Count(), false);
  for (std::size_t row = 0; row < remove.size(); ++row)
    remove[row] = chosenGroup[groups->groupOf[row]];
  FResults->RemoveIf([&remove](std::size_t row) { return remove[row]; });
  FIgnoredGroups += static_cast<uint32_t>(chosen.size());
  ShowRowAndGroupCounts();
  ShowStatusMessage(QStringLiteral("%1 グループを無視リストに加えました")
                        .arg(Grouped(static_cast<int64_t>(chosen.size()))));
}

void TForm1::TB_IgnoreListClick() {
  // As its file holds it now: another window may have changed it.
  FIgnoreList.reset();
  const std::shared_ptr<const TIgnoreList> list = IgnoreListNow();
  TfrmIgnoreList window(
      list, FIgnoreListWritable,
      [this](const TfrmIgnoreList::TChange& change) { return ChangeIgnoreList(change); }, this);
  window.exec();
}

void TForm1::TB_ListView_OpenClick() {
  if (FSearch.Running() || FOpenRunning) return;
  const std::string folder =
      !FOpenFolder.empty()
          ? FOpenFolder
          : (!FExportFolder.empty() ? FExportFolder : QFile::encodeName(QDir::homePath()).toStdString());
  const std::optional<std::string> path = CurrentFileDialogs().OpenFileName(
      this, kOpenTitle, folder,
      {QStringLiteral("JSON ファイル (*.json)"), QStringLiteral("すべてのファイル (*)")});
  if (!path) return;
  FOpenFolder = ParentPath(*path);
  OpenSavedResults(*path);
}

bool TForm1::OpenSavedResults(const std::string& path) {
  // The rows must stay as they are while a search, a delete or a marking goes over them.
  if (FSearch.Running() || FDeleteRunning || FMarkingRunning || FOpenRunning) return false;
  TResultRows opened;
  TRecheckOutcome outcome;
  try {
    const CursorHourglass hourglass;  // every file is looked at again
    int error = 0;
    const std::optional<std::string> bytes = ReadWholeFile(path, error, kMostSavedListBytes);
    if (!bytes) {
      CurrentMessageDialogs().MessageDlg(
          QStringLiteral("検索結果を開けませんでした。\n%1\n%2").arg(PathText(path), ReadProblemText(error)),
          TMsgDlgType::mtError, mbOK);
      return false;
    }
    int64_t version = 0;
    const TSavedResultsRead read = ReadSavedResults(*bytes, opened, version);
    if (read != TSavedResultsRead::Read) {
      CurrentMessageDialogs().MessageDlg(SavedResultsProblem(read, path, version), TMsgDlgType::mtError,
                                         mbOK);
      return false;
    }
    {
      SavedListOpening opening(*this);
      outcome = RecheckFiles(opened, FSavedListLookup, opening);
    }
  } catch (const std::bad_alloc&) {
    // Nothing of the list was taken: the one shown stays, and the window goes on.
    ShowRowAndGroupCounts();
    CurrentMessageDialogs().MessageDlg(QString::fromUtf8(kOpeningOutOfMemory), TMsgDlgType::mtError, mbOK);
    CloseIfPending();
    return false;
  }
  if (outcome.stopped) {
    ShowRowAndGroupCounts();
    ShowStatusMessage(QStringLiteral("保存した検索結果を開くのを中止しました: %1").arg(PathText(path)));
    CloseIfPending();
    return false;
  }
  const TSearchMode mode = opened.RunMode;
  FResults->TakeRowsOf(opened);
  FIgnoredGroups = 0;
  // The next search runs in the mode of the list, comparing as it did.
  CheckModeButton(mode);
  if (mode == smContentMatch)
    ComboBox1->setCurrentText(FResults->RunWholeFile ? kWholeFileItem
                                                     : QString::number(FResults->RunBlockSize));
  ApplyFilterBox();
  FitPathColumn();
  ShowRowAndGroupCounts();
  ShowStatusMessage(QStringLiteral("保存した検索結果を開きました: %1").arg(PathText(path)));
  QStringList parts;
  if (!outcome.gone.empty())
    parts << NamedPaths(QStringLiteral("次のファイルは見つからないため、一覧から外しました。"), outcome.gone);
  if (outcome.changed > 0) {
    parts << QStringLiteral("%1 個のファイルは保存された後に変更されています。新しい検索まで操作できません。")
                 .arg(Grouped(static_cast<int64_t>(outcome.changed)));
  }
  if (!parts.isEmpty())
    CurrentMessageDialogs().MessageDlg(parts.join(QStringLiteral("\n\n")), TMsgDlgType::mtInformation, mbOK);
  CloseIfPending();
  return true;
}

void TForm1::TB_ListView_ShowInFolderClick() {
  const std::optional<std::size_t> row = LowestSelectedResultRow();
  if (!row) return;
  const std::string path(FResults->Caption(*row));
  if (FFileManagerCaller) {
    ShowInFolder(path, *FFileManagerCaller);
  } else {
    ShowInFolder(path);
  }
}

}  // namespace ombrell
