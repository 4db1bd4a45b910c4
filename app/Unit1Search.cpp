// TForm1: the search run and the result list it fills.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <new>

#include "app/MessageTexts.h"
#include "app/ResultListModel.h"
#include "app/TargetListModel.h"
#include "components/widgets/STSPRBAR.h"
#include "engine/FileOpenError.h"
#include "engine/GroupFilter.h"
#include "platform/core/DisplayText.h"
#include "platform/core/FolderCache.h"
#include "platform/core/SystemError.h"
#include "platform/widgets/MessageDialogs.h"

namespace ombrell {

namespace {

constexpr int kMinimumPathColumn = 230;
constexpr int kLastColumnRoom = 96;

}  // namespace

TSearchInputs TForm1::SearchInputs() const {
  TSearchInputs inputs;
  inputs.Targets = FTargets->Items();
  inputs.Roots = FTargets->Roots();
  inputs.TargetRoots = FTargets->ItemRoots();
  inputs.Mode = CheckedMode();
  inputs.WholeFile = ComboBox1->currentText() == kWholeFileItem;
  if (!inputs.WholeFile) inputs.BlockSize = ComboBox1->currentText().toInt();
  inputs.NameFragment = Edit1->text().toStdString();
  inputs.ImageDistance = DistanceOf(static_cast<TSimilarity>(std::clamp(cbSimilarity->currentIndex(), 0, 2)));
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
  inputs.UseCache = FUseCache;
  inputs.CacheFolder = FCacheFolder;
  inputs.Results = FResultSettings;
  inputs.Ignored = FIgnoreList;
  return inputs;
}

void TForm1::btnSearchStartClick() {
  if (FSearch.Running() || FOpenRunning) return;
  FUnreadFiles.clear();
  FCacheNotices.clear();
  FNotPictures = 0;
  IgnoreListNow();  // read before the run, which is given it as it is then
  try {
    {
      // The look-ups and reads of files in deep folders reach them from the folders reached
      // before; the folders are let go before any box waits on the user.
      const FolderCacheScope keptFolders;
      FSearch.Execute(SearchInputs(), *this, *this, *FResults);
      KeepChosenGroups(*FResults, FGroups, FTargets->SourcePaths());
    }
    FIgnoredGroups = FSearch.LeftOut.ignoredGroups;
    ApplyFilterBox();
    FitPathColumn();
    ShowRowAndGroupCounts();
    ShowNotPictures();
    ShowUnreadFiles();
    ShowCacheNotices();
  } catch (const EFOpenError& error) {
    FIgnoredGroups = FSearch.LeftOut.ignoredGroups;
    ApplyFilterBox();
    ShowRowAndGroupCounts();
    ShowCacheNotices();
    // The name decoded on its own: the message around it is UTF-8 whatever the name's bytes are.
    CurrentMessageDialogs().ShowMessage(
        QString::fromStdString(EFOpenError::Text(DisplayText(error.Path()).toStdString(), error.Error())));
  } catch (const std::bad_alloc&) {
    // The run has left no rows: the files it could not read are no news either.
    FUnreadFiles.clear();
    ShowRowAndGroupCounts();
    CurrentMessageDialogs().MessageDlg(QString::fromUtf8(kSearchOutOfMemory), TMsgDlgType::mtError, mbOK);
  } catch (const std::exception& error) {
    FIgnoredGroups = FSearch.LeftOut.ignoredGroups;
    ApplyFilterBox();
    ShowRowAndGroupCounts();
    ShowCacheNotices();
    CurrentMessageDialogs().ShowMessage(DisplayText(error.what()));
  }
  CloseIfPending();
}

void TForm1::ReadFailed(const std::string& path, int error) {
  FUnreadFiles.emplace_back(path, error);
}

// The files the run left out because they could not be read, in one box once the run is over.
void TForm1::ShowUnreadFiles() {
  if (FUnreadFiles.empty()) return;
  const QString text = NamedLines(QStringLiteral("次のファイルは読めないため比較から外しました。"),
                                  FUnreadFiles.size(), [this](std::size_t i) {
                                    const auto& [path, error] = FUnreadFiles[i];
                                    return DisplayText(path) + QStringLiteral(": ") +
                                           QString::fromStdString(SystemErrorText(error));
                                  });
  FUnreadFiles.clear();
  CurrentMessageDialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK);
}

void TForm1::btnSearchStopClick() {
  FSearch.ScanFlag = false;
  FOpenStop = true;  // a saved list being opened stops the same way
  SetRunning(false);
}

void TForm1::SetRunning(bool running) {
  if (running) ClearRowAndGroupCounts();  // the run empties the list
  // The run goes over every row it made: none may be hidden meanwhile.
  FilterBox->setEnabled(!running);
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
  for (int column = 1; column < FResults->columnCount() - 1; ++column)
    others += ListView1->columnWidth(column);
  others += kLastColumnRoom;
  const int widest = std::max(kMinimumPathColumn, ListView1->viewport()->width() - others);
  if (ListView1->columnWidth(0) > widest) ListView1->setColumnWidth(0, widest);
  if (ListView1->columnWidth(0) < kMinimumPathColumn) ListView1->setColumnWidth(0, kMinimumPathColumn);
}

void TForm1::ListView1ColumnClick(int column) {
  FResults->SortColumn = column;
  FResults->Sort();
}

}  // namespace ombrell
