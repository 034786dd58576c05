#include "status_line.h"
#include "ui_driver.h"

#include <QPointer>

#include <functional>

using namespace lumaret;
using namespace vantor::core;
using testing::AccessibleEvents;
using testing::Monitor;

namespace {

RegisterImage seededImage(std::uint8_t seed) {
    RegisterImage image;
    image.portBytes = {seed, std::uint8_t(seed + 1), std::uint8_t(seed * 8)};
    for (int i = 0; i < 14; ++i)
        image.regBytes[i] = std::uint8_t(seed + i);
    assembleWords(image);
    return image;
}

// A window opened through its menu on a module on a pty; the ticks are the window's own.
struct LiveFixture {
    testing::TempPaths temp;
    vantor::PseudoTerminal module;
    QPointer<lumaret::DebugViewWindow> window;
    std::unique_ptr<Monitor> m;

    explicit LiveFixture(bool deleteOnClose = false) {
        temp.linkPort(1, module);
        window = new lumaret::DebugViewWindow(temp.paths);
        if (deleteOnClose)
            window->setAttribute(Qt::WA_DeleteOnClose);
        m = std::make_unique<Monitor>(*window);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.data()))
            qWarning("main window not active");
    }
    ~LiveFixture() { delete window.data(); }

    // The module keeps the line busy with bytes that hold no packet, as a real stream
    // does, so that what waits in the component moves on.
    bool feedUntil(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
            if (done())
                return true;
            module.write(QByteArray(50, 'x'));
            return QTest::qWaitFor(done, 60);
            },
            8000);
    }
};

}  // namespace

class TestDecodeTick : public QObject {
    Q_OBJECT
private slots:
    void backlogDrainsOnePacketPerTick();
    void closePortInsideTheTickKeepsThePanel();
    void windowClosedInsideTheTick();
    void timerRestsWhileTheBufferIsShort();
    void lastPacketsShownWhenTheLineGoesQuiet();
    void countIsOfThePacketsThatCame();
    void lonePacketNeedsNoTicks();
    void noiseIsCountedWhenTheLineGoesQuiet();
    void tickTimerStates();
};

void TestDecodeTick::backlogDrainsOnePacketPerTick() {
    LiveFixture f;
    QVERIFY(f.m->openThroughMenu());
    AccessibleEvents heard;
    // Three packets at once: each is shown in turn, one per tick, none skipped.
    QVERIFY(f.module.write(encodePacket(seededImage(1)) + encodePacket(seededImage(2)) + encodePacket(seededImage(3))));
    QVERIFY(f.feedUntil([&] { return f.m->shows(seededImage(3), kBinary); }));
    QCOMPARE(heard.namesOf("decimalCaption_B0"), (QStringList{"1", "2", "3"}));
}

void TestDecodeTick::closePortInsideTheTickKeepsThePanel() {
    LiveFixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    QVERIFY(m.showImage(f.module, seededImage(9), kBinary));
    const QString door = m.door();
    const QString temperature = m.temperature();

    // Close Port arrives while the tick that decodes the next packet lets pending events
    // run: after the register refresh, before the status update.
    AccessibleEvents heard;
    QAction* close = m.action("closePortAction");
    heard.onEvent = [&](const AccessibleEvents::Event& e) {
        if (e.object == QLatin1String("decimalCaption_B0") && e.name == QLatin1String("10"))
            QTimer::singleShot(0, close, &QAction::trigger);
    };
    QVERIFY(f.module.write(encodePacket(seededImage(10))));
    QVERIFY(f.feedUntil([&] { return !m.portOpen(); }));
    QVERIFY(m.isClosedState());
    QCOMPARE(m.byteDisplay(3), QString());     // radix captions blank
    QCOMPARE(m.decDisplay(3), QString("10"));  // decimal captions keep the last refresh
    QCOMPARE(m.door(), door);                  // the panel keeps its last state
    QCOMPARE(m.temperature(), temperature);
}

