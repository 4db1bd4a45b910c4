// Our accessible interface of a table with check boxes: children where Qt's own interface has
// them, the toggle offered where a screen reader looks for it, and the cells right as rows come
// and go.
#include "platform/widgets/AccessibleCheckTable.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace ombrell::test {
namespace {

constexpr int kColumns = 3;
constexpr int kUncheckable = 3;  // the row whose box cannot be checked

QString CellText(int row, int column) {
  return QStringLiteral("r%1c%2").arg(row).arg(column);
}

class AccessibleCheckTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fill(4);
    view.setModel(&model);
    UseAccessibleCheckTable(view);
    view.resize(500, 300);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::OtherFocusReason);
  }

  // Rows of three cells, a box in the first.
  void fill(int rows) {
    model.clear();
    model.setHorizontalHeaderLabels(
        {QStringLiteral("名前"), QStringLiteral("大きさ"), QStringLiteral("日付")});
    for (int row = 0; row < rows; ++row)
      model.appendRow(makeRow(row));
  }
  static QList<QStandardItem*> makeRow(int row) {
    QList<QStandardItem*> items;
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QStandardItem(CellText(row, column));
      item->setEditable(false);
      if (column == 0) {
        item->setCheckState(Qt::Unchecked);
        item->setCheckable(row != kUncheckable);
      }
      items << item;
    }
    return items;
  }

  QAccessibleInterface* table() { return QAccessible::queryAccessibleInterface(&view); }
  QAccessibleInterface* cell(int row, int column) { return table()->tableInterface()->cellAt(row, column); }
  QStringList actions(int row, int column) { return cell(row, column)->actionInterface()->actionNames(); }
  void toggle(int row, int column) { cell(row, column)->actionInterface()->doAction(kToggleCheckAction); }
  Qt::CheckState check(int row) { return model.item(row, 0)->checkState(); }
  void setCurrent(int row, int column) { view.setCurrentIndex(model.index(row, column)); }

  QStandardItemModel model;
  QTableView view;
};

