#include "register_view/register_view.h"

#include "accessibility/caption_accessibility.h"
#include "appliance_status.h"
#include "decoder.h"
#include "register_text.h"
#include "register_view/caption.h"
#include "register_view/caption_group.h"
#include "register_view/locked_combo_box.h"
#include "window_metrics.h"

#include <QBackingStore>
#include <QEvent>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace lumaret {

namespace {

const QColor kFlagBarRed = QColor::fromRgb(vantor::core::kFlagBarRgb);
const QColor kFlagCyan = QColor::fromRgb(vantor::core::kFlagLitRgb);
const QColor kPanelGrey(0xE0, 0xE0, 0xE0);
const QColor kBandYellow(0xFF, 0xFF, 0x80);
const QColor kPortYellow(0xFF, 0xFF, 0xC0);
const QColor kByteGreen(0x80, 0xFF, 0x80);
constexpr QRgb kBlack = 0xFF000000u;

// A single-line border, width pixels thick, as four strips: top, bottom, left, right.
std::array<QRect, 4> borderStrips(const QRect& r, int width) {
    return {QRect(r.left(), r.top(), r.width(), width), QRect(r.left(), r.bottom() + 1 - width, r.width(), width),
            QRect(r.left(), r.top() + width, width, r.height() - 2 * width),
            QRect(r.right() + 1 - width, r.top() + width, width, r.height() - 2 * width)};
}

// Filled strips: a cosmetic outline costs far more to draw.
void drawSingleBorder(QPainter& painter, const QRect& r) {
    for (const QRect& strip : borderStrips(r, 1))
        painter.fillRect(strip, Qt::black);
}

// The pixels of an image the view owns, found once: asking the image for each row checks
// for sharing every time.
struct Pixels {
    explicit Pixels(QImage& image) : bits(image.bits()), stride(image.bytesPerLine()) {}
    uchar* row(int y) const { return bits + y * stride; }
    uchar* bits;
    qsizetype stride;
};

// Two pixels a store.
void fillRow(QRgb* to, int width, QRgb pixel) {
    const quint64 two = quint64(pixel) << 32 | pixel;
    int x = 0;
    for (; x + 2 <= width; x += 2)
        std::memcpy(to + x, &two, sizeof(two));
    if (x < width)
        to[x] = pixel;
}

// One row filled, the others copied from it: the copy is the faster.
void fillPixels(const Pixels& to, const QRect& r, QRgb pixel) {
    if (r.isEmpty())
        return;
    auto* first = reinterpret_cast<QRgb*>(to.row(r.top())) + r.left();
    fillRow(first, r.width(), pixel);
    for (int y = r.top() + 1; y <= r.bottom(); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(to.row(y)) + r.left(), first, std::size_t(r.width()) * sizeof(QRgb));
}

QRgb opaque(const QColor& c) { return 0xFF000000u | (c.rgb() & 0xFFFFFFu); }

bool integerRatio(qreal dpr) { return dpr >= 1 && dpr == std::floor(dpr); }

// The raster formats glyph pictures are made and copied in, one 32-bit word a pixel.
bool copiesPixels(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// Whether two rectangles, neither empty, share a pixel. Inline: a paint asks it of every
// caption against every changed area.
bool meet(const QRect& a, const QRect& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// The same as QRect's own, inline: a paint asks them for every glyph. The result is empty,
// though not null, where they do not meet.
inline QRect intersected(const QRect& a, const QRect& b) {
    return QRect(QPoint(std::max(a.left(), b.left()), std::max(a.top(), b.top())),
                 QPoint(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom())));
}

// Whether a, not empty, holds b, not empty.
bool holds(const QRect& a, const QRect& b) {
    return a.left() <= b.left() && b.right() <= a.right() && a.top() <= b.top() && b.bottom() <= a.bottom();
}

// A rectangle that meets no area of the view: what a caption that can change no pixel reaches.
const QRect kNowhere(QPoint(INT_MIN, INT_MIN), QPoint(INT_MIN, INT_MIN));

// A glyph's row is a few pixels: copied four at a time without a call, the last four ending
// at the row's end (they may copy again some of the four before).
void copyRow(QRgb* to, const QRgb* from, int width) {
    if (width < 4) {
        for (int x = 0; x < width; ++x)
            to[x] = from[x];
        return;
    }
    if (width <= 8) {
        std::memcpy(to, from, 4 * sizeof(QRgb));
        std::memcpy(to + width - 4, from + width - 4, 4 * sizeof(QRgb));
        return;
    }
    for (int x = 0; x + 4 < width; x += 4)
        std::memcpy(to + x, from + x, 4 * sizeof(QRgb));
    std::memcpy(to + width - 4, from + width - 4, 4 * sizeof(QRgb));
}

QRect scaled(const QRect& r, int d) { return QRect(r.topLeft() * d, r.size() * d); }

QImage newCanvas(const QSize& size, qreal dpr, QImage::Format format) {
    QImage image(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)), format);
    image.setDevicePixelRatio(dpr);
    return image;
}

