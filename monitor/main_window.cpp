/*
 * Builds the main window and wires it up: the label panels, the menus, the serial port's signals
 * and the timer. The constructor fixes the order, creating the widgets first and calling Form_Load
 * last, because that step already writes to the labels and runs menu handlers. The layout is a set
 * of fixed positions in twips, made through small helper lambdas that give labels of one kind the
 * same look. The labels are kept in arrays indexed by register or flag number, which is how the
 * rest of the window reaches them.
 */
#include "main_window.h"

#include "caption_label.h"
#include "caption_panel.h"
#include "window_metrics.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The resources live in a static library, so they are registered by hand.
static void InitResources() { Q_INIT_RESOURCE(lumaret); }

namespace {

using lumaret::Face;
using lumaret::TwipRect;
using lumaret::TwipsToPx;
using lumaret::WindowFont;

// QColor::fromRgb ignores the alpha byte, so these two colours are opaque whatever the constants
// hold there.
const QColor kFlagBarRed = QColor::fromRgb(lumaret::kFlagBarRgb);
const QColor kFlagCyan = QColor::fromRgb(lumaret::kFlagLitRgb);
const QColor kPanelGrey(0xE0, 0xE0, 0xE0);
const QColor kBandYellow(0xFF, 0xFF, 0x80);
const QColor kPortYellow(0xFF, 0xFF, 0xC0);
const QColor kByteGreen(0x80, 0xFF, 0x80);

// The wash-mode box: shows what the status panel selects; the user can change nothing.
class LockedComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // With nothing done here the list does not drop down, so no entry can be picked from it.
    void showPopup() override {}

protected:
    // The base class would let arrow keys and typed letters change the selection. An ignored event
    // is offered to the parent widget instead.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
            QComboBox::keyPressEvent(event);
        else
            event->ignore();
    }
    // The base class would step through the entries; ignoring the event leaves the turn to the
    // parent.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// Draws the SVG afresh at each size, so small icons are not scaled down from a large one. It needs