// The view names a cell in its events by the number Qt's own interface gives it: ours has each
// header and cell where Qt's has it, and answers for it as Qt's does.
TEST_F(AccessibleCheckTableTest, EveryChildStandsAndAnswersAsInQtsOwnInterface) {
  QTableView plain;  // the same table with Qt's own interface
  plain.setModel(&model);
  view.resize(500, 70);  // the last rows out of sight
  plain.resize(view.size());
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
  model.item(1, 0)->setCheckState(Qt::Checked);
  for (QTableView* table : {&view, &plain}) {
    table->setCurrentIndex(model.index(1, 1));
    table->selectionModel()->select(model.index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QAccessibleInterface* qts = QAccessible::queryAccessibleInterface(&plain);
  QAccessibleInterface* ours = table();
  ASSERT_NE(qts->tableInterface(), nullptr);
  ASSERT_NE(ours->tableInterface(), nullptr);
  ASSERT_EQ(ours->childCount(), qts->childCount());
  EXPECT_EQ(qts->tableInterface()->cellAt(0, 0)->actionInterface()->actionNames(),
            QStringList{QAccessibleActionInterface::toggleAction()})
      << "Qt's own, which a screen reader takes for no check box";
  EXPECT_TRUE(ours->tableInterface()->cellAt(0, 0)->actionInterface()->actionNames().isEmpty());
  ASSERT_EQ(ours->childCount(), (model.rowCount() + 1) * (kColumns + 1))
      << "a row of headers, a header leading each row";
  const auto where = [](QAccessibleInterface* child, QTableView& table) {
    return child->rect().translated(-table.mapToGlobal(QPoint(0, 0)));
  };
  for (int index = 0; index < qts->childCount(); ++index) {
    SCOPED_TRACE(index);
    QAccessibleInterface* theirs = qts->child(index);
    QAccessibleInterface* mine = ours->child(index);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(ours->indexOfChild(mine), index);
    EXPECT_EQ(mine->parent(), ours);
    EXPECT_EQ(mine->role(), theirs->role());
    EXPECT_EQ(mine->text(QAccessible::Name), theirs->text(QAccessible::Name));
    EXPECT_EQ(mine->text(QAccessible::Description), theirs->text(QAccessible::Description));
    // Qt's row headers stay where they were as the view scrolls; ours, with their rows.
    if (theirs->tableCellInterface()) {
      EXPECT_EQ(where(mine, view), where(theirs, plain));
    }
    const QAccessible::State state = mine->state();
    const QAccessible::State expected = theirs->state();
    EXPECT_EQ(state.invisible, expected.invisible);
    EXPECT_EQ(state.checked, expected.checked);
    EXPECT_EQ(state.checkable, expected.checkable);
    EXPECT_EQ(state.selected, expected.selected);
    EXPECT_EQ(state.focused, expected.focused);
    EXPECT_EQ(state.selectable, expected.selectable);
    EXPECT_EQ(state.extSelectable, expected.extSelectable);
    ASSERT_EQ(mine->tableCellInterface() != nullptr, theirs->tableCellInterface() != nullptr);
    if (!theirs->tableCellInterface()) continue;
    EXPECT_EQ(mine->tableCellInterface()->rowIndex(), theirs->tableCellInterface()->rowIndex());
    EXPECT_EQ(mine->tableCellInterface()->columnIndex(), theirs->tableCellInterface()->columnIndex());
    EXPECT_EQ(mine->tableCellInterface()->isSelected(), theirs->tableCellInterface()->isSelected());
  }
  EXPECT_TRUE(ours->tableInterface()->cellAt(1, 1)->state().focused);
  EXPECT_TRUE(ours->tableInterface()->cellAt(3, 0)->state().invisible);
  EXPECT_FALSE(ours->tableInterface()->cellAt(0, 0)->state().invisible);
}

// A cell's header is the table's child: asked again (a screen reader asks at every move), the same.
TEST_F(AccessibleCheckTableTest, ACellsHeadersAreTheTablesOwn) {
  QAccessibleInterface* all = table();
  const int width = kColumns + 1;
  for (int column = 0; column < kColumns; ++column) {
    QAccessibleInterface* header = all->child(1 + column);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(QAccessible::Name), model.horizontalHeaderItem(column)->text());
    EXPECT_EQ(all->tableInterface()->columnDescription(column), header->text(QAccessible::Name));
    for (int row = 0; row < 2; ++row)
      EXPECT_EQ(cell(row, column)->tableCellInterface()->columnHeaderCells(),
                QList<QAccessibleInterface*>{header});
    EXPECT_EQ(header->rect().left(), cell(0, column)->rect().left());
    EXPECT_EQ(header->rect().width(), cell(0, column)->rect().width() + 1) << "with the grid line";
    EXPECT_LT(header->rect().top(), cell(0, column)->rect().top());
  }
  view.resize(500, 70);
  view.scrollToBottom();  // the headers of rows move with them
  for (int row = 0; row < model.rowCount(); ++row) {
    QAccessibleInterface* header = all->child((row + 1) * width);
    EXPECT_EQ(cell(row, 1)->tableCellInterface()->rowHeaderCells(), QList<QAccessibleInterface*>{header});
    EXPECT_EQ(header->rect().top(), cell(row, 1)->rect().top()) << row;
  }
  view.verticalHeader()->hide();
  EXPECT_TRUE(all->child(width)->state().invisible)
      << "a hidden header is still counted, as the view counts it";
  EXPECT_EQ(all->childCount(), (model.rowCount() + 1) * width);
}

// The toggle is offered by the current cell once it is offered there, until the current cell
// moves, and only where there is a box that can be checked; it checks and unchecks the box.
TEST_F(AccessibleCheckTableTest, TheCurrentCellOffersTheToggleFromTheOfferUntilItMoves) {
  setCurrent(1, 0);
  EXPECT_TRUE(actions(1, 0).isEmpty()) << "nothing offered yet";
  OfferToggleOnCurrentCell(view);
  EXPECT_EQ(actions(1, 0), QStringList{QStringLiteral("toggle")}) << "the name a screen reader looks for";
  EXPECT_TRUE(actions(0, 0).isEmpty()) << "another row";
  toggle(1, 0);
  EXPECT_EQ(check(1), Qt::Checked);
  EXPECT_TRUE(cell(1, 0)->state().checked);
  toggle(1, 0);
  EXPECT_EQ(check(1), Qt::Unchecked);
  OfferToggleOnCurrentCell(view);  // again, as a second Space does

  setCurrent(2, 0);
  EXPECT_TRUE(actions(2, 0).isEmpty()) << "withdrawn as the current cell moves";
  EXPECT_TRUE(actions(1, 0).isEmpty());
  toggle(1, 0);
  EXPECT_EQ(check(1), Qt::Unchecked) << "a toggle no longer offered does nothing";
  setCurrent(1, 0);
  EXPECT_TRUE(actions(1, 0).isEmpty()) << "nor offered again on coming back";

  setCurrent(kUncheckable, 0);
  OfferToggleOnCurrentCell(view);
  EXPECT_TRUE(actions(kUncheckable, 0).isEmpty()) << "a box that cannot be checked";
  toggle(kUncheckable, 0);
  EXPECT_EQ(check(kUncheckable), Qt::Unchecked);
  setCurrent(0, 1);
  OfferToggleOnCurrentCell(view);
  EXPECT_TRUE(actions(0, 1).isEmpty()) << "a cell without a box";
}

// A view given another selection model tells nobody of the first one's moves.
TEST_F(AccessibleCheckTableTest, TheToggleIsWithdrawnAsTheCurrentCellMovesUnderANewSelectionModel) {
  setCurrent(1, 0);
  OfferToggleOnCurrentCell(view);
  auto* replacement = new QItemSelectionModel(&model, &view);
  view.setSelectionModel(replacement);
  replacement->setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
  replacement->setCurrentIndex(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_TRUE(actions(1, 0).isEmpty());
}

// Rows that come and go move the cells: each interface answers for the cell where it stands,
// whether or not the view told the table of the change (it does only while a screen reader
// listens); told, the table keeps none where its cell no longer is.
TEST_F(AccessibleCheckTableTest, EachCellAnswersForWhereItStandsAsRowsComeAndGo) {
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "told of each change, as while a screen reader listens" : "told nothing");
    const auto tell = [this, told](QAccessibleTableModelChangeEvent::ModelChangeType change, int first) {
      if (!told) return;
      QAccessibleTableModelChangeEvent event(&view, change);
      event.setFirstRow(first);
      event.setLastRow(first);
      table()->tableInterface()->modelChange(&event);
    };
    fill(4);
    tell(QAccessibleTableModelChangeEvent::ModelReset, 0);
    for (int row = 0; row < 4; ++row)
      ASSERT_EQ(cell(row, 1)->text(QAccessible::Name), CellText(row, 1));
    const QAccessible::Id moved = QAccessible::uniqueId(cell(3, 1));
    const QAccessible::Id first = QAccessible::uniqueId(cell(0, 0));
    const QAccessible::Id lastHeader = QAccessible::uniqueId(table()->child(4 * (kColumns + 1)));

    model.removeRow(0);
    tell(QAccessibleTableModelChangeEvent::RowsRemoved, 0);
    if (told) {
      EXPECT_EQ(QAccessible::accessibleInterface(moved), nullptr) << "the cell of a row that moved up";
      EXPECT_EQ(QAccessible::accessibleInterface(first), nullptr) << "the cell of the row removed";
      EXPECT_EQ(QAccessible::accessibleInterface(lastHeader), nullptr)
          << "the header of a row no longer there";
    }
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(cell(row, 1)->text(QAccessible::Name), CellText(row + 1, 1)) << row;
    EXPECT_EQ(table()->tableInterface()->rowCount(), 3);
    EXPECT_EQ(table()->tableInterface()->cellAt(3, 1), nullptr);

    model.insertRow(0, makeRow(9));
    tell(QAccessibleTableModelChangeEvent::RowsInserted, 0);
    EXPECT_EQ(cell(0, 1)->text(QAccessible::Name), CellText(9, 1));
    EXPECT_EQ(cell(1, 1)->text(QAccessible::Name), CellText(1, 1));
    EXPECT_EQ(cell(3, 2)->text(QAccessible::Name), CellText(3, 2));

    const QAccessible::Id before = QAccessible::uniqueId(cell(1, 0));
    QAccessibleTableModelChangeEvent changed(&view, QAccessibleTableModelChangeEvent::DataChanged);
    table()->tableInterface()->modelChange(&changed);
    EXPECT_EQ(QAccessible::uniqueId(cell(1, 0)), before) << "a change of data keeps every cell";

    fill(2);  // a reset
    tell(QAccessibleTableModelChangeEvent::ModelReset, 0);
    if (told) {
      EXPECT_EQ(QAccessible::accessibleInterface(before), nullptr);
    }
    EXPECT_EQ(cell(1, 0)->text(QAccessible::Name), CellText(1, 0));
    EXPECT_EQ(table()->childCount(), 3 * (kColumns + 1));
  }
}

