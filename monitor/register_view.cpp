#include "register_view.h"

#include "appliance_status.h"
#include "caption.h"
#include "caption_accessibility.h"
#include "caption_group.h"
#include "decoder.h"
#include "locked_combo_box.h"
#include "register_text.h"
#include "window_metrics.h"

#include <QEvent>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace lumaret {

namespace {

const QColor kFlagBarRed = QColor::fromRgb(kFlagBarRgb);
const QColor kFlagCyan = QColor::fromRgb(kFlagLitRgb);
const QColor kPanelGrey(0xE0, 0xE0, 0xE0);
const QColor kBandYellow(0xFF, 0xFF, 0x80);
const QColor kPortYellow(0xFF, 0xFF, 0xC0);
const QColor kByteGreen(0x80, 0xFF, 0x80);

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

void fillPixels(const Pixels& to, const QRect& r, QRgb pixel) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(to.row(y));
        std::fill(line + r.left(), line + r.right() + 1, pixel);
    }
}

void copyPixels(const QImage& from, const Pixels& to, QPoint at) {
    const std::size_t row = std::size_t(from.width()) * 4;
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(to.row(at.y() + y) + std::size_t(at.x()) * 4, from.constScanLine(y), row);
}

QRgb opaque(const QColor& c) { return 0xFF000000u | (c.rgb() & 0xFFFFFFu); }

// Black ink over colour changes a pixel wherever it inks at all: each channel is either 0
// (ink leaves it 0) or large enough that the least ink moves it.
bool inkAlwaysShows(QRgb colour) {
    for (int c : {qRed(colour), qGreen(colour), qBlue(colour)})
        if (c != 0 && c < 128)
            return false;
    return true;
}

bool integerRatio(qreal dpr) { return dpr >= 1 && dpr == std::floor(dpr); }

// The raster formats glyph pictures are made and copied in, one 32-bit word a pixel.
bool copiesPixels(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// The image the painter draws into, where it draws into one: the backing store on a raster
// screen.
const QImage* targetImage(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine && engine->type() == QPaintEngine::Raster && engine->paintDevice() &&
        engine->paintDevice()->devType() == QInternal::Image)
        return static_cast<const QImage*>(engine->paintDevice());
    return nullptr;
}

// An opaque picture in the target's premultiplied format is drawn as what it is, opaque: the
// same words read as RGB32 are copied line by line instead of blended pixel by pixel.
void copiedAsOpaque(QImage& picture) {
    if (picture.format() == QImage::Format_ARGB32_Premultiplied)
        picture.reinterpretAsFormat(QImage::Format_RGB32);
}

// Whether image's pixels in rect are those of copy (rect's size).
bool samePixels(const QImage& image, const QRect& rect, const QImage& copy) {
    if (copy.size() != rect.size())
        return false;
    const std::size_t row = std::size_t(rect.width()) * std::size_t(image.depth()) / 8;
    const std::size_t left = std::size_t(rect.left()) * std::size_t(image.depth()) / 8;
    for (int y = 0; y < rect.height(); ++y)
        if (std::memcmp(image.constScanLine(rect.top() + y) + left, copy.constScanLine(y), row) != 0)
            return false;
    return true;
}

QImage::Format targetFormat(QPainter& painter) {
    const QImage* target = targetImage(painter);
    return target ? target->format() : QImage::Format_Invalid;
}

// One rectangle clips faster than a region of one.
void setClip(QPainter& painter, const QRegion& region) {
    if (region.rectCount() == 1)
        painter.setClipRect(region.boundingRect());
    else
        painter.setClipRegion(region);
}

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

RegisterView::RegisterView(QWidget* parent) : QWidget(parent) {
    installCaptionAccessibility();
    setObjectName(QStringLiteral("client"));
    // Every pixel is painted here, so nothing beneath is repainted with the view.
    setAttribute(Qt::WA_OpaquePaintEvent);
    buildLayout();
}

