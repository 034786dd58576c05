#include "converter_window.h"

#include "conversions.h"
#include "flag_light.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

using namespace tovrin;

// The resources live in a static library; nothing else would pull them in.
static void InitTovrinResources()
{
    Q_INIT_RESOURCE(tovrin);
}

namespace {

// Geometry is laid out in twips; 15 twips make one pixel at 96 dpi, and Qt
// scales these logical pixels on high-dpi screens.
constexpr int Px(int twips)
{
    return twips / 15;
}

QRect Twips(int left, int top, int width, int height)
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

// Pixel sizes rather than points, so that text scales with the layout.
QFont SansFont(double points, bool bold = false)
{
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

// A push button whose caption wraps onto further lines when it is wider than
// the button, as "Process Bits + Mins" is.
class WrapButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);

        QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        if (isDown())
            area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(),
                             caption, QPalette::ButtonText);
    }
};

// A label that takes the size of its caption whenever the caption is set.
void SetAutoSizeCaption(QLabel *label, const QString &caption)
{
    label->setText(caption);
    label->adjustSize();
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &caption, QPoint at)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->move(at);
    SetAutoSizeCaption(label, caption);
    return label;
}

QLineEdit *MakeField(QWidget *parent, const QString &name, const QRect &geometry, int maxLength)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setGeometry(geometry);
    if (maxLength > 0)
        field->setMaxLength(maxLength);
    // Typing goes through the key filters; composed input would bypass them.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    return field;
}

// Keys that move, edit or run shortcuts are not typed characters: they never
// reach the key filters. Paste among them is the way text bypasses the filters.
bool IsTypedCharacter(const QKeyEvent &key)
{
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
qint16 CharacterCode(const QKeyEvent &key)
{
    const QString text = key.text();
    if (text.size() != 1 || text.at(0).unicode() > 0x7FFF)
        return 0;
    return qint16(text.at(0).unicode());
}

} // namespace

Form1::Form1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tovrin"));
    setWindowIcon(TovrinIcon());
    setFont(SansFont(8.25));
    setFixedSize(Px(4770), Px(2580));

    CreateControls();
    Form_Load();
}

