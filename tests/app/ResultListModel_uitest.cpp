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
