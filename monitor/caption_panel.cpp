#include "caption_panel.h"

#include "caption_accessibility.h"
#include "caption_label.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace lumaret {

CaptionPanel::CaptionPanel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& back)
    : QWidget(parent) {
    InstallCaptionAccessibility();
    setObjectName(name);
    setGeometry(geometry);
    // Opaque: what is not repainted keeps its pixels in the backing store, so a paint can
    // stop at the captions that changed.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (back.isValid()) {
        back_ = back;
        QPalette p = palette();
        p.setColor(QPalette::Window, back);
        setPalette(p);
    }
}

CaptionPanel* CaptionPanel::ForOneCaption(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* panel = new CaptionPanel(parent, name, geometry);
    panel->fitsCaption_ = true;
    // Its caption may be transparent over the widgets beneath, so this one is not opaque:
    // the toolkit repaints what lies beneath it, and it paints only its caption.
    panel->setAttribute(Qt::WA_OpaquePaintEvent, false);
    return panel;
}

void CaptionPanel::AddBand(const QRect& geometry, const QColor& fill) {
    bands_.push_back({geometry, fill});
    update(geometry);
}

std::vector<QRect> CaptionPanel::bands() const {
    std::vector<QRect> out;
    for (const Band& b : bands_)
        out.push_back(b.geometry);
    return out;
}

void CaptionPanel::AddCaption(CaptionLabel* caption) {
    captions_.push_back(caption);
    aboveValid_ = false;
}

void CaptionPanel::CaptionResized(CaptionLabel* caption) {
    aboveValid_ = false;
    if (!fitsCaption_)
        return;
    // The caption stays at the panel's origin; the panel takes its size.
    setGeometry(QRect(pos(), caption->geometry().size()));
}

void CaptionPanel::MarkDirty(const QRect& rect, const CaptionLabel* caption) {
    const QRect r = rect.intersected(this->rect());
    if (r.isEmpty())
        return;
    const Dirty d{r, caption && caption->geometry() == rect ? caption : nullptr};
    if (dirtyRects_.empty() || !(dirtyRects_.back() == d))
        dirtyRects_.push_back(d);
    dirty_ = dirty_.united(r);
    update(dirty_);
}

void CaptionPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only what was noted, when the toolkit asks for exactly that; anything else (a first
    // showing, a resize, another widget's repaint) gets the whole area it names.
    if (testAttribute(Qt::WA_OpaquePaintEvent) && event->region() == QRegion(dirty_)) {
        PaintChanged(painter);
    } else {
        for (const QRect& r : event->region())
            PaintArea(painter, r);
    }
    dirty_ = QRect();
    dirtyRects_.clear();
}

namespace {

// Where two boxes meet only on their borders, the pixels there are the border's black
// whichever is drawn last.
bool BordersOnly(const CaptionLabel* a, const CaptionLabel* b) {
    if (!a->isBox() || !b->isBox())
        return false;
    const QRect overlap = a->geometry().intersected(b->geometry());
    return !overlap.intersects(a->geometry().adjusted(1, 1, -1, -1)) &&
           !overlap.intersects(b->geometry().adjusted(1, 1, -1, -1));
}

}  // namespace

const std::vector<std::vector<const CaptionLabel*>>& CaptionPanel::Above() {
    if (aboveValid_)
        return above_;
    above_.assign(captions_.size(), {});
    for (std::size_t i = 0; i < captions_.size(); ++i)
        for (std::size_t j = i + 1; j < captions_.size(); ++j)
            if (captions_[i]->geometry().intersects(captions_[j]->geometry()) && !BordersOnly(captions_[i], captions_[j]))
                above_[i].push_back(captions_[j]);
    aboveValid_ = true;
    return above_;
}

void CaptionPanel::PaintChanged(QPainter& painter) {
    const auto& above = Above();
    std::vector<std::size_t> fromPictures;
    for (const Dirty& d : dirtyRects_) {
        if (d.caption) {
            painter.setClipRect(d.rect);
            if (d.caption->paintFromCache(painter)) {
                const auto at = std::find(captions_.begin(), captions_.end(), d.caption);
                fromPictures.push_back(std::size_t(at - captions_.begin()));
                continue;
            }
        }
        PaintArea(painter, d.rect);
    }
    // A picture covers its box whole, also where later captions reach over it.
    for (const std::size_t i : fromPictures) {
        const QRect box = captions_[i]->geometry();
        for (const CaptionLabel* later : above[i]) {
            const QRect overlap = later->geometry().intersected(box);
            painter.setClipRect(overlap);
            later->paint(painter, overlap);
        }
    }
}

void CaptionPanel::PaintArea(QPainter& painter, const QRect& area) const {
    painter.setClipRect(area);
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        painter.fillRect(area, back_.isValid() ? back_ : palette().color(QPalette::Window));
    for (const Band& band : bands_) {
        if (!band.geometry.intersects(area))
            continue;
        painter.fillRect(band.geometry, band.fill);
        DrawSingleBorder(painter, band.geometry);
    }
    for (const CaptionLabel* caption : captions_) {
        if (!caption->geometry().intersects(area))
            continue;
        // A box that covers the area whole is drawn from its picture.
        if (caption->geometry().contains(area) && caption->paintFromCache(painter))
            continue;
        caption->paint(painter, area);
    }
}

}  // namespace lumaret
