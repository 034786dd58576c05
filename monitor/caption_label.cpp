#include "caption_label.h"

#include "caption_panel.h"

#include <QAccessible>
#include <QCache>
#include <QHash>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_map>

namespace lumaret {

namespace {

// Where a glyph's outline may really ink: two pixels more on every side, since hinting and
// antialiasing may ink past the outline.
QRect WithInkSlack(const QRectF& outline) { return outline.toAlignedRect().adjusted(-2, -2, 2, 2); }

}  // namespace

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
    StyleChanged();
    panel_->AddCaption(this);
    Repaint();
}

CaptionLabel::~CaptionLabel() = default;

void CaptionLabel::setCaption(const QString& text) {
    if (text == text_)
        return;
    // A transparent line is drawn over what lies beneath it, which costs by the pixel: where
    // its first glyphs stay where they were, only the rest is repainted.
    GlyphsBefore before;
    const bool partial = !opaque_ && !wordWrap_ && glyphsReady_ && !text_.isEmpty();
    if (partial)
        before = {glyphs_.glyphIndexes(), glyphs_.positions(), GlyphInks(), GlyphOrigin()};
    text_ = text;
    textChanged_ = true;
    Changed(partial ? &before : nullptr);
    // Only while a screen reader or another client listens: no cost at line rate otherwise.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void CaptionLabel::Changed(const GlyphsBefore* before) {
    ++version_;
    glyphsReady_ = false;
    layout_.reset();
    const QRect old = geometry_;
    const QSize size = autoSize_ ? sizeHint() : old.size();
    if (!before)
        Repaint();  // what it covered
    if (size != old.size()) {
        geometry_.setSize(size);
        StyleChanged();
        panel_->CaptionResized(this);
    }
    if (before)
        panel_->MarkDirty(ChangedInk(*before, old), this);
    else if (geometry_ != old)
        Repaint();  // and what it covers now
}

QRect CaptionLabel::ChangedInk(const GlyphsBefore& before, const QRect& oldGeometry) const {
    EnsureGlyphs();
    const QList<quint32> now = glyphs_.glyphIndexes();
    const QList<QPointF> at = glyphs_.positions();
    const QPointF origin = GlyphOrigin();
    qsizetype same = 0;
    while (same < now.size() && same < before.indexes.size() && now[same] == before.indexes[same] &&
           origin + at[same] == before.origin + before.positions[same])
        ++same;
    if (same == 0)
        return geometry_.united(oldGeometry);
    const QList<QRectF>& inks = GlyphInks();
    QRectF ink;
    for (qsizetype i = same; i < before.inks.size(); ++i)
        ink |= before.inks[i].translated(before.origin);
    for (qsizetype i = same; i < now.size(); ++i)
        ink |= inks[i].translated(origin);
    return WithInkSlack(ink).intersected(geometry_.united(oldGeometry));
}

void CaptionLabel::Repaint() const { panel_->MarkDirty(geometry_, this); }

void CaptionLabel::MoveTo(const QPoint& topLeft) {
    Repaint();
    geometry_.moveTopLeft(topLeft);
    ++version_;
    layout_.reset();
    Repaint();
}

namespace {

// What besides the text decides a caption's pixels.
struct StyleKey {
    QString font;
    QRgb text, back;
    QSize size;
    int alignment;
    bool border;
    bool operator==(const StyleKey&) const = default;
};
size_t qHash(const StyleKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.font, k.text, k.back, k.size.width(), k.size.height(), k.alignment, k.border);
}

}  // namespace

void CaptionLabel::StyleChanged() {
    // Self-sizing captions come here on most new texts: a key of plain values, the font's
    // own key made once.
    if (fontKey_.isEmpty())
        fontKey_ = font_.key();
    static QHash<StyleKey, int> ids;
    const StyleKey key{fontKey_, textColor_.rgba(), backColor_.rgba(), geometry_.size(), int(alignment_), border_};
    auto found = ids.constFind(key);
    if (found == ids.cend())
        found = ids.insert(key, int(ids.size()) + 1);
    styleId_ = found.value();
}

