#pragma once
// Draws the result list's cells, a protected row or one whose file changed greyed as a disabled
// one (its check box too), while it can still be selected and opened.
#include <QStyledItemDelegate>

namespace ombrell {

class ResultListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace ombrell
