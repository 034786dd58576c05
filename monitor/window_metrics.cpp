/*
 * Turns twips and points into whole logical pixels and gives each face a list of font families,
 * tried in order.
 */
#include "window_metrics.h"

#include <QStringList>

#include <cmath>

namespace lumaret {

// Rounds to the nearest pixel: 100 twips are 6.67, so 7.
int twipsToPx(int twips) { return int(std::lround(twips / 15.0)); }

// Each number is rounded on its own: left 7 and width 7 both give 0, though 14 twips give 1.
QRect twipRect(int left, int top, int width, int height) {
    return {twipsToPx(left), twipsToPx(top), twipsToPx(width), twipsToPx(height)};
}

QFont windowFont(Face face, double points, bool bold) {
    QFont font;
    switch (face) {
    case Face::SansSerif:
        font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
        font.setStyleHint(QFont::SansSerif);
        break;
    case Face::Mono:
        font.setFamilies(
            {QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        break;
    case Face::Display:
        font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Verdana"), QStringLiteral("Liberation Sans")});
        font.setStyleHint(QFont::SansSerif);
        break;
    }
    // For example, 8.25 points are 8.25 * 96 / 72 = 11 pixels.
    font.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    return font;
}

}  // namespace lumaret
