/*
 * Draws glyphs one at a time and keeps each result, keyed by glyph, font, sub-pixel place,
 * colours, format and ratio. cell() splits a position into whole pixels and a fraction; only the
 * fraction enters the key, so one picture serves many positions. On a miss make() draws the glyph
 * on an image sized from outline() and crops it to its ink. Font numbers come from fontId(), which
 * must have handed them out before cell() or outline() uses them.
 */
#include "register_view/glyph_cells.h"

#include <QGlyphRun>
#include <QPainter>

#include <cmath>

namespace lumaret {

namespace {

// A position in 64ths of a pixel, as the toolkit rounds it, split into the whole pixel and
// the fraction.
void split(qreal at, int* whole, int* fraction) {
    const qint64 q = qRound64(at * 64);
    // Rounds down for negatives too, which keeps the fraction in 0 to 63: q = -1 gives whole -1
    // and fraction 63.
    const qint64 w = q >= 0 ? q / 64 : -((-q + 63) / 64);
    *whole = int(w);
    *fraction = int(q - w * 64);
}

}  // namespace

int GlyphCells::fontId(const QRawFont& font) {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == font)
            return int(i);
    fonts_.push_back(font);
    return int(fonts_.size() - 1);
}

const GlyphCells::Cell& GlyphCells::cell(int font, quint32 glyph, QPointF at, qreal dpr, QRgb pen, QRgb back,
                                         QImage::Format format, QRect* device) {
    int wholeX, wholeY, fractionX, fractionY;
    split(at.x(), &wholeX, &fractionX);
    split(at.y(), &wholeY, &fractionY);
    const int d = int(dpr);
    // Each fraction fits its six bits because split() keeps it below 64.
    const Key key{std::uint64_t(glyph) | std::uint64_t(fractionX) << 32 | std::uint64_t(fractionY) << 38 |
                      std::uint64_t(font & 0xFF) << 44 | std::uint64_t(format & 0x3F) << 52 | std::uint64_t(d & 0x3F) << 58,
                  std::uint64_t(pen) << 32 | back};
    auto found = cells_.constFind(key);
    if (found == cells_.constEnd())
        found = cells_.insert(key, make(font, glyph, at, QPoint(wholeX, wholeY), dpr, pen, back, format));
    const Cell& cell = *found;
    *device = QRect(QPoint(wholeX * d, wholeY * d) + cell.offset, cell.size);
    return cell;
}

GlyphCells::Cell GlyphCells::make(int font, quint32 glyph, QPointF at, QPoint whole, qreal dpr, QRgb pen, QRgb back,
                                  QImage::Format format) {
    // Drawn alone, shifted by whole logical pixels so that it falls on the same fraction of
    // a device pixel as in the window, with room on every side for hinting and antialiasing.
    const QRectF outline = this->outline(font, glyph);
    const int margin = 3;
    // Left edge of the picture in logical pixels from the glyph's whole position: an outline
    // starting at 0 gives -3, the margin alone.
    const int left = int(std::floor(std::min<qreal>(outline.left(), 0))) - margin;
    const int top = int(std::floor(std::min<qreal>(outline.top(), 0))) - margin;
    const int right = int(std::ceil(std::max<qreal>(outline.right(), 1))) + margin;
    const int bottom = int(std::ceil(std::max<qreal>(outline.bottom(), 1))) + margin;
    const QSize logical(right - left + 1, bottom - top + 1);
    QImage image(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr)), format);
    image.setDevicePixelRatio(dpr);
    const QRgb fill = 0xFF000000u | (back & 0xFFFFFFu);
    image.fill(fill);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        p.setPen(QColor::fromRgb(pen));
        QGlyphRun one;
        one.setRawFont(fonts_[std::size_t(font)]);
        one.setGlyphIndexes({glyph});
        one.setPositions({QPointF(0, 0)});
        p.drawGlyphRun(at - QPointF(whole.x() + left, whole.y() + top), one);
    }
    int x0 = image.width(), x1 = -1, y0 = image.height(), y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Ink is whatever differs from the opaque fill; reading rows as QRgb needs a 32-bit
            // format.
            if (line[x] == fill)
                continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    Cell cell;
    // Without ink x1 is still -1, and the cell keeps its null image and empty size.
    if (x1 >= 0) {
        cell.pixels = image.copy(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        cell.pixels.setDevicePixelRatio(dpr);
        // Turns image coordinates back into glyph ones: with left -3, dpr 2 and x0 7, the offset
        // is 7 - 6 = 1.
        cell.offset = QPoint(x0 + int(std::lround(left * dpr)), y0 + int(std::lround(top * dpr)));
        // Holds after the cell is copied into the table, since copies of a QImage share their
        // buffer.
        cell.bits = reinterpret_cast<const QRgb*>(cell.pixels.constBits());
        cell.stride = cell.pixels.bytesPerLine() / qsizetype(sizeof(QRgb));
        cell.size = cell.pixels.size();
    }
    return cell;
}

QRectF GlyphCells::outline(int font, quint32 glyph) {
    const quint64 key = (quint64(quint32(font)) << 32) | glyph;
    auto found = outlines_.constFind(key);
    if (found != outlines_.constEnd())
        return *found;
    return *outlines_.insert(key, fonts_[std::size_t(font)].boundingRect(glyph));
}

// Keeps fonts_, so numbers handed out by fontId() stay valid.
void GlyphCells::clear() {
    cells_.clear();
    outlines_.clear();
}

}  // namespace lumaret
