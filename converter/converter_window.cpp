#include "converter_window.h"

#include "conversions.h"
#include "flag_light.h"
#include "wrap_button.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace tovrin;

// The resources live in a static library; nothing else would pull them in.
static void initTovrinResources() { Q_INIT_RESOURCE(tovrin); }

namespace {

// Geometry is laid out in twips; 15 twips make one pixel at 96 dpi, and Qt
// scales these logical pixels on high-dpi screens.
constexpr int px(int twips) { return twips / 15; }

QRect twipsRect(int left, int top, int width, int height) { return QRect(px(left), px(top), px(width), px(height)); }

// Pixel sizes rather than points, so that text scales with the layout.
QFont sansFont(double points, bool bold = false) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    return font;
}

const QColor kBarColour(0xC0, 0x00, 0x00);
const QColor kLightColour(0x00, 0xFF, 0xFF);

constexpr double kLargestWord = 65535.0;
constexpr double kLargestByte = 255.0;
constexpr double kLargestMinutes = 19.125;

// A label that takes the size of its caption whenever the caption is set.
void setAutoSizeCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, QPoint at) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->move(at);
    setAutoSizeCaption(label, caption);
    return label;
}

QLineEdit* makeField(QWidget* parent, const QString& name, const QRect& geometry, int maxLength) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setGeometry(geometry);
    if (maxLength > 0)
        field->setMaxLength(maxLength);
    // Typing goes through the key filters; composed input would bypass them.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    return field;
}

// Keys that move, edit or run shortcuts are not typed characters: they never
// reach the key filters. Paste has its own rules (pasteInto).
bool isTypedCharacter(const QKeyEvent& key) {
    if (key.text().isEmpty())
        return false;
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    default:
        break;
    }
    static const QKeySequence::StandardKey kShortcuts[] = {
        QKeySequence::Paste, QKeySequence::Copy, QKeySequence::Cut,
        QKeySequence::Undo,  QKeySequence::Redo, QKeySequence::SelectAll,
    };
    return std::none_of(std::begin(kShortcuts), std::end(kShortcuts),
                        [&](QKeySequence::StandardKey k) { return key.matches(k); });
}

// The 16-bit character code of the typed text; 0 when it is not a single
// character in that range (none of those is ever admitted).
qint16 characterCode(const QKeyEvent& key) {
    const QString text = key.text();
    if (text.size() != 1 || text.at(0).unicode() > 0x7FFF)
        return 0;
    return qint16(text.at(0).unicode());
}

// Pasted text as a refusal quotes it: on one line, and cut short when long.
QString quotedPaste(const QString& text) {
    constexpr qsizetype kLongest = 24;
    QString shown = text.simplified();
    if (shown.size() > kLongest)
        shown = shown.left(kLongest) + QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

}  // namespace

ConverterWindow::ConverterWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("converterWindow"));
    setWindowTitle(QStringLiteral("Tovrin"));
    setWindowIcon(tovrinIcon());
    setFont(sansFont(8.25));
    setFixedSize(px(4770), px(2580));

    createControls();
    setStartTexts();
}

