// A panel that paints its captions itself, all in one pass: the register panel, the flag bar
// and the rows on the window. Filled rectangles with an outline (the bands) lie beneath them.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <vector>

namespace lumaret {

class CaptionLabel;

class CaptionPanel : public QWidget {
    Q_OBJECT
public:
    // A transparent panel shows what lies beneath it; otherwise it fills with back.
    explicit CaptionPanel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& back = QColor());

    // A panel that is exactly as large as its one caption, placed where the caption is:
    // for captions that must lie above sibling widgets.
    static CaptionPanel* ForOneCaption(QWidget* parent, const QString& name, const QRect& geometry);

    // A rectangle filled with fill and outlined with a thin black line, beneath every caption.
    void AddBand(const QRect& geometry, const QColor& fill);
    std::vector<QRect> bands() const;

    const std::vector<CaptionLabel*>& captions() const { return captions_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CaptionLabel;
    void AddCaption(CaptionLabel* caption);
    void CaptionResized(CaptionLabel* caption);
    // Grows one pending rectangle, so however many captions change before the next paint,
    // the repaint bookkeeping handles a single rectangle.
    void MarkDirty(const QRect& rect);

    struct Band {
        QRect geometry;
        QColor fill;
    };
    std::vector<Band> bands_;
    std::vector<CaptionLabel*> captions_;
    QRect dirty_;
    bool fitsCaption_ = false;
};

}  // namespace lumaret
