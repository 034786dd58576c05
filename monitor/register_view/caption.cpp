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
    place(geometry);
    setText(text);
}

void Caption::place(const QRect& geometry) {
    setFixedSize(geometry.size());
    move(geometry.topLeft());
}

void Caption::setText(const QString& text) {
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    if (keepsArea_)
        updateOpaquePaint();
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
    updateOpaquePaint();
    update();
}

void Caption::updateOpaquePaint() { setAttribute(Qt::WA_OpaquePaintEvent, opaque_ && (!keepsArea_ || !text().isEmpty())); }

void Caption::setBorder(bool single) {
    border_ = single;
    layOut();
}

void Caption::setTextOffset(const QPointF& offset) {
    textOffset_ = offset;
    layOut();
}

void Caption::fitToText() {
    setFixedSize(textSize());
    layOut();
}

void Caption::setKeepsArea(bool on) {
    keepsArea_ = on;
    updateOpaquePaint();
    layOut();
}

QSize Caption::textSize() const {
    return QSize(int(std::ceil(width_)), QFontMetrics(font()).height()).grownBy(marginsFor(border_));
}

QRect Caption::box() const { return keepsArea_ ? QRect(QPoint(0, 0), textSize()) : rect(); }

void Caption::layOut() {
    const QString shown = text();
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(shown.size());
    positions.reserve(shown.size());
    qreal pen = 0;
    bool ascii = true;
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        if (u >= 128) {
            ascii = false;
            break;
        }
        if (!asciiKnown_[u]) {
            const QList<quint32> one = rawFont_.glyphIndexesForString(QString(c));
            asciiGlyph_[u] = one.value(0);
            asciiAdvance_[u] = one.isEmpty() ? 0 : rawFont_.advancesForGlyphIndexes(one).value(0).x();
            asciiKnown_[u] = true;
        }
        indexes.append(asciiGlyph_[u]);
        positions.append(QPointF(pen, 0));
        pen += asciiAdvance_[u];
    }
    if (!ascii) {
        // Beyond ASCII: the font looks the whole text up.
        indexes = rawFont_.glyphIndexesForString(shown);
        positions.clear();
        pen = 0;
        for (const QPointF& advance : rawFont_.advancesForGlyphIndexes(indexes)) {
            positions.append(QPointF(pen, 0));
            pen += advance.x();
        }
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
    // A caption that keeps its area fills all of it: nothing but the window's background lies
    // beneath where its text does not reach.
    const QRect r = keepsArea_ ? (text().isEmpty() ? QRect() : rect()) : box();
    const QColor back = backColor_.isValid() ? backColor_ : palette().color(QPalette::Window);
    // The single-line border and the fill inside it as two fills: the border's strips one
    // by one, or a cosmetic outline, cost more to draw.
    if (border_ && opaque_) {
        painter.fillRect(r, Qt::black);
        painter.fillRect(r.adjusted(1, 1, -1, -1), back);
    } else if (opaque_) {
        painter.fillRect(r, back);
    }
    // The text keeps inside the box and off the border (test_caption_ink holds it there):
    // drawn unclipped.
    if (!run_.glyphIndexes().isEmpty()) {
        painter.setPen(Qt::black);
        painter.drawGlyphRun(origin_, run_);
    }
    if (border_ && !opaque_) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), Qt::black);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Qt::black);
        painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), Qt::black);
        painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), Qt::black);
    }
}

}  // namespace lumaret