QIcon ConverterWindow::tovrinIcon() {
    initTovrinResources();
    QSvgRenderer renderer(QStringLiteral(":/tovrin/tovrin.svg"));
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void ConverterWindow::createControls() {
    struct Button {
        const char* name;
        const char* caption;
        void (ConverterWindow::*convert)();
    };
    static const Button kButtons[3] = {
        {"processWordButton", "Process Word", &ConverterWindow::convertWord},
        {"processBytesButton", "Process Bytes", &ConverterWindow::convertBytes},
        {"processBitsButton", "Process Bits + Mins", &ConverterWindow::convertBitsAndMinutes},
    };
    for (int i = 0; i < 3; ++i) {
        processButtons[i] = new WrapButton(QString::fromLatin1(kButtons[i].caption), this);
        processButtons[i]->setObjectName(QString::fromLatin1(kButtons[i].name));
        processButtons[i]->setGeometry(twipsRect(0, 720 * i, 1095, 495));
        connect(processButtons[i], &QPushButton::clicked, this, kButtons[i].convert);
    }

    minutesCaption = makeLabel(this, QStringLiteral("minutesCaption"), QStringLiteral("Time in mins"), QPoint(px(0), px(2040)));
    minutesCaption->installEventFilter(this);

    // The minutes field keeps its own capacity (32767 characters): no limit of ours.
    minutesEdit = makeField(this, QStringLiteral("minutesEdit"), twipsRect(0, 2280, 855, 285), 0);

    // The light bar; at its given size it runs a little past the window's
    // right and bottom edges, which simply cut it off.
    lightBar = new QFrame(this);
    lightBar->setObjectName(QStringLiteral("lightBar"));
    lightBar->setFrameShape(QFrame::NoFrame);
    lightBar->setGeometry(twipsRect(840, 2280, 3975, 375));
    QPalette barPalette = lightBar->palette();
    barPalette.setColor(QPalette::Window, kBarColour);
    lightBar->setPalette(barPalette);
    lightBar->setAutoFillBackground(true);

    struct Light {
        const char* name;
        const char* caption;
        int left;
        int width;
    };
    // By bit; the most significant flag sits at the left, as in the binary text.
    static const Light kLights[8] = {
        {"wrlyLight", "Wrly", 3480, 375}, {"frlyLight", "Frly", 3000, 375}, {"drlyLight", "Drly", 2520, 375},
        {"wledLight", "Wled", 1920, 495}, {"dledLight", "Dled", 1440, 375}, {"cledLight", "Cled", 960, 375},
        {"srlyLight", "Srly", 480, 375},  {"hrlyLight", "Hrly", 0, 375},
    };
    const QFont lightFont = sansFont(8.25, true);
    for (int bit = 0; bit < 8; ++bit) {
        auto* light = new FlagLight(QString::fromLatin1(kLights[bit].caption), lightBar);
        light->setObjectName(QString::fromLatin1(kLights[bit].name));
        light->setGeometry(twipsRect(kLights[bit].left, 0, kLights[bit].width, 375));
        light->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        light->setFont(lightFont);
        QPalette lightPalette = light->palette();
        lightPalette.setColor(QPalette::Window, kLightColour);
        lightPalette.setColor(QPalette::WindowText, Qt::black);
        light->setPalette(lightPalette);
        light->setAutoFillBackground(false);  // unlit: the bar shows through
        connect(light, &FlagLight::clicked, this, [this, bit] { toggleLight(bit); });
        flagLights[bit] = light;
    }

    wordGroup = new QGroupBox(this);
    wordGroup->setObjectName(QStringLiteral("wordGroup"));
    wordGroup->setGeometry(twipsRect(1680, 0, 3015, 2175));

    wordCaption = new QLabel(QStringLiteral("Word 0"), wordGroup);
    wordCaption->setObjectName(QStringLiteral("wordCaption"));
    wordCaption->setGeometry(twipsRect(1200, 120, 615, 375));
    wordCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    wordEdit = makeField(wordGroup, QStringLiteral("wordEdit"), twipsRect(120, 360, 2775, 375), 6);
    wordEdit->setAlignment(Qt::AlignCenter);

    wordBitsLabel = makeLabel(wordGroup, QStringLiteral("wordBitsLabel"), QString(), QPoint(px(720), px(720)));

    byteCaptions[0] = makeLabel(wordGroup, QStringLiteral("lowByteCaption"), QStringLiteral("Byte 0 - LowByte"),
                                QPoint(px(120), px(1125)));
    byteCaptions[1] = makeLabel(wordGroup, QStringLiteral("highByteCaption"), QStringLiteral("Byte 1 - HighByte"),
                                QPoint(px(1680), px(1125)));
    byteRolesCaption = makeLabel(wordGroup, QStringLiteral("byteRolesCaption"),
                                 QStringLiteral("Settings") + QString(30, QLatin1Char(' ')) + QStringLiteral("Time Count"),
                                 QPoint(px(120), px(1350)));

    byteEdits[0] = makeField(wordGroup, QStringLiteral("lowByteEdit"), twipsRect(120, 1560, 1215, 285), 3);
    byteEdits[1] = makeField(wordGroup, QStringLiteral("highByteEdit"), twipsRect(1680, 1560, 1215, 285), 3);
    byteBitsLabels[0] = makeLabel(wordGroup, QStringLiteral("lowByteBitsLabel"), QString(), QPoint(px(360), px(1920)));
    byteBitsLabels[1] = makeLabel(wordGroup, QStringLiteral("highByteBitsLabel"), QString(), QPoint(px(1920), px(1920)));

    // Each field takes its accessible name from the label that heads it.
    wordCaption->setBuddy(wordEdit);
    byteCaptions[0]->setBuddy(byteEdits[0]);
    byteCaptions[1]->setBuddy(byteEdits[1]);
    minutesCaption->setBuddy(minutesEdit);

    // textChanged is emitted inside setText, so a program-set text refreshes
    // the binary label before the writer goes on, as the buttons expect.
    connect(wordEdit, &QLineEdit::textChanged, this, &ConverterWindow::onWordChanged);
    for (int i = 0; i < 2; ++i)
        connect(byteEdits[i], &QLineEdit::textChanged, this, [this, i] { onByteChanged(i); });
    for (QLineEdit* field : {wordEdit, byteEdits[0], byteEdits[1], minutesEdit}) {
        field->installEventFilter(this);
        // A refusal's reason stays told until the field's text changes.
        connect(field, &QLineEdit::textChanged, field, [field] {
            if (!field->accessibleDescription().isEmpty())
                field->setAccessibleDescription(QString());
        });
    }

    setTabOrder(minutesEdit, byteEdits[1]);
    setTabOrder(byteEdits[1], byteEdits[0]);
    setTabOrder(byteEdits[0], wordEdit);
    setTabOrder(wordEdit, processButtons[0]);
    setTabOrder(processButtons[0], processButtons[1]);
    setTabOrder(processButtons[1], processButtons[2]);
    // The lights come last, left to right as they sit on the bar.
    QWidget* previous = processButtons[2];
    for (int bit = 7; bit >= 0; --bit) {
        setTabOrder(previous, flagLights[bit]);
        previous = flagLights[bit];
    }
    minutesEdit->setFocus();
}

bool ConverterWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.matches(QKeySequence::Paste)) {
            if (QLineEdit* edit = numberEdit(watched)) {
                pasteInto(edit, QGuiApplication::clipboard()->text());
                return true;
            }
            break;
        }
        if (!isTypedCharacter(key))
            break;
        const qint16 typed = characterCode(key);
        qint16 code = typed;
        if (!filterFieldKey(watched, code))
            break;
        if (code != 0 && code == typed)
            break;  // enters as typed
        if (code != 0) {
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                field->insert(QString(QChar(char16_t(code))));
        }
        return true;
    }
    case QEvent::KeyRelease:
        // Auto-repeat sends releases while the key is still held down.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            clampField(watched);
        break;
    case QEvent::MouseButtonRelease: {
        const auto& mouse = *static_cast<QMouseEvent*>(event);
        // The lights report their own clicks; "Time in mins" is a plain label.
        if (watched == minutesCaption && mouse.button() == Qt::LeftButton &&
            minutesCaption->rect().contains(mouse.position().toPoint())) {
            toggleMinutesCaption();
            return true;
        }
        // Where a middle click pastes the selection, that is a paste too.
        QLineEdit* edit = numberEdit(watched);
        if (edit && mouse.button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
            pasteInto(edit, QGuiApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        break;
    }
    case QEvent::ContextMenu:
        if (QLineEdit* edit = numberEdit(watched)) {
            showFieldMenu(edit, static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        break;
    case QEvent::Drop:
        // Dropped text is pasted text. The field is first told the drag has left, which ends
        // the drop caret it was showing.
        if (QLineEdit* edit = numberEdit(watched)) {
            auto* drop = static_cast<QDropEvent*>(event);
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(edit, &leave);
            if (drop->mimeData()->hasText()) {
                drop->acceptProposedAction();
                pasteInto(edit, drop->mimeData()->text());
            } else {
                drop->ignore();
            }
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QLineEdit* ConverterWindow::numberEdit(QObject* object) const {
    for (QLineEdit* edit : {wordEdit, byteEdits[0], byteEdits[1], minutesEdit}) {
        if (object == edit)
            return edit;
    }
    return nullptr;
}

void ConverterWindow::pasteInto(QLineEdit* edit, const QString& text) {
    const bool minutes = edit == minutesEdit;
    const double largest = edit == wordEdit ? kLargestWord : minutes ? kLargestMinutes : kLargestByte;
    const PastedNumber pasted = readPastedNumber(text, largest, minutes);
    switch (pasted.verdict) {
    case PastedNumber::Taken:
        // A fraction of thousands of digits would be cut short by the field's length limit.
        if (pasted.decimal.size() > edit->maxLength()) {
            refusePaste(edit, QStringLiteral("Not pasted: %1 has more digits than this field takes.").arg(quotedPaste(text)));
            break;
        }
        // Replaces the whole text as one edit, which Undo takes back; textChanged brings the
        // binary label along as typing does.
        edit->selectAll();
        edit->insert(pasted.decimal);
        break;
    case PastedNumber::TooLarge:
        refusePaste(edit, QStringLiteral("Not pasted: %1 is more than %2, the most this field takes.")
                              .arg(quotedPaste(text), QString::number(largest)));
        break;
    case PastedNumber::NotANumber:
        refusePaste(edit, QStringLiteral("Not pasted: %1 is not a number this field takes (%2).")
                              .arg(quotedPaste(text), minutes ? QStringLiteral("decimal such as 7.5, $hex, %binary or 0x hex")
                                                              : QStringLiteral("decimal, $hex, %binary or 0x hex")));
        break;
    }
}

void ConverterWindow::refusePaste(QLineEdit* edit, const QString& reason) {
    QApplication::beep();
    // Qt tells a listening client of the new description each time it is set, the same
    // reason again included.
    edit->setAccessibleDescription(reason);
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), reason, edit);
}

void ConverterWindow::showFieldMenu(QLineEdit* edit, const QPoint& globalPos) {
    QMenu* menu = edit->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The Paste entry is the action connected to the field's paste(); Qt 6.4 connects it by
    // name, later versions by pointer, so both are tried.
    for (QAction* action : menu->actions()) {
        if (disconnect(action, &QAction::triggered, edit, &QLineEdit::paste) ||
            disconnect(action, SIGNAL(triggered()), edit, SLOT(paste())))
            connect(action, &QAction::triggered, this, [this, edit] { pasteInto(edit, QGuiApplication::clipboard()->text()); });
    }
    menu->popup(globalPos);
}

bool ConverterWindow::filterFieldKey(QObject* field, qint16& code) {
    if (field == wordEdit)
        filterWordKey(code);
    else if (field == byteEdits[0] || field == byteEdits[1])
        filterByteKey(code);
    else if (field == minutesEdit)
        filterMinutesKey(code);
    else
        return false;
    return true;
}

bool ConverterWindow::clampField(QObject* field) {
    if (field == wordEdit)
        clampWord();
    else if (field == byteEdits[0])
        clampByte(0);
    else if (field == byteEdits[1])
        clampByte(1);
    else if (field == minutesEdit)
        clampMinutes();
    else
        return false;
    return true;
}

void ConverterWindow::setStartTexts() {
    wordEdit->setText(QStringLiteral("0"));
    minutesEdit->setText(QStringLiteral("0"));
    byteEdits[0]->setText(QStringLiteral("0"));
    byteEdits[1]->setText(QStringLiteral("0"));
}

void ConverterWindow::filterWordKey(qint16& code) { code = filterDigitKey(code); }

void ConverterWindow::filterByteKey(qint16& code) { code = filterDigitKey(code); }

void ConverterWindow::filterMinutesKey(qint16& code) {
    // Minutes may have a fraction; any number of points gets in, the value
    // is read up to the second one.
    if (code != '.')
        code = filterDigitKey(code);
}

void ConverterWindow::onWordChanged() { setAutoSizeCaption(wordBitsLabel, binaryText(leadingNumber(wordEdit->text()), true)); }

void ConverterWindow::onByteChanged(int byte) {
    setAutoSizeCaption(byteBitsLabels[byte], binaryText(leadingNumber(byteEdits[byte]->text()), false));
}

void ConverterWindow::clampWord() {
    const double v = leadingNumber(wordEdit->text());
    if (v > kLargestWord)
        wordEdit->setText(QStringLiteral("65535"));
    else if (v < 0)
        wordEdit->setText(QStringLiteral("0"));
}

void ConverterWindow::clampByte(int byte) {
    const double v = leadingNumber(byteEdits[byte]->text());
    if (v > kLargestByte)
        byteEdits[byte]->setText(QStringLiteral("255"));
    else if (v < 0)
        byteEdits[byte]->setText(QStringLiteral("0"));
}

void ConverterWindow::clampMinutes() {
    if (leadingNumber(minutesEdit->text()) > kLargestMinutes)
        minutesEdit->setText(QStringLiteral("19.125"));
}

void ConverterWindow::toggleLight(int bit) { flagLights[bit]->setLit(!flagLights[bit]->isLit()); }

// "Time in mins" toggles too, though it carries no flag. Lit is an opaque
// background, as for a light, but it has no colour of its own, so its
// background never shows.
void ConverterWindow::toggleMinutesCaption() {
    minutesCaption->setAutoFillBackground(!minutesCaption->autoFillBackground());
    minutesCaption->update();
}

// The three buttons. Pasted text can leave values out of range that the
// key-up clamps never saw; the buttons read such a value as its nearest limit.
void ConverterWindow::convertWord() {
    splitWord();
    showSettingBits(roundByte(leadingNumber(byteEdits[0]->text())));
    const double count = leadingNumber(byteEdits[1]->text());
    minutesEdit->setText(minutesText(countToMinutes(count)));
}

void ConverterWindow::convertBytes() {
    const quint8 high = roundByte(leadingNumber(byteEdits[1]->text()));
    const quint8 low = roundByte(leadingNumber(byteEdits[0]->text()));
    wordEdit->setText(wholeNumberText(composeWord(high, low)));
    showSettingBits(roundByte(leadingNumber(byteEdits[0]->text())));
    // The count with its fraction, not the rounded high byte.
    const double count = std::clamp(leadingNumber(byteEdits[1]->text()), 0.0, kLargestByte);
    minutesEdit->setText(minutesText(countToMinutes(count)));
}

void ConverterWindow::convertBitsAndMinutes() {
    quint32 settings = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (flagLights[bit]->isLit())
            settings += 1u << bit;
    }
    byteEdits[0]->setText(wholeNumberText(settings));
    // std::clamp also brings an overflowed (infinite) count back to 255.
    const double count = std::clamp(minutesToCount(leadingNumber(minutesEdit->text())), 0.0, kLargestByte);
    // The field's length limit keeps only the first three characters.
    byteEdits[1]->setText(countText(count));
    const quint8 high = roundByte(leadingNumber(byteEdits[1]->text()));
    const quint8 low = roundByte(leadingNumber(byteEdits[0]->text()));
    wordEdit->setText(wholeNumberText(composeWord(high, low)));
}

void ConverterWindow::splitWord() {
    const double word = std::clamp(leadingNumber(wordEdit->text()), 0.0, kLargestWord);
    const QString s = binaryText(word, true);
    quint32 high = 0;
    quint32 low = 0;
    for (int i = 1; i <= 8; ++i) {
        if (s.at(8 - i) == QLatin1Char('1'))
            high += 1u << (i - 1);
        if (s.at(16 - i) == QLatin1Char('1'))
            low += 1u << (i - 1);
    }
    byteEdits[1]->setText(wholeNumberText(high));
    byteEdits[0]->setText(wholeNumberText(low));
}

void ConverterWindow::showSettingBits(quint8 value) {
    const QString s = binaryText(value, false);
    for (int bit = 0; bit < 8; ++bit)
        flagLights[bit]->setLit(s.at(7 - bit) == QLatin1Char('1'));
}