// Past this many changed areas (a window hidden while the line is busy) they become one.
constexpr std::size_t kMostStaleAreas = 512;
// About what one copy to the window costs beyond its pixels, in pixels copied.
constexpr qint64 kCopyWorth = 4096;

// A note's text placed with its ink centred in the gap its box leaves between the boxes and
// band edges that overlap the box from above and from below.
void centreInGap(Caption& note, const CaptionGroup& panel) {
    const QRect box = note.viewRect();
    qreal above = box.top(), below = box.bottom() + 1;
    auto meet = [&](const QRect& r) {
        if (!r.intersects(box))
            return;
        if (r.center().y() < box.center().y())
            above = std::max<qreal>(above, r.bottom() + 1);
        else
            below = std::min<qreal>(below, r.top());
    };
    for (const Caption* c : panel.captions())
        if (c->hasBorder())
            meet(c->viewRect());
    for (const CaptionGroup::Band& band : panel.bands()) {
        const QRect r = band.geometry.translated(panel.geometry().topLeft());
        meet(QRect(r.left(), r.top(), r.width(), 1));
        meet(QRect(r.left(), r.bottom(), r.width(), 1));
    }
    QRectF ink;
    for (const Caption::Glyph& g : note.glyphs())
        ink |= note.rawFont().boundingRect(g.index).translated(g.origin + g.offset);
    if (!ink.isEmpty())
        note.setTextOffset(QPointF(0, (above + below) / 2 - ink.center().y()));
}

}  // namespace

// The canvas, written either pixel by pixel or through a painter, never both at once: the
// painter is begun when something must be drawn and ended before pixels are written.
class RegisterView::CanvasPainter {
public:
    explicit CanvasPainter(QImage& image)
        : image_(image),
          pixels_(image),
          dpr_(image.devicePixelRatio()),
          direct_(integerRatio(dpr_) && copiesPixels(image.format())) {}

    // Whether pixels may be written: a whole number of device pixels to a pixel, in a
    // format glyph pictures are made in.
    bool direct() const { return direct_; }
    qreal dpr() const { return dpr_; }
    int ratio() const { return int(dpr_); }
    QImage::Format format() const { return image_.format(); }
    QPainter& painter() {
        if (!painter_)
            painter_.emplace(&image_);
        return *painter_;
    }
    const Pixels& pixels() {
        painter_.reset();
        return pixels_;
    }
    // r in the view.
    void fill(const QRect& r, QRgb pixel) {
        if (r.isEmpty())
            return;
        if (direct_) {
            fillPixels(pixels(), scaled(r, ratio()), pixel);
            return;
        }
        painter().setClipping(false);
        painter().fillRect(r, QColor::fromRgb(pixel));
    }

private:
    QImage& image_;
    Pixels pixels_;
    qreal dpr_;
    bool direct_;
    std::optional<QPainter> painter_;
};

RegisterView::RegisterView(QWidget* parent) : QWidget(parent) {
    installCaptionAccessibility();
    setObjectName(QStringLiteral("client"));
    // Every pixel is painted here, so nothing beneath is repainted with the view.
    setAttribute(Qt::WA_OpaquePaintEvent);
    buildLayout();
}

RegisterView::~RegisterView() = default;

void RegisterView::addGroup(CaptionGroup* group) { groups_.push_back(group); }

void RegisterView::markDirty(const QRect& rect, const Caption* caption) {
    if (rect.isEmpty())
        return;
    if (stale_.empty() || !stale_.front().rect.contains(rect)) {
        if (stale_.size() < kMostStaleAreas) {
            stale_.push_back({rect, caption});
        } else {
            QRect all = rect;
            for (const Stale& s : stale_)
                all |= s.rect;
            stale_.assign(1, {all, nullptr});
        }
    }
    if (holds_ == 0) {
        update(rect);
        return;
    }
    // One rectangle however long the window goes unpainted.
    pending_ |= rect;
}

void RegisterView::holdRepaints() { ++holds_; }

void RegisterView::releaseRepaints() {
    if (holds_ == 0 || --holds_ > 0)
        return;
    if (pending_.isEmpty())
        return;
    // One rectangle around all that changed; the wash-mode box shows its own pixels and is
    // not made to paint itself again.
    asked_ = QRegion(pending_) - boxShown_;
    update(asked_);
    pending_ = QRect();
}

