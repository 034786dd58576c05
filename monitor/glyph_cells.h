// Pictures of single glyphs, each drawn once on an opaque background: a glyph drawn alone on
// a plain colour gives, pixel for pixel, what drawing it in a text on that colour gives, so a
// caption whose glyphs do not touch is made by copying these instead of drawing text.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <unordered_map>
#include <vector>

namespace lumaret {

class GlyphCells {
public:
    struct Cell {
        QImage pixels;  // the glyph's inked pixels on the background; null when it inks none
        QPoint offset;  // from the whole device pixel the glyph's position falls in
    };
    // The cell of glyph drawn at at (logical, device pixel ratio dpr) in pen on back, in
    // images of format. The reference stays valid until clear().
    const Cell& cell(const QRawFont& font, quint32 glyph, QPointF at, qreal dpr, QRgb pen, QRgb back, QImage::Format format);
    // Where the cell of a glyph drawn at at lands, in device pixels (integer ratios only).
    static QRect deviceRect(const Cell& cell, QPointF at, qreal dpr);
    // The glyph's outline (QRawFont::boundingRect), asked of the font once per glyph: texts
    // that change on every packet ask for the same few digits again and again.
    QRectF outline(const QRawFont& font, quint32 glyph);
    std::size_t size() const { return cells_.size(); }
    void clear();

private:
    struct Key {
        int font;
        quint32 glyph;
        int fractionX, fractionY;  // of a device pixel, in 64ths as the toolkit places glyphs
        int dprPercent;
        QRgb pen, back;
        int format;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return qHashMulti(0, k.font, k.glyph, k.fractionX, k.fractionY, k.dprPercent, k.pen, k.back, k.format);
        }
    };
    int fontId(const QRawFont& font);

    std::vector<QRawFont> fonts_;
    // Node-based: a cell stays where it is while others are added.
    std::unordered_map<Key, Cell, KeyHash> cells_;
    QHash<quint64, QRectF> outlines_;  // by font id and glyph
};

}  // namespace lumaret
