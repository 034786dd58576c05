// What a live vantor-log run tells about its line, against vantor-sim on a real
// pseudo-terminal: a silent port said once after five seconds, naming the device, and the
// data's return with how long it was away; the one line at the end of what was logged, at
// Ctrl-C and at --duration, with the gaps of a port that went away and came back; and the
// ports --list-ports finds, with who holds a busy one.
#include "live_tally.h"
#include "port_names.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "tool_process.h"

#include <csignal>

namespace {

using testing::Tool;

// Both paths are macros set when the test is built and must be string literals, since
// QStringLiteral takes nothing else.
const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);

// Records of a CSV log, its header left out.
int csvRecords(const QString& path) {
    // A file that can't be opened gives -1, and so does an empty one (no line ends, less the
    // header's). Callers that poll with >= 3 therefore just go on waiting while the log isn't
    // there yet.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Line ends are counted, not lines, so a row still being written doesn't count: a header and
    // three finished rows hold four line ends and give 3.
    return int(file.readAll().count("\r\n")) - 1;
}

// The -1 keeps a missing summary line apart from a run that logged 0 packets.
struct Summary {
    int packets = -1;
    int gaps = 0;
    double gapSeconds = 0;
};

// The summary line's figures; packets -1 when there is none.
Summary summaryOf(const QString& err) {
    // The pattern accepts lengths in seconds or in minutes and seconds, but none with hours. With
    // "no gap" the second and third groups stay empty and convert to 0, so gaps and gapSeconds
    // need no case of their own. The closing line end makes sure the whole line has arrived.
    static const QRegularExpression line(QStringLiteral(
        "vantor-log: (\\d+) packets? in \\d+ (?:s|min \\d+ s); (?:no gap|(\\d+) gaps?, ([\\d.]+) s in all); \\d+ bytes? made no packet\\n"));
    const auto m = line.match(err);
    Summary s;
    if (!m.hasMatch())
        return s;
    s.packets = m.captured(1).toInt();
    s.gaps = m.captured(2).toInt();
    s.gapSeconds = m.captured(3).toDouble();
    return s;
}

}  // namespace