void RegisterView::buildLayout() {
    const QColor window = palette().color(QPalette::Window);
    const QRect area(0, 0, twipsToPx(kClientWidthTwips), twipsToPx(kClientHeightTwips));
    client_ = new CaptionGroup(this, QStringLiteral("clientArea"), area, window);

    auto label = [](CaptionGroup* group, const QString& name, const QRect& geometry, const QString& caption, const QFont& font,
                    Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new Caption(group, name, geometry, font, caption);
        l->setAlignment(align | Qt::AlignTop);
        return l;
    };
    const QFont nameFont = windowFont(Face::SansSerif, 8.25, false);
    // For the names whose boxes leave them less room than the face takes at 8.25 pt (DIRS,
    // B11, B13): they would run into the box beside them.
    const QFont narrowNameFont = windowFont(Face::SansSerif, 7.5, false);
    const QFont valueFont = windowFont(Face::Mono, 9.75, false);
    auto valueBox = [&](CaptionGroup* group, const QString& name, const QRect& geometry, const QString& caption,
                        const QColor& back, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = label(group, name, geometry, caption, valueFont, align);
        l->setBackColor(back);
        l->setOpaque(true);
        l->setBorder(true);
        return l;
    };
    auto nameLabel =
        [&](CaptionGroup* group, const QString& name, const QRect& geometry, const QString& caption, bool narrow = false) {
        auto* l = label(group, name, geometry, caption, narrow ? narrowNameFont : nameFont, Qt::AlignRight);
        l->setAutoSize(true);
        return l;
    };

    // PORT row and port byte row.
    auto* portName = label(client_, QStringLiteral("nameCaption_PORT"), twipRect(480, 1920, 855, 255), QStringLiteral("PORT"),
                           nameFont, Qt::AlignRight);
    // The box beside it covers its last column: the name ends two pixels short of its edge.
    portName->setTextOffset(QPointF(-2, 0));
    wordValues_[0] = valueBox(client_, QStringLiteral("radixCaption_PORT"), twipRect(1320, 1890, 2175, 255),
                              QStringLiteral("%0000000000000000"), kPortYellow);
    nameLabel(client_, QStringLiteral("nameCaption_DIRS"), twipRect(-15, 2280, 390, 195), QStringLiteral("DIRS"), true);
    byteValues_[0] = valueBox(client_, QStringLiteral("radixCaption_DIRS"), twipRect(360, 2250, 1215, 255),
                              QStringLiteral("%00000000"), kPortYellow);
    nameLabel(client_, QStringLiteral("nameCaption_PinsOut"), twipRect(1650, 2280, 645, 195), QStringLiteral("PINS-out"));
    byteValues_[1] = valueBox(client_, QStringLiteral("radixCaption_PinsOut"), twipRect(2400, 2250, 1215, 255),
                              QStringLiteral("%00000000"), kPortYellow);
    nameLabel(client_, QStringLiteral("nameCaption_PinsIn"), twipRect(3690, 2280, 645, 195), QStringLiteral("PINS - In"));
    byteValues_[2] = valueBox(client_, QStringLiteral("radixCaption_PinsIn"), twipRect(4440, 2250, 1215, 255),
                              QStringLiteral("%00000000"), kPortYellow);

    // The wash-mode box, with the status texts over its right edge.
    const QFont statusFont = windowFont(Face::SansSerif, 13.5, true);
    washModeBox_ = new LockedComboBox(this);
    washModeBox_->setObjectName(QStringLiteral("washModeBox"));
    washModeBox_->setAccessibleName(QStringLiteral("Wash mode"));
    washModeBox_->setEditable(true);
    washModeBox_->lineEdit()->setReadOnly(true);
    washModeBox_->setFont(statusFont);
    for (const char* name : vantor::core::kWashModeNames)
        washModeBox_->addItem(QString::fromLatin1(name));
    washModeBox_->setCurrentIndex(-1);
    washModeBox_->move(twipsToPx(0), twipsToPx(840));
    washModeBox_->resize(twipsToPx(1935), washModeBox_->sizeHint().height());

    statusLayer_ = new CaptionGroup(this, QStringLiteral("statusTexts"), area);
    // Each is as large as its text, and the area its longest text takes is kept for it, so
    // a new text repaints that area and resizes nothing.
    auto statusText =
        [&](const QString& name, const QRect& geometry, const QFont& font, bool opaque, const QStringList& longest) {
        auto* l = label(statusLayer_, name, geometry, QString(), font);
        l->setAutoSize(true);
        l->setOpaque(opaque);
        QRect reserve(geometry.topLeft(), QSize(0, 0));
        for (const QString& text : longest) {
            l->setText(text);
            reserve |= l->geometry();
        }
        l->setText(QString());
        l->setClippedTo(reserve);
        return l;
    };
    auto everyDigit = [](const QString& pattern) {
        QStringList texts;
        for (char d = '0'; d <= '9'; ++d)
            texts << QString(pattern).replace(QLatin1Char('#'), QLatin1Char(d));
        return texts;
    };
    subModeText = statusText(QStringLiteral("subModeText"), twipRect(1920, 690, 945, 360), statusFont, true,
                             everyDigit(QStringLiteral("WashSub= ###")) << QStringLiteral("WashSub=off"));
    // Transparent in the form, but only the window's plain background lies beneath it: in
    // its colour it looks the same opaque. (The temperature text stays transparent: the
    // wash-mode box's edge shows through its first column.)
    minutesText = statusText(QStringLiteral("minutesText"), twipRect(3960, 720, 1470, 315),
                             windowFont(Face::Display, 14.25, true), true, everyDigit(QStringLiteral("###:###")));
    // The flag bar covers its box's top three pixels: a pixel lower, its ink keeps off the bar.
    subModeText->setTextOffset(QPointF(0, 1));
    // The door text's box covers the bottom of this one's: at 9.75 pt its descenders end above it.
    temperatureText = statusText(QStringLiteral("temperatureText"), twipRect(1920, 1080, 1035, 270),
                                 windowFont(Face::Display, 9.75, true), false,
                                 everyDigit(QStringLiteral("WaterTemp: ###-heating")));
    doorText = statusText(QStringLiteral("doorText"), twipRect(1920, 1320, 855, 360), statusFont, true,
                          {QStringLiteral("Door is Open."), QStringLiteral("Door is Closed.")});

    // Register panel, with its bands beneath the rows of W1, W3 and W5.
    auto* registerPanel = new CaptionGroup(this, QStringLiteral("registerPanel"), twipRect(360, 2520, 5055, 5775), kPanelGrey);
    registerPanel->setAccessibleName(QStringLiteral("Registers"));
    for (const int top : {840, 2400, 3960})
        registerPanel->addBand(twipRect(0, top, 4935, 495), kBandYellow);

    const int wordTops[7] = {120, 840, 1680, 2400, 3240, 3960, 4800};
    for (int j = 0; j < 7; ++j) {
        const int w = wordTops[j], b = w + 240;
        const int lo = 2 * j, hi = 2 * j + 1;
        nameLabel(registerPanel, QStringLiteral("nameCaption_W%1").arg(j), twipRect(120, w + 30, 255, 195),
                  QStringLiteral("W%1").arg(j));
        wordValues_[j + 1] = valueBox(registerPanel, QStringLiteral("radixCaption_W%1").arg(j), twipRect(480, w, 2175, 255),
                                      QStringLiteral("%0000000000000000"), Qt::white);
        wordDecimals_[j + 1] = valueBox(registerPanel, QStringLiteral("decimalCaption_W%1").arg(j), twipRect(2640, w, 855, 255),
                                        QStringLiteral("000000"), Qt::white);

        const bool wideNames = lo >= 10;  // B10 to B13 need two digits
        nameLabel(registerPanel, QStringLiteral("nameCaption_B%1").arg(lo),
                  twipRect(wideNames ? 690 : 780, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(lo));
        byteValues_[lo + 3] = valueBox(registerPanel, QStringLiteral("radixCaption_B%1").arg(lo), twipRect(1080, b, 1215, 255),
                                       QStringLiteral("%00000000"), kByteGreen);
        byteDecimals_[lo + 3] = valueBox(registerPanel, QStringLiteral("decimalCaption_B%1").arg(lo),
                                         twipRect(2280, b + (j == 0 ? 20 : 30), 495, 255), QStringLiteral("000"), kByteGreen,
                                         Qt::AlignHCenter);
        nameLabel(registerPanel, QStringLiteral("nameCaption_B%1").arg(hi),
                  twipRect(wideNames ? 2835 : 2820, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(hi),
                  wideNames);
        byteValues_[hi + 3] = valueBox(registerPanel, QStringLiteral("radixCaption_B%1").arg(hi), twipRect(3120, b, 1215, 255),
                                       QStringLiteral("%00000000"), kByteGreen);
        byteDecimals_[hi + 3] = valueBox(registerPanel, QStringLiteral("decimalCaption_B%1").arg(hi),
                                         twipRect(4320, b, 495, 255), QStringLiteral("000"), kByteGreen, Qt::AlignHCenter);
    }

    struct Annotation {
        int index;
        const char* caption;
        int left, top, width;
    };
    const Annotation annotations[] = {
        {8, "Settings", 1440, 530, 1020},     {7, "Reserved 4 bits", 3120, 540, 1890},
        {11, "TmpWashMode", 720, 1320, 1860}, {6, "OnButtHldCnt", 3120, 1320, 1695},
        {10, "WaterTemp", 1080, 2110, 1395},  {9, "HeatTime", 3480, 2110, 1170},
        {3, "Wmode", 1440, 2860, 915},        {5, "WashSubMode", 3120, 2860, 1830},
        {4, "Minute2Cnt", 1320, 3640, 1395},  {1, "loopCnt", 3600, 3640, 945},
        {2, "X (loops)", 3480, 4365, 1095},   {0, "Both Used by Gosubs", 1200, 5240, 2640},
    };
    // The notes keep their fixed boxes, which overlap the rows above and below them: at 9 pt
    // a note's ink fits the gap its box leaves between them, and is centred there.
    const QFont annotationFont = windowFont(Face::SansSerif, 9, true);
    for (const auto& a : annotations) {
        // What each byte register holds.
        auto* l = label(registerPanel, QStringLiteral("annotationLabel_%1").arg(a.index), twipRect(a.left, a.top, a.width, 300),
                        QString::fromLatin1(a.caption), annotationFont);
        centreInGap(*l, *registerPanel);
    }

    // Flag bar, over the status texts that reach under it.
    auto* flagBar = new CaptionGroup(this, QStringLiteral("flagBar"), twipRect(0, 0, 5655, 735), kFlagBarRed);
    flagBar->setAccessibleName(QStringLiteral("Flags"));
    const int columnLefts[8] = {0, 600, 1320, 2040, 2760, 3480, 4200, 4920};
    const QFont flagFont = windowFont(Face::SansSerif, 8.25, true);
    // cLED memory: its second line's descender would reach below the bar at 8.25 pt.
    const QFont twoLineFlagFont = windowFont(Face::SansSerif, 7.5, true);
    for (int k = 0; k < 16; ++k) {
        const int column = 7 - (k % 8);  // most significant bit on the left
        const int top = k < 8 ? 0 : 360;
        auto* flag = label(
            flagBar, QStringLiteral("flagLabel_%1").arg(k), twipRect(columnLefts[column], top, column == 0 ? 615 : 735, 375),
            QString::fromLatin1(vantor::core::kFlagNames[k]), k == 11 ? twoLineFlagFont : flagFont, Qt::AlignHCenter);
        flag->setWordWrap(true);
        flag->setBackColor(kFlagCyan);
        flag->setReportsLit(true);
        flagLabels[k] = flag;
    }

    updateBoxOverlap();
    washModeBox_->installEventFilter(this);
    washModeBox_->lineEdit()->installEventFilter(this);
}

void RegisterView::updateBoxOverlap() {
    const QRect box = washModeBox_->geometry();
    QRegion over;
    for (Caption* text : {subModeText, minutesText, temperatureText, doorText})
        over += text->reachInView().intersected(box);
    boxOverlap_ = over.boundingRect();
    boxShown_ = QRegion(box) - over;
    // The box shows itself everywhere but there.
    washModeBox_->setMask(boxShown_.translated(-box.topLeft()));
    boxPictureValid_ = false;
    markDirty(boxOverlap_);
}

bool RegisterView::eventFilter(QObject* watched, QEvent* event) {
    // The box's edge looks different with the focus, the pointer over it, another palette
    // or style; its text lies inside, away from the edge the status texts cover.
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ActivationChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        boxPictureValid_ = false;
        markDirty(boxOverlap_);
        break;
    case QEvent::Resize:
    case QEvent::Move:
        if (watched == washModeBox_)
            updateBoxOverlap();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void RegisterView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        cells_.clear();
        boxPictureValid_ = false;
        stale_.assign(1, {rect(), nullptr});
        update();
    }
    QWidget::changeEvent(event);
}

void RegisterView::refreshRegisters(const vantor::core::RegisterImage& image, std::uint8_t displayMode, bool portOpen) {
    if (!portOpen) {
        for (Caption* caption : byteValues_)
            if (caption)
                caption->setText(QString());
        for (Caption* caption : wordValues_)
            caption->setText(QString());
        return;
    }
    for (int i = 0; i < 3; ++i)
        byteValues_[i]->setText(vantor::core::radixText(image.portBytes[i], displayMode, false));
    wordValues_[0]->setText(vantor::core::radixText(vantor::core::portWord(image), displayMode, true));
    for (int i = 0; i < 14; ++i) {
        byteValues_[3 + i]->setText(vantor::core::radixText(image.regBytes[i], displayMode, false));
        byteDecimals_[3 + i]->setText(vantor::core::decimalText(image.regBytes[i]));
    }
    for (int j = 0; j < 7; ++j) {
        wordValues_[1 + j]->setText(vantor::core::radixText(image.regWords[j], displayMode, true));
        wordDecimals_[1 + j]->setText(vantor::core::decimalText(image.regWords[j]));
    }
}

void RegisterView::updateStatusPanel(const vantor::core::ApplianceStatus& status) {
    for (int k = 0; k < 16; ++k)
        flagLabels[k]->setOpaque(status.flagLit(k));
    // The box relays out its text even when given the index it shows: most packets keep it.
    if (washModeBox_->currentIndex() != status.washMode)
        washModeBox_->setCurrentIndex(status.washMode);
    subModeText->setText(status.subMode);
    minutesText->setText(status.minutesAndLoops);
    temperatureText->setText(status.temperature);
    doorText->setText(status.door);
}

void RegisterView::clearStatusTexts() {
    for (Caption* text : {subModeText, minutesText, temperatureText, doorText})
        text->setText(QString());
}

// The canvas is brought up to date where captions changed, and what the paint asks for is
// copied from it. A paint into anything but the window's own pixels (a grab) or on a screen
// that scales by a fraction draws all it asks for afresh.
void RegisterView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    QImage::Format format = canvas_.isNull() ? QImage::Format_RGB32 : canvas_.format();
    if (target && target->devType() == QInternal::Image)
        format = static_cast<const QImage*>(target)->format();
    const bool onScreen = backingStore() && target == backingStore()->paintDevice() && integerRatio(dpr);
    if (!onScreen) {
        QImage fresh = newCanvas(size(), dpr, format);
        drawAreas(fresh, {Stale{event->rect(), nullptr}});
        painter.setClipRegion(event->region());
        painter.drawImage(QPoint(0, 0), fresh);
        return;
    }
    const int d = int(dpr);
    if (canvas_.size() != size() * d || canvas_.format() != format || canvas_.devicePixelRatio() != dpr) {
        canvas_ = newCanvas(size(), dpr, format);
        stale_.assign(1, {rect(), nullptr});
    }
    if (!stale_.empty()) {
        drawAreas(canvas_, stale_);
        // Neighbours are copied as one: those that overlap (boxes share their borders), and
        // those in a row whose rectangle around both holds few pixels more than they do, since
        // a copy costs as much as some thousands of pixels copied. Never over the wash-mode
        // box: a copy across its edge would be clipped to more than one rectangle.
        const QRect box = boxShown_.boundingRect();
        for (const Stale& s : stale_) {
            if (!unshown_.empty()) {
                QRect& last = unshown_.back();
                const QRect both = last | s.rect;
                const qint64 more = qint64(both.width()) * both.height() - qint64(last.width()) * last.height() -
                                    qint64(s.rect.width()) * s.rect.height();
                if (last.intersects(s.rect) || (more <= kCopyWorth && !both.intersects(box))) {
                    last = both;
                    continue;
                }
            }
            unshown_.push_back(s.rect);
        }
        if (unshown_.size() > kMostStaleAreas)
            unshown_.assign(1, rect());
        stale_.clear();
    }
    // The paint asked for after a packet: the window still shows the canvas everywhere but
    // where it was drawn since, so only that is copied. Any other paint gets all it asks for.
    const bool asked = !asked_.isEmpty() && event->region() == asked_;
    asked_ = QRegion();
    // Every pixel of the canvas is opaque: copied as it is, not blended over the old ones, a
    // rectangle at a time (a clip of several would copy it span by span, handed to threads).
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const auto copy = [&](const QRect& r) {
        painter.setClipRect(r);
        painter.drawImage(r.topLeft(), canvas_, scaled(r, d));
    };
    if (asked) {
        const QRect box = boxShown_.boundingRect();
        for (const QRect& r : unshown_) {
            // Beside the box, a rectangle clipped to the paint's region is still one.
            if (!r.intersects(box)) {
                copy(r & rect());
                continue;
            }
            for (const QRect& part : QRegion(r & rect()) - boxShown_)
                copy(part);
        }
        unshown_.clear();
    } else {
        for (const QRect& r : event->region())
            copy(r);
    }
}

