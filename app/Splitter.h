#pragma once
// A thin bar that the user drags to change the height (or width) of the control before it.
#include <QWidget>

namespace ombrell {

class TSplitter : public QWidget {
  Q_OBJECT
 public:
  TSplitter(Qt::Orientation orientation, QWidget* sized, QWidget* parent = nullptr);

  static constexpr int kThickness = 3;
  static constexpr int kMinimumSize = 30;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int Along(const QPoint& global) const;
  int SizeOfSized() const;
  void Resize(int size);

  Qt::Orientation FOrientation;
  QWidget* FSized;
  bool FDragging = false;
  int FStartPos = 0;
  int FStartSize = 0;
};

}  // namespace ombrell
