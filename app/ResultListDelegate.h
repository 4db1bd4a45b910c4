#pragma once
// Draws the result list's cells, a protected row or one whose file changed greyed as a disabled
// one (its check box too), while it can still be selected and opened. Every cell carries its row's
// check, for the keyboard and for assistive technology; the box is drawn, and clicked, in the first
// column only.
#include <QStyledItemDelegate>

namespace ombrell {

class ResultListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace ombrell
