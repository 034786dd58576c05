#include "caption_panel.h"

#include "caption_accessibility.h"
#include "caption_label.h"

#include <QPaintEvent>
#include <QPainter>

namespace lumaret {

CaptionPanel::CaptionPanel(QWidget* parent, const QString& name, const QRect& geometry, const QColor& back)
    : QWidget(parent) {
    InstallCaptionAccessibility();
    setObjectName(name);
    setGeometry(geometry);
    if (back.isValid()) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, back);
        setPalette(p);
    }
}

CaptionPanel* CaptionPanel::ForOneCaption(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* panel = new CaptionPanel(parent, name, geometry);
    panel->fitsCaption_ = true;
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

void CaptionPanel::AddCaption(CaptionLabel* caption) { captions_.push_back(caption); }

void CaptionPanel::CaptionResized(CaptionLabel* caption) {
    if (!fitsCaption_)
        return;
    // The caption stays at the panel's origin; the panel takes its size.
    setGeometry(QRect(pos(), caption->geometry().size()));
}

void CaptionPanel::MarkDirty(const QRect& rect) {
    if (rect.isEmpty())
        return;
    dirty_ = dirty_.united(rect);
    update(dirty_);
}

void CaptionPanel::paintEvent(QPaintEvent* event) {
    dirty_ = QRect();
    const QRect area = event->rect();
    QPainter painter(this);
    for (const Band& band : bands_) {
        if (!band.geometry.intersects(area))
            continue;
        painter.fillRect(band.geometry, band.fill);
        DrawSingleBorder(painter, band.geometry);
    }
    for (const CaptionLabel* caption : captions_)
        if (caption->geometry().intersects(area))
            caption->paint(painter);
}

}  // namespace lumaret
