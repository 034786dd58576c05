#include "caption_panel.h"

#include "caption_accessibility.h"
#include "caption_label.h"

#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>

namespace lumaret {

namespace {

int holds = 0;
std::vector<QPointer<CaptionPanel>>& HeldPanels() {
    static std::vector<QPointer<CaptionPanel>> panels;
    return panels;
}

}  // namespace

CaptionPanel::HoldRepaints::HoldRepaints() { ++holds; }

CaptionPanel::HoldRepaints::~HoldRepaints() {
    if (--holds > 0)
        return;
    std::vector<QPointer<CaptionPanel>> panels;
    panels.swap(HeldPanels());
    for (const QPointer<CaptionPanel>& panel : panels) {
        if (!panel || !panel->held_)
            continue;
        panel->held_ = false;
        if (!panel->dirty_.isEmpty())
            panel->update(panel->dirty_);
    }
}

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

void CaptionPanel::AddCaption(CaptionLabel* caption) {
    captions_.push_back(caption);
    aboveValid_ = false;
}

void CaptionPanel::CaptionResized(CaptionLabel* caption) {
    aboveValid_ = false;
    if (!fitsCaption_)
        return;
    // The caption stays at the panel's origin; the panel takes its size.
    QSize size(caption->geometry().width(), std::max(0, caption->geometry().height() - hiddenTop_));
    // A transparent caption lets what lies beneath show wherever it leaves no ink, so its
    // panel may keep the size of its longest text: a widget that resizes is repainted whole.
    if (!caption->isOpaque())
        size = size.expandedTo(this->size());
    setGeometry(QRect(pos(), size));
}

void CaptionPanel::HideTopRows(int rows) {
    if (!fitsCaption_ || captions_.size() != 1 || rows <= 0)
        return;
    hiddenTop_ = rows;
    move(pos() + QPoint(0, rows));
    captions_.front()->MoveTo(QPoint(0, -rows));
    CaptionResized(captions_.front());
}

void CaptionPanel::CaptionOpacityChanged(CaptionLabel* caption) {
    // A panel that only holds an opaque caption hides what lies beneath it, and is then no
    // larger than the caption.
    if (fitsCaption_ && captions_.size() == 1 && captions_.front() == caption) {
        setAttribute(Qt::WA_OpaquePaintEvent, caption->isOpaque());
        CaptionResized(caption);
    }
}

QRect CaptionPanel::ShownRect() const {
    const QWidget* parent = parentWidget();
    return parent ? rect().intersected(QRect(mapFromParent(QPoint(0, 0)), parent->size())) : rect();
}

void CaptionPanel::MarkDirty(const QRect& rect, const CaptionLabel* caption) {
    const QRect r = rect.intersected(this->rect());
    if (r.isEmpty())
        return;
    const Dirty d{r, caption && caption->geometry() == rect ? caption : nullptr};
    if (dirtyRects_.empty() || !(dirtyRects_.back() == d))
        dirtyRects_.push_back(d);
    dirty_ = dirty_.united(r);
    // A hidden or minimized window is not painted, yet its captions go on changing: past a
    // few changes per caption the list becomes the one area they cover, painted whole.
    if (dirtyRects_.size() > 2 * captions_.size() + 8)
        dirtyRects_.assign(1, Dirty{dirty_, nullptr});
    if (holds > 0) {
        if (!held_) {
            held_ = true;
            HeldPanels().emplace_back(this);
        }
        return;
    }
    update(dirty_);
}

void CaptionPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only what was noted, when the toolkit asks for exactly that; anything else (a first
    // showing, a resize, another widget's repaint) gets the whole area it names.
    const QRect owed = dirty_.intersected(ShownRect());
    if (testAttribute(Qt::WA_OpaquePaintEvent) && event->region() == QRegion(owed)) {
        PaintChanged(painter);
    } else {
        // A region that is more than what changed (a widget beneath was repainted, say):
        // lamps and names from pictures of their rectangles, the rest drawn.
        QRegion rest = event->region();
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            for (const CaptionLabel* caption : captions_) {
                if (caption->isBox() || !caption->fewLooks())
                    continue;
                const QRect r = caption->geometry().intersected(rect());
                if (r.isEmpty() || !event->region().intersects(r))
                    continue;
                const QRegion part = event->region().intersected(r);
                if (PaintAreaFromPicture(painter, r, part))
                    rest -= part;
            }
        }
        // A panel of one caption paints a region of several bands (what widgets above and
        // beneath leave of it) as one area: the toolkit's clip keeps to the region, and the
        // caption is drawn once instead of once per band.
        if (fitsCaption_ && rest.rectCount() > 1) {
            PaintArea(painter, rest.boundingRect());
        } else {
            for (const QRect& r : rest)
                PaintArea(painter, r);
        }
        // A paint for another reason while repaints are held: what changed outside it is
        // still to be painted when the hold ends.
        if (held_ && !(QRegion(owed) - event->region()).isEmpty())
            return;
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

const CaptionPanel::Patch& CaptionPanel::PatchFor(const CaptionLabel* box, const CaptionLabel* above, QImage::Format format) {
    const PatchKey key{box, above, box->styleId(), above->version(), int(format)};
    auto found = patches_.find(key);
    if (found != patches_.end())
        return found.value();
    if (patches_.size() > 4096)
        patches_.clear();  // old versions of captions that changed
    const QRect r = box->geometry();
    QImage plain(r.size(), format), covered;
    {
        QPainter p(&plain);
        p.translate(-r.topLeft());
        box->paintFrame(p);
    }
    covered = plain.copy();
    {
        QPainter p(&covered);
        p.translate(-r.topLeft());
        const QRect overlap = above->geometry().intersected(r);
        p.setClipRect(overlap);
        above->paint(p, overlap);
    }
    Patch patch;
    for (int y = 0; y < r.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(covered.constScanLine(y));
        for (int x = 0; x < r.width(); ++x) {
            if (a[x] != b[x]) {
                patch.pixels.emplace_back(QPoint(x, y), b[x]);
                patch.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return patches_.insert(key, patch).value();
}

bool CaptionPanel::PaintAreaFromPicture(QPainter& painter, const QRect& area, const QRegion& clip) {
    const QImage* target = PictureTarget(painter);
    if (!target)
        return false;
    // The key is built on every paint of a lamp, so it is plain words, not a string.
    AreaKey key;
    key.words.reserve(6 + 4 * 4);
    const auto add = [&key](quint64 value) { key.words.push_back(value); };
    add(quint64(quint32(area.x())) << 32 | quint32(area.y()));
    add(quint64(quint32(area.width())) << 32 | quint32(area.height()));
    add(quint64(target->format()));
    for (const CaptionLabel* caption : captions_) {
        if (!caption->geometry().intersects(area))
            continue;
        add(quint64(reinterpret_cast<quintptr>(caption)));
        add(quint64(caption->isOpaque()) << 32 | quint32(caption->styleId()));
        add(qHash(caption->text()));
    }
    const QRect whole = clip.rectCount() == 1 ? clip.boundingRect() : QRect();
    const auto draw = [&](const QImage& picture) {
        if (CopyOpaquePicture(painter, area.topLeft(), picture, whole))
            return;
        painter.setClipRegion(clip);
        painter.drawImage(area.topLeft(), picture);
    };
    if (const QImage* picture = areaPictures_.object(key)) {
        draw(*picture);
        return true;
    }
    auto* picture = new QImage(area.size(), target->format());
    {
        QPainter p(picture);
        p.translate(-area.topLeft());
        PaintArea(p, area);
    }
    draw(*picture);
    areaPictures_.insert(key, picture, picture->sizeInBytes());
    return true;
}

void CaptionPanel::PaintChanged(QPainter& painter) {
    const auto& above = Above();
    struct Later {
        std::size_t box;
        const CaptionLabel* caption;
    };
    std::vector<Later> toDraw;
    for (const Dirty& d : dirtyRects_) {
        if (d.caption) {
            const auto at = std::size_t(std::find(captions_.begin(), captions_.end(), d.caption) - captions_.begin());
            std::vector<const CaptionLabel*> patched;
            // What lies above the box goes into its picture where it misses the box's text:
            // a few pixels copied instead of a caption drawn again.
            const auto overlay = [&](QImage& picture, const QRect& textInk) {
                if (picture.depth() != 32)
                    return;
                for (const CaptionLabel* later : above[at]) {
                    const Patch& patch = PatchFor(d.caption, later, picture.format());
                    if (patch.bounds.intersects(textInk))
                        continue;
                    uchar* bits = picture.bits();
                    const qsizetype stride = picture.bytesPerLine();
                    for (const auto& [point, value] : patch.pixels)
                        reinterpret_cast<QRgb*>(bits + point.y() * stride)[point.x()] = value;
                    patched.push_back(later);
                }
            };
            if (d.caption->paintFromCache(painter, d.rect, overlay)) {
                for (const CaptionLabel* later : above[at])
                    if (std::find(patched.begin(), patched.end(), later) == patched.end())
                        toDraw.push_back({at, later});
                continue;
            }
            // A lamp, and what it overlaps, in one of the few looks they take.
            if (!d.caption->isBox() && d.caption->fewLooks() && PaintAreaFromPicture(painter, d.rect, QRegion(d.rect)))
                continue;
        }
        PaintArea(painter, d.rect);
    }
    // A picture covers its box whole, also where later captions reach over it.
    for (const Later& l : toDraw) {
        const QRect overlap = l.caption->geometry().intersected(captions_[l.box]->geometry());
        painter.setClipRect(overlap);
        l.caption->paint(painter, overlap);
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
        if (caption->geometry().contains(area) && caption->paintFromCache(painter, area))
            continue;
        caption->paint(painter, area);
    }
}

}  // namespace lumaret
