// One caption of Lumaret's windows: text in a fixed or self-sizing rectangle, with the looks
// of a label (a back colour that shows only while the background is opaque, an optional
// single-line border). It is not a widget: the panel that holds it paints all its captions in
// one pass, since dozens of them change on every tick and a widget each costs a paint event
// each. To assistive technology it is still a label of its own.
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QObject>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QTextLayout;

namespace lumaret {

class CaptionPanel;
struct GlyphTable;
struct CaptionPicture;

// The image a painter draws on when pictures of the same format can stand in for drawing:
// a plain raster image, no scaling, whole-pixel offsets. Null otherwise.
// offset, when given, is where the painter's origin lies in it.
const QImage* PictureTarget(QPainter& painter, QPoint* offset = nullptr);

// The target's pixels under rect (in the painter's coordinates) when the painter would draw
// all of rect unclipped: then an opaque picture may be written there directly, which costs a
// copy instead of a blend. clip is the clip the caller set on the painter. Null otherwise.
uchar* WritableTarget(QPainter& painter, const QRect& rect, const QRect& clip, qsizetype* stride);

// Copies an opaque picture to topLeft straight into the target where WritableTarget allows;
// false, with nothing drawn, elsewhere.
bool CopyOpaquePicture(QPainter& painter, const QPoint& topLeft, const QImage& picture, const QRect& clip);

// A single-line border as four filled strips: a cosmetic outline costs far more to draw.
void DrawSingleBorder(QPainter& painter, const QRect& r);

class CaptionLabel : public QObject {
    Q_OBJECT
public:
    // Added on top of the panel's earlier captions; geometry is in the panel's coordinates.
    CaptionLabel(CaptionPanel* panel, const QString& name, const QRect& geometry, const QFont& font,
                 const QString& caption = QString());
    ~CaptionLabel() override;

    void setCaption(const QString& text);
    QString caption() const { return text_; }
    QString text() const { return text_; }

    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    void setBackColor(const QColor& color);
    void setTextColor(const QColor& color);
    void setBorder(bool single);
    void setAlignment(Qt::Alignment alignment);
    // Wraps at blanks inside the fixed size.
    void setWordWrap(bool on);
    // Self-sizing captions grow or shrink to their text from their top-left corner.
    void setAutoSize(bool on);
    bool autoSize() const { return autoSize_; }
    // A lamp: assistive technology is told whether it is lit (its opaque background).
    void setReportsLit(bool on) { reportsLit_ = on; }
    bool reportsLit() const { return reportsLit_; }
    // A lamp, or a caption that kept its first text: it takes a few looks at most, so
    // pictures of it pay.
    bool fewLooks() const { return reportsLit_ || !textChanged_; }

    QRect geometry() const { return geometry_; }
    // Moves it within its panel, size kept.
    void MoveTo(const QPoint& topLeft);
    // An opaque box with a border: it hides whatever lies beneath it.
    bool isBox() const { return opaque_ && border_; }
    QFont font() const { return font_; }
    CaptionPanel* panel() const { return panel_; }
    QSize sizeHint() const;

