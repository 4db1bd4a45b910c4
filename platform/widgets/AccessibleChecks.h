#pragma once
// What assistive technology hears when the check of a table's current row changes (Space on any
// of its cells, a click on its box): the new state of the current cell at once, as a screen
// reader announces a check box's. A command that changes the checks of many rows is not told
// row by row.
#include <QList>

class QAbstractItemView;
class QTableView;
class QAccessibleInterface;
class QModelIndex;

namespace ombrell {

// Announces the current cell's new check state whenever the view's model changes the check of
// the current row alone (set the model first). The view takes the interface of
// AccessibleCheckTable, whose current cell then offers the toggle that screen readers look for.
void AnnounceCurrentRowCheck(QTableView& view);

// The current cell, when a change of the model's cells from topLeft to bottomRight in roles is a
// change of the current row's check alone; nullptr otherwise.
QAccessibleInterface* CheckChangeToAnnounce(QAbstractItemView& view, const QModelIndex& topLeft,
                                            const QModelIndex& bottomRight, const QList<int>& roles);

}  // namespace ombrell
