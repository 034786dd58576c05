// The register view (the client area of the design's frmDebugView): the flag bar (Frame2),
// the status texts over the wash-mode box, the PORT and port-byte rows and the register
// panel (Frame1) with its bands. One widget paints all of it, once per packet, over the union
// of what changed; glyphs come from one cache of glyph pictures that the view owns.
#pragma once

#include "glyph_cells.h"

#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QComboBox;

namespace lumaret {

class Caption;
class CaptionGroup;
struct ApplianceStatus;
struct RegisterImage;

class RegisterView : public QWidget {
    Q_OBJECT
public:
    explicit RegisterView(QWidget* parent = nullptr);
    ~RegisterView() override;

    // The radix captions in displayMode and the decimal captions; with the port closed the
    // radix captions are blank and the decimal captions keep what they show.
    void refreshRegisters(const RegisterImage& image, std::uint8_t displayMode, bool portOpen);
    // The flags, the wash mode and the status texts.
    void updateStatusPanel(const ApplianceStatus& status);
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
    void addGroup(CaptionGroup* group);
    void markDirty(const QRect& rect);

    void buildLayout();
    void paintCaption(QPainter& painter, const Caption& caption, const QRegion& clip);
    // A picture of area: back, the caption's glyphs from their pictures (each inside textArea)
    // and the border if asked; false where that cannot give the pixels drawing gives (glyphs
    // that ink one pixel, or ink outside textArea).
    bool compose(const Caption& caption, const QRect& area, const QRect& textArea, QRgb back, bool border, qreal dpr,
                 QImage::Format format, QImage& out);
    void drawTextDirectly(QPainter& painter, const Caption& caption);
    void drawTransparentText(QPainter& painter, const Caption& caption, const QRegion& clip);
    QColor backOf(const Caption& caption) const;
    // Where the status texts lie over the wash-mode box: the box's pixels there are drawn
    // by the view, from a picture taken when the box's looks change.
    void updateBoxOverlap();

    std::vector<CaptionGroup*> groups_;
    CaptionGroup* client_ = nullptr;
    CaptionGroup* statusLayer_ = nullptr;
    GlyphCells cells_;
    // Each opaque caption's picture as last made, kept until its text or looks change: a box
    // repainted because a neighbour changed is copied, not made again, and each box keeps a
    // picture of its own size instead of one scratch image resized box after box.
    struct Picture {
        QImage image;
        QImage::Format format = QImage::Format_Invalid;  // of the target it was made for
        QString text;
        QRgb back = 0;
        QPoint at;
        bool made = false;
        // Kept while the caption shows the same text on the same colour at the same place.
        bool shows(const Caption& caption, QRgb back, const QRect& where, qreal dpr, QImage::Format format) const;
    };
    std::unordered_map<const Caption*, Picture> pictures_;
    // What a transparent caption's ink area held before its text was last drawn there, and
    // after: while the text and what lies beneath stay, the pixels after are copied.
    struct InkPicture {
        struct Run {
            int y, from, to;  // in the picture's pixels, to past the last
        };
        QImage beneath;
        QImage whole;  // the pixels after
        QImage left;   // the same, clear outside the runs
        QString text;
        QRect device;
        std::vector<Run> runs;
        bool masked = false;
        void findInk(const Caption& caption, const QTransform& toDevice, const QRect& device, RegisterView* view);
        void keep(const QImage& after, qreal dpr);
        bool sameBeneath(const QImage& target) const;
    };
    std::unordered_map<const Caption*, InkPicture> inkPictures_;
    QRect pending_;
    int holds_ = 0;

    QComboBox* washModeBox_ = nullptr;  // Combo1
    QRect boxOverlap_;                  // in the view
    QPixmap boxPicture_;
    bool boxPictureValid_ = false;

    // Control arrays, indexed as their captions are numbered; unused slots stay null.
    std::array<Caption*, 17> lblByteDisplay{};  // 0 DIRS, 1 PINS-out, 2 PINS-in, 3+i B(i)
    std::array<Caption*, 8> lblWordDisplay{};   // 0 PORT, 1+j W(j)
    std::array<Caption*, 17> lblDECdisp{};      // 3+i B(i)
    std::array<Caption*, 8> lblWordDec{};       // 1+j W(j)
    std::array<Caption*, 16> flagLabels{};      // Label2: flag k is bit k of W0
    Caption* subModeText = nullptr;             // Label3(0)
    Caption* minutesText = nullptr;             // Label3(1): minutes and loops
    Caption* temperatureText = nullptr;         // Label3(2)
    Caption* doorText = nullptr;                // Label4
};

}  // namespace lumaret
