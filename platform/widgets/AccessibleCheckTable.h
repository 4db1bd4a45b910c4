#pragma once
// The accessible interface of a table view with check boxes, our own in place of Qt's: Qt's cells
// name their only action "Toggle" (and it selects the cell), but a screen reader speaks a cell's
// check only when the cell offers the action "toggle". Ours offer it on the current cell once the
// check of its row has changed there, until the current cell moves: a screen reader then speaks
// the new state, and reading a row as the arrows reach it says the check no more often than
// before (the cells' descriptions say it). Everything else a screen reader asks of the table, its
// cells and its headers is answered as Qt's own interface answers it.
#include <QString>

class QTableView;

namespace ombrell {

// What the cell offering it calls its action, as screen readers look for it.
inline const QString kToggleCheckAction = QStringLiteral("toggle");

// Gives the view our interface (set its model first; any time before or after the interface was
// first asked for).
void UseAccessibleCheckTable(QTableView& view);

// The view's current cell offers kToggleCheckAction, which checks or unchecks it as Space does,
// from now until the current cell changes (and only while the cell can be checked).
void OfferToggleOnCurrentCell(QTableView& view);

}  // namespace ombrell
