#pragma once
// What assistive technology hears of a list: its name, and its row count as its description
// ("N 件"), kept up to date at the pace of ProgressPacer, so that a list filling by the thousand
// does not keep a screen reader talking.
#include <QString>

class QAbstractItemView;

namespace ombrell {

// Names the view and makes its description follow the row count of its model (set the model first).
void AnnounceRowCount(QAbstractItemView& view, const QString& name);

// The description for a count of rows.
QString RowCountText(int rows);

}  // namespace ombrell
