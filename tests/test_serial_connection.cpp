// Opening and closing the port through the port dialog, over real pseudo-terminals.
#include "ui_driver.h"

#include "status_line.h"

#include "decoder.h"
#include "port_claim.h"
#include "port_names.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTextDocumentFragment>
#include <QToolButton>

using namespace testing;

namespace {

// A register image with something to show in every part of the status panel.
vantor::core::RegisterImage sampleImage() {
    vantor::core::RegisterImage image;
    image.portBytes = {0x1F, 0x10, 0x08};  // heater on, door open
    image.regBytes = {0x05, 0x01, 0, 0, 45, 0, 3, 7, 5, 12, 0, 0, 0, 0};
    vantor::core::assembleWords(image);
    return image;
}

// Three packets: the receive event waits for 97 bytes, and a packet is decoded only once
// something follows it.
bool sendPackets(vantor::PseudoTerminal& pty) {
    const QByteArray packet = vantor::core::encodePacket(sampleImage());
    return pty.write(packet + packet + packet);
}

// Everything the window shows of the registers and the status panel.
struct Snapshot {
    QStringList radix, decimal, status;
    QList<bool> flags;
    int washMode = -1;
};

Snapshot take(const Monitor& m) {
    Snapshot s;
    for (int k = 0; k < 17; ++k)
        s.radix << m.byteDisplay(k);
    for (int k = 0; k < 8; ++k)
        s.radix << m.wordDisplay(k);
    for (int i = 3; i < 17; ++i)
        s.decimal << m.decDisplay(i);
    for (int j = 1; j < 8; ++j)
        s.decimal << m.wordDec(j);
    s.status << m.subMode() << m.minutes() << m.temperature() << m.door();
    for (int k = 0; k < 16; ++k)
        s.flags << m.flagLit(k);
    s.washMode = m.washMode()->currentIndex();
    return s;
}

// Runs File > Open Port..., lets choose() work the dialog, and reports whether it came up.
bool withPortDialog(lumaret::DebugViewWindow& w, const std::function<void(lumaret::PortDialog*)>& choose) {
    WhenModal<lumaret::PortDialog> onDialog(choose);
    if (!chooseMenu(w, "fileMenu", "openPortAction"))
        return false;
    return onDialog.handled();
}

void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void Step(lumaret::PortDialog* d, int ups, int downs) {
    const testing::PortDialogDriver dialog{d};
    for (int i = 0; i < ups; ++i)
        click(dialog.upDown()->upButton());
    for (int i = 0; i < downs; ++i)
        click(dialog.upDown()->downButton());
}

// Opens port n through the dialog, reached from its preset (checked when given) by clicking
// the arrows.
bool openPort(lumaret::DebugViewWindow& w, int ups = 0, int downs = 0, const QString& preset = {}) {
    return withPortDialog(w, [&](lumaret::PortDialog* d) {
        if (!preset.isEmpty())
            QCOMPARE(PortDialogDriver{d}.portLabel()->text(), preset);
        Step(d, ups, downs);
        click(PortDialogDriver{d}.open());
    });
}
}  // namespace

class TestSerialConnection : public testing::WindowTest {
    Q_OBJECT

    // File > Exit, then what shut-down wrote.
    QByteArray savedAtExit(lumaret::DebugViewWindow& w) {
        if (!chooseMenu(w, "fileMenu", "exitAction") || !w.isUnloaded())
            return "<not shut down>";
        return temp->readSettings();
    }

private slots:
    void init() { fresh(); }
    void cleanup() { tearDown(); }