void TestDecodeTick::windowClosedInsideTheTick() {
    LiveFixture f(/*deleteOnClose=*/true);
    QVERIFY(f.m->openThroughMenu());
    AccessibleEvents heard;
    lumaret::DebugViewWindow* raw = f.window;
    heard.onEvent = [&](const AccessibleEvents::Event& e) {
        if (e.object == QLatin1String("decimalCaption_B0") && e.name == QLatin1String("5"))
            QTimer::singleShot(0, raw, [raw] { raw->close(); });
    };
    QVERIFY(f.module.write(encodePacket(seededImage(5))));
    // The close runs inside the tick's pending-events pass; the rest of the tick is skipped
    // and the window goes away without a crash.
    QVERIFY(f.feedUntil([&] { return f.window.isNull(); }));
    QCOMPARE(heard.count(QAccessible::NameChanged, "doorText"), 0);
}

void TestDecodeTick::timerRestsWhileTheBufferIsShort() {
    LiveFixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    lumaret::TickTimer* timer = m.timer();
    // Nothing to decode: the timer stays enabled but stops waking the program.
    QTRY_VERIFY(timer->isParked());
    QVERIFY(timer->isActive());

    // A receive event that brings 97 or more wakes it, and the packet is decoded.
    int ticks = 0;
    connect(timer, &lumaret::TickTimer::timeout, this, [&] { ++ticks; });
    int ticksBeforeDecode = -1;
    AccessibleEvents heard;
    heard.onEvent = [&](const AccessibleEvents::Event& e) {
        if (e.object == QLatin1String("decimalCaption_B0") && e.name == QLatin1String("6"))
            ticksBeforeDecode = ticks;
    };
    QVERIFY(f.module.write(encodePacket(seededImage(6)) + encodePacket(seededImage(7))));
    QTRY_VERIFY(m.shows(seededImage(7), kBinary));
    QTRY_VERIFY(timer->isParked());
    // Past a few ticks' time: nothing more to show, and no tick ran.
    const int ticksParked = ticks;
    QVERIFY(testing::runPastMarker(4 * timer->interval()));
    QVERIFY(m.shows(seededImage(7), kBinary));
    QCOMPARE(ticks, ticksParked);
    // The tick that decoded the last whole packet parked the timer itself: no tick came
    // after it only to find the buffer short.
    QVERIFY(ticksBeforeDecode >= 0);
    QCOMPARE(ticks, ticksBeforeDecode + 2);
}

namespace {
QString statusText(const lumaret::DebugViewWindow& w) {
    const auto* line = w.findChild<lumaret::StatusLine*>(QStringLiteral("statusLine"));
    return line ? line->text() : QString();
}
}  // namespace

