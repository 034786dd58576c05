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

namespace lumaret {

class Caption : public QLabel {
    Q_OBJECT
public:
    // geometry is in the parent's coordinates.
    Caption(const QString& name, const QRect& geometry, const QFont& font, const QString& text, QWidget* parent);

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
    // Keeps its size, the area its longest text takes, while the box it fills and draws in
    // is as wide as its text: a new text resizes nothing.
    void setFillsTextOnly(bool on);

    // The box the caption fills and draws in, in its own coordinates.
    QRect box() const;
    // The text's glyphs where they are drawn, in the caption's coordinates.
    QGlyphRun glyphRun() const { return run_; }
    QPointF textOrigin() const { return origin_; }
    QSize textSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut();

    QRawFont rawFont_;
    QColor backColor_;
    QPointF textOffset_;
    bool opaque_ = false;
    bool border_ = false;
    bool fillsTextOnly_ = false;
    QGlyphRun run_;
    QPointF origin_;
    qreal width_ = 0;
};

}  // namespace lumaret