void RegisterView::drawAreas(QImage& image, const std::vector<Stale>& areas) {
    CanvasPainter canvas(image);
    // What each caption can change, found once for all areas: its ink, and for an opaque one
    // its rectangle. Beyond that it changes no pixel, so a change beside it leaves it alone.
    reach_.clear();
    for (const CaptionGroup* group : groups_)
        for (const Caption* caption : group->captions()) {
            const QRect reach = caption->paintedInView();
            reach_.push_back(reach.isEmpty() ? kNowhere : reach);
        }
    for (const Stale& area : areas)
        drawArea(canvas, area);
}

void RegisterView::drawArea(CanvasPainter& canvas, const Stale& stale) {
    // An opaque caption that covers the area hides all beneath it: the drawing starts there.
    const Caption* cover = stale.caption;
    if (cover && (!cover->isOpaque() || cover->isClipped() || !holds(cover->viewRect(), stale.rect)))
        cover = nullptr;
    std::size_t first = 0;  // of the captions, in reach_
    bool started = !cover;
    QRgb beneath = 0;  // the colour the area was last filled with
    for (const CaptionGroup* group : groups_) {
        const std::vector<Caption*>& captions = group->captions();
        const std::size_t at = first;
        first += captions.size();
        if (!started && group != cover->group())
            continue;
        // The flag bar reaches a pixel past the view's right edge.
        const QRect bounds = intersected(group->geometry(), rect());
        const QRect area = intersected(stale.rect, bounds);
        if (area.isEmpty())
            continue;
        std::size_t from = 0;
        if (!started) {
            from = std::size_t(cover->order());
            started = true;
        } else {
            if (group->backColor().isValid()) {
                beneath = opaque(group->backColor());
                canvas.fill(area, beneath);
            }
            if (group == statusLayer_ && area.intersects(boxOverlap_)) {
                if (!boxPictureValid_) {
                    boxPicture_ = washModeBox_->grab(boxOverlap_.translated(-washModeBox_->pos()));
                    boxPictureValid_ = true;
                }
                QPainter& painter = canvas.painter();
                painter.setClipRect(area);
                painter.drawPixmap(boxOverlap_.topLeft(), boxPicture_);
            }
            for (const CaptionGroup::Band& band : group->bands()) {
                const QRect r = band.geometry.translated(bounds.topLeft());
                if (!r.intersects(area))
                    continue;
                canvas.fill(r & area, opaque(band.fill));
                for (const QRect& strip : borderStrips(r, 1))
                    canvas.fill(strip & area, kBlack);
                if (r.contains(area))
                    beneath = opaque(band.fill);
            }
        }
        const QRect* reach = reach_.data() + at;
        for (std::size_t i = from, n = captions.size(); i < n; ++i) {
            if (!meet(reach[i], area))
                continue;
            const Caption& caption = *captions[i];
            drawCaption(canvas, caption, intersected(area, reach[i]), beneath);
            if (caption.isOpaque() && holds(caption.viewRect(), area))
                beneath = opaque(backOf(caption));
        }
    }
}