void CaptionLabel::setOpaque(bool opaque) {
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    ++version_;
    panel_->CaptionOpacityChanged(this);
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
    StyleChanged();
    Repaint();
}

void CaptionLabel::setTextColor(const QColor& color) {
    textColor_ = color;
    StyleChanged();
    Repaint();
}

void CaptionLabel::setBorder(bool single) {
    border_ = single;
    StyleChanged();
    Changed();
}

void CaptionLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    StyleChanged();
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

// A font's glyph and advance for each ASCII character, looked up once: each character maps
// to its glyph alone and advances by its own width, so a table gives what the font gives.
struct GlyphTable {
    std::array<quint32, 128> index{};
    std::array<qreal, 128> advance{};
    std::array<bool, 128> known{};
};

// Looked up when first needed, not on every change: a hidden window pays nothing.
void CaptionLabel::EnsureGlyphs() const {
    if (glyphsReady_)
        return;
    if (!rawFont_.isValid())
        rawFont_ = QRawFont::fromFont(font_);
    if (!glyphTable_) {
        static QHash<QString, std::shared_ptr<GlyphTable>> tables;
        std::shared_ptr<GlyphTable>& table = tables[fontKey_];
        if (!table)
            table = std::make_shared<GlyphTable>();
        glyphTable_ = table.get();
    }
    QList<quint32> indexes;
    QList<qreal> advances;
    indexes.reserve(text_.size());
    advances.reserve(text_.size());
    for (const QChar c : text_) {
        const char16_t u = c.unicode();
        if (u >= 128)
            break;
        if (!glyphTable_->known[u]) {
            const QList<quint32> one = rawFont_.glyphIndexesForString(QString(c));
            glyphTable_->index[u] = one.value(0);
            glyphTable_->advance[u] = one.isEmpty() ? 0 : rawFont_.advancesForGlyphIndexes(one).value(0).x();
            glyphTable_->known[u] = true;
        }
        indexes.append(glyphTable_->index[u]);
        advances.append(glyphTable_->advance[u]);
    }
    if (indexes.size() != text_.size()) {
        // Beyond ASCII: the font looks the whole text up.
        indexes = rawFont_.glyphIndexesForString(text_);
        advances.clear();
        for (const QPointF& a : rawFont_.advancesForGlyphIndexes(indexes))
            advances.append(a.x());
    }
    QList<QPointF> positions;
    positions.reserve(advances.size());
    qreal pen = 0;
    for (const qreal advance : advances) {
        positions.append(QPointF(pen, 0));
        pen += advance;
    }
    glyphInks_.clear();  // found when first asked for
    exactInks_.clear();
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

namespace {

// A caption's pixels by its looks and text, and where its text inks (for a composed one).
struct PictureKey {
    int style;
    QRgb back;  // the panel's colour shows where the caption names none
    int format;
    QString text;
    bool operator==(const PictureKey&) const = default;
};
size_t qHash(const PictureKey& k, size_t seed = 0) { return qHashMulti(seed, k.style, k.back, k.format, k.text); }

}  // namespace

struct CaptionPicture {
    QImage pixels;
    QRect textInk;
    bool composed;  // from glyph pictures; else drawn, and nothing may be put over it
};

namespace {

// Bytes show at most 256 texts per mode, so at line rate nearly every byte box comes from
// here; words seldom show a text twice and are composed.
QCache<PictureKey, CaptionPicture>& Pictures() {
    static QCache<PictureKey, CaptionPicture> cache(16 * 1024 * 1024);
    return cache;
}

// Pictures are made and copied as one 32-bit word a pixel, in these formats only.
bool HoldsPictures(const QImage& image) {
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

// A 32-bit picture's rows to where to points, stride bytes apart: the window's own pixels
// or another image of the same size and format.
void CopyRows(const QImage& from, uchar* to, qsizetype stride) {
    const std::size_t row = std::size_t(from.width()) * 4;
    const uchar* src = from.constBits();
    const qsizetype srcStride = from.bytesPerLine();
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(to + y * stride, src + y * srcStride, row);
}
void CopyRows(const QImage& from, QImage& to) { CopyRows(from, to.bits(), to.bytesPerLine()); }

}  // namespace

namespace {

// One glyph drawn alone on a box's background: its inked pixels and where they are.
struct GlyphCell {
    QImage pixels;
    QRect ink;  // in the box; empty for a glyph that inks nothing
};

// Draws one glyph alone into image (already filled with the pixel fill; offset is the
// image's place in the coordinates of at) and returns the pixels it changed, in the image.
QRect DrawGlyphAlone(QImage& image, QPoint offset, const QRawFont& font, quint32 glyph, QPointF at, const QColor& pen,
                     QRgb fill) {
    {
        QPainter p(&image);
        p.translate(-offset);
        p.setPen(pen);
        QGlyphRun one;
        one.setRawFont(font);
        one.setGlyphIndexes({glyph});
        one.setPositions({QPointF(0, 0)});
        p.drawGlyphRun(at, one);
    }
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == fill)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A glyph's picture is the same wherever the box's look, the pixel format, the glyph and its
// exact place in the box are.
struct CellKey {
    int style;
    int format;
    quint32 glyph;
    qreal x, y;
    bool operator==(const CellKey&) const = default;
};
struct CellHash {
    std::size_t operator()(const CellKey& k) const { return qHashMulti(0, k.style, k.format, k.glyph, k.x, k.y); }
};

// Node-based, so a cell stays where it is while others are added: a box refers to its
// glyphs' cells without copying them.
std::unordered_map<CellKey, GlyphCell, CellHash>& GlyphCells() {
    static std::unordered_map<CellKey, GlyphCell, CellHash> cells;
    return cells;
}

// A colour as an opaque pixel of a 32-bit image.
QRgb OpaquePixel(const QColor& c) { return 0xFF000000u | (c.rgb() & 0xFFFFFFu); }

}  // namespace

bool CaptionLabel::ComposeBox(QImage& out, QRect* textInk) const {
    if (!HoldsPictures(out))
        return false;
    const QImage::Format format = out.format();
    const QColor backColor = backColor_.isValid() ? backColor_ : panel_->palette().color(QPalette::Window);
    if (backColor.alpha() != 255 || textColor_.alpha() != 255)
        return false;
    EnsureGlyphs();
    const QPointF origin = GlyphOrigin() - QPointF(geometry_.topLeft());
    const QList<quint32> indexes = glyphs_.glyphIndexes();
    const QList<QPointF> positions = glyphs_.positions();
    const QRgb backPixel = OpaquePixel(backColor);

    // At most a line's worth of glyphs, without an allocation per box.
    std::array<const GlyphCell*, 128> cellsFor{};
    if (indexes.size() > qsizetype(cellsFor.size()))
        return false;
    auto& cache = GlyphCells();
    if (cache.size() > 20000)
        cache.clear();  // boxes show a few dozen glyphs in a few places; this is only a bound
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const QPointF at = origin + positions[i];
        const CellKey key{styleId_, int(format), indexes[i], at.x(), at.y()};
        auto found = cache.find(key);
        if (found == cache.end()) {
            QImage alone(geometry_.size(), format);
            alone.fill(backPixel);
            const QRect ink = DrawGlyphAlone(alone, QPoint(0, 0), rawFont_, indexes[i], at, textColor_, backPixel);
            GlyphCell cell;
            if (!ink.isEmpty()) {
                cell.ink = ink;
                cell.pixels = alone.copy(ink);
            }
            found = cache.emplace(key, std::move(cell)).first;
        }
        cellsFor[std::size_t(i)] = &found->second;
    }
    const auto cells = std::span(cellsFor.data(), std::size_t(indexes.size()));
    // Glyphs that share a pixel blend there; a picture of each alone cannot give that. The
    // glyphs run left to right, so a glyph that starts before an earlier one ends may share
    // one (a glyph whose columns overlap an earlier one's counts as sharing, to be safe).
    int rightSoFar = std::numeric_limits<int>::min();
    QRect inked;
    for (const GlyphCell* cell : cells) {
        if (cell->ink.isEmpty())
            continue;
        if (cell->ink.left() <= rightSoFar)
            return false;
        rightSoFar = std::max(rightSoFar, cell->ink.right());
        inked |= cell->ink;
    }
    if (textInk)
        *textInk = inked;

    out.fill(backPixel);
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    for (const GlyphCell* cell : cells) {
        const QRect& ink = cell->ink;
        if (ink.isEmpty())
            continue;
        const uchar* from = cell->pixels.constBits();
        const qsizetype fromStride = cell->pixels.bytesPerLine();
        for (int y = 0; y < ink.height(); ++y)
            std::memcpy(bits + (ink.top() + y) * stride + ink.left() * 4, from + y * fromStride, std::size_t(ink.width()) * 4);
    }
    if (border_) {
        const QRgb black = OpaquePixel(Qt::black);
        const int w = out.width(), h = out.height();
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
            if (y == 0 || y == h - 1) {
                std::fill(line, line + w, black);
            } else {
                line[0] = black;
                line[w - 1] = black;
            }
        }
    }
    return true;
}

