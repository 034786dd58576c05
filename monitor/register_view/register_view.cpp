#include "register_view/register_view.h"

#include "accessibility/monitor_accessibility.h"
#include "appliance_status.h"
#include "decoder.h"
#include "register_text.h"
#include "register_view/caption.h"
#include "register_view/flag_lamp.h"
#include "register_view/locked_combo_box.h"
#include "register_view/panel.h"
#include "register_view/register_group.h"
#include "window_metrics.h"

#include <QLineEdit>

#include <algorithm>

namespace lumaret {

namespace {

const QColor kFlagBarRed = QColor::fromRgb(vantor::core::kFlagBarRgb);
const QColor kFlagCyan = QColor::fromRgb(vantor::core::kFlagLitRgb);
const QColor kPanelGrey(0xE0, 0xE0, 0xE0);
const QColor kBandYellow(0xFF, 0xFF, 0x80);
const QColor kPortYellow(0xFF, 0xFF, 0xC0);
const QColor kByteGreen(0x80, 0xFF, 0x80);

// A note's text placed with its ink centred in the gap its box leaves between the boxes and
// band edges that overlap the box from above and from below.
void centreInGap(Caption& note, const Panel& panel) {
    const QRect box = note.geometry();
    qreal above = box.top(), below = box.bottom() + 1;
    auto meet = [&](const QRect& r) {
        if (!r.intersects(box))
            return;
        if (r.center().y() < box.center().y())
            above = std::max<qreal>(above, r.bottom() + 1);
        else
            below = std::min<qreal>(below, r.top());
    };
    for (const Caption* c : panel.findChildren<Caption*>())
        if (c->hasBorder())
            meet(QRect(c->mapTo(&panel, QPoint(0, 0)), c->size()));
    for (const Panel::Band& band : panel.bands()) {
        const QRect& r = band.geometry;
        meet(QRect(r.left(), r.top(), r.width(), 1));
        meet(QRect(r.left(), r.bottom(), r.width(), 1));
    }
    const QGlyphRun run = note.glyphRun();
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QRectF ink;
    for (qsizetype i = 0; i < indexes.size(); ++i)
        ink |= run.rawFont().boundingRect(indexes[i]).translated(note.textOrigin() + positions[i] + box.topLeft());
    if (!ink.isEmpty())
        note.setTextOffset(QPointF(0, (above + below) / 2 - ink.center().y()));
}

}  // namespace

RegisterView::RegisterView(QWidget* parent) : QWidget(parent) {
    installMonitorAccessibility();
    setObjectName(QStringLiteral("client"));
    setAutoFillBackground(true);
    buildLayout();
    QAccessible::installActivationObserver(this);
}

RegisterView::~RegisterView() { QAccessible::removeActivationObserver(this); }

void RegisterView::accessibilityActiveChanged(bool active) {
    if (active)
        for (RegisterGroup* group : registers_)
            group->rename();
}

void RegisterView::buildLayout() {
    auto label = [](QWidget* parent, const QString& name, const QRect& geometry, const QString& text, const QFont& font,
                    Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new Caption(name, geometry, font, QString(), parent);
        l->setAlignment(align | Qt::AlignTop);
        l->setText(text);
        return l;
    };
    const QFont nameFont = windowFont(Face::SansSerif, 8.25, false);
    // For the names whose boxes leave them less room than the face takes at 8.25 pt (DIRS,
    // B11, B13): they would run into the box beside them.
    const QFont narrowNameFont = windowFont(Face::SansSerif, 7.5, false);
    const QFont valueFont = windowFont(Face::Mono, 9.75, false);
    auto valueBox = [&](QWidget* parent, const QString& name, const QRect& geometry, const QString& text, const QColor& back,
                        Qt::Alignment align = Qt::AlignLeft) {
        auto* l = label(parent, name, geometry, text, valueFont, align);
        l->setBackColor(back);
        l->setOpaque(true);
        l->setBorder(true);
        return l;
    };
    auto nameLabel =
        [&](QWidget* parent, const QString& name, const QRect& geometry, const QString& text, bool narrow = false) {
        auto* l = label(parent, name, geometry, text, narrow ? narrowNameFont : nameFont, Qt::AlignRight);
        l->fitToText();
        return l;
    };
    auto group = [&](const QString& name, Caption* nameCaption, Caption* value, Caption* decimal, QWidget* parent) {
        auto* g = new RegisterGroup(QStringLiteral("register_") + name, nameCaption, value, decimal, parent);
        registers_.push_back(g);
        return g;
    };

    // PORT row and port byte row.
    auto* portName = label(this, QStringLiteral("nameCaption_PORT"), twipRect(480, 1920, 855, 255), QStringLiteral("PORT"),
                           nameFont, Qt::AlignRight);
    // The box beside it covers its last column: the name ends two pixels short of its edge.
    portName->setTextOffset(QPointF(-2, 0));
    wordValues_[0] = valueBox(this, QStringLiteral("radixCaption_PORT"), twipRect(1320, 1890, 2175, 255),
                              QStringLiteral("%0000000000000000"), kPortYellow);
    group(QStringLiteral("PORT"), portName, wordValues_[0], nullptr, this);
    auto* dirsName = nameLabel(this, QStringLiteral("nameCaption_DIRS"), twipRect(-15, 2280, 390, 195), QStringLiteral("DIRS"),
                               true);
    byteValues_[0] = valueBox(this, QStringLiteral("radixCaption_DIRS"), twipRect(360, 2250, 1215, 255),
                              QStringLiteral("%00000000"), kPortYellow);
    group(QStringLiteral("DIRS"), dirsName, byteValues_[0], nullptr, this);
    auto* pinsOutName = nameLabel(this, QStringLiteral("nameCaption_PinsOut"), twipRect(1650, 2280, 645, 195),
                                  QStringLiteral("PINS-out"));
    byteValues_[1] = valueBox(this, QStringLiteral("radixCaption_PinsOut"), twipRect(2400, 2250, 1215, 255),
                              QStringLiteral("%00000000"), kPortYellow);
    group(QStringLiteral("PinsOut"), pinsOutName, byteValues_[1], nullptr, this);
    auto* pinsInName = nameLabel(this, QStringLiteral("nameCaption_PinsIn"), twipRect(3690, 2280, 645, 195),
                                 QStringLiteral("PINS - In"));
    byteValues_[2] = valueBox(this, QStringLiteral("radixCaption_PinsIn"), twipRect(4440, 2250, 1215, 255),
                              QStringLiteral("%00000000"), kPortYellow);
    group(QStringLiteral("PinsIn"), pinsInName, byteValues_[2], nullptr, this);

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

    // Each keeps the area its longest text takes, and fills and draws in a box as wide as
    // its text: a new text resizes nothing.
    auto statusText =
        [&](const QString& name, const QRect& geometry, const QFont& font, bool opaque, const QStringList& longest) {
        auto* l = label(this, name, geometry, QString(), font);
        l->setOpaque(opaque);
        QRect reserve(geometry.topLeft(), QSize(0, 0));
        for (const QString& text : longest) {
            l->setText(text);
            reserve |= QRect(geometry.topLeft(), l->textSize());
        }
        l->setText(QString());
        l->place(reserve);
        l->setKeepsArea(true);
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
    // its colour it looks the same opaque, and a new text repaints nothing beneath it. (The
    // temperature text stays transparent: the wash-mode box's edge shows through its first
    // column, where its first glyph's ink begins.)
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
    auto* registerPanel = new Panel(QStringLiteral("registerPanel"), twipRect(360, 2520, 5055, 5775), kPanelGrey, this);
    registerPanel->setAccessibleName(QStringLiteral("Registers"));
    for (const int top : {840, 2400, 3960})
        registerPanel->addBand(twipRect(0, top, 4935, 495), kBandYellow);

    const int wordTops[7] = {120, 840, 1680, 2400, 3240, 3960, 4800};
    for (int j = 0; j < 7; ++j) {
        const int w = wordTops[j], b = w + 240;
        const int lo = 2 * j, hi = 2 * j + 1;
        auto* wordName = nameLabel(registerPanel, QStringLiteral("nameCaption_W%1").arg(j), twipRect(120, w + 30, 255, 195),
                                   QStringLiteral("W%1").arg(j));
        wordValues_[j + 1] = valueBox(registerPanel, QStringLiteral("radixCaption_W%1").arg(j), twipRect(480, w, 2175, 255),
                                      QStringLiteral("%0000000000000000"), Qt::white);
        wordDecimals_[j + 1] = valueBox(registerPanel, QStringLiteral("decimalCaption_W%1").arg(j), twipRect(2640, w, 855, 255),
                                        QStringLiteral("000000"), Qt::white);
        group(QStringLiteral("W%1").arg(j), wordName, wordValues_[j + 1], wordDecimals_[j + 1], registerPanel);

        const bool wideNames = lo >= 10;  // B10 to B13 need two digits
        auto* loName = nameLabel(registerPanel, QStringLiteral("nameCaption_B%1").arg(lo),
                                 twipRect(wideNames ? 690 : 780, b + 30, wideNames ? 285 : 195, 195),
                                 QStringLiteral("B%1").arg(lo));
        byteValues_[lo + 3] = valueBox(registerPanel, QStringLiteral("radixCaption_B%1").arg(lo), twipRect(1080, b, 1215, 255),
                                       QStringLiteral("%00000000"), kByteGreen);
        byteDecimals_[lo + 3] = valueBox(registerPanel, QStringLiteral("decimalCaption_B%1").arg(lo),
                                         twipRect(2280, b + (j == 0 ? 20 : 30), 495, 255), QStringLiteral("000"), kByteGreen,
                                         Qt::AlignHCenter);
        group(QStringLiteral("B%1").arg(lo), loName, byteValues_[lo + 3], byteDecimals_[lo + 3], registerPanel);
        auto* hiName = nameLabel(registerPanel, QStringLiteral("nameCaption_B%1").arg(hi),
                                 twipRect(wideNames ? 2835 : 2820, b + 30, wideNames ? 285 : 195, 195),
                                 QStringLiteral("B%1").arg(hi), wideNames);
        byteValues_[hi + 3] = valueBox(registerPanel, QStringLiteral("radixCaption_B%1").arg(hi), twipRect(3120, b, 1215, 255),
                                       QStringLiteral("%00000000"), kByteGreen);
        byteDecimals_[hi + 3] = valueBox(registerPanel, QStringLiteral("decimalCaption_B%1").arg(hi),
                                         twipRect(4320, b, 495, 255), QStringLiteral("000"), kByteGreen, Qt::AlignHCenter);
        group(QStringLiteral("B%1").arg(hi), hiName, byteValues_[hi + 3], byteDecimals_[hi + 3], registerPanel);
    }

    // What each byte register holds, in the words below it.
    struct Note {
        int index;
        const char* text;
        int left, top, width;
        std::initializer_list<int> bytes;  // the registers it describes
    };
    const Note notes[] = {
        {8, "Settings", 1440, 530, 1020, {0}},     {7, "Reserved 4 bits", 3120, 540, 1890, {1}},
        {11, "TmpWashMode", 720, 1320, 1860, {2}}, {6, "OnButtHldCnt", 3120, 1320, 1695, {3}},
        {10, "WaterTemp", 1080, 2110, 1395, {4}},  {9, "HeatTime", 3480, 2110, 1170, {5}},
        {3, "Wmode", 1440, 2860, 915, {6}},        {5, "WashSubMode", 3120, 2860, 1830, {7}},
        {4, "Minute2Cnt", 1320, 3640, 1395, {8}},  {1, "loopCnt", 3600, 3640, 945, {9}},
        {2, "X (loops)", 3480, 4365, 1095, {11}},  {0, "Both Used by Gosubs", 1200, 5240, 2640, {12, 13}},
    };
    // The notes keep their fixed boxes, which overlap the rows above and below them: at 9 pt
    // a note's ink fits the gap its box leaves between them, and is centred there.
    const QFont noteFont = windowFont(Face::SansSerif, 9, true);
    for (const Note& n : notes) {
        auto* l = label(registerPanel, QStringLiteral("annotationLabel_%1").arg(n.index), twipRect(n.left, n.top, n.width, 300),
                        QString::fromLatin1(n.text), noteFont);
        centreInGap(*l, *registerPanel);
        for (const int byte : n.bytes) {
            // The byte registers follow the four port registers and each word.
            RegisterGroup* described = registers_[std::size_t(4 + (byte / 2) * 3 + 1 + byte % 2)];
            described->setAccessibleDescription(described->accessibleDescription().isEmpty()
                                                    ? l->text()
                                                    : described->accessibleDescription() + QStringLiteral(", ") + l->text());
        }
    }

    // Flag bar, over the status texts that reach under it.
    auto* flagBar = new Panel(QStringLiteral("flagBar"), twipRect(0, 0, 5655, 735), kFlagBarRed, this);
    flagBar->setAccessibleName(QStringLiteral("Flags"));
    const int columnLefts[8] = {0, 600, 1320, 2040, 2760, 3480, 4200, 4920};
    const QFont flagFont = windowFont(Face::SansSerif, 8.25, true);
    // cLED memory: its second line's descender would reach below the bar at 8.25 pt.
    const QFont twoLineFlagFont = windowFont(Face::SansSerif, 7.5, true);
    for (int k = 0; k < 16; ++k) {
        const int column = 7 - (k % 8);  // most significant bit on the left
        const int top = k < 8 ? 0 : 360;
        flags_[k] = new FlagLamp(k, QString::fromLatin1(vantor::core::kFlagNames[k]),
                                 twipRect(columnLefts[column], top, column == 0 ? 615 : 735, 375),
                                 k == 11 ? twoLineFlagFont : flagFont, kFlagCyan, flagBar);
    }
}

void RegisterView::refreshRegisters(const vantor::core::RegisterImage& image, std::uint8_t displayMode, bool portOpen) {
    if (!portOpen) {
        for (Caption* caption : byteValues_)
            if (caption)
                caption->setText(QString());
        for (Caption* caption : wordValues_)
            caption->setText(QString());
    } else {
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
    for (RegisterGroup* group : registers_)
        group->refresh();
}

void RegisterView::updateStatusPanel(const vantor::core::ApplianceStatus& status) {
    for (int k = 0; k < 16; ++k)
        flags_[k]->setLit(status.flagLit(k));
    // The box lays out its text again even when given the index it shows: most packets keep it.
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

}  // namespace lumaret
