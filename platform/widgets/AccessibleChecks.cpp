#include "platform/widgets/AccessibleChecks.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>

namespace ombrell {

QAccessibleInterface* CheckChangeToAnnounce(QAbstractItemView& view, const QModelIndex& topLeft,
                                            const QModelIndex& bottomRight, const QList<int>& roles) {
  if (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)) return nullptr;
  const QModelIndex current = view.currentIndex();
  if (!current.isValid() || topLeft.row() != bottomRight.row() || current.row() != topLeft.row())
    return nullptr;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
  QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
  return table ? table->cellAt(current.row(), current.column()) : nullptr;
}

void AnnounceCurrentRowCheck(QAbstractItemView& view) {
  QAbstractItemModel* model = view.model();
  if (!model) return;
  QObject::connect(
      model, &QAbstractItemModel::dataChanged, &view,
      [&view](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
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