void CaptionLabel::paintFrame(QPainter& painter) const {
    if (opaque_)
        painter.fillRect(geometry_, backColor_.isValid() ? backColor_ : panel_->palette().color(QPalette::Window));
    if (border_)
        DrawSingleBorder(painter, geometry_);
}

const QImage* PictureTarget(QPainter& painter, QPoint* offset) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    const auto* target = static_cast<const QImage*>(engine->paintDevice());
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || target->devicePixelRatio() != 1.0 || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()))
        return nullptr;
    if (offset)
        *offset = QPoint(int(t.dx()), int(t.dy()));
    return target;
}

namespace {

// WritableTarget() on a target and offset that PictureTarget() gave.
uchar* WritableIn(QPainter& painter, const QImage* target, QPoint offset, const QRect& rect, const QRect& clip,
                  qsizetype* stride) {
    if (!target || !clip.contains(rect) || !HoldsPictures(*target))
        return nullptr;
    const QRect device = rect.translated(offset);
    if (!target->rect().contains(device))
        return nullptr;
    // The toolkit's clip: what the paint event covers, less the widgets above.
    const QRegion system = painter.paintEngine()->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() == 1 ? !system.boundingRect().contains(device) : system.intersected(device) != QRegion(device))
            return nullptr;
    }
    *stride = target->bytesPerLine();
    // The same memory the painter draws on: written through, never detached from it.
    return const_cast<uchar*>(target->constBits()) + device.top() * *stride + device.left() * 4;
}

}  // namespace