RegisterView::~RegisterView() = default;

void RegisterView::addGroup(CaptionGroup* group) { groups_.push_back(group); }

void RegisterView::markDirty(const QRect& rect) {
    if (rect.isEmpty())
        return;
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
    // One rectangle around all that changed: a region of many costs more in clipping every
    // fill and picture than the few unchanged captions inside the rectangle cost to paint.
    update(pending_);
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
    auto* portName = label(client_, QStringLiteral("lblWordReg_0"), twipRect(480, 1920, 855, 255), QStringLiteral("PORT"),
                           nameFont, Qt::AlignRight);
    // The box beside it covers its last column: the name ends two pixels short of its edge.
    portName->setTextOffset(QPointF(-2, 0));
    lblWordDisplay[0] = valueBox(client_, QStringLiteral("lblWordDisplay_0"), twipRect(1320, 1890, 2175, 255),
                                 QStringLiteral("%0000000000000000"), kPortYellow);
    nameLabel(client_, QStringLiteral("lblDirs"), twipRect(-15, 2280, 390, 195), QStringLiteral("DIRS"), true);
    lblByteDisplay[0] = valueBox(client_, QStringLiteral("lblByteDisplay_0"), twipRect(360, 2250, 1215, 255),
                                 QStringLiteral("%00000000"), kPortYellow);
    nameLabel(client_, QStringLiteral("lblPinsOut"), twipRect(1650, 2280, 645, 195), QStringLiteral("PINS-out"));
    lblByteDisplay[1] = valueBox(client_, QStringLiteral("lblByteDisplay_1"), twipRect(2400, 2250, 1215, 255),
                                 QStringLiteral("%00000000"), kPortYellow);
    nameLabel(client_, QStringLiteral("lblPinsIn"), twipRect(3690, 2280, 645, 195), QStringLiteral("PINS - In"));
    lblByteDisplay[2] = valueBox(client_, QStringLiteral("lblByteDisplay_2"), twipRect(4440, 2250, 1215, 255),
                                 QStringLiteral("%00000000"), kPortYellow);

    // The wash-mode box, with the status texts over its right edge.
    const QFont statusFont = windowFont(Face::SansSerif, 13.5, true);
    washModeBox_ = new LockedComboBox(this);
    washModeBox_->setObjectName(QStringLiteral("washModeBox"));
    washModeBox_->setAccessibleName(QStringLiteral("Wash mode"));
    washModeBox_->setEditable(true);
    washModeBox_->lineEdit()->setReadOnly(true);
    washModeBox_->setFont(statusFont);
    for (const char* name : kWashModeNames)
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
        nameLabel(registerPanel, QStringLiteral("lblWordReg_%1").arg(j + 1), twipRect(120, w + 30, 255, 195),
                  QStringLiteral("W%1").arg(j));
        lblWordDisplay[j + 1] = valueBox(registerPanel, QStringLiteral("lblWordDisplay_%1").arg(j + 1),
                                         twipRect(480, w, 2175, 255), QStringLiteral("%0000000000000000"), Qt::white);
        lblWordDec[j + 1] = valueBox(registerPanel, QStringLiteral("lblWordDec_%1").arg(j + 1), twipRect(2640, w, 855, 255),
                                     QStringLiteral("000000"), Qt::white);

        const bool wideNames = lo >= 10;  // B10 to B13 need two digits
        nameLabel(registerPanel, QStringLiteral("lblByteReg_%1").arg(lo),
                  twipRect(wideNames ? 690 : 780, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(lo));
        lblByteDisplay[lo + 3] = valueBox(registerPanel, QStringLiteral("lblByteDisplay_%1").arg(lo + 3),
                                          twipRect(1080, b, 1215, 255), QStringLiteral("%00000000"), kByteGreen);
        lblDECdisp[lo + 3] = valueBox(registerPanel, QStringLiteral("lblDECdisp_%1").arg(lo + 3),
                                      twipRect(2280, b + (j == 0 ? 20 : 30), 495, 255), QStringLiteral("000"), kByteGreen,
                                      Qt::AlignHCenter);
        nameLabel(registerPanel, QStringLiteral("lblByteReg_%1").arg(hi),
                  twipRect(wideNames ? 2835 : 2820, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(hi),
                  wideNames);
        lblByteDisplay[hi + 3] = valueBox(registerPanel, QStringLiteral("lblByteDisplay_%1").arg(hi + 3),
                                          twipRect(3120, b, 1215, 255), QStringLiteral("%00000000"), kByteGreen);
        lblDECdisp[hi + 3] = valueBox(registerPanel, QStringLiteral("lblDECdisp_%1").arg(hi + 3), twipRect(4320, b, 495, 255),
                                      QStringLiteral("000"), kByteGreen, Qt::AlignHCenter);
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
    // The notes keep the design's boxes, which overlap the rows above and below them: at 9 pt
    // a note's ink fits the gap its box leaves between them, and is centred there.
    const QFont annotationFont = windowFont(Face::SansSerif, 9, true);
    for (const auto& a : annotations) {
        // Label1: what each byte register holds.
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
        auto* flag = label(flagBar, QStringLiteral("flagLabel_%1").arg(k),
                           twipRect(columnLefts[column], top, column == 0 ? 615 : 735, 375), QString::fromLatin1(kFlagNames[k]),
                           k == 11 ? twoLineFlagFont : flagFont, Qt::AlignHCenter);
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
    // The box shows itself everywhere but there.
    washModeBox_->setMask(QRegion(box.translated(-box.topLeft())) - over.translated(-box.topLeft()));
    boxPictureValid_ = false;
    update(boxOverlap_);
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
        update(boxOverlap_);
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
        pictures_.clear();
        inkPictures_.clear();
        boxPictureValid_ = false;
        update();
    }
    QWidget::changeEvent(event);
}

void RegisterView::refreshRegisters(const RegisterImage& image, std::uint8_t displayMode, bool portOpen) {
    if (!portOpen) {
        for (Caption* caption : lblByteDisplay)
            if (caption)
                caption->setText(QString());
        for (Caption* caption : lblWordDisplay)
            caption->setText(QString());
        return;
    }
    for (int i = 0; i < 3; ++i)
        lblByteDisplay[i]->setText(radixText(image.portBytes[i], displayMode, false));
    lblWordDisplay[0]->setText(radixText(portWord(image), displayMode, true));
    for (int i = 0; i < 14; ++i) {
        lblByteDisplay[3 + i]->setText(radixText(image.regBytes[i], displayMode, false));
        lblDECdisp[3 + i]->setText(decimalText(image.regBytes[i]));
    }
    for (int j = 0; j < 7; ++j) {
        lblWordDisplay[1 + j]->setText(radixText(image.regWords[j], displayMode, true));
        lblWordDec[1 + j]->setText(decimalText(image.regWords[j]));
    }
}

void RegisterView::updateStatusPanel(const ApplianceStatus& status) {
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

// Each group and caption is painted once, clipped to all the paint asks for: a box that
// several changed rectangles meet is made once, not once per rectangle.
void RegisterView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (CaptionGroup* group : groups_) {
        const QRegion shown = event->region().intersected(group->geometry());
        if (shown.isEmpty())
            continue;
        // Fills rectangle by rectangle of the region, which costs less than clipping to it.
        painter.setClipping(false);
        if (group->backColor().isValid())
            for (const QRect& r : shown)
                painter.fillRect(r, group->backColor());
        if (group == statusLayer_ && shown.intersects(boxOverlap_)) {
            if (!boxPictureValid_) {
                boxPicture_ = washModeBox_->grab(boxOverlap_.translated(-washModeBox_->pos()));
                boxPictureValid_ = true;
            }
            setClip(painter, shown);
            painter.drawPixmap(boxOverlap_.topLeft(), boxPicture_);
            painter.setClipping(false);
        }
        for (const CaptionGroup::Band& band : group->bands()) {
            const QRect r = band.geometry.translated(group->geometry().topLeft());
            if (!shown.intersects(r))
                continue;
            for (const QRect& area : shown) {
                if (!area.intersects(r))
                    continue;
                painter.fillRect(r & area, band.fill);
                for (const QRect& strip : borderStrips(r, 1))
                    if (strip.intersects(area))
                        painter.fillRect(strip & area, Qt::black);
            }
        }
        for (const Caption* caption : group->captions()) {
            // What a caption paints: its ink, and for an opaque one its rectangle. Beyond
            // that it changes no pixel, so a change beside it leaves it alone.
            const QRect reach = caption->paintedInView();
            if (shown.intersects(reach))
                paintCaption(painter, *caption, shown.intersected(reach));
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

void RegisterView::paintCaption(QPainter& painter, const Caption& caption, const QRegion& shown) {
    const QRect r = caption.viewRect();
    if (r.isEmpty())
        return;
    const QRegion clip = caption.isClipped() ? shown.intersected(caption.textClipInView()) : shown;
    if (clip.isEmpty())
        return;
    // Wrapped text keeps inside the margins; fill and border do not.
    const QRegion textClip = caption.wordWrap() ? clip.intersected(caption.textAreaInView()) : clip;
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QImage::Format format = targetFormat(painter);
    if (caption.isOpaque()) {
        const QColor back = backOf(caption);
        Picture& picture = pictures_[&caption];
        const QRgb pixel = opaque(back);
        if (!picture.shows(caption, pixel, r, dpr, format)) {
            picture.text = caption.text();
            picture.back = pixel;
            picture.at = r.topLeft();
            // Wrapped text keeps inside the margins.
            const QRect text = caption.wordWrap() ? caption.textAreaInView() : r;
            picture.made = back.alpha() == 255 &&
                           compose(caption, r, text, pixel, caption.hasBorder(), dpr, format, picture.image);
            picture.format = format;
            if (picture.made)
                copiedAsOpaque(picture.image);
        }
        if (picture.made) {
            // The picture is all the caption paints: clipped to its own rectangle, a caption
            // that changed whole needs no region, and one the paint covers whole no clip.
            if (clip.contains(r))
                painter.setClipping(false);
            else
                setClip(painter, clip.intersected(r));
            painter.drawImage(r.topLeft(), picture.image);
            return;
        }
        setClip(painter, clip);
        painter.fillRect(r, back);
        setClip(painter, textClip);
        drawTextDirectly(painter, caption);
    } else {
        drawTransparentText(painter, caption, textClip);
    }
    if (caption.hasBorder()) {
        setClip(painter, clip);
        drawSingleBorder(painter, r);
    }
}

bool RegisterView::Picture::shows(const Caption& caption, QRgb colour, const QRect& where, qreal dpr,
                                  QImage::Format format) const {
    return text == caption.text() && back == colour && at == where.topLeft() && image.size() == where.size() * dpr &&
           image.devicePixelRatio() == dpr && this->format == format;
}

bool RegisterView::compose(const Caption& caption, const QRect& area, const QRect& textArea, QRgb back, bool border, qreal dpr,
                           QImage::Format format, QImage& out) {
    // Wrapped lines are placed by the toolkit in device pixels on a scaled screen.
    if (!integerRatio(dpr) || !copiesPixels(format) || !caption.glyphsFromOneFont() || (caption.wordWrap() && dpr != 1))
        return false;
    const int d = int(dpr);
    const QSize size = area.size() * d;
    if (out.size() != size || out.format() != format)
        out = QImage(size, format);
    out.setDevicePixelRatio(dpr);
    out.fill(back);
    const Pixels pixels(out);
    const QPoint origin = area.topLeft() * d;
    const QRect inside(textArea.topLeft() * d - origin, textArea.size() * d);
    // Where any ink changes a pixel of the background, only the inked pixels are copied, and
    // a glyph whose box meets a neighbour's is still exact unless both ink one pixel; on
    // other colours the glyphs' boxes must not meet at all.
    const bool maskable = inkAlwaysShows(back);
    std::vector<QRect> placed;
    for (const Caption::Glyph& g : caption.glyphs()) {
        const QPointF at = g.origin + g.offset;
        const GlyphCells::Cell& cell = cells_.cell(caption.rawFont(), g.index, at, dpr, 0xFF000000u, back, format);
        if (cell.pixels.isNull())
            continue;
        const QRect to = GlyphCells::deviceRect(cell, at, dpr).translated(-origin);
        if (!inside.contains(to))
            return false;
        const bool meets = std::any_of(placed.begin(), placed.end(), [&](const QRect& other) { return other.intersects(to); });
        placed.push_back(to);
        if (!meets) {
            copyPixels(cell.pixels, pixels, to.topLeft());
            continue;
        }
        if (!maskable)
            return false;
        for (int y = 0; y < cell.pixels.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(cell.pixels.constScanLine(y));
            auto* line = reinterpret_cast<QRgb*>(pixels.row(to.top() + y)) + to.left();
            for (int x = 0; x < cell.pixels.width(); ++x) {
                if (from[x] == back)
                    continue;
                if (line[x] != back)
                    return false;
                line[x] = from[x];
            }
        }
    }
    if (border)
        for (const QRect& strip : borderStrips(QRect(QPoint(0, 0), size), d))
            fillPixels(pixels, strip, 0xFF000000u);
    return true;
}

void RegisterView::drawTextDirectly(QPainter& painter, const Caption& caption) {
    const auto& glyphs = caption.glyphs();
    if (glyphs.empty())
        return;
    painter.setPen(Qt::black);
    if (caption.wordWrap()) {
        caption.drawWrapped(painter);
        return;
    }
    // One run per line, drawn from the line's origin as the toolkit draws a text.
    std::size_t i = 0;
    while (i < glyphs.size()) {
        const QPointF origin = glyphs[i].origin;
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (; i < glyphs.size() && glyphs[i].origin == origin; ++i) {
            indexes.append(glyphs[i].index);
            positions.append(glyphs[i].offset);
        }
        QGlyphRun run;
        run.setRawFont(caption.rawFont());
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(origin, run);
    }
}

void RegisterView::drawTransparentText(QPainter& painter, const Caption& caption, const QRegion& clip) {
    const auto& glyphs = caption.glyphs();
    if (glyphs.empty())
        return;
    // Text drawn over the same pixels as before leaves the same pixels as before: where what
    // lies beneath its ink is what lay there when it was last drawn, the pixels it left then
    // are copied. Everything beneath is painted before it, so the target holds it now.
    const QImage* target = targetImage(painter);
    const QTransform& toDevice = painter.deviceTransform();
    const qreal dpr = painter.device()->devicePixelRatioF();
    if (!target || clip.rectCount() != 1 || !integerRatio(dpr) || toDevice.type() > QTransform::TxScale) {
        setClip(painter, clip);
        drawTextDirectly(painter, caption);
        return;
    }
    const QRect ink = caption.paintedInView() & clip.boundingRect();
    if (ink.isEmpty())
        return;
    const QRect device = toDevice.mapRect(ink);
    if (!target->rect().contains(device)) {
        setClip(painter, clip);
        drawTextDirectly(painter, caption);
        return;
    }
    InkPicture& picture = inkPictures_[&caption];
    if (picture.text == caption.text() && picture.device == device && picture.beneath.format() == target->format()) {
        // All of it where nothing beneath changed; else its ink alone where nothing beneath
        // the ink changed (a note whose box above shows another number). Both lie inside the
        // one rectangle of the clip, so they need none.
        painter.setClipping(false);
        if (samePixels(*target, device, picture.beneath)) {
            painter.drawImage(ink.topLeft(), picture.whole);
            return;
        }
        if (picture.masked && picture.sameBeneath(*target)) {
            painter.drawImage(ink.topLeft(), picture.left);
            return;
        }
    }
    const bool sameText = picture.text == caption.text() && picture.device == device;
    picture.beneath = target->copy(device);
    setClip(painter, clip);
    drawTextDirectly(painter, caption);
    picture.whole = target->copy(device);
    picture.whole.setDevicePixelRatio(dpr);
    copiedAsOpaque(picture.whole);
    // A text that changed is seldom drawn the same way twice; one that stays over a changing
    // neighbour is, and is worth finding its ink for.
    if (!sameText) {
        picture.runs.clear();
        picture.masked = false;
    } else {
        if (picture.runs.empty())
            picture.findInk(caption, toDevice, device, this);
        picture.keep(picture.whole, dpr);
    }
    picture.text = caption.text();
    picture.device = device;
}

// Where the text can ink: its glyphs drawn alone on a clear image placed as the target is,
// one pixel around each inked pixel added for the slack of antialiasing. Only there does what
// lies beneath matter, and only there is anything copied.
void RegisterView::InkPicture::findInk(const Caption& caption, const QTransform& toDevice, const QRect& device,
                                       RegisterView* view) {
    runs.clear();
    QImage alone(device.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    {
        QPainter painter(&alone);
        painter.setTransform(toDevice * QTransform::fromTranslate(-device.left(), -device.top()));
        view->drawTextDirectly(painter, caption);
    }
    const int w = alone.width(), h = alone.height();
    std::vector<bool> inked(std::size_t(w) * std::size_t(h), false);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(alone.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx)
                    inked[std::size_t(yy) * std::size_t(w) + std::size_t(xx)] = true;
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            if (!inked[std::size_t(y) * std::size_t(w) + std::size_t(x)]) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < w && inked[std::size_t(y) * std::size_t(w) + std::size_t(x)])
                ++x;
            runs.push_back({y, from, x});
        }
}

// The pixels the text left, clear outside its runs; kept only where every pixel the text
// changed lies inside them, so that a copy gives all the drawing gave.
void RegisterView::InkPicture::keep(const QImage& after, qreal dpr) {
    masked = false;
    const int depth = after.depth();
    if (depth != 32 || beneath.size() != after.size())
        return;
    QImage out(after.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    std::vector<bool> covered(std::size_t(after.width()) * std::size_t(after.height()), false);
    for (const Run& r : runs) {
        const auto* from = reinterpret_cast<const QRgb*>(after.constScanLine(r.y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(r.y));
        for (int x = r.from; x < r.to; ++x) {
            to[x] = 0xFF000000u | from[x];
            covered[std::size_t(r.y) * std::size_t(after.width()) + std::size_t(x)] = true;
        }
    }
    for (int y = 0; y < after.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(beneath.constScanLine(y));
        for (int x = 0; x < after.width(); ++x)
            if (a[x] != b[x] && !covered[std::size_t(y) * std::size_t(after.width()) + std::size_t(x)])
                return;
    }
    out.setDevicePixelRatio(dpr);
    left = out;
    masked = true;
}

bool RegisterView::InkPicture::sameBeneath(const QImage& target) const {
    for (const Run& r : runs) {
        const auto* now = reinterpret_cast<const QRgb*>(target.constScanLine(device.top() + r.y)) + device.left();
        const auto* then = reinterpret_cast<const QRgb*>(beneath.constScanLine(r.y));
        if (std::memcmp(now + r.from, then + r.from, std::size_t(r.to - r.from) * sizeof(QRgb)) != 0)
            return false;
    }
    return true;
}

}  // namespace lumaret