// the resources registered and a running QGuiApplication, as QPixmap does.
QIcon MonitorIcon() {
    QSvgRenderer renderer(QStringLiteral(":/icons/lumaret.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new QPixmap has undefined contents, and the SVG need not cover every pixel.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

// --- frmDebugView ---------------------------------------------------------------------

frmDebugView::frmDebugView(const LumaretPaths& paths, QWidget* parent) : QMainWindow(parent), paths_(paths) {
    setObjectName(QStringLiteral("frmDebugView"));
    setWindowTitle(QStringLiteral("Vantor DEBUG View"));  // replaced at start-up
    // Must come before MonitorIcon(), which loads its picture from the ":/" resource path.
    InitResources();
    setWindowIcon(MonitorIcon());
    serialPort.setPortsDir(paths_.portsDir);

    // Both are needed before the rest of the constructor: resize() adds the height of the filled
    // menu bar, and Form_Load uses the labels and menu handlers.
    BuildLayout();
    BuildMenus();

    serialPort.setObjectName(QStringLiteral("serialPort"));
    tickTimer.setObjectName(QStringLiteral("tickTimer"));
    connect(&serialPort, &lumaret::SerialPort::received, this, &frmDebugView::serialPort_OnComm);
    // Queued: the component reports the loss from inside its own error handling, and the
    // message box that follows must not run its event loop there.
    connect(&serialPort, &lumaret::SerialPort::portLost, this, &frmDebugView::serialPort_PortLost, Qt::QueuedConnection);
    connect(&tickTimer, &TickTimer::timeout, this, &frmDebugView::tickTimer_Timer);

    // The client area is fixed by design; the frame around it stays sizable.
    resize(TwipsToPx(5640), TwipsToPx(8130) + menuBar()->sizeHint().height());

    // Last, because it works on everything set up above: it blanks the status texts, runs the
    // Close Port handler, refreshes the registers, then reads the settings and picks the view from
    // them.
    Form_Load();
}

frmDebugView::~frmDebugView() = default;

void frmDebugView::BuildLayout() {
    using lumaret::CaptionLabel;
    using lumaret::CaptionPanel;

    // The empty rectangle does not matter: as central widget the panel gets its size from
    // QMainWindow.
    client = new CaptionPanel(this, QStringLiteral("client"), QRect());
    setCentralWidget(client);

    // Base of the other label helpers. Callers give the horizontal alignment only, since the top
    // is added here; geometry is relative to the panel.
    auto label = [](CaptionPanel* panel, const QString& name, const QRect& geometry, const QString& caption,
                    const QFont& font, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new CaptionLabel(panel, name, geometry, font, caption);
        l->setAlignment(align | Qt::AlignTop);
        return l;
    };
    const QFont nameFont = WindowFont(Face::SansSerif, 8.25, false);
    const QFont valueFont = WindowFont(Face::Mono, 9.75, false);
    auto valueBox = [&](CaptionPanel* panel, const QString& name, const QRect& geometry, const QString& caption,
                        const QColor& back, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = label(panel, name, geometry, caption, valueFont, align);
        l->setBackColor(back);
        l->setOpaque(true);
        l->setBorder(true);
        return l;
    };
    // For the register names beside the boxes. PORT below is made with label() directly and so
    // does not get the auto-size.
    auto nameLabel = [&](CaptionPanel* panel, const QString& name, const QRect& geometry, const QString& caption) {
        auto* l = label(panel, name, geometry, caption, nameFont, Qt::AlignRight);
        l->setAutoSize(true);
        return l;
    };

    // Status area. Its labels lie above the wash-mode box, so each is a panel of its own.
    const QFont statusFont = WindowFont(Face::SansSerif, 13.5, true);
    // Created before the status panels because later siblings stack above earlier ones in Qt, and
    // those panels must lie over this box.
    washModeBox = new LockedComboBox(client);
    washModeBox->setObjectName(QStringLiteral("washModeBox"));
    washModeBox->setAccessibleName(QStringLiteral("Wash mode"));
    // This has to precede lineEdit(), which returns null for a box that is not editable. The
    // read-only line edit then shows the mode without letting it be typed over.
    washModeBox->setEditable(true);
    washModeBox->lineEdit()->setReadOnly(true);
    washModeBox->setFont(statusFont);
    for (const char* name : lumaret::kWashModeNames)
        washModeBox->addItem(QString::fromLatin1(name));
    // Adding the first item to an empty box selects it, so the selection is cleared after the
    // loop; until a mode is known the field is blank.
    washModeBox->setCurrentIndex(-1);
    washModeBox->move(TwipsToPx(0), TwipsToPx(840));
    // Only the width is fixed. The height follows the size hint, which depends on the font set
    // above.
    washModeBox->resize(TwipsToPx(1935), washModeBox->sizeHint().height());

    auto statusLabel = [&](const QString& name, const QRect& geometry, const QString& caption, const QFont& font) {
        // The panel takes the position within the client area, so the label inside it starts at 0,
        // 0 with the same size.
        auto* panel = CaptionPanel::ForOneCaption(client, name + QStringLiteral("Panel"), geometry);
        auto* l = label(panel, name, QRect(QPoint(0, 0), geometry.size()), caption, font);
        l->setAutoSize(true);
        return l;
    };
    // The captions given to these four labels are placeholders: Form_Load sets them to empty
    // before the constructor ends.
    subModeText = statusLabel(QStringLiteral("subModeText"), TwipRect(1920, 690, 945, 360), QStringLiteral("Label3"), statusFont);
    subModeText->setOpaque(true);
    minutesText = statusLabel(QStringLiteral("minutesText"), TwipRect(3960, 720, 1470, 315), QStringLiteral("Label3"),
                              WindowFont(Face::Display, 14.25, true));
    temperatureText = statusLabel(QStringLiteral("temperatureText"), TwipRect(1920, 1080, 1035, 270), QStringLiteral("Label3"),
                                  WindowFont(Face::Display, 12, true));
    doorText = statusLabel(QStringLiteral("doorText"), TwipRect(1920, 1320, 855, 360), QStringLiteral("label4"), statusFont);
    doorText->setOpaque(true);
    // Transparent in the form, but only the window's plain background lies beneath it: in its
    // colour it looks the same opaque, and opaque it is drawn from pictures. (The temperature
    // text stays transparent: the wash-mode box's edge shows through its first column.)
    minutesText->setOpaque(true);

    // PORT row and port byte row.
    lblWordReg[0] = label(client, QStringLiteral("lblWordReg_0"), TwipRect(480, 1920, 855, 255), QStringLiteral("PORT"),
                          nameFont, Qt::AlignRight);
    // In the word arrays index 0 is PORT and 1 to 7 are W0 to W6. In the byte arrays 0 to 2 are
    // DIRS, PINS-out and PINS-in, and B0 to B13 follow from 3.
    lblWordDisplay[0] = valueBox(client, QStringLiteral("lblWordDisplay_0"), TwipRect(1320, 1890, 2175, 255),
                                 QStringLiteral("%0000000000000000"), kPortYellow);
    lblDirs = nameLabel(client, QStringLiteral("lblDirs"), TwipRect(-15, 2280, 390, 195), QStringLiteral("DIRS"));
    lblByteDisplay[0] = valueBox(client, QStringLiteral("lblByteDisplay_0"), TwipRect(360, 2250, 1215, 255),
                                 QStringLiteral("%00000000"), kPortYellow);
    lblPinsOut = nameLabel(client, QStringLiteral("lblPinsOut"), TwipRect(1650, 2280, 645, 195), QStringLiteral("PINS-out"));
    lblByteDisplay[1] = valueBox(client, QStringLiteral("lblByteDisplay_1"), TwipRect(2400, 2250, 1215, 255),
                                 QStringLiteral("%00000000"), kPortYellow);
    lblPinsIn = nameLabel(client, QStringLiteral("lblPinsIn"), TwipRect(3690, 2280, 645, 195), QStringLiteral("PINS - In"));
    lblByteDisplay[2] = valueBox(client, QStringLiteral("lblByteDisplay_2"), TwipRect(4440, 2250, 1215, 255),
                                 QStringLiteral("%00000000"), kPortYellow);

    // Register panel, with its bands beneath the rows of W1, W3 and W5.
    registerPanel = new CaptionPanel(client, QStringLiteral("registerPanel"), TwipRect(360, 2520, 5055, 5775), kPanelGrey);
    registerPanel->setAccessibleName(QStringLiteral("Registers"));
    // The tops repeat entries 1, 3 and 5 of wordTops and must move with them. The height of 495
    // spans the word line and the byte line: the latter starts 240 down and is 255 high.
    for (const int top : {840, 2400, 3960})
        registerPanel->AddBand(TwipRect(0, top, 4935, 495), kBandYellow);

    // The steps alternate between 720 and 840, so the rows are not evenly spaced and their tops
    // cannot be computed from j with one factor.
    const int wordTops[7] = {120, 840, 1680, 2400, 3240, 3960, 4800};
    for (int j = 0; j < 7; ++j) {
        // Each pass lays out one word and its two bytes. For j = 1 the word line is at 840 and the
        // byte line at 1080, with W1 in word slot 2, and B2 and B3 in byte slots 5 and 6.
        const int w = wordTops[j], b = w + 240;
        const int lo = 2 * j, hi = 2 * j + 1;
        lblWordReg[j + 1] = nameLabel(registerPanel, QStringLiteral("lblWordReg_%1").arg(j + 1), TwipRect(120, w + 30, 255, 195),
                                      QStringLiteral("W%1").arg(j));
        lblWordDisplay[j + 1] = valueBox(registerPanel, QStringLiteral("lblWordDisplay_%1").arg(j + 1), TwipRect(480, w, 2175, 255),
                                         QStringLiteral("%0000000000000000"), Qt::white);
        // Starts 15 twips before the binary box ends (480 + 2175 = 2655), so the two overlap
        // slightly; the decimal boxes of the bytes do the same. PORT and the first three byte
        // slots get no decimal box here, so loops over these arrays start at 1 and 3.
        lblWordDec[j + 1] = valueBox(registerPanel, QStringLiteral("lblWordDec_%1").arg(j + 1), TwipRect(2640, w, 855, 255),
                                     QStringLiteral("000000"), Qt::white);

        const bool wideNames = lo >= 10;  // B10 to B13 need two digits
        // Both variants end at the same right edge, 690 + 285 = 780 + 195 = 975, short of the byte
        // box at 1080.
        lblByteReg[lo] = nameLabel(registerPanel, QStringLiteral("lblByteReg_%1").arg(lo),
                                   TwipRect(wideNames ? 690 : 780, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(lo));
        lblByteDisplay[lo + 3] = valueBox(registerPanel, QStringLiteral("lblByteDisplay_%1").arg(lo + 3),
                                          TwipRect(1080, b, 1215, 255), QStringLiteral("%00000000"), kByteGreen);
        lblDECdisp[lo + 3] = valueBox(registerPanel, QStringLiteral("lblDECdisp_%1").arg(lo + 3),
                                      TwipRect(2280, b + (j == 0 ? 20 : 30), 495, 255), QStringLiteral("000"), kByteGreen,
                                      Qt::AlignHCenter);
        lblByteReg[hi] = nameLabel(registerPanel, QStringLiteral("lblByteReg_%1").arg(hi),
                                   TwipRect(wideNames ? 2835 : 2820, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(hi));
        lblByteDisplay[hi + 3] = valueBox(registerPanel, QStringLiteral("lblByteDisplay_%1").arg(hi + 3),
                                          TwipRect(3120, b, 1215, 255), QStringLiteral("%00000000"), kByteGreen);
        lblDECdisp[hi + 3] = valueBox(registerPanel, QStringLiteral("lblDECdisp_%1").arg(hi + 3), TwipRect(4320, b, 495, 255),
                                      QStringLiteral("000"), kByteGreen, Qt::AlignHCenter);
    }

    // The index picks the slot in annotationLabels and the name suffix; it is unrelated to the
    // order of the table, which runs down the panel. Each index from 0 to 11 must occur exactly
    // once, or a slot is left unset or overwritten.
    struct Annotation { int index; const char* caption; int left, top, width; };
    const Annotation annotations[] = {
        {8, "Settings", 1440, 530, 1020},        {7, "Reserved 4 bits", 3120, 540, 1890},
        {11, "TmpWashMode", 720, 1320, 1860},    {6, "OnButtHldCnt", 3120, 1320, 1695},
        {10, "WaterTemp", 1080, 2110, 1395},     {9, "HeatTime", 3480, 2110, 1170},
        {3, "Wmode", 1440, 2860, 915},           {5, "WashSubMode", 3120, 2860, 1830},
        {4, "Minute2Cnt", 1320, 3640, 1395},     {1, "loopCnt", 3600, 3640, 945},
        {2, "X (loops)", 3480, 4365, 1095},      {0, "Both Used by Gosubs", 1200, 5240, 2640},
    };
    const QFont annotationFont = WindowFont(Face::SansSerif, 12, true);
    for (const auto& a : annotations) {
        auto* l = label(registerPanel, QStringLiteral("annotationLabel_%1").arg(a.index), TwipRect(a.left, a.top, a.width, 300),
                        QString::fromLatin1(a.caption), annotationFont);
        l->setAutoSize(true);
        annotationLabels[a.index] = l;
    }

    // Flag bar, over the status labels that reach under it.
    flagBar = new CaptionPanel(client, QStringLiteral("flagBar"), TwipRect(0, 0, 5655, 735), kFlagBarRed);
    flagBar->setAccessibleName(QStringLiteral("Flags"));
    // Neighbouring flags overlap by 15 twips: column 0 ends at 615 and column 1 starts at 600. The
    // last one ends at 4920 + 735 = 5655, the width of the bar.
    const int columnLefts[8] = {0, 600, 1320, 2040, 2760, 3480, 4200, 4920};
    const QFont flagFont = WindowFont(Face::SansSerif, 8.25, true);
    for (int k = 0; k < 16; ++k) {
        const int column = 7 - (k % 8);  // most significant bit on the left
        // Flags 0 to 7 fill the upper row and 8 to 15 the lower: k = 0 lands top right at column
        // 7, k = 15 bottom left at column 0.
        const int top = k < 8 ? 0 : 360;
        auto* flag = label(flagBar, QStringLiteral("flagLabel_%1").arg(k),
                           TwipRect(columnLefts[column], top, column == 0 ? 615 : 735, 375),
                           QString::fromLatin1(lumaret::kFlagNames[k]), flagFont, Qt::AlignHCenter);
        flag->setWordWrap(true);
        flag->setBackColor(kFlagCyan);
        flag->setReportsLit(true);
        flagLabels[k] = flag;
    }
    // The bar reaches down to 735, while the sub-mode and minutes panels start at 690 and 720, so
    // it has to stack above them.
    flagBar->raise();
    // The status texts' top rows that the flag bar covers are left out of their panels, so a
    // new text does not make the bar repaint.
    for (auto* text : {subModeText, minutesText, temperatureText, doorText}) {
        CaptionPanel* panel = text->panel();
        // Both rectangles are in client coordinates. The sub-mode panel loses the strip from 690
        // to 735, whereas the temperature panel at 1080 does not meet the bar and is left alone.
        // The test on the top matters because only rows at the panel's upper edge can be hidden.
        const QRect under = panel->geometry().intersected(flagBar->geometry());
        if (!under.isEmpty() && under.top() == panel->y())
            panel->HideTopRows(under.height());
    }
}

// Each addAction() call also connects the item to its handler, so an item works as soon as it
// exists.
void frmDebugView::BuildMenus() {
    auto* bar = menuBar();
    mnuFile = bar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileOpen = mnuFile->addAction(QStringLiteral("&Open Port..."), this, &frmDebugView::mnuFileOpen_Click);
    mnuFileClose = mnuFile->addAction(QStringLiteral("&Close Port"), this, &frmDebugView::mnuFileClose_Click);
    mnuSep1 = mnuFile->addSeparator();
    mnuFileExit = mnuFile->addAction(QStringLiteral("E&xit"), this, &frmDebugView::mnuFileExit_Click);

    mnuView = bar->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuViewDec = mnuView->addAction(QStringLiteral("&Decimal"), this, &frmDebugView::mnuViewDec_Click);
    mnuViewHex = mnuView->addAction(QStringLiteral("&Hexadecimal ($)"), this, &frmDebugView::mnuViewHex_Click);
    mnuViewBin = mnuView->addAction(QStringLiteral("&Binary (%)"), this, &frmDebugView::mnuViewBin_Click);
    // No QActionGroup joins the three, so Qt itself does not untick one when another is chosen.
    for (auto* item : {mnuViewDec, mnuViewHex, mnuViewBin})
        item->setCheckable(true);
    // Form_Load calls no view handler for a stored mode it does not recognise, which leaves this
    // tick as the starting state.
    mnuViewDec->setChecked(true);

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpContents = mnuHelp->addAction(QStringLiteral("&Contents..."), this, &frmDebugView::mnuHelpContents_Click);

    // Filled only now because the table copies the pointers, which are set by the calls above.
    const std::pair<QAction*, const char*> names[] = {
        {mnuFileOpen, "mnuFileOpen"}, {mnuFileClose, "mnuFileClose"}, {mnuSep1, "mnuSep1"}, {mnuFileExit, "mnuFileExit"},
        {mnuViewDec, "mnuViewDec"},   {mnuViewHex, "mnuViewHex"},     {mnuViewBin, "mnuViewBin"}, {mnuHelpContents, "mnuHelpContents"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QString::fromLatin1(name));
}

// The values are matched to the members by position. applicationDirPath() needs the application
// object, so call this only after that has been created.
LumaretPaths LumaretPaths::Defaults() {
    return {QCoreApplication::applicationDirPath(), lumaret::UserConfigDir(), lumaret::DefaultPortsDir()};
}