uchar* WritableTarget(QPainter& painter, const QRect& rect, const QRect& clip, qsizetype* stride) {
    QPoint offset;
    const QImage* target = PictureTarget(painter, &offset);
    return WritableIn(painter, target, offset, rect, clip, stride);
}

bool CopyOpaquePicture(QPainter& painter, const QPoint& topLeft, const QImage& picture, const QRect& clip) {
    qsizetype stride = 0;
    QPoint offset;
    const QImage* target = PictureTarget(painter, &offset);
    uchar* to = target && target->format() == picture.format()
                    ? WritableIn(painter, target, offset, QRect(topLeft, picture.size()), clip, &stride)
                    : nullptr;
    if (!to)
        return false;
    CopyRows(picture, to, stride);
    return true;
}

CaptionLabel::Filled CaptionLabel::FillPicture(QImage& out, QRect* textInk) const {
    const QColor backColor = backColor_.isValid() ? backColor_ : panel_->palette().color(QPalette::Window);
    PictureKey key{styleId_, backColor.rgba(), int(out.format()), text_};
    auto& pictures = Pictures();
    if (const CaptionPicture* stored = pictures.object(key)) {
        ++pictureHits_;
        CopyRows(stored->pixels, out);
        *textInk = stored->textInk;
        return stored->composed ? Filled::Composed : Filled::Drawn;
    }
    // Stored while they pay: a caption whose texts seldom come back (a word at line rate)
    // stops storing, but still stores one miss in sixteen in case its texts settle.
    const bool store = pictureLookups_ < 32 || pictureHits_ * 4 >= pictureLookups_ || pictureLookups_ % 16 == 0;
    if (++pictureLookups_ >= 256) {
        pictureLookups_ /= 2;
        pictureHits_ /= 2;
    }
    if (ComposeBox(out, textInk)) {
        if (store) {
            auto* picture = new CaptionPicture{out.copy(), *textInk, true};
            pictures.insert(std::move(key), picture, picture->pixels.sizeInBytes());
        }
        return Filled::Composed;
    }
    // Two glyphs share a pixel: only drawing gives it. Always stored, since drawing costs most.
    auto* picture = new CaptionPicture{QImage(geometry_.size(), out.format()), QRect(), false};
    {
        QPainter p(&picture->pixels);
        p.translate(-geometry_.topLeft());
        paint(p, geometry_);
    }
    CopyRows(picture->pixels, out);
    pictures.insert(std::move(key), picture, picture->pixels.sizeInBytes());
    return Filled::Drawn;
}

