#include "app/ResultListDelegate.h"

#include "app/ResultListModel.h"

namespace ombrell {

void ResultListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!index.data(ResultListModel::kProtectedRole).toBool() &&
      !index.data(ResultListModel::kChangedRole).toBool())
    return;
  option->state &= ~QStyle::State_Enabled;
  option->palette.setCurrentColorGroup(QPalette::Disabled);
}

}  // namespace ombrell
