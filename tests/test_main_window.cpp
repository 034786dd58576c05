#include "serial_connection.h"
#include "ui_driver.h"

#include <QComboBox>
#include <QPushButton>
#include <QImage>
#include <QSignalSpy>

#include <ctime>

using namespace lumaret;
using testing::TempPaths;

namespace {

// The main window with a module on a pty linked as COM1.
struct Fixture {
    TempPaths temp;
    vantor::PseudoTerminal module;
    frmDebugView window;

    Fixture() : window((temp.linkPort(1, module), temp.paths)) { window.show(); }

    // File > Open Port..., then Open in the dialog with the preset number.
    bool openThroughMenu() {
        testing::WhenModal<frmCommSelect> onDialog([](frmCommSelect* d) { QTest::mouseClick(d->cmdOpen, Qt::LeftButton); });
        return testing::ChooseMenu(window, window.mnuFile, window.mnuFileOpen) && onDialog.handled() &&
               window.MSComm1.PortOpen();
    }
    // Keeps sending until the window shows the image (a packet decodes once bytes follow it).
    bool showImage(const RegisterImage& image) {
        return QTest::qWaitFor([&] {
            module.write(EncodePacket(image) + EncodePacket(image));
            QTest::qWait(60);
            return window.image == image && window.Label4->text().startsWith("Door");
        }, 8000);
    }
};

RegisterImage Image(int dirs, int pinsOut, int pinsIn, std::initializer_list<std::pair<int, int>> bytes) {
    RegisterImage image;
    image.portBytes = {std::uint8_t(dirs), std::uint8_t(pinsOut), std::uint8_t(pinsIn)};
    for (auto [i, v] : bytes)
        image.regBytes[i] = std::uint8_t(v);
    AssembleWords(image);
    return image;
}

QRect Geometry(QWidget* w) { return w->geometry(); }

bool LooksLit(CaptionLabel* flag) {
    // Sample the corner: the caption text never reaches it.
    const QImage shot = flag->grab().toImage();
    return shot.pixelColor(1, 1) == QColor(0x00, 0xFF, 0xFF);
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void layout_data();
    void layout();
    void captionsFit();
    void viewMenuCannotOpen();
    void receiveWaitsFor97Bytes();
    void liveStatusAndFlags();
    void displayModes_data();
    void displayModes();
    void pulledCableReturnsToClosed();
};

void TestMainWindow::startState() {
    QTemporaryDir programDir, userDir, ports;
    frmDebugView w(LumaretPaths{programDir.path(), userDir.path(), ports.path()});
    QCOMPARE(w.windowTitle(), QString("Vantor DEBUG Viewer"));
    QVERIFY(w.mnuFileOpen->isEnabled());
    QVERIFY(!w.mnuFileClose->isEnabled());
    QVERIFY(!w.mnuView->menuAction()->isEnabled());
    QVERIFY(w.mnuViewBin->isChecked());
    QVERIFY(!w.mnuViewDec->isChecked() && !w.mnuViewHex->isChecked());
    QVERIFY(!w.Timer1.isActive());
    for (auto* l : w.lblByteDisplay)
        QCOMPARE(l->text(), QString());
    for (auto* l : w.lblWordDisplay)
        QCOMPARE(l->text(), QString());
    for (int i = 3; i <= 16; ++i)
        QCOMPARE(w.lblDECdisp[i]->text(), QString("000"));
    for (int j = 1; j <= 7; ++j)
        QCOMPARE(w.lblWordDec[j]->text(), QString("000000"));
    for (auto* l : w.Label3)
        QCOMPARE(l->text(), QString());
    QCOMPARE(w.Label4->text(), QString());
    QCOMPARE(w.Combo1->currentIndex(), -1);
    QCOMPARE(w.Combo1->currentText(), QString());
    QCOMPARE(w.Combo1->count(), 5);
    QCOMPARE(w.Combo1->itemText(4), QString("HvyWash"));
    for (auto* flag : w.Label2)
        QVERIFY(!flag->isOpaque());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.centralWidget()->size(), QSize(376, 542));
}

void TestMainWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Hrly, top left") << "Label2_7" << QRect(0, 0, 41, 25) << "Hrly";
    QTest::newRow("Wrly, top right") << "Label2_0" << QRect(328, 0, 49, 25) << "Wrly";
    QTest::newRow("ButCMD mode, bottom right") << "Label2_8" << QRect(328, 24, 49, 25) << "ButCMD mode";
    QTest::newRow("cLED memory") << "Label2_11" << QRect(184, 24, 49, 25) << "cLED memory";
    QTest::newRow("flag bar") << "Frame2" << QRect(0, 0, 377, 49) << "";
    QTest::newRow("PORT name") << "lblWordReg_0" << QRect(32, 128, 57, 17) << "PORT";
    QTest::newRow("PORT value") << "lblWordDisplay_0" << QRect(88, 126, 145, 17) << "";
    QTest::newRow("PINS-in value") << "lblByteDisplay_2" << QRect(296, 150, 81, 17) << "";
    QTest::newRow("register panel") << "Frame1" << QRect(24, 168, 337, 385) << "";
    QTest::newRow("W6 value") << "lblWordDisplay_7" << QRect(32, 320, 145, 17) << "";
    QTest::newRow("W6 decimal") << "lblWordDec_7" << QRect(176, 320, 57, 17) << "000000";
    QTest::newRow("B0 decimal") << "lblDECdisp_3" << QRect(152, 25, 33, 17) << "000";
    QTest::newRow("B2 decimal") << "lblDECdisp_5" << QRect(152, 74, 33, 17) << "000";
    QTest::newRow("B13 value") << "lblByteDisplay_16" << QRect(208, 336, 81, 17) << "";
    QTest::newRow("B13 decimal") << "lblDECdisp_16" << QRect(288, 336, 33, 17) << "000";
    QTest::newRow("second band") << "Shape1_1" << QRect(0, 160, 329, 33) << "";
}

void TestMainWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QTemporaryDir programDir, userDir, ports;
    frmDebugView w(LumaretPaths{programDir.path(), userDir.path(), ports.path()});
    auto* widget = w.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(Geometry(widget), geometry);
    if (auto* label = qobject_cast<CaptionLabel*>(widget))
        QCOMPARE(label->text(), caption);
}

void TestMainWindow::captionsFit() {
    QTemporaryDir programDir, userDir, ports;
    frmDebugView w(LumaretPaths{programDir.path(), userDir.path(), ports.path()});
    w.show();
    // The widest texts a box can get must fit inside its border.
    auto fits = [](CaptionLabel* l, const QString& text) {
        return l->fontMetrics().horizontalAdvance(text) <= l->textRect().width();
    };
    QVERIFY(fits(w.lblWordDisplay[1], "%1111111111111111"));
    QVERIFY(fits(w.lblWordDisplay[0], "%1111111111111111"));
    QVERIFY(fits(w.lblByteDisplay[3], "%11111111"));
    QVERIFY(fits(w.lblWordDec[1], "65535"));
    QVERIFY(fits(w.lblDECdisp[3], "255"));
    for (auto* flag : w.Label2) {
        const QRect needed = flag->fontMetrics().boundingRect(flag->textRect(), Qt::TextWordWrap | Qt::AlignHCenter,
                                                              flag->text());
        QVERIFY2(needed.width() <= flag->width() && needed.height() <= flag->height() + 1, qPrintable(flag->text()));
    }
    for (auto* l : w.Label1)
        QVERIFY2(l->geometry().right() < w.Frame1->width(), qPrintable(l->text()));
    // A self-sizing name is as wide as its text: the drawn text spans it edge to edge.
    for (auto* l : {w.lblByteReg[0], w.lblByteReg[13], w.lblWordReg[1], w.lblPinsIn}) {
        const QImage shot = l->grab().toImage();
        int firstInk = shot.width(), lastInk = -1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (qGray(shot.pixel(x, y)) < 128) {
                    firstInk = std::min(firstInk, x);
                    lastInk = x;
                }
        QVERIFY2(firstInk <= 2 && lastInk >= shot.width() - 3,
                 qPrintable(l->text() + QString(" inked from %1 to %2 of %3").arg(firstInk).arg(lastInk).arg(shot.width())));
    }
    // The longest status texts stay inside the window.
    w.Label3[2]->setCaption("WaterTemp: 255-heating");
    w.Label3[1]->setCaption("255:255");
    for (auto* l : {w.Label3[1], w.Label3[2]})
        QVERIFY2(l->geometry().right() < w.centralWidget()->width(), qPrintable(l->text()));
}