bool CaptionLabel::paintInPlace(QPainter& painter, const QImage& target, QPoint offset,
                                const std::function<void(QImage&, const QRect&)>& overlay) const {
    qsizetype stride = 0;
    uchar* to = WritableIn(painter, &target, offset, geometry_, geometry_, &stride);
    if (!to)
        return false;
    // Written where it is shown: its pixels are written once.
    QImage view(to, geometry_.width(), geometry_.height(), stride, target.format());
    QRect textInk;
    if (FillPicture(view, &textInk) == Filled::Composed && overlay)
        overlay(view, textInk);
    return true;
}

bool CaptionLabel::paintFromCache(QPainter& painter, const QRect& clip,
                                  const std::function<void(QImage&, const QRect&)>& overlay) const {
    if (!opaque_ || wordWrap_ || geometry_.isEmpty())
        return false;
    QPoint offset;
    const QImage* target = PictureTarget(painter, &offset);
    if (!target || !HoldsPictures(*target))
        return false;
    if (clip.contains(geometry_) && paintInPlace(painter, *target, offset, overlay))
        return true;
    // The painter clips the caption: made aside, then drawn through it.
    painter.setClipRect(clip);
    if (scratch_.size() != geometry_.size() || scratch_.format() != target->format())
        scratch_ = QImage(geometry_.size(), target->format());
    QRect textInk;
    if (FillPicture(scratch_, &textInk) == Filled::Composed && overlay)
        overlay(scratch_, textInk);
    painter.drawImage(geometry_.topLeft(), scratch_);
    return true;
}

QPointF CaptionLabel::GlyphOrigin() const {
    EnsureGlyphs();
    const QRect area = geometry_.marginsRemoved(margins());
    qreal x = area.left();
    if (alignment_ & Qt::AlignRight)
        x = area.right() + 1 - glyphsWidth_;
    else if (alignment_ & Qt::AlignHCenter)
        x = area.left() + (area.width() - glyphsWidth_) / 2;
    return QPointF(x, area.top() + rawFont_.ascent());
}

QRect CaptionLabel::InkRect() const {
    const QRect area = geometry_.marginsRemoved(margins());
    if (text_.isEmpty())
        return QRect();
    if (wordWrap_)
        return area;  // wrapped text stays clipped to its rectangle
    GlyphInks();
    return WithInkSlack(glyphsInk_.translated(GlyphOrigin())).intersected(geometry_);
}

