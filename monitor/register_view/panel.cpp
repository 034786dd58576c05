/*
 * Paints a plain coloured background with outlined bands on it. The constructor sets the
 * background through the palette, and addBand() stores a band and asks for a repaint of its area;
 * paintEvent() then draws the bands in the order they were added, later ones on top.
 */
#include "register_view/panel.h"

#include <QPainter>

namespace lumaret {

Panel::Panel(const QString& name, const QRect& geometry, const QColor& back, QWidget* parent) : QGroupBox(parent) {
    setObjectName(name);
    setFlat(true);
    setGeometry(geometry);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, back);
    setPalette(colours);
    setAutoFillBackground(true);
}

void Panel::addBand(const QRect& geometry, const QColor& fill) {
    bands_.push_back({geometry, fill});
    update(geometry);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const Band& band : bands_) {
        const QRect& r = band.geometry;
        painter.fillRect(r, band.fill);
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), Qt::black);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Qt::black);
        // The sides skip the top and bottom rows, already drawn: a band 33 high gets sides of 31.
        painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), Qt::black);
        painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), Qt::black);
    }
}

}  // namespace lumaret