void TestMainWindow::viewMenuCannotOpen() {
    QTemporaryDir programDir, userDir, ports;
    frmDebugView w(LumaretPaths{programDir.path(), userDir.path(), ports.path()});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w.mnuView->menuAction()).center());
    QTest::qWait(100);
    QVERIFY(!w.mnuView->isVisible());
    QTest::keyClick(&w, Qt::Key_V, Qt::AltModifier);
    QTest::qWait(100);
    QVERIFY(!w.mnuView->isVisible());
    // The File menu beside it does open.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w.mnuFile->menuAction()).center());
    QTRY_VERIFY(w.mnuFile->isVisible());
    w.mnuFile->close();
}

void TestMainWindow::receiveWaitsFor97Bytes() {
    Fixture f;
    QVERIFY(f.openThroughMenu());
    const RegisterImage image = Image(1, 2, 3, {{0, 52}, {1, 18}});
    // A whole packet and 46 more: 96 bytes wait in the component, none reach the buffer.
    QVERIFY(f.module.write(EncodePacket(image) + QByteArray(46, 'n')));
    QVERIFY(QTest::qWaitFor([&] { return f.window.MSComm1.InBufferCount() == 96; }, 5000));
    QTest::qWait(200);
    QCOMPARE(f.window.rxBuffer.size(), std::size_t(0));
    QCOMPARE(f.window.image, RegisterImage{});
    // One more and all 97 move; the next tick decodes the packet.
    QVERIFY(f.module.write(QByteArray(1, 'n')));
    QTRY_COMPARE(f.window.image, image);
    QCOMPARE(f.window.lblWordDec[1]->text(), QString("4660"));
}

void TestMainWindow::liveStatusAndFlags() {
    Fixture f;
    QVERIFY(f.openThroughMenu());
    QCOMPARE(f.window.windowTitle(), QString("Vantor DEBUG Viewer - COM1"));
    QVERIFY(!f.window.mnuFileOpen->isEnabled());
    QVERIFY(f.window.mnuFileClose->isEnabled());
    QCOMPARE(f.window.Timer1.interval(), 50);

    // W0 = 265, Wash 7, 5 minutes 12 loops, 45 degrees heating, door closed.
    const RegisterImage image = Image(0, 16, 0, {{0, 9}, {1, 1}, {4, 45}, {6, 3}, {7, 7}, {8, 5}, {9, 12}});
    QVERIFY(f.showImage(image));
    QCOMPARE(f.window.lblWordDisplay[1]->text(), QString("%0000000100001001"));
    QCOMPARE(f.window.lblByteDisplay[1]->text(), QString("%00010000"));
    QCOMPARE(f.window.Combo1->currentText(), QString("Wash"));
    QCOMPARE(f.window.Label3[0]->text(), QString("WashSub= 07"));
    QCOMPARE(f.window.Label3[1]->text(), QString("05:012"));
    QCOMPARE(f.window.Label3[2]->text(), QString("WaterTemp: 045-heating"));
    QCOMPARE(f.window.Label4->text(), QString("Door is Closed."));
    for (int k = 0; k < 16; ++k) {
        const bool lit = k == 0 || k == 3 || k == 8;
        QCOMPARE(f.window.Label2[k]->isOpaque(), lit);
        QCOMPARE(LooksLit(f.window.Label2[k]), lit);
    }

    // Off, door open, no heater: the panel follows the next packet.
    const RegisterImage next = Image(0, 8, 8, {{0, 1}, {6, 5}, {8, 123}});
    QVERIFY(f.showImage(next));
    QCOMPARE(f.window.Combo1->currentIndex(), -1);  // B6 above 4 names no mode
    QCOMPARE(f.window.Label3[0]->text(), QString("WashSub= 00"));
    QCOMPARE(f.window.Label3[1]->text(), QString("123:000"));
    QCOMPARE(f.window.Label3[2]->text(), QString("WaterTemp: 000"));
    QCOMPARE(f.window.Label4->text(), QString("Door is Open."));
    QVERIFY(f.window.Label2[0]->isOpaque());
    QVERIFY(!f.window.Label2[8]->isOpaque());
}

