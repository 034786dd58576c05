// The timeline drawn live: packets written to a real pseudo-terminal, opened as COMn through
// the monitor's serial port component, arrive in the timeline on clock time, and a vanished
// port is reported with what was read kept.
#include "plot_live.h"
#include "pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using lumaret::RegisterImage;

namespace {

constexpr int kPort = 7;
constexpr int kWaitMs = 10000;  // only a guard against a hang

RegisterImage seededImage(int k) {
    RegisterImage r;
    r.portBytes = {0xF7, std::uint8_t(k % 2 ? 0x10 : 0), 0};
    r.regBytes[4] = std::uint8_t(30 + k);
    r.regBytes[6] = 3;
    lumaret::assembleWords(r);
    return r;
}

}  // namespace

class TestPlotLive : public QObject {
    Q_OBJECT
private slots:
    void packetsArriveOnClockTime();
    void missingPortIsReported();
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
    QCOMPARE(QFileInfo(live.device()).canonicalFilePath(), QFileInfo(pty.slavePath()).canonicalFilePath());
    QCOMPARE(data.timeKind, vantor::TimeKind::Clock);

    // Noise, then packets with pauses between, the last followed by one character.
    QVERIFY(pty.write(std::string_view("\x01\x02noise")));
    for (int k = 0; k < 4; ++k) {
        QVERIFY(pty.write(lumaret::encodePacket(seededImage(k))));
        QTest::qWait(120);
    }
    QVERIFY(pty.write(std::string_view("\0", 1)));
    QVERIFY(QTest::qWaitFor([&] { return data.samples() == 4 && changed.count() > 0; }, kWaitMs));
    QCOMPARE(QVector<int>(data.temperature().v.begin(), data.temperature().v.end()), (QVector<int>{30, 31, 32, 33}));
    QCOMPARE(QVector<int>(data.heating().v.begin(), data.heating().v.end()), (QVector<int>{0, 1, 0, 1}));
    // Clock time from the opening: the pauses spread the packets out.
    QVERIFY(data.start() >= 0);
    QVERIFY2(data.end() - data.start() >= 0.3, qPrintable(QString::number(data.end() - data.start())));

    pty.closeMaster();
    QVERIFY(QTest::qWaitFor([&] { return lost.count() == 1; }, kWaitMs));
    QCOMPARE(data.samples(), std::size_t(4));
}

void TestPlotLive::missingPortIsReported() {
    QTemporaryDir ports;
    vantor::PlotData data;
    vantor::PlotLive live(data);
    bool thrown = false;
    try {
        // An empty ports folder and no system port this high.
        live.open(lumaret::kHighestPort, ports.path());
    } catch (const lumaret::CommError& e) {
        thrown = true;
        QVERIFY(!e.detail().isEmpty());
    }
    QVERIFY(thrown);
}

QTEST_GUILESS_MAIN(TestPlotLive)
#include "test_plot_live.moc"
