#include "ui_driver.h"

#include <QComboBox>
#include <QPointer>

using namespace lumaret;

namespace {

RegisterImage Image(std::uint8_t seed) {
    RegisterImage image;
    image.portBytes = {seed, std::uint8_t(seed + 1), std::uint8_t(seed * 8)};
    for (int i = 0; i < 14; ++i)
        image.regBytes[i] = std::uint8_t(seed + i);
    AssembleWords(image);
    return image;
}

// A window whose port is open on a pty but whose timer does not run, so each tick is
// given by the test and the buffer holds exactly what the test puts there.
struct TickFixture {
    testing::TempPaths temp;
    vantor::PseudoTerminal module;
    QPointer<frmDebugView> window;

    explicit TickFixture(bool deleteOnClose = false) {
        temp.linkPort(1, module);
        window = new frmDebugView(temp.paths);
        if (deleteOnClose)
            window->setAttribute(Qt::WA_DeleteOnClose);
        window->MSComm1.setCommPort(1);
        window->MSComm1.setSettings("4800,n,8,1");
        window->MSComm1.setPortOpen(true);
    }
    ~TickFixture() { delete window.data(); }
};

}  // namespace

class TestDecodeTick : public QObject {
    Q_OBJECT
private slots:
    void belowThresholdDoesNothing();
    void backlogDrainsOnePacketPerTick();
    void tickWithoutPatternRewritesFromImage();
    void closePortInsideTheTickKeepsThePanel();
    void windowClosedInsideTheTick();
    void timerRestsWhileTheBufferIsShort();
};

void TestDecodeTick::belowThresholdDoesNothing() {
    TickFixture f;
    auto& w = *f.window;
    w.rxBuffer.Append(EncodePacket(Image(7)) + QByteArray(46, 'x'));  // 96, with a whole packet
    w.Timer1_Timer();
    QCOMPARE(w.image, RegisterImage{});
    QCOMPARE(w.lblDECdisp[3]->text(), QString("000"));
    QCOMPARE(w.Label4->text(), QString());
    w.rxBuffer.Append(QByteArray(1, 'x'));
    w.Timer1_Timer();
    QCOMPARE(w.image, Image(7));
    QCOMPARE(w.lblDECdisp[3]->text(), QString("7"));
    QVERIFY(!w.Label4->text().isEmpty());
}

void TestDecodeTick::backlogDrainsOnePacketPerTick() {
    TickFixture f;
    auto& w = *f.window;
    w.rxBuffer.Append(EncodePacket(Image(1)) + EncodePacket(Image(2)) + EncodePacket(Image(3)));
    w.Timer1_Timer();
    QCOMPARE(w.image, Image(1));
    QCOMPARE(w.rxBuffer.size(), std::size_t(101));
    w.Timer1_Timer();
    QCOMPARE(w.image, Image(2));
    QCOMPARE(w.rxBuffer.size(), std::size_t(51));
    w.Timer1_Timer();  // 51 characters: waits for the next receive event
    QCOMPARE(w.image, Image(2));
    QCOMPARE(w.lblDECdisp[3]->text(), QString("2"));
}

void TestDecodeTick::tickWithoutPatternRewritesFromImage() {
    TickFixture f;
    auto& w = *f.window;
    w.rxBuffer.Append(EncodePacket(Image(4)) + QByteArray(60, 'x'));
    w.Timer1_Timer();
    QCOMPARE(w.image, Image(4));
    // Scribble on the captions; a tick with no pattern writes them back from the image.
    w.lblDECdisp[3]->setCaption("999");
    w.Label3[1]->setCaption("stale");
    w.rxBuffer.Append(QByteArray(100, 'y'));
    w.Timer1_Timer();
    QCOMPARE(w.image, Image(4));
    QCOMPARE(w.lblDECdisp[3]->text(), QString("4"));
    QCOMPARE(w.Label3[1]->text(), DeriveStatus(Image(4)).minutesAndLoops);
}

void TestDecodeTick::closePortInsideTheTickKeepsThePanel() {
    TickFixture f;
    auto& w = *f.window;
    w.rxBuffer.Append(EncodePacket(Image(9)) + QByteArray(60, 'x'));
    w.Timer1_Timer();
    const QString door = w.Label4->text();
    const QString temperature = w.Label3[2]->text();
    QVERIFY(!door.isEmpty());

    // Close Port runs in the tick's pending-events pass, before the status update.
    w.rxBuffer.Append(EncodePacket(Image(10)) + QByteArray(60, 'x'));
    QTimer::singleShot(0, &w, [&] { w.mnuFileClose_Click(); });
    w.Timer1_Timer();
    QVERIFY(!w.MSComm1.PortOpen());
    QCOMPARE(w.image, Image(10));
    QCOMPARE(w.lblByteDisplay[3]->text(), QString());  // radix captions blank
    QCOMPARE(w.lblDECdisp[3]->text(), QString("10"));  // decimal captions keep the last refresh
    QCOMPARE(w.Label4->text(), door);                  // the panel keeps its last state
    QCOMPARE(w.Label3[2]->text(), temperature);
}

void TestDecodeTick::windowClosedInsideTheTick() {
    TickFixture f(/*deleteOnClose=*/true);
    f.window->show();
    f.window->rxBuffer.Append(EncodePacket(Image(5)) + QByteArray(60, 'x'));
    frmDebugView* raw = f.window;
    QTimer::singleShot(0, raw, [raw] { raw->close(); });
    // The close runs inside the tick's pending-events pass; the rest of the tick is skipped.
    raw->Timer1_Timer();
    QVERIFY(raw->isUnloaded());
    QCOMPARE(raw->Label4->text(), QString());
    QCOMPARE(raw->lblDECdisp[3]->text(), QString("5"));
    QTRY_VERIFY(f.window.isNull());
}

void TestDecodeTick::timerRestsWhileTheBufferIsShort() {
    TickFixture f;
    auto& w = *f.window;
    w.MSComm1.setRThreshold(1);
    w.Timer1.setInterval(50);
    w.Timer1.start();
    // Nothing to decode: the timer stays enabled but stops waking the program.
    QTRY_VERIFY(w.Timer1.isParked());
    QVERIFY(w.Timer1.isActive());

    // A receive event that brings 97 or more wakes it, and the packet is decoded.
    QVERIFY(f.module.write(EncodePacket(Image(6)) + EncodePacket(Image(7))));
    QTRY_COMPARE(w.image, Image(6));
    QTRY_VERIFY(w.Timer1.isParked());
    QCOMPARE(w.rxBuffer.size(), std::size_t(51));  // the second packet waits for more bytes

    w.Timer1.stop();
    QVERIFY(!w.Timer1.isActive());
    QVERIFY(!w.Timer1.isParked());
    // Stopped is stopped: a receive event does not restart it.
    QVERIFY(f.module.write(EncodePacket(Image(8)) + EncodePacket(Image(9))));
    QTRY_VERIFY(w.rxBuffer.size() > 97);
    QTest::qWait(150);
    QVERIFY(!w.Timer1.isActive());
    QCOMPARE(w.image, Image(6));
}

QTEST_MAIN(TestDecodeTick)
#include "test_decode_tick.moc"
