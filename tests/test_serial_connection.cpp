// Opening and closing the port through the port dialog, over real pseudo-terminals.
#include "serial_connection.h"
#include "ui_driver.h"

#include "decoder.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QToolButton>

using namespace testing;

namespace {

// A register image with something to show in every part of the status panel.
lumaret::RegisterImage SampleImage() {
    lumaret::RegisterImage image;
    image.portBytes = {0x1F, 0x10, 0x08};  // heater on, door open
    image.regBytes = {0x05, 0x01, 0, 0, 45, 0, 3, 7, 5, 12, 0, 0, 0, 0};
    lumaret::AssembleWords(image);
    return image;
}

// Three packets: the receive event waits for 97 bytes, and a packet is decoded only once
// something follows it.
bool SendPackets(vantor::PseudoTerminal& pty) {
    const QByteArray packet = lumaret::EncodePacket(SampleImage());
    return pty.write(packet + packet + packet);
}

struct Snapshot {
    QStringList radix, decimal, status;
    QList<bool> flags;
    int washMode = -1;
};

Snapshot Take(const frmDebugView& w) {
    Snapshot s;
    for (auto* l : w.lblByteDisplay) s.radix << l->caption();
    for (auto* l : w.lblWordDisplay) s.radix << l->caption();
    for (int i = 3; i < 17; ++i) s.decimal << w.lblDECdisp[i]->caption();
    for (int j = 1; j < 8; ++j) s.decimal << w.lblWordDec[j]->caption();
    for (auto* l : w.Label3) s.status << l->caption();
    s.status << w.Label4->caption();
    for (auto* l : w.Label2) s.flags << l->isOpaque();
    s.washMode = w.Combo1->currentIndex();
    return s;
}

bool ShowsSample(const frmDebugView& w) {
    return w.lblDECdisp[3]->caption() == QLatin1String("5") && w.lblWordDec[1]->caption() == QLatin1String("261") &&
           w.Label4->caption() == QLatin1String("Door is Open.");
}

// Runs File > Open Port..., lets choose() work the dialog, and reports whether it came up.
bool WithPortDialog(frmDebugView& w, const std::function<void(frmCommSelect*)>& choose) {
    WhenModal<frmCommSelect> onDialog(choose);
    if (!ChooseMenu(w, w.mnuFile, w.mnuFileOpen))
        return false;
    return onDialog.handled();
}

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void Step(frmCommSelect* d, int ups, int downs) {
    for (int i = 0; i < ups; ++i) Click(d->updnComPort->upButton());
    for (int i = 0; i < downs; ++i) Click(d->updnComPort->downButton());
}

// Opens port n through the dialog, reached from its preset by clicking the arrows.
bool OpenPort(frmDebugView& w, int ups = 0, int downs = 0) {
    return WithPortDialog(w, [&](frmCommSelect* d) {
        Step(d, ups, downs);
        Click(d->cmdOpen);
    });
}

}  // namespace

class TestSerialConnection : public testing::WindowTest {
    Q_OBJECT

private slots:
    void init() { Fresh(); }
    void cleanup() { TearDown(); }