const QList<QRectF>& CaptionLabel::GlyphInks() const {
    EnsureGlyphs();
    if (glyphInks_.isEmpty()) {
        glyphsInk_ = QRectF();
        const QList<quint32> indexes = glyphs_.glyphIndexes();
        const QList<QPointF> positions = glyphs_.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            glyphInks_.append(rawFont_.boundingRect(indexes[i]).translated(positions[i]));
            glyphsInk_ |= glyphInks_.back();
        }
    }
    return glyphInks_;
}

const QList<QRect>& CaptionLabel::ExactInks(const QPointF& origin) const {
    EnsureGlyphs();
    if (!exactInks_.isEmpty() && inkOrigin_ == origin)
        return exactInks_;
    exactInks_.clear();
    inkOrigin_ = origin;
    const QList<quint32> indexes = glyphs_.glyphIndexes();
    const QList<QPointF> positions = glyphs_.positions();
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        // Drawn alone at the same fraction of a pixel as on screen, with room around it.
        const QPointF at = origin + positions[i];
        // Wide enough for any glyph of the font around its origin.
        const int reach = int(std::ceil(rawFont_.ascent() + rawFont_.descent())) + 4;
        const QRect box(int(std::floor(at.x())) - reach, int(std::floor(at.y())) - reach, 2 * reach, 2 * reach);
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QRect ink = DrawGlyphAlone(image, box.topLeft(), rawFont_, indexes[i], at, Qt::black, 0);
        exactInks_.append(ink.isEmpty() ? QRect() : ink.translated(box.topLeft()));
    }
    return exactInks_;
}

void CaptionLabel::paint(QPainter& painter, const QRect& dirty) const {
    const QRect& r = geometry_;
    if (r.isEmpty())
        return;
    if (opaque_)
        painter.fillRect(r.intersected(dirty), backColor_.isValid() ? backColor_ : panel_->palette().color(QPalette::Window));
    const QRect area = r.marginsRemoved(margins());
    // A neighbour's text that leaves no ink in the dirty area is not drawn: it would change
    // no pixel there.
    if (!text_.isEmpty() && InkRect().intersects(dirty)) {
        painter.setPen(textColor_);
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
            const QPointF origin = GlyphOrigin();
            if (dirty.contains(InkRect())) {
                painter.drawGlyphRun(origin, glyphs_);
            } else {
                // Part of a caption: only the glyphs that reach into the area, since the rest
                // would change no pixel there, and each glyph drawn costs even where it is
                // clipped away. A caption that keeps its text learns each glyph's exact ink
                // once; for one whose text changes, finding them again would cost more than
                // it saves, and its outlines with the slack InkRect() gives them serve.
                const QList<quint32> all = glyphs_.glyphIndexes();
                const QList<QPointF> at = glyphs_.positions();
                const QList<QRect>* exact = textChanged_ ? nullptr : &ExactInks(origin);
                const QList<QRectF>& outlines = GlyphInks();
                const auto reaches = [&](qsizetype i) {
                    if (exact)
                        return (*exact)[i].intersects(dirty);
                    return WithInkSlack(outlines[i].translated(origin)).intersects(dirty);
                };
                QList<quint32> indexes;
                QList<QPointF> positions;
                for (qsizetype i = 0; i < all.size(); ++i) {
                    if (reaches(i)) {
                        indexes.append(all[i]);
                        positions.append(at[i]);
                    }
                }
                if (!indexes.isEmpty()) {
                    QGlyphRun part;
                    part.setRawFont(rawFont_);
                    part.setGlyphIndexes(indexes);
                    part.setPositions(positions);
                    painter.drawGlyphRun(origin, part);
                }
            }
        }
    }
    if (border_)
        DrawSingleBorder(painter, r);
}

}  // namespace lumaret