    // Paints what falls in area (the painter is clipped to it): the text only when area
    // reaches inside the border, where the text is.
    void paint(QPainter& painter, const QRect& area) const;
    // An opaque single-line caption covers its whole rectangle, so it is drawn from a picture
    // of its current looks; on a screen of the same depth the pixels are exactly those paint()
    // gives. False when that cannot be done here (then use paint()).
    // overlay, when given, may put the pixels of what lies above the box into its picture
    // before it is drawn; it is told where the box's text inks.
    // Nothing outside clip is painted: where it holds the whole caption and the toolkit clips
    // nothing of it, the pixels are written straight into the painter's image; elsewhere the
    // painter is clipped to clip and draws them.
    bool paintFromCache(QPainter& painter, const QRect& clip,
                        const std::function<void(QImage& picture, const QRect& textInk)>& overlay = {}) const;
    // The fill and border alone, without the text.
    void paintFrame(QPainter& painter) const;
    // Grows with every change of text or looks.
    int version() const { return version_; }
    // The same for every caption that looks the same (text aside).
    int styleId() const { return styleId_; }

private:
    QMargins margins() const;
    // Where the glyphs of a single line were before its text changed.
    struct GlyphsBefore {
        QList<quint32> indexes;
        QList<QPointF> positions;
        QList<QRectF> inks;  // GlyphInks()
        QPointF origin;
    };
    // The text or its looks: new size, then a repaint; of only what the new text changed
    // when before is given (a transparent line, where nothing but its ink is its own).
    void Changed(const GlyphsBefore* before = nullptr);
    // Where the old glyphs from the first that differs, and the new ones that replace them, ink.
    QRect ChangedInk(const GlyphsBefore& before, const QRect& oldGeometry) const;
    void Repaint() const;  // marks the rectangle for the panel's next paint
    void EnsureGlyphs() const;
    void EnsureLayout() const;
    void StyleChanged();
    // Where the text leaves ink, and the pen's starting point for a single line.
    QRect InkRect() const;
    // Each glyph's outline, from the pen's starting point: found once per text.
    const QList<QRectF>& GlyphInks() const;
    // The box's picture built from pictures of its single glyphs, without drawing text; false
    // where two glyphs would ink the same pixel (then only drawing gives the exact pixels).
    bool ComposeBox(QImage& out, QRect* textInk = nullptr) const;
    QPointF GlyphOrigin() const;
    // paintFromCache() where nothing clips the caption: false where something does.
    // target and offset are what PictureTarget() gives for the painter.
    bool paintInPlace(QPainter& painter, const QImage& target, QPoint offset,
                      const std::function<void(QImage& picture, const QRect& textInk)>& overlay) const;
    // Puts the caption's pixels into out (its size, a 32-bit format): from a picture stored
    // by its looks and text, else composed, else drawn. *textInk is where a composed
    // caption's text inks; nothing may be put over a drawn one.
    enum class Filled { Composed, Drawn };
    Filled FillPicture(QImage& out, QRect* textInk) const;
    const QList<QRect>& ExactInks(const QPointF& origin) const;

    CaptionPanel* panel_;
    QString text_;
    QRect geometry_;
    QFont font_;
    QColor backColor_;
    QColor textColor_ = Qt::black;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
    bool opaque_ = false;
    bool border_ = false;
    bool autoSize_ = false;
    bool wordWrap_ = false;
    bool reportsLit_ = false;
    int version_ = 0;
    bool textChanged_ = false;

    // One line of short Latin text: glyphs looked up straight from the font, without the
    // shaping and line layout that general text needs and that dominates a repaint.
    mutable QRawFont rawFont_;
    mutable GlyphTable* glyphTable_ = nullptr;  // the font's, shared
    mutable QGlyphRun glyphs_;
    mutable qreal glyphsWidth_ = 0;
    mutable QRectF glyphsInk_;            // where the glyphs leave ink, from the pen's starting point
    mutable QList<QRectF> glyphInks_;     // the same for each glyph, from the font's outlines
    // The pixels each glyph really inks when drawn from inkOrigin_: found once by drawing
    // it, since hinting may move ink a pixel from the outline.
    mutable QList<QRect> exactInks_;
    mutable QPointF inkOrigin_;
    mutable bool glyphsReady_ = false;
    // Wrapped text is laid out once per text and size, not on every paint.
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable qreal layoutTop_ = 0;
    // The font's key, made once, and a number for what besides the text decides the picture:
    // shared by every caption that looks the same.
    QString fontKey_;
    int styleId_ = 0;
    mutable QImage scratch_;  // the box's picture where the painter clips it
    mutable int pictureLookups_ = 0, pictureHits_ = 0;  // how well stored pictures pay, lately
};

}  // namespace lumaret
