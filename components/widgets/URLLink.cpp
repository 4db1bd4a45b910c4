/*
 * Colours and opens a link label and floats a hint window beside it. Entering saves the normal
 * font colour and applies the hover colour; leaving restores it and hides the hint. A move shows
 * the hint, and a left press resolves the link through LinkTarget before the opener gets it.
 * FPointerInside and FHintShowing guard these steps against events that repeat or come unpaired.
 */
#include "components/widgets/URLLink.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ombrell {
namespace {

// The floating hint: a borderless, stay-on-top window that draws the link at 2,2.
class LinkHintWindow : public QWidget {
 public:
  // Qt::ToolTip makes this a top-level window although it has a parent: move takes screen
  // coordinates, and the owner still deletes it.
  explicit LinkHintWindow(QWidget* owner)
      : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
  }

  void SetText(const QString& text) {
    text_ = text;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // drawText takes the baseline, so the ascent is added to put the top of the text at y 2.
    painter.drawText(QPoint(2, 2 + fontMetrics().ascent()), text_);
  }

 private:
  QString text_;
};

void OpenWithDesktop(const QUrl& target) {
  QDesktopServices::openUrl(target);
}

bool IsWebScheme(const QString& scheme) {
  return scheme == u"http" || scheme == u"https";
}

}  // namespace

TURLLink::TURLLink(QWidget* parent)
    : QLabel(parent),
      FHintFormColor(QPalette().color(QPalette::ToolTipBase)),
      FOpener(OpenWithDesktop),
      FHintWindow(new LinkHintWindow(this)) {
  setCursor(Qt::PointingHandCursor);
  // Without tracking, moves arrive only while a button is held, and hovering would show no hint.
  setMouseTracking(true);
  SetFontColor(Qt::blue);
}

TURLLink::~TURLLink() = default;

void TURLLink::SetURLType(TURLtype value) {
  if (value == FURLType) return;
  FURLType = value;
  update();
}

void TURLLink::SetLink(const QString& value) {
  if (value == FLink) return;
  FLink = value;
  update();
}

void TURLLink::SetLinkColor(const QColor& value) {
  if (value == FLinkColor) return;
  FLinkColor = value;
  update();
}

void TURLLink::SetEnableShowHint(bool value) {
  if (value == FEnableShowHint) return;
  FEnableShowHint = value;
  update();
}

void TURLLink::SetHintFormColor(const QColor& value) {
  if (value == FHintFormColor) return;
  FHintFormColor = value;
  update();
}

void TURLLink::SetHintFormFont(const QFont& value) {
  if (value == FHintFormFont) return;
  FHintFormFont = value;
  update();
}

void TURLLink::SetHintOffsetX(int value) {
  if (value == FHintOffsetX) return;
  FHintOffsetX = value;
  update();
}

void TURLLink::SetHintOffsetY(int value) {
  if (value == FHintOffsetY) return;
  FHintOffsetY = value;
  update();
}

QColor TURLLink::FontColor() const {
  return palette().color(QPalette::WindowText);
}

void TURLLink::SetFontColor(const QColor& value) {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, value);
  setPalette(colours);
}

void TURLLink::SetOpener(TURLOpener opener) {
  // An empty function brings back the desktop opener, so mousePressEvent can call FOpener without
  // testing it.
  FOpener = opener ? std::move(opener) : TURLOpener(OpenWithDesktop);
}

QUrl TURLLink::LinkTarget(TURLtype type, const QString& link) {
  const QUrl target(type == tpMAIL ? QStringLiteral("mailto:") + link : link, QUrl::StrictMode);
  if (!target.isValid()) return {};
  const QString scheme = target.scheme().toLower();
  if (IsWebScheme(scheme) && !target.host().isEmpty()) return target;
  if (scheme == u"mailto" && !target.path().isEmpty()) return target;
  return {};
}

void TURLLink::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  // A second enter without a leave must not take the hover colour for the normal one.
  if (!FPointerInside) FSavedFontColor = FontColor();
  FPointerInside = true;
  SetFontColor(FLinkColor);
  update();
}

void TURLLink::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  // A leave with no enter before it has no saved colour to restore.
  if (FPointerInside) SetFontColor(FSavedFontColor);
  FPointerInside = false;
  update();
  HideHint();
}

void TURLLink::mouseMoveEvent(QMouseEvent* event) {
  QLabel::mouseMoveEvent(event);
  // The hint is placed once and does not follow the pointer; after a press hides it, the next move
  // shows it again at the new place.
  if (FEnableShowHint && !FHintShowing) ShowHintAt(event->globalPosition().toPoint());
}

void TURLLink::mousePressEvent(QMouseEvent* event) {
  update();
  QLabel::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    const QUrl target = LinkTarget(FURLType, FLink);
    if (!target.isEmpty()) FOpener(target);  // the desktop's answer is not examined
  }
  HideHint();
}

void TURLLink::ShowHintAt(const QPoint& pointerOnScreen) {
  auto* hint = static_cast<LinkHintWindow*>(FHintWindow);
  QPalette colours = hint->palette();
  colours.setColor(QPalette::Window, FHintFormColor);
  colours.setColor(QPalette::WindowText, QPalette().color(QPalette::ToolTipText));
  hint->setPalette(colours);
  hint->setFont(FHintFormFont);
  hint->SetText(FLink);
  const QFontMetrics metrics(FHintFormFont);
  // The text starts at 2,2, so the 6 and 3 leave 4 pixels to its right and 1 below: an advance of
  // 100 gives a width of 106.
  hint->resize(metrics.horizontalAdvance(FLink) + 6, metrics.height() + 3);
  hint->move(pointerOnScreen.x() + FHintOffsetX, pointerOnScreen.y() + FHintOffsetY);
  hint->show();
  FHintShowing = true;
}

void TURLLink::HideHint() {
  if (!FHintShowing) return;
  FHintWindow->hide();
  FHintShowing = false;
}

}  // namespace ombrell
