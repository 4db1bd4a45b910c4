/*
 * Draws a status bar as a row of panels and lets a progress bar sit inside one of them. Panel
 * widths, texts and hints are kept in parallel lists that share one index, and painting, hit
 * testing and tooltips take their rectangles from the same calculation. The progress bar becomes a
 * child of the status bar and works out its place from the panel widths. Its 64-bit maximum is
 * scaled down to fit an int, and later positions use that same scale, so the maximum has to be set
 * before the positions.
 */
#include "components/widgets/STSPRBAR.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <algorithm>
#include <limits>

namespace ombrell {

namespace {

constexpr int kBarHeight = 19;
constexpr int kPanelGap = 2;
constexpr int kTextMargin = 4;

int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kBarHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TStatusBar::SetPanelWidth(int32_t index, int32_t width) {
  FPanels.at(static_cast<std::size_t>(index)) = width;
  update();
}

// Resizing all three lists together keeps an index valid in each; remaining panels keep their text
// and hint, new ones start empty.
void TStatusBar::SetPanels(std::vector<int32_t> widths) {
  FPanels = std::move(widths);
  FTexts.resize(FPanels.size());
  FHints.resize(FPanels.size());
  update();
}

QString TStatusBar::PanelText(int32_t index) const {
  return FTexts.at(static_cast<std::size_t>(index));
}

void TStatusBar::SetPanelText(int32_t index, const QString& text) {
  FTexts.at(static_cast<std::size_t>(index)) = text;
  update();
}

// Margins on both sides and one gap are added: a text 50 pixels wide needs 50 + 8 + 2 = 60.
int32_t TStatusBar::PanelTextWidth(int32_t index) const {
  const QString& text = FTexts.at(static_cast<std::size_t>(index));
  return text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text) + 2 * kTextMargin + kPanelGap;
}

QString TStatusBar::PanelHint(int32_t index) const {
  return FHints.at(static_cast<std::size_t>(index));
}

void TStatusBar::SetPanelHint(int32_t index, const QString& hint) {
  FHints.at(static_cast<std::size_t>(index)) = hint;
}

// The last panel takes the rest of the bar, whatever its own width: 50, 80 and 10 in a bar of 300
// start at 0, 52 and 134, the last being 166 wide. An unknown index gives a null rectangle.
QRect TStatusBar::PanelRect(int32_t index) const {
  int left = 0;
  for (int32_t i = 0; i < PanelCount(); ++i) {
    const bool last = i == PanelCount() - 1;
    const int right = last ? width() : left + PanelWidthAt(i);
    if (i == index) return QRect(left, 0, std::max(0, right - left), height());
    left = right + kPanelGap;
  }
  return {};
}

// A point in the gap between two panels belongs to neither and gives -1.
int32_t TStatusBar::PanelAt(const QPoint& pos) const {
  for (int32_t i = 0; i < PanelCount(); ++i)
    if (PanelRect(i).contains(pos)) return i;
  return -1;
}

QSize TStatusBar::sizeHint() const {
  return {100, kBarHeight};
}

bool TStatusBar::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const int32_t panel = PanelAt(help->pos());
  const QString hint = panel >= 0 ? PanelHint(panel) : QString();
  if (hint.isEmpty()) {
    QToolTip::hideText();
    // Ignored, the event can go on to the parent widget.
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), hint, this, PanelRect(panel));
  }
  return true;
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int32_t i = 0; i < PanelCount(); ++i) {
    const QRect rect = PanelRect(i);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect;
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, this);
    const QString& text = FTexts[static_cast<std::size_t>(i)];
    if (text.isEmpty()) continue;
    const QRect inside = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text, Qt::ElideRight, inside.width()));
  }
}

TStatusProgressBar::TStatusProgressBar(QWidget* parent)
    : QProgressBar(parent), FPacing([this](int value) { setValue(value); }) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void TStatusProgressBar::SetStatusBar(TStatusBar* bar, bool fromDesign) {
  if (bar == FStatusBar) return;
  // At design time the index set earlier is kept; otherwise a new bar starts at panel 0.
  const int32_t index = fromDesign ? FPanelIndex : 0;
  PlaceInPanel(bar, index);
  FStatusBar = bar;
  FPanelIndex = index;
}

void TStatusProgressBar::SetPanelIndex(int32_t index) {
  PlaceInPanel(FStatusBar, index);
  FPanelIndex = index;
}

int32_t TStatusProgressBar::PanelLeft(const TStatusBar& bar, int32_t index) {
  if (index == 0) return 0;
  int32_t left = kPanelGap;
  for (int32_t i = 0; i < index; ++i)
    left += bar.PanelWidthAt(i);
  return left;
}

// The gap comes off the width of middle panels: after one of 50, a panel of 80 starts at 52 and is
// 78 wide.
int32_t TStatusProgressBar::PanelWidth(const TStatusBar& bar, int32_t index) {
  if (index == bar.PanelCount() - 1) return bar.width() - PanelLeft(bar, index);
  return index == 0 ? bar.PanelWidthAt(index) : bar.PanelWidthAt(index) - kPanelGap;
}

void TStatusProgressBar::PlaceInPanel(TStatusBar* bar, int32_t index) {
  // Read first, because setParent hides the widget.
  const bool shown = !isHidden();
  QWidget* target = bar ? static_cast<QWidget*>(bar) : window();
  // Without a parent, window() is the progress bar itself, which cannot be its own parent.
  if (target != parentWidget() && target != this) {
    setParent(target);
    setVisible(shown);
  }
  if (!bar || index < 0 || index >= bar->PanelCount()) return;
  setGeometry(PanelLeft(*bar, index), 2, PanelWidth(*bar, index), bar->height() - 2);
}

void TStatusProgressBar::SetMax(int64_t max) {
  // Halves the maximum until it fits: 5,000,000,000 takes two shifts and gives a range up to
  // 1,250,000,000.
  FShift = 0;
  while ((max >> FShift) > std::numeric_limits<int>::max())
    ++FShift;
  setRange(0, ClampToInt(max >> FShift));
  FPacing.Reset(value());  // a position held belongs to the old range
}

void TStatusProgressBar::SetPosition(int64_t position) {
  // Capped at the maximum because QProgressBar ignores values outside its range.
  FPacing.SetValue(std::min(ClampToInt(position >> FShift), maximum()));
}

}  // namespace ombrell
