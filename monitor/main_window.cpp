#include "main_window.h"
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

const QColor kFlagBarRed(0xC0, 0x00, 0x00);
const QColor kFlagCyan(0x00, 0xFF, 0xFF);
const QColor kPanelGrey(0xE0, 0xE0, 0xE0);
const QColor kBandYellow(0xFF, 0xFF, 0x80);
const QColor kPortYellow(0xFF, 0xFF, 0xC0);
const QColor kByteGreen(0x80, 0xFF, 0x80);

// The wash-mode box: shows what the status panel selects; the user can change nothing.
class LockedComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
            QComboBox::keyPressEvent(event);
        else
            event->ignore();
    }
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

QIcon MonitorIcon() {
    QSvgRenderer renderer(QStringLiteral(":/icons/lumaret.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

// --- CaptionLabel ---------------------------------------------------------------------

CaptionLabel::CaptionLabel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void CaptionLabel::setCaption(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    TextChanged();
}

void CaptionLabel::TextChanged() {
    glyphsReady_ = false;
    if (autoSize_)
        resize(sizeHint());
    update();
}

void CaptionLabel::setOpaque(bool opaque) {
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    // An opaque caption covers its whole rectangle, so nothing beneath needs repainting.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    update();
}

void CaptionLabel::setBackColor(const QColor& color) {
    backColor_ = color;
    update();
}

void CaptionLabel::setBorder(bool single) {
    border_ = single;
    TextChanged();
}

void CaptionLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void CaptionLabel::setWordWrap(bool on) {
    wordWrap_ = on;
    TextChanged();
}

void CaptionLabel::setAutoSize(bool on) {
    autoSize_ = on;
    if (on)
        resize(sizeHint());
}

// Looked up when first needed, not on every change: a hidden window pays nothing.
void CaptionLabel::EnsureGlyphs() const {
    if (glyphsReady_)
        return;
    if (!rawFont_.isValid())
        rawFont_ = QRawFont::fromFont(font());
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

QMargins CaptionLabel::margins() const { return border_ ? QMargins(2, 1, 1, 0) : QMargins(); }

QSize CaptionLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    if (wordWrap_)
        return metrics.boundingRect(QRect(0, 0, width(), 10000), Qt::TextWordWrap, text_).size().grownBy(margins());
    // As wide as the glyphs that paintEvent draws, which need not match hinted metrics.
    EnsureGlyphs();
    const QSize text(int(std::ceil(glyphsWidth_)), metrics.height());
    return text.grownBy(margins());
}

void CaptionLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rawFont_ = QRawFont();
        TextChanged();
    }
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void CaptionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (opaque_)
        painter.fillRect(rect(), backColor_.isValid() ? backColor_ : palette().color(QPalette::Window));
    if (!text_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = textRect();
        if (wordWrap_) {
            painter.drawText(area, int(alignment_) | Qt::TextWordWrap, text_);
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
    if (border_) {
        painter.setPen(QPen(Qt::black, 0));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// --- frmDebugView ---------------------------------------------------------------------

frmDebugView::frmDebugView(const LumaretPaths& paths, QWidget* parent) : QMainWindow(parent), paths_(paths) {
    setObjectName(QStringLiteral("frmDebugView"));
    setWindowTitle(QStringLiteral("Vantor DEBUG View"));
    InitResources();
    setWindowIcon(MonitorIcon());
    MSComm1.setPortsDir(paths_.portsDir);

    BuildLayout();
    BuildMenus();

    connect(&MSComm1, &lumaret::MSComm::OnComm, this, &frmDebugView::MSComm1_OnComm);
    connect(&MSComm1, &lumaret::MSComm::PortLost, this, &frmDebugView::MSComm1_PortLost);
    connect(&Timer1, &TickTimer::timeout, this, &frmDebugView::Timer1_Timer);

    // The client area is fixed by design; the frame around it stays sizable.
    resize(TwipsToPx(5640), TwipsToPx(8130) + menuBar()->sizeHint().height());

    Form_Load();
}

frmDebugView::~frmDebugView() = default;

void frmDebugView::BuildLayout() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    auto label = [](QWidget* parent, const QString& name, const QRect& geometry, const QString& caption,
                    const QFont& font, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new CaptionLabel(parent);
        l->setObjectName(name);
        l->setGeometry(geometry);
        l->setFont(font);
        l->setAlignment(align | Qt::AlignTop);
        l->setCaption(caption);
        return l;
    };
    const QFont nameFont = WindowFont(Face::SansSerif, 8.25, false);
    const QFont valueFont = WindowFont(Face::Mono, 9.75, false);
    auto valueBox = [&](QWidget* parent, const QString& name, const QRect& geometry, const QString& caption,
                        const QColor& back, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = label(parent, name, geometry, caption, valueFont, align);
        l->setBackColor(back);
        l->setOpaque(true);
        l->setBorder(true);
        return l;
    };
    auto nameLabel = [&](QWidget* parent, const QString& name, const QRect& geometry, const QString& caption) {
        auto* l = label(parent, name, geometry, caption, nameFont, Qt::AlignRight);
        l->setAutoSize(true);
        return l;
    };

    // Status area.
    const QFont statusFont = WindowFont(Face::SansSerif, 13.5, true);
    Combo1 = new LockedComboBox(client);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->lineEdit()->setReadOnly(true);
    Combo1->setFont(statusFont);
    for (const char* name : lumaret::kWashModeNames)
        Combo1->addItem(QString::fromLatin1(name));
    Combo1->setCurrentIndex(-1);
    Combo1->move(TwipsToPx(0), TwipsToPx(840));
    Combo1->resize(TwipsToPx(1935), Combo1->sizeHint().height());

    Label3[0] = label(client, QStringLiteral("Label3_0"), TwipRect(1920, 690, 945, 360), QStringLiteral("Label3"), statusFont);
    Label3[0]->setOpaque(true);
    Label3[1] = label(client, QStringLiteral("Label3_1"), TwipRect(3960, 720, 1470, 315), QStringLiteral("Label3"),
                      WindowFont(Face::Display, 14.25, true));
    Label3[2] = label(client, QStringLiteral("Label3_2"), TwipRect(1920, 1080, 1035, 270), QStringLiteral("Label3"),
                      WindowFont(Face::Display, 12, true));
    Label4 = label(client, QStringLiteral("Label4"), TwipRect(1920, 1320, 855, 360), QStringLiteral("label4"), statusFont);
    Label4->setOpaque(true);
    for (auto* l : {Label3[0], Label3[1], Label3[2], Label4}) {
        l->setWordWrap(false);
        l->setAutoSize(true);
    }

    // PORT row and port byte row.
    lblWordReg[0] = label(client, QStringLiteral("lblWordReg_0"), TwipRect(480, 1920, 855, 255), QStringLiteral("PORT"),
                          nameFont, Qt::AlignRight);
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

    // Register panel.
    Frame1 = new QWidget(client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(TwipRect(360, 2520, 5055, 5775));
    Frame1->setAutoFillBackground(true);
    QPalette panelPalette = Frame1->palette();
    panelPalette.setColor(QPalette::Window, kPanelGrey);
    Frame1->setPalette(panelPalette);

    const int bandTops[3] = {840, 2400, 3960};
    for (int b = 0; b < 3; ++b) {
        auto* band = new QFrame(Frame1);
        band->setObjectName(QStringLiteral("Shape1_%1").arg(b));
        band->setGeometry(TwipRect(0, bandTops[b], 4935, 495));
        band->setStyleSheet(QStringLiteral("QFrame { background-color: #FFFF80; border: 1px solid black; }"));
        Shape1[b] = band;
    }

    const int wordTops[7] = {120, 840, 1680, 2400, 3240, 3960, 4800};
    for (int j = 0; j < 7; ++j) {
        const int w = wordTops[j], b = w + 240;
        const int lo = 2 * j, hi = 2 * j + 1;
        lblWordReg[j + 1] = nameLabel(Frame1, QStringLiteral("lblWordReg_%1").arg(j + 1), TwipRect(120, w + 30, 255, 195),
                                      QStringLiteral("W%1").arg(j));
        lblWordDisplay[j + 1] = valueBox(Frame1, QStringLiteral("lblWordDisplay_%1").arg(j + 1), TwipRect(480, w, 2175, 255),
                                         QStringLiteral("%0000000000000000"), Qt::white);
        lblWordDec[j + 1] = valueBox(Frame1, QStringLiteral("lblWordDec_%1").arg(j + 1), TwipRect(2640, w, 855, 255),
                                     QStringLiteral("000000"), Qt::white);

        const bool wideNames = lo >= 10;  // B10 to B13 need two digits
        lblByteReg[lo] = nameLabel(Frame1, QStringLiteral("lblByteReg_%1").arg(lo),
                                   TwipRect(wideNames ? 690 : 780, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(lo));
        lblByteDisplay[lo + 3] = valueBox(Frame1, QStringLiteral("lblByteDisplay_%1").arg(lo + 3), TwipRect(1080, b, 1215, 255),
                                          QStringLiteral("%00000000"), kByteGreen);
        lblDECdisp[lo + 3] = valueBox(Frame1, QStringLiteral("lblDECdisp_%1").arg(lo + 3),
                                      TwipRect(2280, b + (j == 0 ? 20 : 30), 495, 255), QStringLiteral("000"), kByteGreen,
                                      Qt::AlignHCenter);
        lblByteReg[hi] = nameLabel(Frame1, QStringLiteral("lblByteReg_%1").arg(hi),
                                   TwipRect(wideNames ? 2835 : 2820, b + 30, wideNames ? 285 : 195, 195), QStringLiteral("B%1").arg(hi));
        lblByteDisplay[hi + 3] = valueBox(Frame1, QStringLiteral("lblByteDisplay_%1").arg(hi + 3), TwipRect(3120, b, 1215, 255),
                                          QStringLiteral("%00000000"), kByteGreen);
        lblDECdisp[hi + 3] = valueBox(Frame1, QStringLiteral("lblDECdisp_%1").arg(hi + 3), TwipRect(4320, b, 495, 255),
                                      QStringLiteral("000"), kByteGreen, Qt::AlignHCenter);
    }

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
        auto* l = label(Frame1, QStringLiteral("Label1_%1").arg(a.index), TwipRect(a.left, a.top, a.width, 300),
                        QString::fromLatin1(a.caption), annotationFont);
        l->setAutoSize(true);
        Label1[a.index] = l;
    }

    // Flag bar, over the status labels that reach under it.
    Frame2 = new QWidget(client);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(TwipRect(0, 0, 5655, 735));
    Frame2->setAutoFillBackground(true);
    QPalette barPalette = Frame2->palette();
    barPalette.setColor(QPalette::Window, kFlagBarRed);
    Frame2->setPalette(barPalette);
    const int columnLefts[8] = {0, 600, 1320, 2040, 2760, 3480, 4200, 4920};
    const QFont flagFont = WindowFont(Face::SansSerif, 8.25, true);
    for (int k = 0; k < 16; ++k) {
        const int column = 7 - (k % 8);  // most significant bit on the left
        const int top = k < 8 ? 0 : 360;
        auto* flag = label(Frame2, QStringLiteral("Label2_%1").arg(k),
                           TwipRect(columnLefts[column], top, column == 0 ? 615 : 735, 375),
                           QString::fromLatin1(lumaret::kFlagNames[k]), flagFont, Qt::AlignHCenter);
        flag->setWordWrap(true);
        flag->setBackColor(kFlagCyan);
        QPalette p = flag->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        flag->setPalette(p);
        Label2[k] = flag;
    }
    Frame2->raise();
}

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
    for (auto* item : {mnuViewDec, mnuViewHex, mnuViewBin})
        item->setCheckable(true);
    mnuViewDec->setChecked(true);
    // Nothing enables the View menu: the display mode comes from the settings file.
    mnuView->menuAction()->setEnabled(false);

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpContents = mnuHelp->addAction(QStringLiteral("&Contents..."), this, &frmDebugView::mnuHelpContents_Click);

    const std::pair<QAction*, const char*> names[] = {
        {mnuFileOpen, "mnuFileOpen"}, {mnuFileClose, "mnuFileClose"}, {mnuSep1, "mnuSep1"}, {mnuFileExit, "mnuFileExit"},
        {mnuViewDec, "mnuViewDec"},   {mnuViewHex, "mnuViewHex"},     {mnuViewBin, "mnuViewBin"}, {mnuHelpContents, "mnuHelpContents"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QString::fromLatin1(name));
}

LumaretPaths LumaretPaths::Defaults() {
    return {QCoreApplication::applicationDirPath(), lumaret::UserConfigDir(), lumaret::DefaultPortsDir()};
}
