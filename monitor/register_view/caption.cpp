#include "register_view/caption.h"

#include "accessibility/caption_accessibility.h"
#include "register_view/caption_group.h"
#include "register_view/register_view.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace lumaret {

namespace {

// std::floor without a call: every new text asks it four times a glyph.
int floorOf(qreal x) {
    const int i = int(x);
    return i - (qreal(i) > x);
}

}  // namespace

Caption::Caption(CaptionGroup* group, const QString& name, const QRect& geometry, const QFont& font, const QString& text)
    : QObject(group), group_(group), order_(int(group->captions().size())), text_(text), geometry_(geometry), font_(font) {
    setObjectName(name);
    group_->addCaption(this);
    group_->view()->markDirty(reachInView(), this);
}

void Caption::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    changed(true);
    // Only while a screen reader or another client listens: no cost at line rate otherwise.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
        captionRenamed(this);
    }
}

void Caption::setOpaque(bool opaque) {
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    paintedReady_ = false;
    group_->view()->markDirty(reachInView(), this);
    if (reportsLit_ && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent state(this, changed);
        QAccessible::updateAccessibility(&state);
        QAccessibleEvent description(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&description);
    }
}

void Caption::setBackColor(const QColor& color) {
    backColor_ = color;
    group_->view()->markDirty(reachInView(), this);
}

void Caption::setBorder(bool single) {
    border_ = single;
    changed();
}

void Caption::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    changed();
}

void Caption::setTextOffset(const QPointF& offset) {
    textOffset_ = offset;
    changed();
}

void Caption::setWordWrap(bool on) {
    wordWrap_ = on;
    changed();
}

void Caption::setAutoSize(bool on) {
    autoSize_ = on;
    changed();
}

void Caption::setClippedTo(const QRect& reserve) {
    group_->view()->markDirty(reachInView(), this);
    clipped_ = true;
    reserve_ = reserve;
    paintedReady_ = false;
    group_->view()->markDirty(reachInView(), this);
}

void Caption::changed(bool newText) {
    RegisterView* view = group_->view();
    const QRect before = reachInView();
    const QRect geometry = geometry_;
    // A new text on a shown line: where its first glyphs stay, they are not drawn again. The
    // old glyphs keep the ink found when they were last painted.
    const bool partial = newText && !wordWrap_ && glyphsReady_ && paintedReady_ && view->isVisible();
    if (partial)
        previous_.swap(glyphs_);
    else
        view->markDirty(before, this);
    glyphsReady_ = false;
    if (autoSize_) {
        geometry_.setSize(sizeHint());
        // The glyphs found for the size stay; only where the line starts moves with it.
        if (wordWrap_)
            glyphsReady_ = false;
        else if (glyphsReady_)
            placeLine();
    }
    if (partial) {
        if (geometry_ != geometry) {
            view->markDirty(before, this);
        } else {
            const std::vector<Glyph>& now = glyphs();
            paintedInView();  // the new glyphs' ink
            std::size_t same = 0;
            while (same < now.size() && same < previous_.size() && now[same].index == previous_[same].index &&
                   now[same].origin + now[same].offset == previous_[same].origin + previous_[same].offset)
                ++same;
            // The inks united in plain numbers: none is empty.
            int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
            const auto add = [&](const QRect& ink) {
                left = std::min(left, ink.left()), top = std::min(top, ink.top());
                right = std::max(right, ink.right()), bottom = std::max(bottom, ink.bottom());
            };
            for (std::size_t i = same; i < previous_.size(); ++i)
                add(previous_[i].ink);
            for (std::size_t i = same; i < now.size(); ++i)
                add(now[i].ink);
            if (left <= right)
                view->markDirty(QRect(QPoint(left, top), QPoint(right, bottom)) & before, this);
            return;
        }
    }
    if (reachInView() != before)
        view->markDirty(reachInView(), this);
}

QRect Caption::viewRect() const { return geometry_.translated(group_->geometry().topLeft()); }

QRect Caption::paintedInView() const {
    const std::vector<Glyph>& placed = glyphs();
    if (!paintedReady_) {
        // Each outline's aligned rectangle with the slack, united: in plain numbers, since
        // every new text asks this of every glyph.
        int left = 0, top = 0, right = -1, bottom = -1;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            Glyph& g = glyphs_[i];
            const QRectF o = g.outline.translated(g.origin + g.offset);
            const int x1 = floorOf(o.left()) - 2, y1 = floorOf(o.top()) - 2;
            const int x2 = -floorOf(-o.right()) + 1, y2 = -floorOf(-o.bottom()) + 1;
            g.ink = QRect(QPoint(x1, y1), QPoint(x2, y2));
            if (i == 0) {
                left = x1, top = y1, right = x2, bottom = y2;
                continue;
            }
            left = std::min(left, x1), top = std::min(top, y1);
            right = std::max(right, x2), bottom = std::max(bottom, y2);
        }
        QRect ink = placed.empty() ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
        ink &= textClipInView();
        if (wordWrap_)
            ink &= textAreaInView();
        ink_ = ink;
        painted_ = opaque_ ? ink.united(viewRect()) : ink;
        paintedReady_ = true;
    }
    return painted_;
}

QRect Caption::inkInView() const {
    paintedInView();
    return ink_;
}

QRect Caption::reachInView() const {
    return (clipped_ ? reserve_.united(geometry_) : geometry_).translated(group_->geometry().topLeft());
}

