#pragma once
// TStatusBar: a status bar of panels side by side, the last one taking the rest of the width.
// TStatusProgressBar: a progress bar that places itself inside one panel of such a bar.
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/widgets/ProgressPacing.h"

namespace ombrell {

class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusBar(QWidget* parent = nullptr);

  int32_t PanelCount() const { return static_cast<int32_t>(FPanels.size()); }
  // The stored width of panel i (the last panel is drawn to the bar's right edge whatever it is).
  int32_t PanelWidthAt(int32_t index) const { return FPanels.at(static_cast<std::size_t>(index)); }
  void SetPanelWidth(int32_t index, int32_t width);
  void SetPanels(std::vector<int32_t> widths);
  // The text drawn in panel i, and the hint shown while the pointer rests on it.
  QString PanelText(int32_t index) const;
  void SetPanelText(int32_t index, const QString& text);
  // The room panel i takes to show its text whole: the text, its margins and the gap before it.
  int32_t PanelTextWidth(int32_t index) const;
  QString PanelHint(int32_t index) const;
  void SetPanelHint(int32_t index, const QString& hint);
  // The panel under a point of the bar; -1 for none.
  int32_t PanelAt(const QPoint& pos) const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect PanelRect(int32_t index) const;

  std::vector<int32_t> FPanels;
  std::vector<QString> FTexts;
  std::vector<QString> FHints;
};

class TStatusProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit TStatusProgressBar(QWidget* parent = nullptr);

  TStatusBar* StatusBar() const { return FStatusBar; }
  // fromDesign: the assignment made while the window is built keeps the current PanelIndex; any
  // later assignment places the bar in panel 0.
  void SetStatusBar(TStatusBar* bar, bool fromDesign = false);
  int32_t PanelIndex() const { return FPanelIndex; }
  void SetPanelIndex(int32_t index);

  static int32_t PanelLeft(const TStatusBar& bar, int32_t index);
  static int32_t PanelWidth(const TStatusBar& bar, int32_t index);
  // A bar of nullptr makes the containing window the parent and leaves the bounds as they are.
  // An index that names no panel moves the bar into the status bar but leaves its bounds.
  void PlaceInPanel(TStatusBar* bar, int32_t index);

  // Max may come out below 0 (a count minus one of nothing): the bar then shows an empty range.
  // A range wider than the bar's own (a count of bytes) is scaled down to it.
  void SetMax(int64_t max);
  // Long loops set the position per item: the bar shows it at most ten times a second, and the
  // last position set within 100 ms (ProgressPacer), so that a screen reader keeps up.
  void SetPosition(int64_t position);
  // Whether a position set is still to be shown.
  bool PositionPending() const { return FPacing.Holding(); }
  // The clock of that pace (tests script it).
  void UseClock(ProgressPacer::Now now) { FPacing.UseClock(std::move(now)); }

 private:
  TStatusBar* FStatusBar = nullptr;
  int32_t FPanelIndex = 0;
  int FShift = 0;  // positions are shown divided by 2^FShift
  ProgressPacing FPacing;
};

}  // namespace ombrell