// Qt Test runs each private slot as a test and repeats it for every row of the matching _data
// slot. The slots share no state: those that start programs make their own ports directory, so
// fixed numbers such as COM30 and COM31 can be used again.
class TestLiveRun : public QObject {
    Q_OBJECT

private slots:
    void lengths_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // Lengths are cut down to whole seconds, not rounded: 999 ms is 0 s, and 192,500 ms is 192
        // s, or 3 min 12 s. A zero unit below the largest is still written, so 7,207 s reads 2 h 0
        // min 7 s.
        QTest::newRow("under a second") << qint64(999) << "0 s";
        QTest::newRow("seconds") << qint64(5'400) << "5 s";
        QTest::newRow("a minute exactly") << qint64(60'000) << "1 min 0 s";
        QTest::newRow("minutes and seconds") << qint64(192'500) << "3 min 12 s";
        QTest::newRow("hours") << qint64(7'207'000) << "2 h 0 min 7 s";
    }
    void lengths() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(vantor::LiveTally::lengthText(ms), text);
    }

    // Told at five seconds, not before, once; the return names the silence's length; a gap
    // in between is no silence.
    void silenceTold() {
        // Times are plain milliseconds handed in by the caller, so minutes of silence are tested
        // without waiting. The run starts at 1000, and silence counts from there although no data
        // has come yet.
        vantor::LiveTally tally(QStringLiteral("COM30"), QStringLiteral("/dev/pts/9"), 1000);
        QVERIFY(!tally.check(1000 + vantor::LiveTally::kSilenceMs - 1));
        const auto told = tally.check(1000 + vantor::LiveTally::kSilenceMs);
        QVERIFY(told);
        QVERIFY2(told->contains(QLatin1String("no data from COM30 (/dev/pts/9) for 5 s")), qPrintable(*told));
        QVERIFY(!tally.check(1000 + 60'000));
        // Data comes at 193,000. The length runs from the start at 1000, not from the message at
        // five seconds: 192,000 ms is 3 min 12 s.
        const auto again = tally.arrived(10, 1000 + 192'000);
        QVERIFY(again);
        QCOMPARE(*again, QStringLiteral("data again from COM30 (/dev/pts/9) after 3 min 12 s"));
        QVERIFY(!tally.arrived(10, 1000 + 192'100));
        // From here the port is known to be away, so the check at 300,000 stays quiet although the
        // last data came more than 100 s earlier.
        tally.lost(200'000);
        QVERIFY(!tally.check(300'000));
        // The return starts the five seconds afresh at 300,000: 4,999 ms later nothing is told,
        // 5,000 ms later it is. The message must name the new device, as a port can come back
        // under another one.
        tally.back(QStringLiteral("/dev/pts/10"), 300'000);
        QVERIFY(!tally.check(304'999));
        QVERIFY(tally.check(305'000)->contains(QLatin1String("/dev/pts/10")));
        tally.logged(3);
        // From 1000 to 306,000 is 305 s, or 5 min 5 s, with the gap included. The gap from 200,000
        // to 300,000 is 100 s, or 1 min 40 s. The 3 packets are those given to logged().
        QCOMPARE(tally.summary(306'000),
                 QStringLiteral("3 packets in 5 min 5 s; 1 gap, 1 min 40 s in all; 0 bytes made no packet"));
    }

    // The real program: a module stopped (SIGSTOP) is told once, its return too.
    void silentPort() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ports = dir.filePath(QStringLiteral("ports"));
        QVERIFY(QDir().mkpath(ports));
        Tool sim;
        sim.start(kSimProgram, {QStringLiteral("--port"), QStringLiteral("30"), QStringLiteral("--ports-dir"), ports,
                                QStringLiteral("--interval"), QStringLiteral("100")});
        QVERIFY2(sim.waitFor(QStringLiteral("COM30")), qPrintable(sim.err));
        const QString csv = dir.filePath(QStringLiteral("run.csv"));
        Tool log;
        log.start(kLogProgram, {QStringLiteral("--port"), QStringLiteral("30"), QStringLiteral("--ports-dir"), ports,
                                QStringLiteral("--output"), csv});
        QVERIFY2(log.waitFor(QStringLiteral("Ctrl-C ends")), qPrintable(log.err));
        // Records must be flowing before the module is stopped, so that the silence told later
        // comes from the stop and not from a slow start.
        QTRY_VERIFY_WITH_TIMEOUT(csvRecords(csv) >= 3, 10000);
        QVERIFY2(!log.err.contains(QLatin1String("no data")), qPrintable(log.err));
        // SIGSTOP freezes the module without closing its end of the pseudo-terminal. The logger
        // sees a silent line, not a lost port, which is why the summary below must show no gap.
        sim.signal(SIGSTOP);
        QVERIFY2(log.waitFor(QStringLiteral("no data from COM30 (")), qPrintable(log.err));
        QVERIFY2(log.err.contains(QLatin1String("for 5 s")), qPrintable(log.err));
        sim.signal(SIGCONT);
        QVERIFY2(log.waitFor(QStringLiteral("data again from COM30 (")), qPrintable(log.err));
        static const QRegularExpression after(QStringLiteral("data again from COM30 \\([^)]+\\) after (\\d+) s\\n"));
        const auto m = after.match(log.err);
        QVERIFY2(m.hasMatch(), qPrintable(log.err));
        // The return is told only after a silence that was itself told, so its length can't be
        // under five seconds.
        QVERIFY2(m.captured(1).toInt() >= 5, qPrintable(log.err));
        QCOMPARE(log.err.count(QLatin1String("no data from")), 1);
        // The message alone doesn't show that logging goes on, so wait for a record written after
        // it.
        const int before = csvRecords(csv);
        QTRY_VERIFY_WITH_TIMEOUT(csvRecords(csv) > before, 10000);
        log.signal(SIGINT);
        QCOMPARE(log.finish(), 0);
        QCOMPARE(log.err.count(QLatin1String("no data from")), 1);
        const Summary s = summaryOf(log.err);
        QVERIFY2(s.packets > 0, qPrintable(log.err));
        // The logger has exited by now, so the file is complete and its rows can be compared
        // exactly with the summary.
        QCOMPARE(s.packets, csvRecords(csv));
        QCOMPARE(s.gaps, 0);
        // The module ends after the logger. Stopped first, it would take the port away and could
        // add a gap to the summary.
        sim.signal(SIGINT);
        sim.finish();
    }

    // The one line at the end: the packets the CSV holds, and the port's gaps.
    void summaryAtTheEnd_data() {
        QTest::addColumn<bool>("duration");  // ended by --duration, else Ctrl-C
        QTest::addColumn<bool>("drop");      // the port goes away once and comes back
        QTest::newRow("Ctrl-C") << false << false;
        QTest::newRow("--duration") << true << false;
        QTest::newRow("Ctrl-C after a gap") << false << true;
        QTest::newRow("--duration after a gap") << true << true;
    }
    void summaryAtTheEnd() {
        QFETCH(bool, duration);
        QFETCH(bool, drop);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ports = dir.filePath(QStringLiteral("ports"));
        QVERIFY(QDir().mkpath(ports));
        Tool sim;
        // Every row passes --drop-for, but the port goes away only when SIGUSR1 is sent, so rows
        // without a drop still expect no gap.
        sim.start(kSimProgram,
                  {QStringLiteral("--port"), QStringLiteral("31"), QStringLiteral("--ports-dir"), ports,
                   QStringLiteral("--interval"), QStringLiteral("100"), QStringLiteral("--drop-for"), QStringLiteral("700")});
        QVERIFY2(sim.waitFor(QStringLiteral("COM31")), qPrintable(sim.err));
        const QString csv = dir.filePath(QStringLiteral("run.csv"));
        QStringList args = {QStringLiteral("--port"),      QStringLiteral("31"),
                            QStringLiteral("--ports-dir"), ports,
                            QStringLiteral("--output"),    csv};
        // In the row with a gap, the loss, the return and a further record must all fit within
        // these six seconds.
        if (duration)
            args << QStringLiteral("--duration") << QStringLiteral("6s");
        Tool log;
        log.start(kLogProgram, args);
        QVERIFY2(log.waitFor(QStringLiteral("Ctrl-C ends")), qPrintable(log.err));
        QTRY_VERIFY_WITH_TIMEOUT(csvRecords(csv) >= 2, 10000);
        if (drop) {
            sim.signal(SIGUSR1);
            QVERIFY2(log.waitFor(QStringLiteral("is back after")), qPrintable(log.err));
            // A record from after the return makes the final count span both sides of the gap.
            const int before = csvRecords(csv);
            QTRY_VERIFY_WITH_TIMEOUT(csvRecords(csv) > before, 10000);
        }
        if (!duration)
            log.signal(SIGINT);
        QCOMPARE(log.finish(), 0);
        const Summary s = summaryOf(log.err);
        QVERIFY2(s.packets > 0, qPrintable(log.err));
        QCOMPARE(s.packets, csvRecords(csv));
        QCOMPARE(s.gaps, drop ? 1 : 0);
        // The lower bound lies a little under the 700 ms asked of the module, and the upper one
        // leaves a slow machine time to reopen the port.
        if (drop)
            QVERIFY2(s.gapSeconds >= 0.5 && s.gapSeconds < 10, qPrintable(log.err));
        sim.signal(SIGINT);
        sim.finish();
    }

    void nothingListed() {
        // An empty list still gives one line, so the user is told that nothing was found instead
        // of seeing no output.
        const QStringList lines = vantor::core::portListingLines({});
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QLatin1String("No port found")), qPrintable(lines[0]));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(vantor::core::listPorts(dir.path(), {}).isEmpty());
    }

    // Two virtual modules, one of them read by vantor-log, and a link to nothing.
    void listPorts() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ports = dir.filePath(QStringLiteral("ports"));
        QVERIFY(QDir().mkpath(ports));
        Tool read, idle;
        for (auto [sim, number] : {std::pair{&read, "30"}, std::pair{&idle, "31"}}) {
            sim->start(kSimProgram, {QStringLiteral("--port"), QLatin1String(number), QStringLiteral("--ports-dir"), ports});
            QVERIFY2(sim->waitFor(QStringLiteral("COM") + QLatin1String(number)), qPrintable(sim->err));
        }
        // The link's target is never created, so COM32 exists in name only and must be left out of
        // the list.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), ports + QStringLiteral("/COM32")));
        Tool log;
        log.start(kLogProgram, {QStringLiteral("--port"), QStringLiteral("30"), QStringLiteral("--ports-dir"), ports,
                                QStringLiteral("--output"), dir.filePath(QStringLiteral("run.csv"))});
        // Once this line is out the logger is running on COM30, so the listing started next can
        // find it as the holder.
        QVERIFY2(log.waitFor(QStringLiteral("Ctrl-C ends")), qPrintable(log.err));

        Tool list;
        list.start(kLogProgram, {QStringLiteral("--list-ports"), QStringLiteral("--ports-dir"), ports});
        QCOMPARE(list.finish(), 0);
        const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The space after the name keeps a shorter name from matching a longer one, as COM3 would
        // COM30. A port not listed gives an empty string, which the COM32 check relies on.
        const auto lineOf = [&](const QString& name) {
            for (const QString& line : lines)
                if (line.startsWith(name + QLatin1Char(' ')))
                    return line;
            return QString();
        };
        const QString com30 = lineOf(QStringLiteral("COM30")), com31 = lineOf(QStringLiteral("COM31"));
        QVERIFY2(com30.contains(QFile::symLinkTarget(ports + QStringLiteral("/COM30"))), qPrintable(list.out));
        QVERIFY2(com30.contains(QLatin1String("virtual module")), qPrintable(list.out));
        // The process number ties the entry to this very logger, not to another one running on the
        // machine.
        QVERIFY2(com30.contains(QStringLiteral("busy: vantor-log (process %1) has it open").arg(log.process->processId())),
                 qPrintable(list.out));
        QVERIFY2(com31.contains(QFile::symLinkTarget(ports + QStringLiteral("/COM31"))), qPrintable(list.out));
        QVERIFY2(com31.contains(QLatin1String("virtual module")), qPrintable(list.out));
        // COM31 is served by its own module and read by nobody, so the module itself must not be
        // reported as a holder.
        QVERIFY2(!com31.contains(QLatin1String("busy")), qPrintable(list.out));
        QVERIFY2(lineOf(QStringLiteral("COM32")).isEmpty(), qPrintable(list.out));
        // The dead link must not cause a complaint on standard error either.
        QVERIFY2(list.err.isEmpty(), qPrintable(list.err));

        log.signal(SIGINT);
        QCOMPARE(log.finish(), 0);
        for (Tool* sim : {&read, &idle}) {
            sim->signal(SIGINT);
            sim->finish();
        }
    }
};

// This main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestLiveRun)
#include "test_live_run.moc"
