// Geometry and fonts of Lumaret's windows, laid out in twips.
#pragma once

#include <QFont>
#include <QRect>

namespace lumaret {

// 15 twips are one logical pixel; Qt scales logical pixels on high-dpi screens, so the
// whole layout scales together.
int twipsToPx(int twips);
QRect twipRect(int left, int top, int width, int height);

// The monitor's client area. As wide as the flag bar and the PINS-in box reach: the form's
// 5640 twips would cut their right edge by a pixel.
inline constexpr int kClientWidthTwips = 5655;
inline constexpr int kClientHeightTwips = 8130;

enum class Face {
    SansSerif,  // in place of MS Sans Serif
    Mono,       // metrics of Courier New
    Display,    // a wide bold face in place of Copperplate Gothic Bold
};

// Sized in pixels at 96 dpi, so text scales exactly with the layout.
QFont windowFont(Face face, double points, bool bold = false);
inline QFont dialogFont(double points = 8.25, bool bold = false) { return windowFont(Face::SansSerif, points, bold); }

}  // namespace lumaret
