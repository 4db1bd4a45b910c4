// TForm1: what the similar-picture mode adds to the window: the preview beside the result list,
// the columns of its runs, and the count of the files that were no picture.
#include <QAction>
#include <QHeaderView>
#include <QSplitter>
#include <QTableView>
#include <algorithm>

#include "app/ImagePreview.h"
#include "app/MessageTexts.h"
#include "app/ResultListModel.h"
#include "app/Unit1.h"

namespace ombrell {

namespace {

// The picture columns' widths: group, distance, pixels.
constexpr int kPictureColumnWidths[] = {96, 48, 96};

}  // namespace

void TForm1::TB_ListView_PreviewClick() {
  ShowPreview(TB_ListView_Preview->isChecked());
}

void TForm1::ShowPreview(bool show) {
  TB_ListView_Preview->setChecked(show);
  if (show == !FImagePreview->isHidden()) return;
  if (!show) FPreviewWidth = PreviewWidth();  // a hidden pane has no width of its own
  FImagePreview->setVisible(show);
  if (!show) {
    FImagePreview->ShowRows({});  // nothing left decoding for a hidden pane
    return;
  }
  ShowSelectedPictures();
}

int TForm1::PreviewWidth() const {
  const QList<int> sizes = Splitter3->sizes();
  return FImagePreview->isHidden() || sizes.size() != 2 || sizes[1] <= 0 ? FPreviewWidth : sizes[1];
}

// Shown or hidden, the splitter keeps the width for the pane and gives the list what is left.
void TForm1::SetPreviewWidth(int width) {
  FPreviewWidth = width;
  const QList<int> sizes = Splitter3->sizes();
  const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
  Splitter3->setSizes({std::max(0, total - width), width});
}

// The first selected rows in the list's order, and the others counted, from the selection's
// ranges: a selection of a million rows is not gone through row by row.
void TForm1::ShowSelectedPictures() {
  if (FImagePreview->isHidden()) return;
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : ListView1->selectionModel()->selection())
    ranges.emplace_back(range.top(), range.bottom());
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::size_t> rows;
  std::size_t others = 0;
  int next = 0;  // ranges of other columns may cover the same rows
  for (const auto& [top, bottom] : ranges) {
    const int last = std::min(bottom, FResults->RowCount() - 1);
    for (int row = std::max(top, next); row <= last; ++row) {
      if (rows.size() < ImagePreview::kMostPictures) {
        rows.push_back(static_cast<std::size_t>(row));
      } else {
        others += static_cast<std::size_t>(last - row + 1);
        break;
      }
    }
    next = std::max(next, last + 1);
  }
  FImagePreview->ShowRows(rows, others);
}

void TForm1::ShowNotPictures() {
  if (FResults->RunMode != smSimilarImage || FNotPictures == 0) return;
  ShowStatusMessage(
      QStringLiteral("画像として読めないファイル: %1 件").arg(Grouped(static_cast<int64_t>(FNotPictures))));
}

void TForm1::ArrangeColumnsForRunMode() {
  QHeaderView* header = ListView1->horizontalHeader();
  const bool pictures = FResults->columnCount() > TResultRows::kColumnCount;
  // Name and content numbers are never set in this mode.
  ListView1->setColumnHidden(1, pictures);
  ListView1->setColumnHidden(3, pictures);
  if (pictures) {
    // Beside the paths: group, distance, pixels.
    for (int i = 0; i < 3; ++i) {
      const int column = TResultRows::kSimilarColumn + i;
      header->resizeSection(column, kPictureColumnWidths[i]);
      header->moveSection(header->visualIndex(column), 1 + i);
    }
  }
  FitPathColumn();
}

}  // namespace ombrell
