// The timeline drawn live: packets written to a real pseudo-terminal, opened as COMn through
// the monitor's serial port component, arrive in the timeline on clock time, and a vanished
// port is reported with what was read kept.
#include "plot_live.h"
#include "port_claim.h"
#include "port_names.h"
#include "pseudo_terminal.h"

#include <QProcess>
#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using vantor::core::RegisterImage;

namespace {

constexpr int kPort = 7;
constexpr int kWaitMs = 10000;  // only a guard against a hang

RegisterImage seededImage(int k) {
    RegisterImage r;
    r.portBytes = {0xF7, std::uint8_t(k % 2 ? 0x10 : 0), 0};
    r.regBytes[4] = std::uint8_t(30 + k);
    r.regBytes[6] = 3;
    vantor::core::assembleWords(r);
    return r;
}

}  // namespace

class TestPlotLive : public QObject {
    Q_OBJECT
private slots:
    void packetsArriveOnClockTime();
    void missingPortIsReported();
    void resumesOnTheSameDeviceOnly();
};

void TestPlotLive::packetsArriveOnClockTime() {
    vantor::PseudoTerminal pty;
    QVERIFY2(pty.isOpen(), qPrintable(pty.error()));
    QTemporaryDir ports;
    QVERIFY(QFile::link(pty.slavePath(), QDir(ports.path()).filePath(QStringLiteral("COM%1").arg(kPort))));

    vantor::PlotData data;
    vantor::PlotLive live(data);
    QSignalSpy changed(&live, &vantor::PlotLive::dataChanged);
    QSignalSpy lost(&live, &vantor::PlotLive::portLost);
    live.open(kPort, ports.path());
    QVERIFY(!vantor::core::canReturn(live.identity()));  // a pseudo-terminal linked by hand
    QCOMPARE(QFileInfo(live.device()).canonicalFilePath(), QFileInfo(pty.slavePath()).canonicalFilePath());
    QCOMPARE(data.timeKind, vantor::TimeKind::Clock);

    // Noise, then packets with pauses between, the last followed by one character.
    QVERIFY(pty.write(std::string_view("\x01\x02noise")));
    for (int k = 0; k < 4; ++k) {
        QVERIFY(pty.write(vantor::core::encodePacket(seededImage(k))));
        QTest::qWait(120);
    }
    QVERIFY(pty.write(std::string_view("\0", 1)));
    QVERIFY(QTest::qWaitFor([&] { return data.samples() == 4 && changed.count() > 0; }, kWaitMs));
    QCOMPARE(QVector<int>(data.temperature().v.begin(), data.temperature().v.end()), (QVector<int>{30, 31, 32, 33}));
    QCOMPARE(QVector<int>(data.heating().v.begin(), data.heating().v.end()), (QVector<int>{0, 1, 0, 1}));
    // Clock time from the opening: the pauses spread the packets out.
    QVERIFY(data.start() >= 0);
    QVERIFY2(data.end() - data.start() >= 0.3, qPrintable(QString::number(data.end() - data.start())));

    const QString device = live.device();
    pty.closeMaster();
    QVERIFY(QTest::qWaitFor([&] { return lost.count() == 1; }, kWaitMs));
    QCOMPARE(data.samples(), std::size_t(4));
    // Its number goes to the next terminal anyone opens: nothing is waited for.
    QCOMPARE(lost.first().at(1).toBool(), false);
    QVERIFY(!live.isWaiting());
    // The message that it went away names the device it was.
    QCOMPARE(live.device(), device);
}

void TestPlotLive::missingPortIsReported() {
    QTemporaryDir ports;
    vantor::PlotData data;
    vantor::PlotLive live(data);
    bool thrown = false;
    try {
        // An empty ports folder and no system port this high.
        live.open(vantor::core::kHighestPort, ports.path());
    } catch (const vantor::core::CommError& e) {
        thrown = true;
        QVERIFY(!e.detail().isEmpty());
    }
    QVERIFY(thrown);
}