    void dialogLayoutAndKeys() {
        // A device on the preset port: were the dialog's close taken as Open, it would open.
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        lumaret::DebugViewWindow& w = start();
        // The File menu by its access keys, as from the keyboard.
        WhenModal<lumaret::PortDialog> onDialog([&](lumaret::PortDialog* d) {
            const testing::PortDialogDriver p{d};
            QCOMPARE(d->windowTitle(), QStringLiteral("Comm Port Select"));
            QCOMPARE(d->parentWidget(), &w);
            QVERIFY(d->isModal());
            QVERIFY((d->frameGeometry().center() - w.frameGeometry().center()).manhattanLength() <= 2);
            // 193 x 113 as ever, grown by the line below the buttons that says what the device is.
            QCOMPARE(d->size(), QSize(193, 135));
            QCOMPARE(d->minimumSize(), d->maximumSize());
            const Qt::WindowFlags flags = d->windowFlags();
            QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

            QCOMPARE(p.upDown()->geometry(), QRect(16, 16, 17, 25));
            QCOMPARE(p.portLabel()->geometry(), QRect(40, 23, 81, 17));
            QCOMPARE(p.open()->geometry(), QRect(16, 72, 73, 25));
            QCOMPARE(p.cancel()->geometry(), QRect(104, 72, 73, 25));
            QCOMPARE(p.portLabel()->text(), QStringLiteral("COM1"));
            QCOMPARE(p.portLabel()->font().pixelSize(), 11);
            QVERIFY(p.portLabel()->font().bold());
            QCOMPARE(p.open()->text(), QStringLiteral("Open"));
            QCOMPARE(p.cancel()->text(), QStringLiteral("Cancel"));
            // The device line fits between the number and the buttons, inside the dialog.
            const QRect device = p.deviceLabel()->geometry();
            QVERIFY(device.top() >= p.portLabel()->geometry().bottom());
            QVERIFY(device.bottom() < p.open()->geometry().top());
            QVERIFY(d->rect().contains(device));
            QVERIFY(p.deviceLabel()->sizeHint().height() <= device.height());
            QVERIFY(!p.deviceLabel()->text().isEmpty());

            for (auto* b : {p.open(), p.cancel()})
                QVERIFY(!b->isDefault() && !b->autoDefault());
            QCOMPARE(d->focusWidget(), p.open());
            pressKey(d, Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), p.cancel());
            pressKey(d, Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), p.upDown());
            pressKey(d, Qt::Key_Up);
            QCOMPARE(p.portLabel()->text(), QStringLiteral("COM2"));
            pressKey(d, Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), p.open());
            d->close();  // the title bar's close box
        });
        QVERIFY(chooseMenuByKeys(w, "fileMenu", Qt::Key_F, Qt::Key_O));
        QVERIFY(onDialog.handled());
        const Monitor m(w);
        QVERIFY(m.isClosedState());
        // Neither the number shown nor the close counted as an answer.
        const Kept kept = nextDialog(w);
        QCOMPARE(kept.preset, QStringLiteral("COM1"));
        QVERIFY(!kept.reopens);
        QVERIFY(m.isClosedState());
        QCOMPARE(savedAtExit(w), QByteArray("\x01\x02", 2));
    }

    void enterActsOnTheFocusedButton_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("stillUp");
        QTest::addColumn<bool>("opened");
        QTest::newRow("Enter on Open") << QList<int>{Qt::Key_Return} << false << true;
        QTest::newRow("keypad Enter on Open") << QList<int>{Qt::Key_Enter} << false << true;
        QTest::newRow("Space on Open") << QList<int>{Qt::Key_Space} << false << true;
        QTest::newRow("Tab, Enter: Cancel") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << false << false;
        // Away from the buttons Enter opens, and Esc cancels wherever the focus is.
        QTest::newRow("Enter on the up-down") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << false << true;
        QTest::newRow("Esc") << QList<int>{Qt::Key_Escape} << false << false;
        QTest::newRow("Esc on the up-down") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Escape} << false << false;
        QTest::newRow("Esc on Cancel") << QList<int>{Qt::Key_Tab, Qt::Key_Escape} << false << false;
    }
    void enterActsOnTheFocusedButton() {
        QFETCH(QList<int>, keys);
        QFETCH(bool, stillUp);
        QFETCH(bool, opened);
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QVERIFY(withPortDialog(w, [&](lumaret::PortDialog* d) {
            for (int key : keys)
                pressKey(d, Qt::Key(key));
            QCOMPARE(d->isVisible(), stillUp);
            if (d->isVisible())
                d->close();
        }));
        QVERIFY(opened ? m.isOpenState(1) : m.isClosedState());
        // Only an Open is remembered: after it, the next dialog's close opens the port again.
        if (opened)
            QVERIFY(m.closeThroughMenu());
        const Kept kept = nextDialog(w);
        QCOMPARE(kept.preset, QStringLiteral("COM1"));
        QCOMPARE(kept.reopens, opened);
        QVERIFY(m.isClosedState());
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
        lumaret::DebugViewWindow& w = start();
        QString presetShown;
        QVERIFY(withPortDialog(w, [&](lumaret::PortDialog* d) {
            const testing::PortDialogDriver p{d};
            presetShown = p.portLabel()->text();
            Step(d, ups, downs);
            QCOMPARE(p.portLabel()->text(), shown);
            QCOMPARE(p.value(), shown.mid(3).toInt());
            click(p.cancel());
        }));
        QVERIFY(Monitor(w).isClosedState());
        // Only Open hands a number back: the next dialog starts where this one did, and
        // shut-down stores the number as read, even one outside 1 to 99.
        const Kept kept = nextDialog(w);
        QCOMPARE(kept.preset, presetShown);
        QVERIFY(!kept.reopens);
        QCOMPARE(savedAtExit(w), QByteArray(1, char(stored)) + '\x02');
    }

    void openCancelAndTitleBarClose() {
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(2, pty));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);

        // Closed by the title bar before any Open: nothing opens.
        QVERIFY(withPortDialog(w, [](lumaret::PortDialog* d) { d->close(); }));
        QVERIFY(m.isClosedState());

        QVERIFY(openPort(w, 1));
        QVERIFY(m.isOpenState(2));
        // Open Port is disabled while open: clicking it does nothing.
        QVERIFY(!chooseMenu(w, "fileMenu", "openPortAction"));
        QVERIFY(chooseMenu(w, "fileMenu", "closePortAction"));
        QVERIFY(m.isClosedState());

        // Closed by the title bar after an earlier Open: the port opens again, same number.
        QVERIFY(withPortDialog(w, [](lumaret::PortDialog* d) {
            const testing::PortDialogDriver p{d};
            QCOMPARE(p.portLabel()->text(), QStringLiteral("COM2"));
            click(p.upDown()->upButton());
            d->close();
        }));
        QVERIFY(m.isOpenState(2));
        QVERIFY(chooseMenu(w, "fileMenu", "closePortAction"));

        // Cancel: nothing opens, the number stays.
        QVERIFY(withPortDialog(w, [](lumaret::PortDialog* d) {
            const testing::PortDialogDriver p{d};
            click(p.upDown()->upButton());
            click(p.cancel());
        }));
        QVERIFY(m.isClosedState());
        // Close Port is disabled while closed.
        QVERIFY(!chooseMenu(w, "fileMenu", "closePortAction"));
        // After the Cancel, a close by the title bar opens nothing again.
        const Kept kept = nextDialog(w);
        QCOMPARE(kept.preset, QStringLiteral("COM2"));
        QVERIFY(!kept.reopens);
        QVERIFY(m.isClosedState());
        QCOMPARE(savedAtExit(w), QByteArray("\x02\x02", 2));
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
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QVERIFY(withPortDialog(w, [&](lumaret::PortDialog* d) {
            const testing::PortDialogDriver p{d};
            Step(d, ups, downs);
            QCOMPARE(p.portLabel()->text(), QStringLiteral("COM%1").arg(port));
            // The link is shown as the device it reaches.
            QCOMPARE(p.deviceLabel()->toolTip(), QFileInfo(pty.slavePath()).canonicalFilePath());
            click(p.open());
        }));
        QVERIFY(m.isOpenState(port));
        QCOMPARE(m.port()->portNumber(), port);
        QCOMPARE(m.port()->lineSettings(), QStringLiteral("4800,n,8,1"));
        QVERIFY(m.port()->isDataTerminalReady());
        QVERIFY(!m.port()->isRequestToSend());
        // The number Open handed back is the one stored at shut-down.
        QCOMPARE(savedAtExit(w), QByteArray(1, char(port)) + '\x02');
    }

    void openFailure_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("paths");  // paths in the reason, each kept on one line
        QTest::newRow("no device") << 99 << false << "There is no device for COM99" << 0;
        QTest::newRow("device busy") << 7 << true << "busy" << 1;
    }
    void openFailure() {
        QFETCH(int, port);
        QFETCH(bool, busy);
        QFETCH(QString, reason);
        QFETCH(int, paths);
        vantor::PseudoTerminal pty;
        QSerialPort other;
        if (busy) {
            QVERIFY(temp->linkPort(port, pty));
            other.setPortName(QDir(temp->paths.portsDir).filePath(QStringLiteral("COM%1").arg(port)));
            QVERIFY2(other.open(QIODevice::ReadOnly), qPrintable(other.errorString()));
        }
        temp->writeSettings(QByteArray(1, char(port)) + '\x02');
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        if (!busy && !m.port()->resolvedDevice(port).isEmpty())
            QSKIP("this system has a device for the port number");

        WhenModal<QMessageBox> onMessage([&](QMessageBox* box) {
            QCOMPARE(box->text(), QStringLiteral("Error: Could not connect."));
            QCOMPARE(box->windowTitle(), QStringLiteral("Vantor DEBUG Viewer"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->parentWidget(), &w);
            // Rich text: a path is never broken across lines, the rest reads as written.
            const QString html = box->informativeText();
            const QString plain = QTextDocumentFragment::fromHtml(html).toPlainText();
            QVERIFY2(plain.contains(reason), qPrintable(html));
            QStringList kept;
            static const QRegularExpression nobr(QStringLiteral("<nobr>(.*?)</nobr>"));
            for (auto it = nobr.globalMatch(html); it.hasNext();)
                kept << QTextDocumentFragment::fromHtml(it.next().captured(1)).toPlainText();
            QCOMPARE(kept.size(), paths);
            for (const QString& path : kept)
                QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(pty.slavePath()).canonicalFilePath());
            click(box->button(QMessageBox::Ok));
        });
        QVERIFY(withPortDialog(w, [&](lumaret::PortDialog* d) {
            const testing::PortDialogDriver p{d};
            QCOMPARE(p.deviceLabel()->text() == QLatin1String("no device"), !busy);
            click(p.open());
        }));
        QVERIFY(onMessage.handled());
        QVERIFY(m.isClosedState());
        // The Open counted although the port did not open: the next dialog's close tries the
        // same number again.
        const Kept kept = nextDialog(w);
        QCOMPARE(kept.preset, QStringLiteral("COM%1").arg(port));
        QVERIFY(kept.reopens);
        QVERIFY(m.isClosedState());

        // The command can be given again; once the device is free it opens.
        other.close();
        if (busy) {
            QVERIFY(withPortDialog(w, [](lumaret::PortDialog* d) { click(PortDialogDriver{d}.open()); }));
            QVERIFY(m.isOpenState(port));
        } else {
            QVERIFY(withPortDialog(w, [](lumaret::PortDialog* d) { click(PortDialogDriver{d}.cancel()); }));
            QVERIFY(m.isClosedState());
        }
        QCOMPARE(savedAtExit(w), QByteArray(1, char(port)) + '\x02');
    }

    void closePortKeepsDecimalCaptionsAndStatus() {
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QVERIFY(openPort(w));
        QVERIFY(sendPackets(pty));
        QVERIFY(QTest::qWaitFor([&] { return m.shows(sampleImage(), vantor::core::kBinary); }));
        const Snapshot before = take(m);
        QCOMPARE(m.byteDisplay(3), QStringLiteral("%00000101"));
        QVERIFY(before.flags[0] && before.flags[2] && before.flags[8] && !before.flags[1]);
        QCOMPARE(before.washMode, 3);

        QVERIFY(chooseMenu(w, "fileMenu", "closePortAction"));
        QVERIFY(m.isClosedState());
        const Snapshot after = take(m);
        for (const QString& caption : after.radix)
            QVERIFY(caption.isEmpty());
        QCOMPARE(after.decimal, before.decimal);
        QCOMPARE(after.status, before.status);
        QCOMPARE(after.flags, before.flags);
        QCOMPARE(after.washMode, before.washMode);
    }

    // Start, open through the dialog, receive, lose the device, reopen, quit, start again.
    void reopensWhenTheModuleReturns_data() {
        QTest::addColumn<bool>("pressOk");
        QTest::addColumn<bool>("otherMeanwhile");
        QTest::newRow("back while the box is up") << false << false;
        QTest::newRow("another module takes the name meanwhile") << false << true;
        QTest::newRow("OK stops waiting") << true << false;
    }
    // A published module is unplugged and plugged back in (a new pseudo-terminal under the
    // same COMn, from the same publisher): while the box is up the window opens it again by
    // itself, caption and captions back; OK first leaves the port closed. Another module
    // (another process) under the name meanwhile is named in the box once and not opened.
    void reopensWhenTheModuleReturns() {
        QFETCH(bool, pressOk);
        QFETCH(bool, otherMeanwhile);
        constexpr int kPort = 4;
        const QString link = vantor::core::portLinkPath(temp->paths.portsDir, kPort);
        auto pty = std::make_unique<vantor::PseudoTerminal>();
        QString error;
        QCOMPARE(vantor::claimPort(temp->paths.portsDir, kPort, pty->slavePath(), {}, error), vantor::Claim::Ok);

        lumaret::DebugViewWindow* w = &start();
        const Monitor m(*w);
        QVERIFY(openPort(*w, kPort - 1, 0, QStringLiteral("COM1")));
        QVERIFY(m.isOpenState(kPort));
        QVERIFY(sendPackets(*pty));
        QVERIFY(QTest::qWaitFor([&] { return m.shows(sampleImage(), vantor::core::kBinary); }));

        vantor::releasePort(link, pty->slavePath());
        pty->closeMaster();
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QCOMPARE(box->text(), QStringLiteral("COM%1 was disconnected.").arg(kPort));
        QVERIFY2(box->informativeText().contains(QLatin1String("opens again by itself")), qPrintable(box->informativeText()));
        QVERIFY(m.isClosedState());
        // The status line says what the window shows while it waits.
        const auto* line = w->findChild<lumaret::StatusLine*>(QStringLiteral("statusLine"));
        const QRegularExpression waiting(QStringLiteral("^Waiting for COM%1 to come back \\(lost at \\d\\d:\\d\\d:\\d\\d\\); "
                                                        "the decimals show the last packet$")
                                             .arg(kPort));
        QVERIFY2(waiting.match(line->text()).hasMatch(), qPrintable(line->text()));
        if (pressOk) {
            click(box->button(QMessageBox::Ok));
            QTRY_VERIFY(!QApplication::activeModalWidget());
            // No more waiting: the port is lost, the decimals show its last packet.
            const QRegularExpression lost(
                QStringLiteral(
                    "^COM%1 lost at \\d\\d:\\d\\d:\\d\\d; the decimals show the last packet \\(\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\)$")
                    .arg(kPort));
            QTRY_VERIFY2(lost.match(line->text()).hasMatch(), qPrintable(line->text()));
        }
        if (otherMeanwhile) {
            QProcess other;
            other.start(QStringLiteral(VANTOR_SIM_PROGRAM),
                        {QStringLiteral("--port"), QString::number(kPort), QStringLiteral("--ports-dir"), temp->paths.portsDir,
                         QStringLiteral("--interval"), QStringLiteral("50")});
            const QString said = QStringLiteral("COM%1 now leads to another device").arg(kPort);
            QTRY_VERIFY_WITH_TIMEOUT(box && box->informativeText().contains(said), 10000);
            // Still waiting, past the slow look's beat: said once, the port not opened.
            QVERIFY(testing::runPastMarker(2300));
            QVERIFY(box && box->isVisible());
            QCOMPARE(box->informativeText().count(said), 1);
            QVERIFY2(box->informativeText().contains(QLatin1String("it is not opened")), qPrintable(box->informativeText()));
            QVERIFY(m.isClosedState());
            QCOMPARE(w->windowTitle(), QStringLiteral("Vantor DEBUG Viewer"));
            other.terminate();
            QVERIFY(other.waitForFinished(10000));
            static const QRegularExpression sent(QStringLiteral("after (\\d+) packets, (\\d+) of them"));
            const auto counts = sent.match(QString::fromLocal8Bit(other.readAllStandardOutput()));
            QVERIFY(counts.hasMatch());
            QCOMPARE(counts.captured(2), counts.captured(1));  // nobody read any of them
        }

        pty = std::make_unique<vantor::PseudoTerminal>();
        QCOMPARE(vantor::claimPort(temp->paths.portsDir, kPort, pty->slavePath(), {}, error), vantor::Claim::Ok);
        if (pressOk) {
            // The wait was given up: nothing opens, however long the module is there.
            QVERIFY(testing::runPastMarker(500));
            QVERIFY(m.isClosedState());
            QVERIFY(!QApplication::activeModalWidget());
            vantor::releasePort(link, pty->slavePath());
            return;
        }
        QTRY_VERIFY(m.isOpenState(kPort));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(w->windowTitle(), QStringLiteral("Vantor DEBUG Viewer - COM%1").arg(kPort));
        QVERIFY(sendPackets(*pty));
        QVERIFY(QTest::qWaitFor([&] { return m.shows(sampleImage(), vantor::core::kBinary); }));
        vantor::releasePort(link, pty->slavePath());
    }

    void endToEnd_data() {
        QTest::addColumn<QByteArray>("settings");  // empty: no file
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("checked");  // the View item with the check mark
        QTest::addColumn<QString>("b0");
        QTest::addColumn<QString>("w0");
        QTest::newRow("binary, no settings file") << QByteArray() << 2 << "binaryAction"
                                                  << "%00000101"
                                                  << "%0000000100000101";
        QTest::newRow("hexadecimal from the file") << QByteArray("\x01\x01", 2) << 1 << "hexadecimalAction"
                                                   << "$05"
                                                   << "$0105";
        QTest::newRow("decimal from the file") << QByteArray("\x01\x00", 2) << 0 << "decimalAction"
                                               << "5"
                                               << "261";
    }
    void endToEnd() {
        QFETCH(QByteArray, settings);
        QFETCH(int, mode);
        QFETCH(QString, checked);
        QFETCH(QString, b0);
        QFETCH(QString, w0);
        constexpr int kPort = 3;
        if (!settings.isEmpty())
            temp->writeSettings(settings);
        auto pty = std::make_unique<vantor::PseudoTerminal>();
        QVERIFY(temp->linkPort(kPort, *pty));

        lumaret::DebugViewWindow* w = &start();
        const Monitor m(*w);
        QVERIFY(openPort(*w, kPort - 1, 0, QStringLiteral("COM1")));
        QVERIFY(m.isOpenState(kPort));
        QVERIFY(sendPackets(*pty));
        QVERIFY(QTest::qWaitFor([&] { return m.shows(sampleImage(), mode); }));
        QCOMPARE(m.byteDisplay(3), b0);
        QCOMPARE(m.wordDisplay(1), w0);
        QCOMPARE(m.subMode(), QStringLiteral("WashSub= 07"));
        QCOMPARE(m.minutes(), QStringLiteral("05:012"));
        QCOMPARE(m.temperature(), QStringLiteral("WaterTemp: 045-heating"));
        QCOMPARE(m.washMode()->currentIndex(), 3);

        // The cable is pulled: back to Closed, radix captions blank, and one warning over it.
        const Snapshot before = take(m);
        pty->closeMaster();
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(m.isClosedState());
        QCOMPARE(box->windowTitle(), QStringLiteral("Vantor DEBUG Viewer"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), QStringLiteral("COM%1 was disconnected.").arg(kPort));
        QCOMPARE(w->findChildren<QMessageBox*>().size(), 1);
        const Snapshot after = take(m);
        for (const QString& caption : after.radix)
            QVERIFY(caption.isEmpty());
        QCOMPARE(after.decimal, before.decimal);
        QCOMPARE(after.status, before.status);
        QCOMPARE(after.flags, before.flags);
        click(box->button(QMessageBox::Ok));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(m.isClosedState());

        // The device is back: it opens again with the same number.
        pty = std::make_unique<vantor::PseudoTerminal>();
        QVERIFY(temp->linkPort(kPort, *pty));
        QVERIFY(openPort(*w, 0, 0, QStringLiteral("COM%1").arg(kPort)));
        QVERIFY(m.isOpenState(kPort));

        // Quit and start again: the number and the display mode come back from the file.
        QCOMPARE(savedAtExit(*w), QByteArray(1, char(kPort)) + char(mode));
        QVERIFY(!m.portOpen());

        w = &start();
        const Monitor restarted(*w);
        for (const char* item : {"decimalAction", "hexadecimalAction", "binaryAction"})
            QCOMPARE(restarted.action(item)->isChecked(), checked == QLatin1String(item));
        QVERIFY(openPort(*w, 0, 0, QStringLiteral("COM%1").arg(kPort)));
        QVERIFY(restarted.isOpenState(kPort));
        QVERIFY(sendPackets(*pty));
        QVERIFY(QTest::qWaitFor([&] { return restarted.shows(sampleImage(), mode); }));
        QCOMPARE(restarted.byteDisplay(3), b0);
        QCOMPARE(restarted.wordDisplay(1), w0);
    }
};

QTEST_MAIN(TestSerialConnection)
#include "test_serial_connection.moc"