QColor RegisterView::backOf(const Caption& caption) const {
    if (caption.backColor().isValid())
        return caption.backColor();
    if (caption.group()->backColor().isValid())
        return caption.group()->backColor();
    return palette().color(QPalette::Window);
}

void RegisterView::drawCaption(CanvasPainter& canvas, const Caption& caption, const QRect& area, QRgb beneath) {
    const QRect r = caption.viewRect();
    if (r.isEmpty())
        return;
    const QRect clip = caption.isClipped() ? area & caption.textClipInView() : area;
    if (clip.isEmpty())
        return;
    // Wrapped text keeps inside the margins; fill and border do not.
    const QRect textClip = caption.wordWrap() ? clip & caption.textAreaInView() : clip;
    if (caption.isOpaque()) {
        const QColor back = backOf(caption);
        if (back.alpha() == 255 && compose(canvas, caption, clip, textClip, opaque(back), true))
            return;
        QPainter& painter = canvas.painter();
        painter.setClipRect(clip);
        painter.fillRect(r, back);
        painter.setClipRect(textClip);
        drawTextDirectly(painter, caption, textClip);
    } else if (!textClip.isEmpty()) {
        if (beneath && compose(canvas, caption, clip, textClip, beneath, false))
            return;
        QPainter& painter = canvas.painter();
        painter.setClipRect(textClip);
        drawTextDirectly(painter, caption, textClip);
    }
    if (caption.hasBorder()) {
        QPainter& painter = canvas.painter();
        painter.setClipRect(clip);
        drawSingleBorder(painter, r);
    }
}

