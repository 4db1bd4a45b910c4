/*
 * Limits the check box to the first column, in the mouse handling and in the drawing alike, and
 * greys a row by what the model's two row roles answer.
 */
#include "app/ResultListDelegate.h"

#include <QEvent>

#include "app/ResultListModel.h"

namespace ombrell {

namespace {

constexpr int kBoxColumn = 0;

bool IsMouseEvent(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ResultListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  // A click beside the path is a click on the row, never on its check.
  if (index.column() != kBoxColumn && IsMouseEvent(*event)) return false;
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void ResultListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // The model gives every cell a check state, from which the base call sets this flag, so it can
  // only be taken off afterwards.
  if (index.column() != kBoxColumn) option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
  if (!index.data(ResultListModel::kProtectedRole).toBool() &&
      !index.data(ResultListModel::kChangedRole).toBool())
    return;
  // Only the drawing changes here: the item's flags, which decide on selecting, stay the model's.
  option->state &= ~QStyle::State_Enabled;
  option->palette.setCurrentColorGroup(QPalette::Disabled);
}

}  // namespace ombrell
