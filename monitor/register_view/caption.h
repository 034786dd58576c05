// One caption of the monitor's window: a label that paints its own text, one line placed
// by the font's own advances, over its back colour while it is opaque, inside an optional
// single-line border. To assistive technology it is the label it derives from, named by
// its text.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QLabel>
#include <QPointF>
#include <QRawFont>

#include <array>

namespace lumaret {

class Caption : public QLabel {
    Q_OBJECT
public:
    // geometry is in the parent's coordinates.
    Caption(const QString& name, const QRect& geometry, const QFont& font, const QString& text, QWidget* parent);

    // Its size is fixed: a new text asks nothing of the widgets around it.
    void place(const QRect& geometry);
    // Lays the text out anew and repaints only when it changed.
    void setText(const QString& text);

    // The back colour shows only while opaque; invalid, it is the window's.
    void setBackColor(const QColor& color);
    QColor backColor() const { return backColor_; }
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    void setBorder(bool single);
    bool hasBorder() const { return border_; }
    // Moves the text from where the alignment puts it, inside the box: where the font's
    // ascent or a neighbouring box leaves it no room at the usual place.
    void setTextOffset(const QPointF& offset);
    // As large as its text from its top-left corner.
    void fitToText();
    // Keeps its size, the area its longest text takes, while the box its text lies in is as
    // wide as the text: a new text resizes nothing. Opaque, it fills all of the area while it
    // shows a text and nothing while it shows none.
    void setKeepsArea(bool on);

    // The box the caption's text lies in, in its own coordinates.
    QRect box() const;
    // The text's glyphs where they are drawn, in the caption's coordinates.
    QGlyphRun glyphRun() const { return run_; }
    QPointF textOrigin() const { return origin_; }
    QSize textSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut();
    // Painted whole while it fills all of its rectangle: nothing beneath is painted first.
    void updateOpaquePaint();

    QRawFont rawFont_;
    // Latin text is looked up in a table of the font's glyphs, filled as characters come.
    std::array<quint32, 128> asciiGlyph_{};
    std::array<qreal, 128> asciiAdvance_{};
    std::array<bool, 128> asciiKnown_{};
    QColor backColor_;
    QPointF textOffset_;
    bool opaque_ = false;
    bool border_ = false;
    bool keepsArea_ = false;
    QGlyphRun run_;
    QPointF origin_;
    qreal width_ = 0;
};

}  // namespace lumaret