// A glyph's picture, made on back, gives what drawing the glyph gives wherever the pixel
// beneath is back; where it is black, black ink leaves it black. Glyphs are copied whole
// where nothing but back lies beneath them, else pixel by pixel; a glyph that would ink a
// pixel that is neither is drawn.
bool RegisterView::compose(CanvasPainter& canvas, const Caption& caption, const QRect& clip, const QRect& textClip, QRgb back,
                           bool opaque) {
    // Wrapped lines are placed by the toolkit in device pixels on a scaled screen.
    const qreal dpr = canvas.dpr();
    if (!canvas.direct() || !caption.glyphsFromOneFont() || (caption.wordWrap() && dpr != 1))
        return false;
    const int d = canvas.ratio();
    const Pixels& pixels = canvas.pixels();
    const QRect r = caption.viewRect();
    const QRect device = scaled(clip, d);
    const QRect box = scaled(r, d);
    if (opaque) {
        // The border's top and bottom rows black; the first row between them made, with
        // the border's sides, and copied to the others.
        const QRect part = intersected(box, device);
        if (!part.isEmpty()) {
            const int edge = caption.hasBorder() ? d : 0;
            const int w = part.width();
            const QRgb* inner = nullptr;
            for (int y = part.top(); y <= part.bottom(); ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(pixels.row(y)) + part.left();
                if (y < box.top() + edge || y > box.bottom() - edge) {
                    fillRow(line, w, kBlack);
                } else if (inner) {
                    std::memcpy(line, inner, std::size_t(w) * sizeof(QRgb));
                } else {
                    fillRow(line, w, back);
                    for (int x = std::max(part.left(), box.left()); x < std::min(part.right() + 1, box.left() + edge); ++x)
                        line[x - part.left()] = kBlack;
                    for (int x = std::max(part.left(), box.right() + 1 - edge); x <= part.right(); ++x)
                        line[x - part.left()] = kBlack;
                    inner = line;
                }
            }
        }
    }
    // The border lies over the text, so an opaque caption's glyphs are copied inside it only.
    const QRect glyphClip = opaque && caption.hasBorder() ? intersected(textClip, r.adjusted(1, 1, -1, -1)) : textClip;
    if (!glyphClip.isEmpty() && glyphClip.intersects(caption.inkInView())) {
        const QRect textArea = scaled(glyphClip, d);
        const int font = caption.fontId();
        placed_.clear();
        for (const Caption::Glyph& g : caption.glyphs()) {
            if (!meet(g.ink, glyphClip))
                continue;
            QRect to;
            const GlyphCells::Cell& cell = cells_.cell(font, g.index, g.origin + g.offset, dpr, kBlack, back, canvas.format(),
                                                       &to);
            if (!cell.bits)
                continue;
            const QRect part = intersected(to, textArea);
            if (part.isEmpty())
                continue;
            // On a rectangle just filled, a glyph that meets no other lies on back alone.
            const bool alone = opaque && std::none_of(placed_.begin(), placed_.end(),
                                                      [&](const QRect& other) { return meet(other, to); });
            if (opaque)
                placed_.push_back(to);
            const int x0 = part.left() - to.left();
            const int width = part.width();
            if (alone) {
                uchar* line = pixels.row(part.top()) + part.left() * qsizetype(sizeof(QRgb));
                const QRgb* from = cell.row(part.top() - to.top()) + x0;
                for (int y = part.top(); y <= part.bottom(); ++y, line += pixels.stride, from += cell.stride)
                    copyRow(reinterpret_cast<QRgb*>(line), from, width);
                continue;
            }
            bool plain = true;
            for (int y = part.top(); plain && y <= part.bottom(); ++y) {
                const QRgb* from = cell.row(y - to.top()) + x0;
                const QRgb* line = reinterpret_cast<const QRgb*>(pixels.row(y)) + part.left();
                for (int x = 0; x < width; ++x)
                    if (from[x] != back && line[x] != back && line[x] != kBlack) {
                        plain = false;
                        break;
                    }
            }
            if (!plain) {
                // Ink over ink: only drawing gives it.
                drawGlyph(canvas, caption, g, glyphClip);
                canvas.pixels();
                continue;
            }
            for (int y = part.top(); y <= part.bottom(); ++y) {
                const QRgb* from = cell.row(y - to.top()) + x0;
                auto* line = reinterpret_cast<QRgb*>(pixels.row(y)) + part.left();
                for (int x = 0; x < width; ++x)
                    if (from[x] != back && line[x] == back)
                        line[x] = from[x];
            }
        }
    }
    if (caption.hasBorder() && !opaque) {
        for (const QRect& strip : borderStrips(box, d))
            fillPixels(pixels, strip & device, kBlack);
    }
    return true;
}

