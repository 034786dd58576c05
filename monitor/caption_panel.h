// A panel that paints its captions itself, all in one pass: the register panel, the flag bar
// and the rows on the window. Filled rectangles with an outline (the bands) lie beneath them.
#pragma once

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

namespace lumaret {

class CaptionLabel;

class CaptionPanel : public QWidget {
    Q_OBJECT
public:
    // Fills with back, or with the window colour where back is invalid. The panel always
    // paints its whole area itself, so nothing beneath it is repainted with it.
    explicit CaptionPanel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& back = QColor());

    // A panel that is exactly as large as its one caption, placed where the caption is:
    // for captions that must lie above sibling widgets.
    static CaptionPanel* ForOneCaption(QWidget* parent, const QString& name, const QRect& geometry);
    // For such a panel: the caption's top rows lie under a widget that always covers them,
    // so the panel leaves them out and never makes that widget repaint.
    void HideTopRows(int rows);

    // A rectangle filled with fill and outlined with a thin black line, beneath every caption.
    void AddBand(const QRect& geometry, const QColor& fill);

    const std::vector<CaptionLabel*>& captions() const { return captions_; }
    // The rectangles noted for the next paint: a few per caption at most, however long the
    // panel goes unpainted.
    std::size_t pendingRects() const { return dirtyRects_.size(); }

    // While one lives, panels note what their captions change but ask the toolkit for no
    // repaint; when the last one ends, each asks once. A decode tick changes captions on
    // both sides of its event pass, and one paint and one flush for both cost half of two.
    class HoldRepaints {
    public:
        HoldRepaints();
        ~HoldRepaints();
        HoldRepaints(const HoldRepaints&) = delete;
        HoldRepaints& operator=(const HoldRepaints&) = delete;
    };

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CaptionLabel;
    void AddCaption(CaptionLabel* caption);
    void CaptionResized(CaptionLabel* caption);
    void CaptionOpacityChanged(CaptionLabel* caption);
    // Notes a rectangle to repaint. The toolkit is asked for one growing rectangle, so its
    // bookkeeping stays small however many captions change before the next paint; the paint
    // itself then covers only the noted rectangles.
    void MarkDirty(const QRect& rect, const CaptionLabel* caption = nullptr);
    // The part of the panel its parent shows: the toolkit never asks for more.
    QRect ShownRect() const;
    // Background, bands and every caption that reaches into area, in painting order.
    void PaintArea(QPainter& painter, const QRect& area) const;
    // The captions that changed, each from its picture where it has one, then what lies
    // above them.
    void PaintChanged(QPainter& painter);
    // For each caption, the later captions that overlap it and can change its pixels.
    const std::vector<std::vector<const CaptionLabel*>>& Above();

    struct Band {
        QRect geometry;
        QColor fill;
    };
    std::vector<Band> bands_;
    std::vector<CaptionLabel*> captions_;
    QColor back_;
    QRect dirty_;                   // what the toolkit was asked to repaint
    struct Dirty {
        QRect rect;
        const CaptionLabel* caption;  // the caption whose whole rectangle this is, if any
        bool operator==(const Dirty&) const = default;
    };
    std::vector<Dirty> dirtyRects_;  // what changed inside it
    std::vector<std::vector<const CaptionLabel*>> above_;
    bool aboveValid_ = false;

    // The pixels a caption above a box puts into it, drawn once over the box's fill and border:
    // valid while neither changes, and usable wherever they miss the box's text.
    struct Patch {
        QRect bounds;  // in the box
        std::vector<std::pair<QPoint, QRgb>> pixels;
    };
    struct PatchKey {
        const CaptionLabel* box;
        const CaptionLabel* above;
        int boxVersionOfLooks;  // the box's look, not its text
        int aboveVersion;
        int format;
        bool operator==(const PatchKey&) const = default;
    };
    friend size_t qHash(const PatchKey& k, size_t seed) {
        return qHashMulti(seed, k.box, k.above, k.boxVersionOfLooks, k.aboveVersion, k.format);
    }
    QHash<PatchKey, Patch> patches_;
    // Pictures of areas by the state of every caption in them: lamps switch between a few
    // looks, so the flag bar is drawn from these nearly always.
    bool PaintAreaFromPicture(QPainter& painter, const QRect& area, const QRegion& clip);
    struct AreaKey {
        std::vector<quint64> words;  // the area, the format, then each caption in it: its state
        bool operator==(const AreaKey&) const = default;
    };
    friend size_t qHash(const AreaKey& k, size_t seed) {
        return qHashBits(k.words.data(), k.words.size() * sizeof(quint64), seed);
    }
    QCache<AreaKey, QImage> areaPictures_{4 * 1024 * 1024};
    const Patch& PatchFor(const CaptionLabel* box, const CaptionLabel* above, QImage::Format format);
    bool fitsCaption_ = false;
    int hiddenTop_ = 0;
    bool held_ = false;  // noted while repaints were held; asks when the hold ends
};

}  // namespace lumaret
