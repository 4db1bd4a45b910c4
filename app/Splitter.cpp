/*
 * Remembers pointer position and widget size at the press, and on each move gives the sized widget
 * a new fixed size computed from those two. Because nothing builds on the previous move, clamping
 * leaves no drift between pointer and bar.
 */
#include "app/Splitter.h"

#include <QMouseEvent>
#include <algorithm>

namespace ombrell {

TSplitter::TSplitter(Qt::Orientation orientation, QWidget* sized, QWidget* parent)
    : QWidget(parent), FOrientation(orientation), FSized(sized) {
  // Vertical: the bar lies across and changes a height; horizontal: it stands and changes a width.
  if (orientation == Qt::Vertical) {
    setFixedHeight(kThickness);
    setCursor(Qt::SizeVerCursor);
  } else {
    setFixedWidth(kThickness);
    setCursor(Qt::SizeHorCursor);
  }
  setAutoFillBackground(true);
  QPalette shadow = palette();
  shadow.setColor(QPalette::Window, shadow.color(QPalette::Dark));
  setPalette(shadow);
}

int TSplitter::Along(const QPoint& global) const {
  return FOrientation == Qt::Vertical ? global.y() : global.x();
}

int TSplitter::SizeOfSized() const {
  return FOrientation == Qt::Vertical ? FSized->height() : FSized->width();
}

void TSplitter::Resize(int size) {
  // With a 400 pixel parent the size stays within 30 to 370; under 60 pixels the limit becomes 30,
  // since std::clamp needs low <= high.
  const int limit = std::max(
      kMinimumSize,
      (FOrientation == Qt::Vertical ? parentWidget()->height() : parentWidget()->width()) - kMinimumSize);
  size = std::clamp(size, kMinimumSize, limit);
  if (FOrientation == Qt::Vertical) {
    FSized->setFixedHeight(size);
  } else {
    FSized->setFixedWidth(size);
  }
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FDragging = true;
  // Global coordinates: the bar itself moves during the drag, so local ones would shift under the
  // pointer.
  FStartPos = Along(event->globalPosition().toPoint());
  FStartSize = SizeOfSized();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (FDragging) Resize(FStartSize + Along(event->globalPosition().toPoint()) - FStartPos);
}

void TSplitter::mouseReleaseEvent(QMouseEvent*) {
  FDragging = false;
}

}  // namespace ombrell