QRect Caption::textClipInView() const {
    if (!clipped_)
        return group_->geometry();
    // As high as the caption, as wide as its reserve: the text never spills onto the widgets
    // it lies over.
    const QRect r = viewRect();
    return QRect(r.left(), r.top(), std::max(r.width(), reserve_.width()), r.height());
}

QMargins Caption::margins() const { return border_ ? QMargins(2, 1, 1, 0) : QMargins(); }

const QRawFont& Caption::rawFont() const {
    if (!rawFont_.isValid())
        rawFont_ = QRawFont::fromFont(font_);
    return rawFont_;
}

int Caption::fontId() const {
    if (fontId_ < 0)
        fontId_ = group_->view()->cells_.fontId(rawFont());
    return fontId_;
}

qreal Caption::lineWidth() const {
    glyphs();
    return width_;
}

QSize Caption::sizeHint() const {
    const QFontMetrics metrics(font_);
    if (wordWrap_)
        return metrics.boundingRect(QRect(0, 0, geometry_.width(), 10000), Qt::TextWordWrap, text_).size().grownBy(margins());
    // As wide as the glyphs the view draws, which need not match hinted metrics.
    return QSize(int(std::ceil(lineWidth())), metrics.height()).grownBy(margins());
}

bool Caption::glyphsFromOneFont() const {
    glyphs();
    return oneFont_;
}

const std::vector<Caption::Glyph>& Caption::glyphs() const {
    if (!glyphsReady_) {
        paintedReady_ = false;
        glyphs_.clear();
        oneFont_ = true;
        if (wordWrap_)
            layOutWrapped();
        else
            layOutLine();
        glyphsReady_ = true;
    }
    return glyphs_;
}

void Caption::layOutLine() const {
    const QRawFont& font = rawFont();
    glyphs_.reserve(std::size_t(text_.size()));
    qreal pen = 0;
    bool ascii = true;
    for (const QChar c : text_) {
        const char16_t u = c.unicode();
        if (u >= 128) {
            ascii = false;
            break;
        }
        if (!asciiKnown_[u]) {
            const QList<quint32> one = font.glyphIndexesForString(QString(c));
            asciiGlyph_[u] = one.value(0);
            asciiAdvance_[u] = one.isEmpty() ? 0 : font.advancesForGlyphIndexes(one).value(0).x();
            asciiOutline_[u] = font.boundingRect(asciiGlyph_[u]);
            asciiKnown_[u] = true;
        }
        glyphs_.push_back({asciiGlyph_[u], QPointF(), QPointF(pen, 0), asciiOutline_[u], QRect()});
        pen += asciiAdvance_[u];
    }
    if (!ascii) {
        // Beyond ASCII: the font looks the whole text up.
        glyphs_.clear();
        pen = 0;
        const QList<quint32> indexes = font.glyphIndexesForString(text_);
        const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            glyphs_.push_back({indexes[i], QPointF(), QPointF(pen, 0), font.boundingRect(indexes[i]), QRect()});
            pen += advances[i].x();
        }
    }
    width_ = pen;
    placeLine();
}

void Caption::placeLine() const {
    const QRect area = viewRect().marginsRemoved(margins());
    qreal x = area.left();
    if (alignment_ & Qt::AlignRight)
        x = area.right() + 1 - width_;
    else if (alignment_ & Qt::AlignHCenter)
        x = area.left() + (area.width() - width_) / 2;
    const QPointF origin = QPointF(x, area.top() + rawFont().ascent()) + textOffset_;
    for (Glyph& g : glyphs_)
        g.origin = origin;
    paintedReady_ = false;
}

// The lines a wrapping caption shows: whole-pixel line tops, lines past the rectangle's
// height left out.
qreal Caption::layOut(QTextLayout& layout) const {
    const QRect area = textAreaInView();
    layout.setText(text_);
    layout.setFont(font_);
    const qreal leading = QFontMetricsF(font_).leading();
    qreal height = -leading;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(0, area.width()));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();  // unrounded, as the toolkit's own wrapped text
        if (height >= area.height())
            break;
    }
    layout.endLayout();
    if (alignment_ & Qt::AlignBottom)
        return area.height() - height;
    if (alignment_ & Qt::AlignVCenter)
        return (area.height() - height) / 2;
    return 0;
}

QPointF Caption::lineOrigin(const QTextLine& line, const QRect& area, qreal top) const {
    qreal x = 0;
    if (alignment_ & Qt::AlignRight)
        x = area.width() - line.horizontalAdvance();
    else if (alignment_ & Qt::AlignHCenter)
        x = (area.width() - line.horizontalAdvance()) / 2;
    return QPointF(area.x() + x, area.y() + top) + textOffset_;
}

void Caption::drawWrapped(QPainter& painter) const {
    const QRect area = textAreaInView();
    QTextLayout layout;
    const qreal top = layOut(layout);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        line.draw(&painter, lineOrigin(line, area, top));
    }
}

void Caption::layOutWrapped() const {
    const QRect area = textAreaInView();
    QTextLayout layout;
    const qreal top = layOut(layout);
    width_ = 0;
    const QRawFont& font = rawFont();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        width_ = std::max(width_, line.horizontalAdvance());
        const QPointF origin = lineOrigin(line, area, top);
        for (const QGlyphRun& run : line.glyphRuns()) {
            if (run.rawFont() != font)
                oneFont_ = false;
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size(); ++g)
                glyphs_.push_back({indexes[g], origin, positions[g], run.rawFont().boundingRect(indexes[g]), QRect()});
        }
    }
}

}  // namespace lumaret
