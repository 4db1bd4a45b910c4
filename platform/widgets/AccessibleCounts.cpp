/*
 * Gives an item view its accessible name and row-count text, then sends the model's change signals
 * through a pacing object that rewrites the text.
 */
#include "platform/widgets/AccessibleCounts.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>

#include "platform/widgets/ProgressPacing.h"

namespace ombrell {

QString RowCountText(int rows) {
  return QStringLiteral("%1 件").arg(rows);
}

void AnnounceRowCount(QAbstractItemView& view, const QString& name) {
  view.setAccessibleName(name);
  QAbstractItemModel* model = view.model();
  // Without a model the description reads "0 件" and nothing is connected.
  const int rows = model ? model->rowCount() : 0;
  view.setAccessibleDescription(RowCountText(rows));
  if (!model) return;
  auto* pacing =
      new ProgressPacing([&view](int count) { view.setAccessibleDescription(RowCountText(count)); }, rows,
                         ProgressPacer::SteadyNow, &view);
  // Recounts top-level rows on each signal instead of adding differences: 3 rows inserted into 5
  // pass on 8. The model is the one captured here, so one set later is not followed.
  auto follow = [pacing, model] { pacing->SetValue(model->rowCount()); };
  QObject::connect(model, &QAbstractItemModel::rowsInserted, pacing, follow);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, pacing, follow);
  QObject::connect(model, &QAbstractItemModel::modelReset, pacing, follow);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, pacing, follow);
}

}  // namespace ombrell