void TestMainWindow::displayModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("radix");  // DIRS, PINS-out, PORT, B0, W0
    QTest::newRow("decimal") << 0 << QStringList{"255", "0", "65280", "5", "4660"};
    QTest::newRow("hexadecimal") << 1 << QStringList{"$FF", "$00", "$FF00", "$05", "$1234"};
    QTest::newRow("binary") << 2 << QStringList{"%11111111", "%00000000", "%1111111100000000", "%00000101", "%0001001000110100"};
    QTest::newRow("unknown mode") << 3 << QStringList{"", "", "", "", ""};
}

void TestMainWindow::displayModes() {
    QFETCH(int, mode);
    QFETCH(QStringList, radix);
    Fixture f;
    // The View menu is disabled, so its commands can be given only from code.
    if (mode == 0) f.window.mnuViewDec_Click();
    if (mode == 1) f.window.mnuViewHex_Click();
    if (mode == 2) f.window.mnuViewBin_Click();
    if (mode == 3) f.window.displayMode = 3;
    QVERIFY(f.openThroughMenu());
    // B0 = 5 and W0 = 4660 cannot both hold; B0 lives in W0, so use B0 = 0x34 for the word.
    const RegisterImage image = Image(255, 0, 0, {{0, 0x34}, {1, 0x12}, {2, 5}});
    QVERIFY(f.showImage(image));
    auto& w = f.window;
    const QStringList shown = {w.lblByteDisplay[0]->text(), w.lblByteDisplay[1]->text(), w.lblWordDisplay[0]->text(),
                               w.lblByteDisplay[5]->text(), w.lblWordDisplay[1]->text()};
    QCOMPARE(shown, radix);
    // Decimal captions and the status panel are the same in every mode.
    QCOMPARE(w.lblDECdisp[5]->text(), QString("5"));
    QCOMPARE(w.lblWordDec[1]->text(), QString("4660"));
    QCOMPARE(w.Label4->text(), QString("Door is Closed."));
    for (int k = 0; k < 16; ++k)
        QCOMPARE(w.Label2[k]->isOpaque(), bool((4660 >> k) & 1));
}

void TestMainWindow::pulledCableReturnsToClosed() {
    Fixture f;
    QVERIFY(f.openThroughMenu());
    const RegisterImage image = Image(0, 16, 0, {{0, 1}, {4, 60}});
    QVERIFY(f.showImage(image));
    f.module.closeMaster();
    QTRY_VERIFY(!f.window.MSComm1.PortOpen());
    QTRY_COMPARE(f.window.windowTitle(), QString("Vantor DEBUG Viewer"));
    QVERIFY(f.window.mnuFileOpen->isEnabled());
    QVERIFY(!f.window.mnuFileClose->isEnabled());
    QVERIFY(!f.window.Timer1.isActive());
    QCOMPARE(f.window.lblByteDisplay[3]->text(), QString());
    QCOMPARE(f.window.lblDECdisp[3]->text(), QString("1"));
    QCOMPARE(f.window.Label3[2]->text(), QString("WaterTemp: 060-heating"));

    timespec a {}, b {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    QTest::qWait(1000);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    const double used = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
    QVERIFY2(used < 0.3, qPrintable(QString("CPU seconds while idle: %1").arg(used)));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
