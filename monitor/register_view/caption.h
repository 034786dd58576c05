// One caption of the monitor's window: text in a rectangle with a
// label's looks, a back colour that shows only while the background is opaque, an optional
// single-line border, word wrap and sizing to its text. It is not a widget: the register view
// paints every caption in one pass, since dozens of them change on every packet. To assistive
// technology it is still a label of its own.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

class QPainter;
class QTextLayout;
class QTextLine;

namespace lumaret {

class CaptionGroup;

class Caption : public QObject {
    Q_OBJECT
public:
    // geometry is in the group's coordinates; captions are painted in the order they are made.
    Caption(CaptionGroup* group, const QString& name, const QRect& geometry, const QFont& font,
            const QString& text = QString());

    void setText(const QString& text);
    QString text() const { return text_; }

    // Lit for a lamp: the back colour shows.
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    void setBackColor(const QColor& color);
    QColor backColor() const { return backColor_; }
    void setBorder(bool single);
    bool hasBorder() const { return border_; }
    void setAlignment(Qt::Alignment alignment);
    // Moves the text from where the alignment puts it, inside the box: where the font's
    // ascent or a neighbouring box leaves it no room at the usual place.
    void setTextOffset(const QPointF& offset);
    // Wraps at blanks inside the fixed size, and is clipped to it.
    void setWordWrap(bool on);
    bool wordWrap() const { return wordWrap_; }
    // Grows or shrinks to its text from its top-left corner.
    void setAutoSize(bool on);
    // A lamp: assistive technology is told whether it is lit.
    void setReportsLit(bool on) { reportsLit_ = on; }
    bool reportsLit() const { return reportsLit_; }
    // A caption that lies over other widgets shows its text only inside its own rectangle,
    // at most as wide as reserve; reserve is the area a new text may take, repainted whole on
    // every change, so the caption never changes the geometry of anything.
    void setClippedTo(const QRect& reserve);
    bool isClipped() const { return clipped_; }

    QFont font() const { return font_; }
    const QRawFont& rawFont() const;
    // Its font's number in the view's glyph pictures.
    int fontId() const;
    CaptionGroup* group() const { return group_; }
    // Its place among its group's captions, in painting order.
    int order() const { return order_; }
    QRect geometry() const { return geometry_; }
    // In the register view's coordinates.
    QRect viewRect() const;
    // The pixels the caption can change, in the view: its rectangle where it is opaque, and
    // where its glyphs may ink (their outlines and two pixels for hinting), inside its clip.
    QRect paintedInView() const;
    // Where its glyphs may ink, the same way.
    QRect inkInView() const;
    // What a change of text or looks repaints, in the view.
    QRect reachInView() const;
    // Where the text may show, in the view: the caption's clip, or the group's.
    QRect textClipInView() const;
    QSize sizeHint() const;

    // One glyph where the view draws it: line origin plus the glyph's place on the line,
    // both in the view, as the toolkit adds them when it draws a run.
    struct Glyph {
        quint32 index;
        QPointF origin;
        QPointF offset;
        QRectF outline;  // the font's, around the glyph's own origin
        QRect ink;       // where it may ink, in the view; found with paintedInView()
    };
    const std::vector<Glyph>& glyphs() const;
    // A glyph table exists only for one font; text beyond it is drawn by the toolkit.
    bool glyphsFromOneFont() const;
    // Where wrapped text shows, in the view: inside the margins.
    QRect textAreaInView() const { return viewRect().marginsRemoved(margins()); }
    // Wrapped text drawn line by line as the toolkit draws a laid-out text: the glyphs it
    // places on a scaled screen may sit a fraction of a device pixel from glyphs().
    void drawWrapped(QPainter& painter) const;

private:
    QMargins margins() const;
    // newText: only the text changed, not the looks.
    void changed(bool newText = false);
    void layOutLine() const;
    // Where a single line starts in the caption, by the alignment.
    void placeLine() const;
    // The lines and where the first lies in the text area.
    qreal layOut(QTextLayout& layout) const;
    // Where a wrapped line starts, by the alignment.
    QPointF lineOrigin(const QTextLine& line, const QRect& area, qreal top) const;
    void layOutWrapped() const;
    qreal lineWidth() const;

    CaptionGroup* group_;
    int order_;
    QString text_;
    QRect geometry_;
    QRect reserve_;  // in the group; empty unless clipped
    QFont font_;
    QColor backColor_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
    QPointF textOffset_;
    bool opaque_ = false;
    bool border_ = false;
    bool autoSize_ = false;
    bool wordWrap_ = false;
    bool reportsLit_ = false;
    bool clipped_ = false;

    // Glyphs are found when first needed: a hidden window pays nothing for a new text. Short
    // Latin text is looked up in a table of the font's glyphs, without the shaping and line
    // layout that general text needs.
    mutable QRawFont rawFont_;
    mutable int fontId_ = -1;
    mutable std::array<quint32, 128> asciiGlyph_{};
    mutable std::array<qreal, 128> asciiAdvance_{};
    mutable std::array<bool, 128> asciiKnown_{};
    mutable std::array<QRectF, 128> asciiOutline_{};
    mutable std::vector<Glyph> glyphs_;
    std::vector<Glyph> previous_;  // the glyphs before a new text, kept to spare an allocation
    mutable qreal width_ = 0;
    mutable bool oneFont_ = true;
    mutable bool glyphsReady_ = false;
    mutable QRect painted_;  // paintedInView(), found once per text and looks
    mutable QRect ink_;      // inkInView(), likewise
    mutable bool paintedReady_ = false;
};

}  // namespace lumaret
