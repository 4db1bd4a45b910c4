#pragma once
// The skin of the docks, toolbars and the popup menu, and the window's panel colour, as one
// style sheet built from the skin's colour table. The skin is light: under a dark palette the
// toolbars, the menus and the result list's group shade take the palette's colours instead, so
// that the palette's light text stays readable.
#include <QColor>
#include <QString>
#include <cstdint>

class QPalette;
class QWidget;

namespace ombrell {

// A colour as the designer stored it: red in the low byte.
QColor ColorFromTColor(uint32_t value);

// 9C8E8C as a TColor: red 140, green 142, blue 156.
QColor PanelColor();

// Whether the palette draws dark text on light backgrounds (the skin's own setting).
bool IsLightPalette(const QPalette& palette);

// The background of every other group in the result list: the skin's light tint under a light
// palette, else the palette's alternate base (or base blended with highlight where the two are
// too alike to tell groups apart), always one the palette's text reads well on.
QColor GroupShade(const QPalette& palette);

// The contrast ratio of two colours (1 to 21), as accessibility guidelines measure it.
double ContrastRatio(const QColor& a, const QColor& b);

QString ToolbarSkinStyleSheet(const QPalette& palette);

// Captions drawn in white on the panel colour.
void UseWhiteCaptions(QWidget& widget);

}  // namespace ombrell