// Packets now and then, the line quiet after each: every one is shown and counted, the
// last too, although fewer bytes wait than the busy line's reads take.
void TestDecodeTick::lastPacketsShownWhenTheLineGoesQuiet() {
    LiveFixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    AccessibleEvents heard;
    QVERIFY(f.module.write(encodePacket(seededImage(11))));
    QTimer::singleShot(300, [&] { f.module.write(encodePacket(seededImage(22))); });
    QTimer::singleShot(600, [&] { f.module.write(encodePacket(seededImage(33))); });
    QTRY_VERIFY_WITH_TIMEOUT(m.shows(seededImage(33), kBinary), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(statusText(*f.window).startsWith(QLatin1String("COM1: 3 packets, the last")), 5000);
    QCOMPARE(heard.namesOf("decimalCaption_B0"), (QStringList{"11", "22", "33"}));
    // Shown, the timer rests again.
    QTRY_VERIFY(m.timer()->isParked());
}

// Twelve packets in one burst: the count says twelve, and all twelve are drawn in turn.
void TestDecodeTick::countIsOfThePacketsThatCame() {
    LiveFixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    AccessibleEvents heard;
    QByteArray burst;
    QStringList drawn;
    for (int k = 1; k <= 12; ++k) {
        burst += encodePacket(seededImage(std::uint8_t(k)));
        drawn << QString::number(k);
    }
    QVERIFY(f.module.write(burst));
    QTRY_VERIFY_WITH_TIMEOUT(m.shows(seededImage(12), kBinary), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(statusText(*f.window).startsWith(QLatin1String("COM1: 12 packets, the last")), 5000);
    QVERIFY2(statusText(*f.window).endsWith(QLatin1String(", 0 bytes without a packet")), qPrintable(statusText(*f.window)));
    QCOMPARE(heard.namesOf("decimalCaption_B0"), drawn);
}

// A packet below the receive threshold on a resting line: drawn without the timer ticking,
// and the timer rests again.
void TestDecodeTick::lonePacketNeedsNoTicks() {
    LiveFixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    lumaret::TickTimer* timer = m.timer();
    QTRY_VERIFY(timer->isParked());
    const QByteArray packet = encodePacket(seededImage(44));
    QVERIFY(packet.size() < vantor::core::kReceiveThreshold);
    int ticks = 0;
    connect(timer, &lumaret::TickTimer::timeout, this, [&] { ++ticks; });
    QVERIFY(f.module.write(packet));
    QTRY_VERIFY_WITH_TIMEOUT(m.shows(seededImage(44), kBinary), 5000);
    QTRY_VERIFY(timer->isParked());
    QCOMPARE(ticks, 0);
}

// A wrong baud rate: bytes that hold no packet are counted as such once they stand still,
// all but the few at the end that could still begin one.
void TestDecodeTick::noiseIsCountedWhenTheLineGoesQuiet() {
    LiveFixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    QByteArray noise;
    for (int i = 0; i < 1000; ++i)
        noise += char('a' + i % 26);
    noise += QByteArray(5, char(0xF0));
    for (int at = 0; at < noise.size(); at += 64)
        QVERIFY(f.module.write(noise.mid(at, 64)));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(*f.window), QString("COM1: no packet yet, 1000 bytes without a packet"), 8000);
    // The packet those fills began still counts as one, and they are not counted again.
    QVERIFY(f.module.write(encodePacket(seededImage(55)).mid(5)));
    QTRY_VERIFY_WITH_TIMEOUT(m.shows(seededImage(55), kBinary), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(statusText(*f.window).startsWith(QLatin1String("COM1: 1 packet, the last")), 5000);
    QVERIFY2(statusText(*f.window).endsWith(QLatin1String(", 1000 bytes without a packet")), qPrintable(statusText(*f.window)));
}

void TestDecodeTick::tickTimerStates() {
    lumaret::TickTimer timer;
    int ticks = 0;
    connect(&timer, &lumaret::TickTimer::timeout, [&] { ++ticks; });
    timer.setInterval(5);
    QVERIFY(!timer.isActive() && !timer.isParked());
    timer.wake();  // a stopped timer does not wake
    QVERIFY(testing::runPastMarker(30));
    QCOMPARE(ticks, 0);
    timer.start();
    QTRY_VERIFY(ticks >= 2);
    timer.park();
    QVERIFY(timer.isActive() && timer.isParked());
    const int parkedAt = ticks;
    QVERIFY(testing::runPastMarker(30));
    QCOMPARE(ticks, parkedAt);
    timer.wake();
    QVERIFY(!timer.isParked());
    QTRY_VERIFY(ticks > parkedAt);
    timer.stop();
    QVERIFY(!timer.isActive() && !timer.isParked());
    timer.wake();
    const int stoppedAt = ticks;
    QVERIFY(testing::runPastMarker(30));
    QCOMPARE(ticks, stoppedAt);
}

QTEST_MAIN(TestDecodeTick)
#include "test_decode_tick.moc"
