// Pictures of single glyphs, each drawn once on an opaque background: a glyph drawn alone on
// a plain colour gives, pixel for pixel, what drawing it in a text on that colour gives, so a
// caption is made by copying these instead of drawing text.
#pragma once

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QRect>

#include <cstdint>
#include <vector>

namespace lumaret {

class GlyphCells {
public:
    struct Cell {
        QImage pixels;  // the glyph's inked pixels on the background; null when it inks none
        QPoint offset;  // from the whole device pixel the glyph's position falls in
        // The pixels' rows, found once.
        const QRgb* bits = nullptr;
        qsizetype stride = 0;  // in pixels
        QSize size;
        const QRgb* row(int y) const { return bits + y * stride; }
    };
    // A number for font, the same for as long as the cells live: texts that change on every
    // packet look their font up once, not once a glyph.
    int fontId(const QRawFont& font);
    // The cell of glyph drawn at at (logical, device pixel ratio dpr, integer ratios only) in
    // pen on back, in images of format, and where it lands in device pixels. The reference
    // stays valid until the next call.
    const Cell& cell(int font, quint32 glyph, QPointF at, qreal dpr, QRgb pen, QRgb back, QImage::Format format, QRect* device);
    // The glyph's outline (QRawFont::boundingRect), asked of the font once per glyph.
    QRectF outline(int font, quint32 glyph);
    std::size_t size() const { return cells_.size(); }
    void clear();

private:
    // whole: the whole logical pixels of at, which the picture leaves out.
    Cell make(int font, quint32 glyph, QPointF at, QPoint whole, qreal dpr, QRgb pen, QRgb back, QImage::Format format);

    // The glyph, its place within a device pixel (in 64ths, as the toolkit places glyphs),
    // the font, the ratio and the format in one word; the two colours in another.
    struct Key {
        std::uint64_t glyph;
        std::uint64_t colours;
        bool operator==(const Key&) const = default;
    };
    // Mixed whole: the table's buckets are the hash's low bits, and a multiplication alone
    // leaves them to the glyph's number, so that one glyph's places and colours collided.
    friend std::size_t qHash(const Key& k, std::size_t seed) { return qHashMulti(seed, k.glyph, k.colours); }

    std::vector<QRawFont> fonts_;
    QHash<Key, Cell> cells_;
    QHash<quint64, QRectF> outlines_;  // by font id and glyph
};

}  // namespace lumaret
