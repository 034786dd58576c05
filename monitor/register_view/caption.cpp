#include "register_view/caption.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace lumaret {

namespace {

// Room the border leaves the text: two pixels on the left, one at the top and the right.
QMargins marginsFor(bool border) { return border ? QMargins(2, 1, 1, 0) : QMargins(); }

}  // namespace

Caption::Caption(const QString& name, const QRect& geometry, const QFont& font, const QString& text, QWidget* parent)
    : QLabel(parent), rawFont_(QRawFont::fromFont(font)) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setFont(font);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setGeometry(geometry);
    setText(text);
}

void Caption::setText(const QString& text) {
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    layOut();
}

void Caption::setBackColor(const QColor& color) {
    backColor_ = color;
    update();
}

void Caption::setOpaque(bool opaque) {
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    update();
}

void Caption::setBorder(bool single) {
    border_ = single;
    layOut();
}

void Caption::setTextOffset(const QPointF& offset) {
    textOffset_ = offset;
    layOut();
}

void Caption::fitToText() {
    resize(textSize());
    layOut();
}

void Caption::setFillsTextOnly(bool on) {
    fillsTextOnly_ = on;
    layOut();
}

QSize Caption::textSize() const {
    return QSize(int(std::ceil(width_)), QFontMetrics(font()).height()).grownBy(marginsFor(border_));
}

QRect Caption::box() const { return fillsTextOnly_ ? QRect(QPoint(0, 0), textSize()) : rect(); }

void Caption::layOut() {
    const QString shown = text();
    const QList<quint32> indexes = rawFont_.glyphIndexesForString(shown);
    const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(indexes);
    QList<QPointF> positions;
    positions.reserve(indexes.size());
    qreal pen = 0;
    for (const QPointF& advance : advances) {
        positions.append(QPointF(pen, 0));
        pen += advance.x();
    }
    width_ = pen;
    run_ = QGlyphRun();
    run_.setRawFont(rawFont_);
    run_.setGlyphIndexes(indexes);
    run_.setPositions(positions);

    // Where the line starts, by the alignment, in the box as wide as the text when it
    // fills only that.
    const QRect area = box().marginsRemoved(marginsFor(border_));
    qreal x = area.left();
    if (alignment() & Qt::AlignRight)
        x = area.right() + 1 - width_;
    else if (alignment() & Qt::AlignHCenter)
        x = area.left() + (area.width() - width_) / 2;
    origin_ = QPointF(x, area.top() + rawFont_.ascent()) + textOffset_;
    update();
}

void Caption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = box();
    if (opaque_)
        painter.fillRect(r, backColor_.isValid() ? backColor_ : palette().color(QPalette::Window));
    if (!run_.glyphIndexes().isEmpty()) {
        painter.setPen(Qt::black);
        painter.setClipRect(border_ ? r.adjusted(1, 1, -1, -1) : r);
        painter.drawGlyphRun(origin_, run_);
        painter.setClipping(false);
    }
    // Filled strips: a cosmetic outline costs far more to draw.
    if (border_) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), Qt::black);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Qt::black);
        painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), Qt::black);
        painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), Qt::black);
    }
}

}  // namespace lumaret