// A cell answers for the view's rows under its root: shown another part of the model, the
// table answers for that part.
TEST_F(AccessibleCheckTableTest, CellsFollowTheRootTheViewShows) {
  QStandardItem* parent = model.item(2, 0);
  parent->appendRow(makeRow(7));  // as wide as the top rows: the cells are numbered alike
  parent->child(0, 0)->setText(QStringLiteral("inner0"));
  parent->child(0, 1)->setText(QStringLiteral("inner1"));
  ASSERT_EQ(cell(0, 0)->text(QAccessible::Name), CellText(0, 0));
  ASSERT_EQ(cell(0, 1)->text(QAccessible::Name), CellText(0, 1));
  view.setRootIndex(parent->index());
  EXPECT_EQ(table()->tableInterface()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0)->text(QAccessible::Name), QStringLiteral("inner0"));
  EXPECT_EQ(cell(0, 1)->text(QAccessible::Name), QStringLiteral("inner1"));
}

// The view takes our interface even when Qt's was made before; a second view of the same model
// has its own cells.
TEST_F(AccessibleCheckTableTest, EachViewTakesOurInterfaceEvenAfterQtsWasMade) {
  QTableView second;
  second.setModel(&model);
  QAccessibleInterface* qts = QAccessible::queryAccessibleInterface(&second);
  ASSERT_EQ(qts->tableInterface()->cellAt(0, 0)->actionInterface()->actionNames(),
            QStringList{QAccessibleActionInterface::toggleAction()});
  UseAccessibleCheckTable(second);
  second.setCurrentIndex(model.index(0, 0));
  OfferToggleOnCurrentCell(second);
  QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(&second);
  ASSERT_NE(ours->tableInterface(), nullptr);
  EXPECT_EQ(ours->tableInterface()->cellAt(0, 0)->actionInterface()->actionNames(),
            QStringList{kToggleCheckAction});
  EXPECT_EQ(table()->indexOfChild(ours->tableInterface()->cellAt(0, 0)), -1) << "another view's cell";
  EXPECT_EQ(table()->indexOfChild(ours->child(1)), -1) << "another view's header";
}

