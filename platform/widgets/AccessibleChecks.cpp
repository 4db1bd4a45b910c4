#include "platform/widgets/AccessibleChecks.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QTableView>

#include "platform/widgets/AccessibleCheckTable.h"

namespace ombrell {

namespace {

// Whether a change of the model's cells from topLeft to bottomRight in roles changes the check of
// the view's current row alone.
bool ChangesCurrentRowCheck(const QAbstractItemView& view, const QModelIndex& topLeft,
                            const QModelIndex& bottomRight, const QList<int>& roles) {
  if (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)) return false;
  const QModelIndex current = view.currentIndex();
  return current.isValid() && topLeft.row() == bottomRight.row() && current.row() == topLeft.row();
}

}  // namespace

QAccessibleInterface* CheckChangeToAnnounce(QAbstractItemView& view, const QModelIndex& topLeft,
                                            const QModelIndex& bottomRight, const QList<int>& roles) {
  if (!ChangesCurrentRowCheck(view, topLeft, bottomRight, roles)) return nullptr;
  const QModelIndex current = view.currentIndex();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
  QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
  return table ? table->cellAt(current.row(), current.column()) : nullptr;
}

void AnnounceCurrentRowCheck(QTableView& view) {
  QAbstractItemModel* model = view.model();
  if (!model) return;
  UseAccessibleCheckTable(view);
  QObject::connect(
      model, &QAbstractItemModel::dataChanged, &view,
      [&view](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
        if (!ChangesCurrentRowCheck(view, topLeft, bottomRight, roles)) return;
        // The action is what makes a screen reader speak a cell's check.
        OfferToggleOnCurrentCell(view);
        if (!QAccessible::isActive()) return;  // nobody listens
        QAccessibleInterface* cell = CheckChangeToAnnounce(view, topLeft, bottomRight, roles);
        if (!cell) return;
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent state(cell, changed);
        // Not a description change as well: the bridge sends it without the text, and a screen
        // reader that speaks the text it was sent fails on it.
        QAccessible::updateAccessibility(&state);
      });
}

}  // namespace ombrell