    void dialogLayoutAndKeys() {
        frmDebugView& w = Start();
        // The File menu by its access keys, as from the keyboard.
        WhenModal<frmCommSelect> onDialog([&](frmCommSelect* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Comm Port Select"));
            QCOMPARE(d->parentWidget(), &w);
            QVERIFY(d->isModal());
            QVERIFY((d->frameGeometry().center() - w.frameGeometry().center()).manhattanLength() <= 2);
            QCOMPARE(d->size(), QSize(193, 113));
            QCOMPARE(d->minimumSize(), d->maximumSize());
            const Qt::WindowFlags flags = d->windowFlags();
            QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

            QCOMPARE(d->updnComPort->geometry(), QRect(16, 16, 17, 25));
            QCOMPARE(d->lblComPort->geometry(), QRect(40, 23, 81, 17));
            QCOMPARE(d->cmdOpen->geometry(), QRect(16, 72, 73, 25));
            QCOMPARE(d->cmdCancel->geometry(), QRect(104, 72, 73, 25));
            QCOMPARE(d->lblComPort->text(), QStringLiteral("COM1"));
            QCOMPARE(d->lblComPort->font().pixelSize(), 11);
            QVERIFY(d->lblComPort->font().bold());
            QCOMPARE(d->cmdOpen->text(), QStringLiteral("Open"));
            QCOMPARE(d->cmdCancel->text(), QStringLiteral("Cancel"));
            // The device line fits between the number and the buttons, inside the dialog.
            const QRect device = d->lblDevice->geometry();
            QVERIFY(device.top() >= d->lblComPort->geometry().bottom());
            QVERIFY(device.bottom() < d->cmdOpen->geometry().top());
            QVERIFY(d->rect().contains(device));
            QVERIFY(d->lblDevice->sizeHint().height() <= device.height());
            QVERIFY(!d->lblDevice->text().isEmpty());

            for (auto* b : {d->cmdOpen, d->cmdCancel})
                QVERIFY(!b->isDefault() && !b->autoDefault());
            QCOMPARE(d->focusWidget(), d->cmdOpen);
            PressKey(d, Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), d->cmdCancel);
            PressKey(d, Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), d->updnComPort);
            PressKey(d, Qt::Key_Up);
            QCOMPARE(d->lblComPort->text(), QStringLiteral("COM2"));
            PressKey(d, Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), d->cmdOpen);
            PressKey(d, Qt::Key_Escape);
            QVERIFY(d->isVisible());
            d->close();  // the title bar's close box
        });
        QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
        QVERIFY(QTest::qWaitFor([&] { return w.mnuFile->isVisible(); }));
        QTest::keyClick(w.mnuFile, Qt::Key_O);
        QVERIFY(onDialog.handled());
        QVERIFY(!w.vantorOpen);
        QCOMPARE(int(w.vantorPortNum), 1);
        QVERIFY(IsClosedState(w));
    }

    void enterActsOnTheFocusedButton_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("stillUp");
        QTest::addColumn<bool>("opened");
        QTest::newRow("Enter on Open") << QList<int>{Qt::Key_Return} << false << true;
        QTest::newRow("keypad Enter on Open") << QList<int>{Qt::Key_Enter} << false << true;
        QTest::newRow("Space on Open") << QList<int>{Qt::Key_Space} << false << true;
        QTest::newRow("Tab, Enter: Cancel") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << false << false;
        QTest::newRow("Enter on the up-down") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << true << false;
        QTest::newRow("Esc") << QList<int>{Qt::Key_Escape} << true << false;
    }
    void enterActsOnTheFocusedButton() {
        QFETCH(QList<int>, keys);
        QFETCH(bool, stillUp);
        QFETCH(bool, opened);
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        frmDebugView& w = Start();
        QVERIFY(WithPortDialog(w, [&](frmCommSelect* d) {
            for (int key : keys)
                PressKey(d, Qt::Key(key));
            QCOMPARE(d->isVisible(), stillUp);
            if (d->isVisible())
                d->close();
        }));
        QCOMPARE(w.vantorOpen, opened);
        QVERIFY(opened ? IsOpenState(w, 1) : IsClosedState(w));
    }

    void preset_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("ups");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0 shows the lowest") << 0 << 0 << 0 << "COM1";
        QTest::newRow("12") << 12 << 0 << 0 << "COM12";
        QTest::newRow("150 shows the highest") << 150 << 0 << 0 << "COM99";
        QTest::newRow("no step above 99") << 99 << 2 << 0 << "COM99";
        QTest::newRow("no step below 1") << 1 << 0 << 2 << "COM1";
        QTest::newRow("up and down") << 5 << 3 << 1 << "COM7";
    }
    void preset() {
        QFETCH(int, stored);
        QFETCH(int, ups);
        QFETCH(int, downs);
        QFETCH(QString, shown);
        temp->writeSettings(QByteArray(1, char(stored)) + '\x02');
        frmDebugView& w = Start();
        QVERIFY(WithPortDialog(w, [&](frmCommSelect* d) {
            Step(d, ups, downs);
            QCOMPARE(d->lblComPort->text(), shown);
            QCOMPARE(d->updnComPort->Value(), shown.mid(3).toInt());
            Click(d->cmdCancel);
        }));
        // Only Open hands a number back.
        QCOMPARE(int(w.vantorPortNum), stored);
        QVERIFY(!w.vantorOpen);
        QVERIFY(IsClosedState(w));
    }

    void openCancelAndTitleBarClose() {
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(2, pty));
        frmDebugView& w = Start();

        // Closed by the title bar before any Open: nothing opens.
        QVERIFY(WithPortDialog(w, [](frmCommSelect* d) { d->close(); }));
        QVERIFY(!w.vantorOpen);
        QVERIFY(IsClosedState(w));

        QVERIFY(OpenPort(w, 1));
        QVERIFY(IsOpenState(w, 2));
        // Open Port is disabled while open: clicking it does nothing.
        QVERIFY(!ChooseMenu(w, w.mnuFile, w.mnuFileOpen));
        QVERIFY(ChooseMenu(w, w.mnuFile, w.mnuFileClose));
        QVERIFY(IsClosedState(w));

        // Closed by the title bar after an earlier Open: the port opens again, same number.
        QVERIFY(WithPortDialog(w, [](frmCommSelect* d) {
            QCOMPARE(d->lblComPort->text(), QStringLiteral("COM2"));
            Click(d->updnComPort->upButton());
            d->close();
        }));
        QVERIFY(IsOpenState(w, 2));
        QVERIFY(ChooseMenu(w, w.mnuFile, w.mnuFileClose));

        // Cancel: nothing opens, the number stays.
        QVERIFY(WithPortDialog(w, [](frmCommSelect* d) {
            Click(d->updnComPort->upButton());
            Click(d->cmdCancel);
        }));
        QVERIFY(!w.vantorOpen);
        QCOMPARE(int(w.vantorPortNum), 2);
        QVERIFY(IsClosedState(w));
        // Close Port is disabled while closed.
        QVERIFY(!ChooseMenu(w, w.mnuFile, w.mnuFileClose));
    }

    void portCaption_data() {
        QTest::addColumn<int>("ups");
        QTest::addColumn<int>("downs");
        QTest::addColumn<int>("port");
        QTest::newRow("COM1") << 0 << 0 << 1;
        QTest::newRow("COM12") << 11 << 0 << 12;
        QTest::newRow("up and down to COM4") << 5 << 2 << 4;
    }
    void portCaption() {
        QFETCH(int, ups);
        QFETCH(int, downs);
        QFETCH(int, port);
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(port, pty));
        frmDebugView& w = Start();
        QVERIFY(WithPortDialog(w, [&](frmCommSelect* d) {
            Step(d, ups, downs);
            QCOMPARE(d->lblComPort->text(), QStringLiteral("COM%1").arg(port));
            // The link is shown as the device it reaches.
            QCOMPARE(d->lblDevice->toolTip(), QFileInfo(pty.slavePath()).canonicalFilePath());
            Click(d->cmdOpen);
        }));
        QCOMPARE(int(w.vantorPortNum), port);
        QVERIFY(IsOpenState(w, port));
        QCOMPARE(w.MSComm1.Settings(), QStringLiteral("4800,n,8,1"));
        QVERIFY(w.MSComm1.DTREnable());
        QVERIFY(!w.MSComm1.RTSEnable());
    }

    void openFailure_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no device") << 99 << false << "There is no device for COM99";
        QTest::newRow("device busy") << 7 << true << "busy";
    }
    void openFailure() {
        QFETCH(int, port);
        QFETCH(bool, busy);
        QFETCH(QString, reason);
        vantor::PseudoTerminal pty;
        QSerialPort other;
        if (busy) {
            QVERIFY(temp->linkPort(port, pty));
            other.setPortName(QDir(temp->paths.portsDir).filePath(QStringLiteral("COM%1").arg(port)));
            QVERIFY2(other.open(QIODevice::ReadOnly), qPrintable(other.errorString()));
        }
        temp->writeSettings(QByteArray(1, char(port)) + '\x02');
        frmDebugView& w = Start();
        if (!busy && !w.MSComm1.ResolvedDevice(port).isEmpty())
            QSKIP("this system has a device for the port number");

        WhenModal<QMessageBox> onMessage([&](QMessageBox* box) {
            QCOMPARE(box->text(), QStringLiteral("Error: Could not connect."));
            QCOMPARE(box->windowTitle(), QStringLiteral("Vantor DEBUG Viewer"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->parentWidget(), &w);
            QVERIFY2(box->informativeText().contains(reason), qPrintable(box->informativeText()));
            Click(box->button(QMessageBox::Ok));
        });
        QVERIFY(WithPortDialog(w, [&](frmCommSelect* d) {
            QCOMPARE(d->lblDevice->text() == QLatin1String("no device"), !busy);
            Click(d->cmdOpen);
        }));
        QVERIFY(onMessage.handled());
        QVERIFY(IsClosedState(w));
        QVERIFY(w.vantorOpen);
        QCOMPARE(int(w.vantorPortNum), port);

        // The command can be given again; once the device is free it opens.
        other.close();
        if (busy) {
            QVERIFY(WithPortDialog(w, [](frmCommSelect* d) { Click(d->cmdOpen); }));
            QVERIFY(IsOpenState(w, port));
        } else {
            QVERIFY(WithPortDialog(w, [](frmCommSelect* d) { Click(d->cmdCancel); }));
        }
    }

    void closePortKeepsDecimalCaptionsAndStatus() {
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        frmDebugView& w = Start();
        QVERIFY(OpenPort(w));
        QVERIFY(SendPackets(pty));
        QVERIFY(QTest::qWaitFor([&] { return ShowsSample(w); }));
        const Snapshot before = Take(w);
        QCOMPARE(w.lblByteDisplay[3]->caption(), QStringLiteral("%00000101"));
        QVERIFY(before.flags[0] && before.flags[2] && before.flags[8] && !before.flags[1]);
        QCOMPARE(before.washMode, 3);

        QVERIFY(ChooseMenu(w, w.mnuFile, w.mnuFileClose));
        QVERIFY(IsClosedState(w));
        const Snapshot after = Take(w);
        for (const QString& caption : after.radix)
            QVERIFY(caption.isEmpty());
        QCOMPARE(after.decimal, before.decimal);
        QCOMPARE(after.status, before.status);
        QCOMPARE(after.flags, before.flags);
        QCOMPARE(after.washMode, before.washMode);
    }

    // Start, open through the dialog, receive, lose the device, reopen, quit, start again.
    void endToEnd_data() {
        QTest::addColumn<QByteArray>("settings");  // empty: no file
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("b0");
        QTest::addColumn<QString>("w0");
        QTest::newRow("binary, no settings file") << QByteArray() << 2 << "%00000101" << "%0000000100000101";
        QTest::newRow("hexadecimal from the file") << QByteArray("\x01\x01", 2) << 1 << "$05" << "$0105";
        QTest::newRow("decimal from the file") << QByteArray("\x01\x00", 2) << 0 << "5" << "261";
    }
    void endToEnd() {
        QFETCH(QByteArray, settings);
        QFETCH(int, mode);
        QFETCH(QString, b0);
        QFETCH(QString, w0);
        constexpr int kPort = 3;
        if (!settings.isEmpty())
            temp->writeSettings(settings);
        auto pty = std::make_unique<vantor::PseudoTerminal>();
        QVERIFY(temp->linkPort(kPort, *pty));

        frmDebugView* w = &Start();
        QCOMPARE(int(w->vantorPortNum), 1);
        QVERIFY(OpenPort(*w, kPort - 1));
        QVERIFY(IsOpenState(*w, kPort));
        QVERIFY(SendPackets(*pty));
        QVERIFY(QTest::qWaitFor([&] { return ShowsSample(*w); }));
        QCOMPARE(w->lblByteDisplay[3]->caption(), b0);
        QCOMPARE(w->lblWordDisplay[1]->caption(), w0);
        QCOMPARE(w->Label3[0]->caption(), QStringLiteral("WashSub= 07"));
        QCOMPARE(w->Label3[1]->caption(), QStringLiteral("05:012"));
        QCOMPARE(w->Label3[2]->caption(), QStringLiteral("WaterTemp: 045-heating"));
        QCOMPARE(w->Combo1->currentIndex(), 3);

        // The cable is pulled: back to Closed, no message, radix captions blank.
        const Snapshot before = Take(*w);
        pty->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return IsClosedState(*w); }));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        const Snapshot after = Take(*w);
        for (const QString& caption : after.radix)
            QVERIFY(caption.isEmpty());
        QCOMPARE(after.decimal, before.decimal);
        QCOMPARE(after.status, before.status);

        // The device is back: it opens again with the same number.
        pty = std::make_unique<vantor::PseudoTerminal>();
        QVERIFY(temp->linkPort(kPort, *pty));
        QVERIFY(OpenPort(*w));
        QVERIFY(IsOpenState(*w, kPort));

        // Quit and start again: the number and the display mode come back from the file.
        QVERIFY(ChooseMenu(*w, w->mnuFile, w->mnuFileExit));
        QVERIFY(w->isUnloaded());
        QVERIFY(!w->MSComm1.PortOpen());
        QCOMPARE(temp->readSettings(), QByteArray(1, char(kPort)) + char(mode));

        w = &Start();
        QCOMPARE(int(w->vantorPortNum), kPort);
        QCOMPARE(int(w->displayMode), mode);
        QCOMPARE(w->mnuViewDec->isChecked(), mode == 0);
        QCOMPARE(w->mnuViewHex->isChecked(), mode == 1);
        QCOMPARE(w->mnuViewBin->isChecked(), mode == 2);
        QVERIFY(OpenPort(*w));
        QVERIFY(IsOpenState(*w, kPort));
    }
};

QTEST_MAIN(TestSerialConnection)
#include "test_serial_connection.moc"