// Rows and columns are selected through the table as the view's selection allows.
TEST_F(AccessibleCheckTableTest, RowsAndColumnsAreSelectedAsTheViewAllows) {
  QAccessibleTableInterface* rows = table()->tableInterface();
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.clearSelection();
  EXPECT_TRUE(rows->selectRow(1));
  EXPECT_TRUE(rows->selectRow(2));
  EXPECT_EQ(rows->selectedRows(), (QList<int>{1, 2}));
  EXPECT_EQ(rows->selectedCellCount(), 2 * kColumns);
  EXPECT_EQ(rows->selectedCells().size(), 2 * kColumns);
  EXPECT_TRUE(rows->unselectRow(1));
  EXPECT_EQ(rows->selectedRows(), QList<int>{2});
  EXPECT_TRUE(rows->isRowSelected(2));
  EXPECT_FALSE(rows->selectColumn(0)) << "the view selects rows";
  EXPECT_FALSE(rows->selectRow(7));

  for (const auto mode : {QAbstractItemView::SingleSelection, QAbstractItemView::ContiguousSelection}) {
    view.setSelectionMode(mode);
    view.clearSelection();
    EXPECT_TRUE(rows->selectRow(0));
    EXPECT_TRUE(rows->selectRow(2));
    EXPECT_EQ(rows->selectedRows(), QList<int>{2}) << "the one row selected replaces the other";
    EXPECT_TRUE(rows->unselectRow(2));
    EXPECT_EQ(rows->selectedRowCount(), 0);
  }

  view.setSelectionMode(QAbstractItemView::NoSelection);
  EXPECT_FALSE(rows->selectRow(0));
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectItems);
  EXPECT_FALSE(rows->selectRow(0)) << "a whole row is more than the one item";
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectColumns);
  view.clearSelection();
  EXPECT_FALSE(rows->selectRow(0));
  EXPECT_TRUE(rows->selectColumn(1));
  EXPECT_EQ(rows->selectedColumns(), QList<int>{1});
  EXPECT_TRUE(rows->isColumnSelected(1));
  EXPECT_TRUE(rows->unselectColumn(1));
  EXPECT_EQ(rows->selectedColumnCount(), 0);
}

}  // namespace
}  // namespace ombrell::test
