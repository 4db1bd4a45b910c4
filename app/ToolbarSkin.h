#pragma once
// The skin of the docks, toolbars and the popup menu, and the window's panel colour, as one
// style sheet built from the skin's colour table.
#include <QColor>
#include <QString>
#include <cstdint>

class QWidget;

namespace ombrell {

// A colour as the designer stored it: red in the low byte.
QColor ColorFromTColor(uint32_t value);

// 9C8E8C as a TColor: red 140, green 142, blue 156.
QColor PanelColor();

QString ToolbarSkinStyleSheet();

// Captions drawn in white on the panel colour.
void UseWhiteCaptions(QWidget& widget);

}  // namespace ombrell
