// Geometry and fonts of Lumaret's windows, laid out in twips.
#pragma once

#include <QFont>
#include <QRect>

namespace lumaret {

// 15 twips are one logical pixel; Qt scales logical pixels on high-dpi screens, so the
// whole layout scales together.
int TwipsToPx(int twips);
QRect TwipRect(int left, int top, int width, int height);

enum class Face {
    SansSerif,  // in place of MS Sans Serif
    Mono,       // metrics of Courier New
    Display,    // a wide bold face in place of Copperplate Gothic Bold
};

// Sized in pixels at 96 dpi, so text scales exactly with the layout.
QFont WindowFont(Face face, double points, bool bold = false);
inline QFont DialogFont(double points = 8.25, bool bold = false) { return WindowFont(Face::SansSerif, points, bold); }

}  // namespace lumaret