// A published module is unplugged; another module takes its name and is reported once, not
// opened (it has no reader all along); the first one comes back under the name and the
// timeline goes on, with the time away as a gap between the packets before and after.
void TestPlotLive::resumesOnTheSameDeviceOnly() {
    QTemporaryDir ports;
    const QString link = vantor::core::portLinkPath(ports.path(), kPort);
    auto pty = std::make_unique<vantor::PseudoTerminal>();
    QString error;
    QCOMPARE(vantor::claimPort(ports.path(), kPort, pty->slavePath(), {}, error), vantor::Claim::Ok);

    vantor::PlotData data;
    vantor::PlotLive live(data);
    QSignalSpy lost(&live, &vantor::PlotLive::portLost);
    QSignalSpy back(&live, &vantor::PlotLive::portBack);
    QSignalSpy other(&live, &vantor::PlotLive::otherDevice);
    live.open(kPort, ports.path());
    QVERIFY(vantor::core::canReturn(live.identity()));
    const auto send = [&](int from) {
        for (int k = from; k < from + 2; ++k) {
            if (!pty->write(vantor::core::encodePacket(seededImage(k))))
                return false;
            QTest::qWait(60);
        }
        return pty->write(std::string_view("\0", 1));
    };
    QVERIFY(send(0));
    QVERIFY(QTest::qWaitFor([&] { return data.samples() == 2; }, kWaitMs));

    vantor::releasePort(link, pty->slavePath());
    pty->closeMaster();
    QVERIFY(QTest::qWaitFor([&] { return lost.count() == 1; }, kWaitMs));
    QCOMPARE(lost.first().at(1).toBool(), true);
    QVERIFY(live.isWaiting());

    QProcess sim;
    sim.start(QStringLiteral(VANTOR_SIM_PROGRAM),
              {QStringLiteral("--port"), QString::number(kPort), QStringLiteral("--ports-dir"), ports.path(),
               QStringLiteral("--interval"), QStringLiteral("50")});
    QVERIFY(QTest::qWaitFor([&] { return other.count() == 1; }, kWaitMs));
    // Past the slow look's beat: told once, and still not opened.
    QTest::qWait(vantor::core::PortReturnWatch::kSlowCheckMs + 300);
    QCOMPARE(other.count(), 1);
    QVERIFY(other.first().at(0).value<vantor::core::PortIdentity>().id != live.identity().id);
    QCOMPARE(back.count(), 0);
    QCOMPARE(data.samples(), std::size_t(2));
    sim.terminate();
    QVERIFY(sim.waitForFinished(kWaitMs));
    static const QRegularExpression sent(QStringLiteral("after (\\d+) packets, (\\d+) of them"));
    const auto m = sent.match(QString::fromLocal8Bit(sim.readAllStandardOutput()));
    QVERIFY(m.hasMatch());
    QCOMPARE(m.captured(2), m.captured(1));  // nobody read them

    pty = std::make_unique<vantor::PseudoTerminal>();
    QCOMPARE(vantor::claimPort(ports.path(), kPort, pty->slavePath(), {}, error), vantor::Claim::Ok);
    QVERIFY(QTest::qWaitFor([&] { return back.count() == 1; }, kWaitMs));
    QVERIFY(!live.isWaiting());
    QVERIFY(send(2));
    QVERIFY(QTest::qWaitFor([&] { return data.samples() == 4; }, kWaitMs));
    QCOMPARE(QVector<int>(data.temperature().v.begin(), data.temperature().v.end()), (QVector<int>{30, 31, 32, 33}));
    const auto& times = data.temperature().t;
    QCOMPARE(data.gaps().size(), std::size_t(1));
    const vantor::PortGap gap = data.gaps().front();
    QVERIFY(gap.from >= times[1] && gap.to <= times[2]);
    QVERIFY2(gap.to - gap.from >= 0.3, qPrintable(QString::number(gap.to - gap.from)));
    QVERIFY(std::abs(back.first().at(0).toDouble() - (gap.to - gap.from)) < 1e-9);
    vantor::releasePort(link, pty->slavePath());
}

QTEST_GUILESS_MAIN(TestPlotLive)
#include "test_plot_live.moc"
