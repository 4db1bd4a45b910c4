/*
 * Builds the window's style sheet and tints from one table of colours. ToolbarSkinStyleSheet fills
 * the table from fixed values under a light palette, or from the palette itself under a dark one,
 * and then writes the rules from it and the panel colour. Enabled captions are measured with
 * ContrastRatio and fall back to black or white where the wanted colour reads poorly; GroupShade
 * uses the same measure for the result list. Nothing is remembered between calls, so a changed
 * palette needs them made again.
 */
#include "app/ToolbarSkin.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ombrell {

namespace {

// The toolbar skin's table, or under a dark palette the same roles in the palette's colours.
struct SkinColors {
  QColor popup, border, toolbar, dockBorder, selItem, selPushed, separator, gradStart;
  QColor popupGradStart, popupGradEnd, highlight, menuText, buttonText, disabledText, menuDisabledText;
};

// A light tint of the toolbar skin.
const QColor kSkinGroupShade(231, 231, 243);

// The least contrast of text and background that reads well (WCAG AA for normal text).
constexpr double kReadableContrast = 4.5;

QColor Blend(const QColor& from, const QColor& to, double share) {
  const auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// A text colour that reads on background: wanted when it does, else the nearer of black and white.
QColor ReadableOn(const QColor& background, const QColor& wanted) {
  if (ContrastRatio(background, wanted) >= kReadableContrast) return wanted;
  return ContrastRatio(background, Qt::black) >= ContrastRatio(background, Qt::white) ? QColor(Qt::black)
                                                                                      : QColor(Qt::white);
}

SkinColors SkinTable(const QPalette& palette) {
  SkinColors c;
  c.popup = ColorFromTColor(16185078);
  c.border = ColorFromTColor(6710886);
  c.toolbar = ColorFromTColor(13290186);
  c.dockBorder = ColorFromTColor(7171437);
  c.selItem = ColorFromTColor(14267058);
  c.selPushed = ColorFromTColor(13408665);
  c.separator = ColorFromTColor(9671571);
  c.gradStart = ColorFromTColor(15984615);
  c.popupGradStart = ColorFromTColor(13290186);
  c.popupGradEnd = ColorFromTColor(15724527);
  c.highlight = palette.color(QPalette::Highlight);
  // The skin is light whatever the palette: its captions are dark.
  c.menuText = ReadableOn(c.popup, palette.color(QPalette::WindowText));
  // Measured on the darker end of the toolbar's gradient, where dark text has the least contrast.
  c.buttonText = ReadableOn(c.toolbar, palette.color(QPalette::WindowText));
  c.disabledText = c.dockBorder;
  c.menuDisabledText = c.separator;
  return c;
}

SkinColors PaletteTable(const QPalette& palette) {
  SkinColors c;
  const QColor button = palette.color(QPalette::Button);
  const QColor window = palette.color(QPalette::Window);
  c.highlight = palette.color(QPalette::Highlight);
  c.toolbar = button;
  c.gradStart = button.lighter(115);
  c.border = palette.color(QPalette::Shadow);
  c.dockBorder = c.border;
  c.separator = palette.color(QPalette::Mid);
  // The pressed state takes more of the highlight than the hovered one, so that the two can be
  // told apart.
  c.selItem = Blend(button, c.highlight, 0.35);
  c.selPushed = Blend(button, c.highlight, 0.55);
  c.popup = window;
  c.popupGradStart = button;
  c.popupGradEnd = window;
  c.buttonText = ReadableOn(button, palette.color(QPalette::ButtonText));
  c.menuText = ReadableOn(window, palette.color(QPalette::WindowText));
  // Needs buttonText settled above: a disabled caption stands 45 percent of the way from the
  // background to the text.
  c.disabledText = Blend(button, c.buttonText, 0.45);
  c.menuDisabledText = Blend(window, c.menuText, 0.45);
  return c;
}

QString Hex(const QColor& color) {
  return color.name(QColor::HexRgb);
}

// Each channel, 0 to 1, is made linear before it is weighted. The weights add up to 1, so black
// gives 0 and white 1.
double RelativeLuminance(const QColor& color) {
  const auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

QColor ColorFromTColor(uint32_t value) {
  // Bits above the low 24 are dropped. 14267058 gives 178 for red and green and 217 for blue.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

QColor PanelColor() {
  return ColorFromTColor(10260108);
}

bool IsLightPalette(const QPalette& palette) {
  // Both pairs must be dark on light; equal lightness counts as not light.
  return palette.color(QPalette::Window).lightness() > palette.color(QPalette::WindowText).lightness() &&
         palette.color(QPalette::Base).lightness() > palette.color(QPalette::Text).lightness();
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05 keeps
  // black from dividing by zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor GroupShade(const QPalette& palette) {
  if (IsLightPalette(palette)) return kSkinGroupShade;
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  QColor shade = palette.color(QPalette::AlternateBase);
  // Too close to the base to tell the groups apart: a touch of the highlight instead.
  if (std::abs(shade.lightness() - base.lightness()) < 10)
    shade = Blend(base, palette.color(QPalette::Highlight), 0.25);
  // Never at the cost of the text: back towards the base until it reads.
  for (double share = 0.8; ContrastRatio(shade, text) < kReadableContrast && share > 0; share -= 0.2)
    shade = Blend(base, shade, share);
  // Each step blends the shade of the step before, so what is left of the first shade falls to
  // 0.8, 0.48, then 0.192. If the text still does not read, the plain base is used and the groups
  // look alike.
  return ContrastRatio(shade, text) >= kReadableContrast ? shade : base;
}

void UseWhiteCaptions(QWidget& widget) {
  // Only the caption turns white: the indicators keep their own colours.
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
  // Slightly grey, so that a disabled caption still differs from an enabled one.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
  widget.setPalette(palette);
}

QString ToolbarSkinStyleSheet(const QPalette& palette) {
  const SkinColors c = IsLightPalette(palette) ? SkinTable(palette) : PaletteTable(palette);
  const QString panel = Hex(PanelColor());
  QString sheet;
  // The names after # are the object names set in TForm1; a control renamed there loses its rule
  // without any error.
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
               .arg(Hex(c.buttonText));
  // The keyboard's place is drawn as the pointer's.
  sheet += QStringLiteral(
               "QToolBar QToolButton:hover, QToolBar QToolButton:focus { background: %1;"
               " border: 1px solid %2; }\n")
               .arg(Hex(c.selItem), Hex(c.highlight));
  // Has the same weight as the hover rule above, so it must come later to win while the pointer is
  // on the button.
  sheet += QStringLiteral("QToolBar QToolButton:pressed { background: %1; border: 1px solid %2; }\n")
               .arg(Hex(c.selPushed), Hex(c.highlight));
  sheet += QStringLiteral("QToolBar QToolButton:disabled { color: %1; }\n").arg(Hex(c.disabledText));
  // The first 12 percent of the width is a shaded strip; the stops at 0.12 and 0.121 lie so close
  // that its edge looks sharp.
  sheet += QStringLiteral(
               "QMenu { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:0.12 %2,"
               " stop:0.121 %3); border: 1px solid %4; color: %5; }\n")
               .arg(Hex(c.popupGradStart), Hex(c.popupGradEnd), Hex(c.popup), Hex(c.border), Hex(c.menuText));
  // The transparent border holds the place of the selected item's border, so the caption does not
  // shift.
  sheet += QStringLiteral("QMenu::item { padding: 3px 20px 3px 24px; border: 1px solid transparent; }\n");
  sheet += QStringLiteral("QMenu::item:selected { background: %1; border: 1px solid %2; }\n")
               .arg(Hex(c.selItem), Hex(c.highlight));
  sheet += QStringLiteral("QMenu::item:disabled { color: %1; }\n").arg(Hex(c.menuDisabledText));
  sheet += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 2px 4px 2px 24px; }\n")
               .arg(Hex(c.separator));
  // The criteria panel and the button strip share the panel colour.
  sheet += QStringLiteral("#Panel1, #Panel4 { background-color: %1; }\n").arg(panel);
  return sheet;
}

}  // namespace ombrell
