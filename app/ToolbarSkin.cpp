#include "app/ToolbarSkin.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace ombrell {

namespace {

struct SkinColors {
  QColor popup = ColorFromTColor(16185078);
  QColor border = ColorFromTColor(6710886);
  QColor toolbar = ColorFromTColor(13290186);
  QColor dockBorder = ColorFromTColor(7171437);
  QColor selItem = ColorFromTColor(14267058);
  QColor selPushed = ColorFromTColor(13408665);
  QColor separator = ColorFromTColor(9671571);
  QColor gradStart = ColorFromTColor(15984615);
  QColor gradEnd = ColorFromTColor(14267058);
  QColor popupGradStart = ColorFromTColor(13290186);
  QColor popupGradEnd = ColorFromTColor(15724527);
  QColor highlight = QApplication::palette().color(QPalette::Highlight);
  QColor menuText = QApplication::palette().color(QPalette::WindowText);
  QColor highlightText = QApplication::palette().color(QPalette::HighlightedText);
};

QString Hex(const QColor& color) {
  return color.name(QColor::HexRgb);
}

}  // namespace

QColor ColorFromTColor(uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

QColor PanelColor() {
  return ColorFromTColor(10260108);
}

void UseWhiteCaptions(QWidget& widget) {
  // Only the caption turns white: the indicators keep their own colours.
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
  widget.setPalette(palette);
}

QString ToolbarSkinStyleSheet() {
  const SkinColors c;
  const QString panel = Hex(PanelColor());
  QString sheet;
  sheet += QStringLiteral("#TBDock1, #TBDock2, #TBDock3, #TBDock4, #TBDock5 { background-color: %1; }\n")
               .arg(panel);
  sheet += QStringLiteral(
               "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2);"
               " border: 1px solid %3; spacing: 1px; padding: 1px; }\n")
               .arg(Hex(c.gradStart), Hex(c.toolbar), Hex(c.border));
  sheet += QStringLiteral("QToolBar::separator { background: %1; width: 1px; margin: 3px 3px; }\n")
               .arg(Hex(c.separator));
  sheet += QStringLiteral(
               "QToolBar QToolButton { color: %1; background: transparent; border: 1px solid transparent;"
               " padding: 1px 3px; }\n")
               .arg(Hex(c.menuText));
  sheet += QStringLiteral("QToolBar QToolButton:hover { background: %1; border: 1px solid %2; }\n")
               .arg(Hex(c.selItem), Hex(c.highlight));
  sheet += QStringLiteral("QToolBar QToolButton:pressed { background: %1; border: 1px solid %2; }\n")
               .arg(Hex(c.selPushed), Hex(c.highlight));
  // An item that stays on (キャッシュを使う) shows as pushed while it is.
  sheet += QStringLiteral("QToolBar QToolButton:checked { background: %1; border: 1px solid %2; }\n")
               .arg(Hex(c.selPushed), Hex(c.highlight));
  sheet += QStringLiteral("QToolBar QToolButton:disabled { color: %1; }\n").arg(Hex(c.dockBorder));
  sheet += QStringLiteral(
               "QMenu { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:0.12 %2,"
               " stop:0.121 %3); border: 1px solid %4; color: %5; }\n")
               .arg(Hex(c.popupGradStart), Hex(c.popupGradEnd), Hex(c.popup), Hex(c.border), Hex(c.menuText));
  sheet += QStringLiteral("QMenu::item { padding: 3px 20px 3px 24px; border: 1px solid transparent; }\n");
  sheet += QStringLiteral("QMenu::item:selected { background: %1; border: 1px solid %2; }\n")
               .arg(Hex(c.selItem), Hex(c.highlight));
  sheet += QStringLiteral("QMenu::item:disabled { color: %1; }\n").arg(Hex(c.separator));
  sheet += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 2px 4px 2px 24px; }\n")
               .arg(Hex(c.separator));
  // The criteria panel and the button strip share the panel colour.
  sheet += QStringLiteral("#Panel1, #Panel4 { background-color: %1; }\n").arg(panel);
  return sheet;
}

}  // namespace ombrell