QIcon Form1::TovrinIcon()
{
    InitTovrinResources();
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

void Form1::CreateControls()
{
    static const char *const kButtonCaptions[3] = {"Process Word", "Process Bytes",
                                                   "Process Bits + Mins"};
    for (int i = 0; i < 3; ++i) {
        Command1[i] = new WrapButton(QString::fromLatin1(kButtonCaptions[i]), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setGeometry(Twips(0, 720 * i, 1095, 495));
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    Label2[0] = MakeLabel(this, QStringLiteral("Label2_0"), QStringLiteral("Time in mins"),
                          QPoint(Px(0), Px(2040)));
    Label2[0]->installEventFilter(this);

    // Text3 keeps the field's own capacity (32767 characters): no limit of ours.
    Text3 = MakeField(this, QStringLiteral("Text3"), Twips(0, 2280, 855, 285), 0);

    // The light bar; at its given size it runs a little past the window's
    // right and bottom edges, which simply cut it off.
    Frame2 = new QFrame(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFrameShape(QFrame::NoFrame);
    Frame2->setGeometry(Twips(840, 2280, 3975, 375));
    QPalette barPalette = Frame2->palette();
    barPalette.setColor(QPalette::Window, kBarColour);
    Frame2->setPalette(barPalette);
    Frame2->setAutoFillBackground(true);

    struct Light {
        const char *caption;
        int left;
        int width;
    };
    // Most significant flag at the left, as in the binary text.
    static const Light kLights[9] = {
        {nullptr, 0, 0},    {"Wrly", 3480, 375}, {"Frly", 3000, 375},
        {"Drly", 2520, 375}, {"Wled", 1920, 495}, {"Dled", 1440, 375},
        {"Cled", 960, 375},  {"Srly", 480, 375},  {"Hrly", 0, 375},
    };
    const QFont lightFont = SansFont(8.25, true);
    for (int i = 1; i <= 8; ++i) {
        auto *light = new FlagLight(QString::fromLatin1(kLights[i].caption), Frame2);
        light->setObjectName(QStringLiteral("Label2_%1").arg(i));
        light->setGeometry(Twips(kLights[i].left, 0, kLights[i].width, 375));
        light->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        light->setFont(lightFont);
        QPalette lightPalette = light->palette();
        lightPalette.setColor(QPalette::Window, kLightColour);
        lightPalette.setColor(QPalette::WindowText, Qt::black);
        light->setPalette(lightPalette);
        light->setAutoFillBackground(false); // unlit: the bar shows through
        connect(light, &FlagLight::clicked, this, [this, i] { Label2_Click(i); });
        Label2[i] = light;
    }

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(Twips(1680, 0, 3015, 2175));

    Label3 = new QLabel(QStringLiteral("Word 0"), Frame1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(Twips(1200, 120, 615, 375));
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Text1 = MakeField(Frame1, QStringLiteral("Text1"), Twips(120, 360, 2775, 375), 6);
    Text1->setAlignment(Qt::AlignCenter);

    Label6 = MakeLabel(Frame1, QStringLiteral("Label6"), QString(), QPoint(Px(720), Px(720)));

    Label1[0] = MakeLabel(Frame1, QStringLiteral("Label1_0"), QStringLiteral("Byte 0 - LowByte"),
                          QPoint(Px(120), Px(1125)));
    Label1[1] = MakeLabel(Frame1, QStringLiteral("Label1_1"),
                          QStringLiteral("Byte 1 - HighByte"), QPoint(Px(1680), Px(1125)));
    Label4 = MakeLabel(Frame1, QStringLiteral("Label4"),
                       QStringLiteral("Settings") + QString(30, QLatin1Char(' '))
                           + QStringLiteral("Time Count"),
                       QPoint(Px(120), Px(1350)));

    Text2[0] = MakeField(Frame1, QStringLiteral("Text2_0"), Twips(120, 1560, 1215, 285), 3);
    Text2[1] = MakeField(Frame1, QStringLiteral("Text2_1"), Twips(1680, 1560, 1215, 285), 3);
    Label5[0] = MakeLabel(Frame1, QStringLiteral("Label5_0"), QString(), QPoint(Px(360), Px(1920)));
    Label5[1] = MakeLabel(Frame1, QStringLiteral("Label5_1"), QString(), QPoint(Px(1920), Px(1920)));

    // Each field takes its accessible name from the label that heads it.
    Label3->setBuddy(Text1);
    Label1[0]->setBuddy(Text2[0]);
    Label1[1]->setBuddy(Text2[1]);
    Label2[0]->setBuddy(Text3);

    // textChanged is emitted inside setText, so a program-set text refreshes
    // the binary label before the writer goes on, as the buttons expect.
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    for (int i = 0; i < 2; ++i)
        connect(Text2[i], &QLineEdit::textChanged, this, [this, i] { Text2_Change(i); });
    for (QLineEdit *field : {Text1, Text2[0], Text2[1], Text3})
        field->installEventFilter(this);

    setTabOrder(Text3, Text2[1]);
    setTabOrder(Text2[1], Text2[0]);
    setTabOrder(Text2[0], Text1);
    setTabOrder(Text1, Command1[0]);
    setTabOrder(Command1[0], Command1[1]);
    setTabOrder(Command1[1], Command1[2]);
    // The lights come last, left to right as they sit on the bar.
    QWidget *previous = Command1[2];
    for (int i = 8; i >= 1; --i) {
        setTabOrder(previous, Label2[i]);
        previous = Label2[i];
    }
    Text3->setFocus();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (!IsTypedCharacter(key))
            break;
        const qint16 typed = CharacterCode(key);
        qint16 KeyAscii = typed;
        if (!RunKeyPress(watched, KeyAscii))
            break;
        if (KeyAscii != 0 && KeyAscii == typed)
            break; // enters as typed
        if (KeyAscii != 0) {
            if (auto *field = qobject_cast<QLineEdit *>(watched))
                field->insert(QString(QChar(char16_t(KeyAscii))));
        }
        return true;
    }
    case QEvent::KeyRelease:
        // Auto-repeat sends releases while the key is still held down.
        if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
            RunKeyUp(watched);
        break;
    case QEvent::MouseButtonRelease: {
        const auto &mouse = *static_cast<QMouseEvent *>(event);
        // The lights report their own clicks; "Time in mins" is a plain label.
        if (watched == Label2[0] && mouse.button() == Qt::LeftButton
            && Label2[0]->rect().contains(mouse.position().toPoint())) {
            Label2_Click(0);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::RunKeyPress(QObject *field, qint16 &KeyAscii)
{
    if (field == Text1)
        Text1_KeyPress(KeyAscii);
    else if (field == Text2[0])
        Text2_KeyPress(0, KeyAscii);
    else if (field == Text2[1])
        Text2_KeyPress(1, KeyAscii);
    else if (field == Text3)
        Text3_KeyPress(KeyAscii);
    else
        return false;
    return true;
}

bool Form1::RunKeyUp(QObject *field)
{
    if (field == Text1)
        Text1_KeyUp();
    else if (field == Text2[0])
        Text2_KeyUp(0);
    else if (field == Text2[1])
        Text2_KeyUp(1);
    else if (field == Text3)
        Text3_KeyUp();
    else
        return false;
    return true;
}

void Form1::Form_Load()
{
    Text1->setText(QStringLiteral("0"));
    Text3->setText(QStringLiteral("0"));
    Text2[0]->setText(QStringLiteral("0"));
    Text2[1]->setText(QStringLiteral("0"));
}

void Form1::Text1_KeyPress(qint16 &KeyAscii)
{
    KeyAscii = FilterDigitKey(KeyAscii);
}

void Form1::Text2_KeyPress(int, qint16 &KeyAscii)
{
    KeyAscii = FilterDigitKey(KeyAscii);
}

void Form1::Text3_KeyPress(qint16 &KeyAscii)
{
    // Minutes may have a fraction; any number of points gets in, the value
    // is read up to the second one.
    if (KeyAscii != '.')
        KeyAscii = FilterDigitKey(KeyAscii);
}

void Form1::Text1_Change()
{
    SetAutoSizeCaption(Label6, Dec2Bin(LeadingNumber(Text1->text()), true));
}

void Form1::Text2_Change(int Index)
{
    SetAutoSizeCaption(Label5[Index], Dec2Bin(LeadingNumber(Text2[Index]->text()), false));
}

void Form1::Text1_KeyUp()
{
    const double v = LeadingNumber(Text1->text());
    if (v > kLargestWord)
        Text1->setText(QStringLiteral("65535"));
    else if (v < 0)
        Text1->setText(QStringLiteral("0"));
}

void Form1::Text2_KeyUp(int Index)
{
    const double v = LeadingNumber(Text2[Index]->text());
    if (v > kLargestByte)
        Text2[Index]->setText(QStringLiteral("255"));
    else if (v < 0)
        Text2[Index]->setText(QStringLiteral("0"));
}

void Form1::Text3_KeyUp()
{
    if (LeadingNumber(Text3->text()) > kLargestMinutes)
        Text3->setText(QStringLiteral("19.125"));
}

void Form1::Label2_Click(int Index)
{
    // "Time in mins" toggles too, though it carries no flag.
    SetLit(Index, !IsLit(Index));
}

// Pasted text can leave values out of range that the key-up clamps never
// saw; the buttons read such a value as its nearest limit.
void Form1::Command1_Click(int Index)
{
    switch (Index) {
    case 0: { // Process Word
        SplitWord();
        ShowSettingBits(RoundByte(LeadingNumber(Text2[0]->text())));
        const double count = LeadingNumber(Text2[1]->text());
        Text3->setText(MinutesText(CountToMinutes(count)));
        break;
    }
    case 1: { // Process Bytes
        const quint8 high = RoundByte(LeadingNumber(Text2[1]->text()));
        const quint8 low = RoundByte(LeadingNumber(Text2[0]->text()));
        Text1->setText(WholeNumberText(ComposeWord(high, low)));
        ShowSettingBits(RoundByte(LeadingNumber(Text2[0]->text())));
        // The count with its fraction, not the rounded high byte.
        const double count = std::clamp(LeadingNumber(Text2[1]->text()), 0.0, kLargestByte);
        Text3->setText(MinutesText(CountToMinutes(count)));
        break;
    }
    case 2: { // Process Bits + Mins
        quint32 settings = 0;
        for (int i = 1; i <= 8; ++i) {
            if (IsLit(i))
                settings += 1u << (i - 1);
        }
        Text2[0]->setText(WholeNumberText(settings));
        // std::clamp also brings an overflowed (infinite) count back to 255.
        const double count =
            std::clamp(MinutesToCount(LeadingNumber(Text3->text())), 0.0, kLargestByte);
        // The field's length limit keeps only the first three characters.
        Text2[1]->setText(CountText(count));
        const quint8 high = RoundByte(LeadingNumber(Text2[1]->text()));
        const quint8 low = RoundByte(LeadingNumber(Text2[0]->text()));
        Text1->setText(WholeNumberText(ComposeWord(high, low)));
        break;
    }
    default:
        break;
    }
}

void Form1::SplitWord()
{
    const double word = std::clamp(LeadingNumber(Text1->text()), 0.0, kLargestWord);
    const QString s = Dec2Bin(word, true);
    quint32 high = 0;
    quint32 low = 0;
    for (int i = 1; i <= 8; ++i) {
        if (s.at(8 - i) == QLatin1Char('1'))
            high += 1u << (i - 1);
        if (s.at(16 - i) == QLatin1Char('1'))
            low += 1u << (i - 1);
    }
    Text2[1]->setText(WholeNumberText(high));
    Text2[0]->setText(WholeNumberText(low));
}

void Form1::ShowSettingBits(quint8 value)
{
    const QString s = Dec2Bin(value, false);
    for (int i = 1; i <= 8; ++i)
        SetLit(i, s.at(8 - i) == QLatin1Char('1'));
}

// Lit means an opaque background: the light's cyan covers the red bar.
// "Time in mins" has no colour of its own, so its background never shows.
bool Form1::IsLit(int Index) const
{
    return Label2[Index]->autoFillBackground();
}

void Form1::SetLit(int Index, bool lit)
{
    if (auto *light = qobject_cast<FlagLight *>(Label2[Index])) {
        light->setLit(lit);
        return;
    }
    Label2[Index]->setAutoFillBackground(lit);
    Label2[Index]->update();
}