void RegisterView::drawGlyph(CanvasPainter& canvas, const Caption& caption, const Caption::Glyph& glyph, const QRect& clip) {
    QPainter& painter = canvas.painter();
    painter.setClipRect(clip);
    painter.setPen(Qt::black);
    QGlyphRun one;
    one.setRawFont(caption.rawFont());
    one.setGlyphIndexes({glyph.index});
    one.setPositions({glyph.offset});
    painter.drawGlyphRun(glyph.origin, one);
}

void RegisterView::drawTextDirectly(QPainter& painter, const Caption& caption, const QRect& area) {
    const auto& glyphs = caption.glyphs();
    if (glyphs.empty())
        return;
    caption.paintedInView();  // each glyph's ink
    painter.setPen(Qt::black);
    if (caption.wordWrap()) {
        caption.drawWrapped(painter);
        return;
    }
    // One run per line, drawn from the line's origin as the toolkit draws a text; a glyph
    // that cannot ink inside area is left out, since drawing it there changes nothing.
    std::size_t i = 0;
    while (i < glyphs.size()) {
        const QPointF origin = glyphs[i].origin;
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (; i < glyphs.size() && glyphs[i].origin == origin; ++i) {
            if (!glyphs[i].ink.intersects(area))
                continue;
            indexes.append(glyphs[i].index);
            positions.append(glyphs[i].offset);
        }
        if (indexes.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(caption.rawFont());
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(origin, run);
    }
}

}  // namespace lumaret
