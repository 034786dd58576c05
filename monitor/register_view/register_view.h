// The register view (the main window's client area): the flag bar,
// the status texts over the wash-mode box, the PORT and port-byte rows and the register
// panel with its bands. One widget draws all of it onto its own canvas, only where
// captions changed, from one cache of glyph pictures that it owns, and shows what changed in
// one paint per packet.
#pragma once

#include "register_view/caption.h"
#include "register_view/glyph_cells.h"

#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QComboBox;

namespace vantor::core {
struct ApplianceStatus;
struct RegisterImage;
}  // namespace vantor::core

namespace lumaret {

class CaptionGroup;

class RegisterView : public QWidget {
    Q_OBJECT
public:
    explicit RegisterView(QWidget* parent = nullptr);
    ~RegisterView() override;

    // The radix captions in displayMode and the decimal captions; with the port closed the
    // radix captions are blank and the decimal captions keep what they show.
    void refreshRegisters(const vantor::core::RegisterImage& image, std::uint8_t displayMode, bool portOpen);
    // The flags, the wash mode and the status texts.
    void updateStatusPanel(const vantor::core::ApplianceStatus& status);
    void clearStatusTexts();

    QComboBox* washModeBox() const { return washModeBox_; }
    const std::vector<CaptionGroup*>& groups() const { return groups_; }

    // While held, changes are noted but no repaint is asked for; the release asks once, so
    // the registers and the status of one packet reach the screen in one paint.
    void holdRepaints();
    void releaseRepaints();
    // What waits for the next paint while repaints are held: one rectangle at most, however
    // many changes are noted.
    int pendingRects() const { return pending_.isEmpty() ? 0 : 1; }
    std::size_t glyphCellCount() const { return cells_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class Caption;
    friend class CaptionGroup;
    class CanvasPainter;
    void addGroup(CaptionGroup* group);
    // caption: the caption whose area it is, if any.
    void markDirty(const QRect& rect, const Caption* caption = nullptr);

    void buildLayout();
    // An area of the canvas to draw again, and the caption that changed there, if any.
    struct Stale {
        QRect rect;
        const Caption* caption;
    };
    // Every group and caption that reaches into the areas, in painting order, drawn on canvas
    // clipped to each area.
    void drawAreas(QImage& canvas, const std::vector<Stale>& areas);
    void drawArea(CanvasPainter& canvas, const Stale& area);
    // beneath: the colour the area holds beneath a transparent caption, for copying its
    // glyphs' pictures; 0 to draw it.
    void drawCaption(CanvasPainter& canvas, const Caption& caption, const QRect& area, QRgb beneath);
    // The caption's glyphs copied from their pictures, made on back, onto canvas inside
    // textClip (over its rectangle filled with back inside clip, if opaque); false where the
    // canvas takes no copies (a fractional ratio, another format) or the text needs more
    // than one font.
    bool compose(CanvasPainter& canvas, const Caption& caption, const QRect& clip, const QRect& textClip, QRgb back,
                 bool opaque);
    void drawGlyph(CanvasPainter& canvas, const Caption& caption, const Caption::Glyph& glyph, const QRect& clip);
    void drawTextDirectly(QPainter& painter, const Caption& caption, const QRect& area);
    QColor backOf(const Caption& caption) const;
    // Where the status texts lie over the wash-mode box: the box's pixels there are drawn
    // by the view, from a picture taken when the box's looks change.
    void updateBoxOverlap();

    std::vector<CaptionGroup*> groups_;
    CaptionGroup* client_ = nullptr;
    CaptionGroup* statusLayer_ = nullptr;
    GlyphCells cells_;
    // The view as last drawn, in device pixels: a paint copies what changed from it, so a
    // change is drawn once, and what lies around it is not drawn again.
    QImage canvas_;
    // Where the canvas is older than the captions, in the view.
    std::vector<Stale> stale_;
    // Kept to spare allocations on every paint: each caption's reach, and compose()'s glyphs.
    std::vector<QRect> reach_;
    std::vector<QRect> placed_;
    // Drawn on the canvas but not yet copied to the window, in the view.
    std::vector<QRect> unshown_;
    QRect pending_;
    QRegion asked_;  // the last repaint asked for after a packet, until it comes
    int holds_ = 0;

    QComboBox* washModeBox_ = nullptr;
    QRect boxOverlap_;  // in the view
    QRegion boxShown_;  // the box's own pixels, in the view
    QPixmap boxPicture_;
    bool boxPictureValid_ = false;

    // The value captions; unused slots stay null.
    std::array<Caption*, 17> byteValues_{};    // 0 DIRS, 1 PINS-out, 2 PINS-in, 3+i B(i)
    std::array<Caption*, 8> wordValues_{};     // 0 PORT, 1+j W(j)
    std::array<Caption*, 17> byteDecimals_{};  // 3+i B(i)
    std::array<Caption*, 8> wordDecimals_{};   // 1+j W(j)
    std::array<Caption*, 16> flagLabels{};     // flag k is bit k of W0
    Caption* subModeText = nullptr;
    Caption* minutesText = nullptr;  // minutes and loops
    Caption* temperatureText = nullptr;
    Caption* doorText = nullptr;
};

}  // namespace lumaret
