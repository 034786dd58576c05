#include "caption_label.h"

#include "caption_panel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace lumaret {

void DrawSingleBorder(QPainter& painter, const QRect& r) {
    const QColor black(Qt::black);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), black);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), black);
    painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), black);
    painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), black);
}

CaptionLabel::CaptionLabel(CaptionPanel* panel, const QString& name, const QRect& geometry, const QFont& font,
                           const QString& caption)
    : QObject(panel), panel_(panel), text_(caption), geometry_(geometry), font_(font) {
    setObjectName(name);
    panel_->AddCaption(this);
    Repaint();
}

CaptionLabel::~CaptionLabel() = default;

void CaptionLabel::setCaption(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    Changed();
    // Only while a screen reader or another client listens: no cost at line rate otherwise.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void CaptionLabel::Changed() {
    glyphsReady_ = false;
    layout_.reset();
    Repaint();
    if (autoSize_) {
        const QRect old = geometry_;
        geometry_.setSize(sizeHint());
        if (geometry_ != old) {
            panel_->CaptionResized(this);
            Repaint();
        }
    }
}

void CaptionLabel::Repaint() const { panel_->MarkDirty(geometry_); }

void CaptionLabel::setOpaque(bool opaque) {
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    Repaint();
    if (reportsLit_ && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent state(this, changed);
        QAccessible::updateAccessibility(&state);
        QAccessibleEvent description(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&description);
    }
}

void CaptionLabel::setBackColor(const QColor& color) {
    backColor_ = color;
    Repaint();
}

void CaptionLabel::setTextColor(const QColor& color) {
    textColor_ = color;
    Repaint();
}

void CaptionLabel::setBorder(bool single) {
    border_ = single;
    Changed();
}

void CaptionLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    layout_.reset();
    Repaint();
}

void CaptionLabel::setWordWrap(bool on) {
    wordWrap_ = on;
    Changed();
}

void CaptionLabel::setAutoSize(bool on) {
    autoSize_ = on;
    if (on)
        Changed();
}

QMargins CaptionLabel::margins() const { return border_ ? QMargins(2, 1, 1, 0) : QMargins(); }

// Looked up when first needed, not on every change: a hidden window pays nothing.
void CaptionLabel::EnsureGlyphs() const {
    if (glyphsReady_)
        return;
    if (!rawFont_.isValid())
        rawFont_ = QRawFont::fromFont(font_);
    const QList<quint32> indexes = rawFont_.glyphIndexesForString(text_);
    const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(indexes);
    QList<QPointF> positions;
    positions.reserve(indexes.size());
    qreal pen = 0;
    for (const QPointF& advance : advances) {
        positions.append(QPointF(pen, 0));
        pen += advance.x();
    }
    glyphs_.setRawFont(rawFont_);
    glyphs_.setGlyphIndexes(indexes);
    glyphs_.setPositions(positions);
    glyphsWidth_ = pen;
    glyphsReady_ = true;
}

// The lines a word-wrapping label shows: whole-pixel line tops, lines past the rectangle's
// height left out.
void CaptionLabel::EnsureLayout() const {
    if (layout_)
        return;
    const QRect area = geometry_.marginsRemoved(margins());
    layout_ = std::make_unique<QTextLayout>(text_, font_);
    layout_->setCacheEnabled(true);
    const qreal leading = QFontMetricsF(font_).leading();
    qreal height = -leading;
    layout_->beginLayout();
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(0, area.width()));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();  // unrounded, as the toolkit's own wrapped text
        if (height >= area.height())
            break;
    }
    layout_->endLayout();
    layoutTop_ = 0;
    if (alignment_ & Qt::AlignBottom)
        layoutTop_ = area.height() - height;
    else if (alignment_ & Qt::AlignVCenter)
        layoutTop_ = (area.height() - height) / 2;
}

QSize CaptionLabel::sizeHint() const {
    const QFontMetrics metrics(font_);
    if (wordWrap_)
        return metrics.boundingRect(QRect(0, 0, geometry_.width(), 10000), Qt::TextWordWrap, text_).size().grownBy(margins());
    // As wide as the glyphs that paint() draws, which need not match hinted metrics.
    EnsureGlyphs();
    const QSize text(int(std::ceil(glyphsWidth_)), metrics.height());
    return text.grownBy(margins());
}

void CaptionLabel::paint(QPainter& painter) const {
    const QRect& r = geometry_;
    if (r.isEmpty())
        return;
    if (opaque_)
        painter.fillRect(r, backColor_.isValid() ? backColor_ : panel_->palette().color(QPalette::Window));
    if (!text_.isEmpty()) {
        painter.setPen(textColor_);
        const QRect area = r.marginsRemoved(margins());
        if (wordWrap_) {
            EnsureLayout();
            painter.save();
            painter.setClipRect(area, Qt::IntersectClip);
            for (int i = 0; i < layout_->lineCount(); ++i) {
                const QTextLine line = layout_->lineAt(i);
                qreal x = 0;
                if (alignment_ & Qt::AlignRight)
                    x = area.width() - line.horizontalAdvance();
                else if (alignment_ & Qt::AlignHCenter)
                    x = (area.width() - line.horizontalAdvance()) / 2;
                line.draw(&painter, QPointF(area.x() + x, area.y() + layoutTop_));
            }
            painter.restore();
        } else {
            EnsureGlyphs();
            qreal x = area.left();
            if (alignment_ & Qt::AlignRight)
                x = area.right() + 1 - glyphsWidth_;
            else if (alignment_ & Qt::AlignHCenter)
                x = area.left() + (area.width() - glyphsWidth_) / 2;
            painter.drawGlyphRun(QPointF(x, area.top() + rawFont_.ascent()), glyphs_);
        }
    }
    if (border_)
        DrawSingleBorder(painter, r);
}

}  // namespace lumaret
