// The result list's model tells its views of new rows in batches, and every other change sees
// all rows.
#include "app/ResultListModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <string>

namespace ombrell {
namespace {

void addRows(ResultListModel& model, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string path = "/data/" + std::to_string(count - i);
    TResultRow row;
    row.FilePath = path;
    row.NameNo = 1;
    model.Add(row);
  }
}

TEST(ResultListModel, RowsAddedReachTheViewsInOneBatchAtTheNextEventProcessing) {
  ResultListModel model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  addRows(model, 1000);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.RowCount(), 1000);
  QCoreApplication::processEvents();
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 999);
  EXPECT_EQ(model.rowCount(), 1000);
  addRows(model, 10);
  QCoreApplication::processEvents();
  ASSERT_EQ(inserted.count(), 2);
  EXPECT_EQ(inserted[1][1].toInt(), 1000);
  EXPECT_EQ(model.rowCount(), 1010);
}

// The similar-picture mode's rows have nine columns: a change of checks is told for every one of
// them, and rows of that mode taken in (a saved list opened) bring their columns to the views.
TEST(ResultListModel, ChangesOfChecksAreToldForEveryColumnOfTheMode) {
  TResultRows pictures;
  pictures.RunMode = smSimilarImage;
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/p/" + std::to_string(i) + ".jpg";
    TResultRow row;
    row.FilePath = path;
    row.SimilarNo = 1;
    row.Identity = FileIdentity{.inode = static_cast<uint64_t>(i + 1), .size = 10, .regular = true};
    pictures.Add(row);
  }
  ResultListModel model;
  addRows(model, 2);
  QCoreApplication::processEvents();
  ASSERT_EQ(model.columnCount(), TResultRows::kColumnCount);
  model.TakeRowsOf(pictures);
  EXPECT_EQ(model.columnCount(), TResultRows::kImageColumnCount);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(model.setData(model.index(1, 7), Qt::Checked, Qt::CheckStateRole));
  model.SetAllChecked([](std::size_t) { return true; });
  ASSERT_EQ(changed.count(), 2);
  for (int change = 0; change < 2; ++change) {
    SCOPED_TRACE(change);
    EXPECT_EQ(changed[change][0].value<QModelIndex>().column(), 0);
    EXPECT_EQ(changed[change][1].value<QModelIndex>().column(), TResultRows::kImageColumnCount - 1);
  }
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed[1][1].value<QModelIndex>().row(), 2);
}

// A sort, a check of every row or a removal right after rows were added acts on all of them, and
// the views know all of them afterwards.
TEST(ResultListModel, ChangesRightAfterAddingSeeEveryRow) {
  ResultListModel model;
  addRows(model, 5);
  model.SortColumn = 0;
  model.Sort();
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("/data/1"));

  addRows(model, 3);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.SetAllChecked([](std::size_t) { return true; });
  EXPECT_EQ(model.rowCount(), 8);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 7);

  addRows(model, 2);
  model.RemoveIf([](std::size_t row) { return row % 2 == 0; });
  EXPECT_EQ(model.rowCount(), 5);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QCoreApplication::processEvents();
  EXPECT_EQ(inserted.count(), 0) << "the rows removed are not told of later";
  model.Clear();
  QCoreApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace ombrell
