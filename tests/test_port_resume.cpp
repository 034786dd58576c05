// A lost port comes back: vantor-log waits for the same device under its name and logs on,
// with every gap written down, against vantor-sim dropping and republishing its
// pseudo-terminal; how a returning device is told from another one; and the lengths of time
// the tools take on their command lines.
#include "port_identity.h"
#include "quantity_text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang
constexpr int kPort = 7;

// A tool as a process, its output gathered as it comes.
struct Tool {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString out;
    QString err;

    void gather() {
        out += QString::fromLocal8Bit(process->readAllStandardOutput());
        err += QString::fromLocal8Bit(process->readAllStandardError());
    }
    // Waits until text has appeared `times` times on standard output or error.
    bool waitFor(const QString& text, int times = 1) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100000 && clock.elapsed() < kWaitMs; ++i) {
            gather();
            if (out.count(text) + err.count(text) >= times)
                return true;
            if (process->state() == QProcess::NotRunning)
                return false;
            process->waitForReadyRead(50);
        }
        return false;
    }
    void signal(int number) const { ::kill(pid_t(process->processId()), number); }
    // Waits for the end; the exit status, or -1.
    int finish() {
        if (!process->waitForFinished(kWaitMs) || process->exitStatus() != QProcess::NormalExit)
            return -1;
        gather();
        return process->exitCode();
    }
    ~Tool() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
    }
};

// CPU time (user and system) a process has used, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name, in parentheses, may hold blanks: count fields after it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

QList<QJsonObject> readEvents(const QString& path) {
    QList<QJsonObject> events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            events << QJsonDocument::fromJson(line).object();
    return events;
}

int countEvents(const QList<QJsonObject>& events, const QString& what) {
    int n = 0;
    for (const QJsonObject& e : events)
        n += e.value(QStringLiteral("event")).toString() == what;
    return n;
}

}  // namespace

class TestPortResume : public QObject {
    Q_OBJECT
private slots:
    void portLoss_data();
    void portLoss();
    void withoutResumeALostPortEndsTheLog();
    void stateEventsAcrossAGap();
    void deviceIdentity_data();
    void deviceIdentity();
    void durations_data();
    void durations();
    void sizes_data();
    void sizes();
};

void TestPortResume::portLoss_data() {
    QTest::addColumn<int>("losses");
    QTest::addColumn<bool>("otherDeviceMeanwhile");
    QTest::addColumn<bool>("returns");
    QTest::newRow("the device returns") << 1 << false << true;
    QTest::newRow("another device takes the name") << 1 << true << true;
    QTest::newRow("it never returns") << 1 << false << false;
    QTest::newRow("it flaps ten times") << 10 << false << true;
}

// The module drops its port and (but for one row) brings it back on a new pseudo-terminal;
// the log ends by Ctrl-C with status 0, each gap in its events, and every packet that
// reached the line while the log had the port in the CSV, whose every record has the
// header's fields.
void TestPortResume::portLoss() {
    QFETCH(int, losses);
    QFETCH(bool, otherDeviceMeanwhile);
    QFETCH(bool, returns);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ports = dir.filePath(QStringLiteral("ports"));
    const QStringList portArgs{QStringLiteral("--port"), QString::number(kPort), QStringLiteral("--ports-dir"), ports};

    Tool sim;
    sim.process->start(kSimProgram, portArgs + QStringList{QStringLiteral("--interval"), QStringLiteral("20"),
                                                           QStringLiteral("--drop-for"), QStringLiteral("0")});
    QVERIFY(sim.waitFor(QStringLiteral("virtual module on COM7")));
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    Tool log;
    log.process->start(kLogProgram, portArgs + QStringList{QStringLiteral("--output"), csv});
    QVERIFY(log.waitFor(QStringLiteral("logging COM7")));

    for (int i = 1; i <= losses; ++i) {
        QTest::qWait(100);  // packets between the losses
        sim.signal(SIGUSR1);
        QVERIFY(sim.waitFor(QStringLiteral("dropped (%1)").arg(i)));
        QVERIFY2(log.waitFor(QStringLiteral("went away"), i), qPrintable(log.err));
        if (otherDeviceMeanwhile) {
            Tool other;
            other.process->start(kSimProgram, portArgs);
            QVERIFY(other.waitFor(QStringLiteral("virtual module on COM7")));
            QVERIFY2(log.waitFor(QStringLiteral("now leads to another device")), qPrintable(log.err));
            other.signal(SIGINT);
            QCOMPARE(other.finish(), 0);
            // Nobody read it: every packet it sent began with no reader on the line.
            static const QRegularExpression sent(QStringLiteral("after (\\d+) packets, (\\d+) of them"));
            const auto m = sent.match(other.out);
            QVERIFY2(m.hasMatch(), qPrintable(other.out));
            QCOMPARE(m.captured(2), m.captured(1));
        }
        if (!returns) {
            // An idle wait: a busy one would take about a hundred ticks a second.
            const long long before = cpuTicks(log.process->processId());
            QTest::qWait(1500);
            const long long after = cpuTicks(log.process->processId());
            QVERIFY(before >= 0 && after >= 0);
            QVERIFY2(after - before <= 15, qPrintable(QString::number(after - before)));
            break;
        }
        sim.signal(SIGUSR1);
        QVERIFY(sim.waitFor(QStringLiteral("back ("), i));
        QVERIFY2(log.waitFor(QStringLiteral("is back after"), i), qPrintable(log.err));
    }
    int gaps = returns ? losses : 1;
    if (returns) {
        // The last packets are taken before the module stops: it stops while away, so none is
        // cut short on the line.
        QTest::qWait(100);
        sim.signal(SIGUSR1);
        QVERIFY(sim.waitFor(QStringLiteral("dropped (%1)").arg(losses + 1)));
        ++gaps;
        QVERIFY(log.waitFor(QStringLiteral("went away"), gaps));
    }
    sim.signal(SIGINT);
    QCOMPARE(sim.finish(), 0);
    log.signal(SIGINT);
    QCOMPARE(log.finish(), 0);

    static const QRegularExpression sent(QStringLiteral("after (\\d+) packets, (\\d+) of them"));
    const auto m = sent.match(sim.out);
    QVERIFY2(m.hasMatch(), qPrintable(sim.out));
    const int reached = m.captured(1).toInt() - m.captured(2).toInt();

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(!lines.isEmpty() && lines.last().isEmpty());
    lines.removeLast();
    QVERIFY(lines.size() > 1);
    const qsizetype fields = lines.first().count(',');
    for (const QByteArray& line : lines)
        QCOMPARE(line.count(','), fields);
    QCOMPARE(int(lines.size() - 1), reached);

    const QList<QJsonObject> events = readEvents(dir.filePath(QStringLiteral("run.events.jsonl")));
    QCOMPARE(countEvents(events, QStringLiteral("gap")), gaps);
    QCOMPARE(countEvents(events, QStringLiteral("resume")), returns ? losses : 0);
    QCOMPARE(countEvents(events, QStringLiteral("other device")), otherDeviceMeanwhile ? 1 : 0);
    QCOMPARE(events.size(), gaps + (returns ? losses : 0) + (otherDeviceMeanwhile ? 1 : 0));
    // Each gap says why, each resume how long the port was away.
    for (const QJsonObject& e : events) {
        QVERIFY(!e.value(QStringLiteral("time")).toString().isEmpty());
        if (e.value(QStringLiteral("event")).toString() == QLatin1String("resume"))
            QVERIFY(e.value(QStringLiteral("gap s")).toDouble() > 0);
    }
}

// --no-resume: the log ends with status 1 as soon as the port goes away.
void TestPortResume::withoutResumeALostPortEndsTheLog() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ports = dir.filePath(QStringLiteral("ports"));
    const QStringList portArgs{QStringLiteral("--port"), QString::number(kPort), QStringLiteral("--ports-dir"), ports};
    Tool sim;
    sim.process->start(kSimProgram, portArgs + QStringList{QStringLiteral("--interval"), QStringLiteral("20")});
    QVERIFY(sim.waitFor(QStringLiteral("virtual module on COM7")));
    Tool log;
    log.process->start(kLogProgram, portArgs + QStringList{QStringLiteral("--no-resume"), QStringLiteral("--output"),
                                                           dir.filePath(QStringLiteral("run.csv"))});
    QVERIFY(log.waitFor(QStringLiteral("logging COM7")));
    sim.signal(SIGUSR1);
    QCOMPARE(log.finish(), 1);
    QVERIFY2(log.err.contains(QLatin1String("went away")), qPrintable(log.err));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("run.events.jsonl"))));
}

// --events from a port: the state's changes and the port's gap and resume in one file, in
// time order; the wash mode's steps are exactly those of the CSV's consecutive records, the
// two around the gap too. The default events file is not made then.
void TestPortResume::stateEventsAcrossAGap() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ports = dir.filePath(QStringLiteral("ports"));
    const QStringList portArgs{QStringLiteral("--port"), QString::number(kPort), QStringLiteral("--ports-dir"), ports};
    Tool sim;
    sim.process->start(kSimProgram,
                       portArgs + QStringList{QStringLiteral("--interval"), QStringLiteral("20"), QStringLiteral("--speed"),
                                              QStringLiteral("2000"), QStringLiteral("--drop-for"), QStringLiteral("300")});
    QVERIFY(sim.waitFor(QStringLiteral("virtual module on COM7")));
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    const QString eventsFile = dir.filePath(QStringLiteral("states.jsonl"));
    Tool log;
    log.process->start(kLogProgram,
                       portArgs + QStringList{QStringLiteral("--output"), csv, QStringLiteral("--events"), eventsFile});
    QVERIFY(log.waitFor(QStringLiteral("logging COM7")));
    QTest::qWait(800);
    sim.signal(SIGUSR1);
    QVERIFY2(log.waitFor(QStringLiteral("is back after")), qPrintable(log.err));
    QTest::qWait(800);
    sim.signal(SIGUSR1);  // away again, so that no packet is cut short at the end
    QVERIFY(log.waitFor(QStringLiteral("went away"), 2));
    log.signal(SIGINT);
    QCOMPARE(log.finish(), 0);
    sim.signal(SIGINT);
    QCOMPARE(sim.finish(), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("run.events.jsonl"))));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> rows = file.readAll().split('\n');
    rows.removeLast();
    QVERIFY(rows.size() > 8);
    const int modeColumn = int(rows.takeFirst().split(',').indexOf("wash mode"));
    QVERIFY(modeColumn > 0);
    QStringList fromRecords, fromEvents;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> before = rows[i - 1].split(','), after = rows[i].split(',');
        if (before[modeColumn] != after[modeColumn])
            fromRecords << QString::fromLatin1(after[0] + ' ' + before[modeColumn] + "->" + after[modeColumn]);
    }
    const QList<QJsonObject> events = readEvents(eventsFile);
    QString last;
    for (const QJsonObject& e : events) {
        const QString time = e.value(QStringLiteral("time")).toString();
        QVERIFY2(time >= last, qPrintable(time));
        last = time;
        if (e.value(QStringLiteral("event")).toString() == QLatin1String("wash mode")) {
            QVERIFY(e.value(QStringLiteral("line time s")).isNull());
            fromEvents << time + QLatin1Char(' ') + e.value(QStringLiteral("from")).toString() + QStringLiteral("->") +
                              e.value(QStringLiteral("to")).toString();
        }
    }
    QCOMPARE(countEvents(events, QStringLiteral("gap")), 2);
    QCOMPARE(countEvents(events, QStringLiteral("resume")), 1);
    QVERIFY2(fromRecords.size() >= 2, qPrintable(fromRecords.join(QLatin1Char('|'))));
    QCOMPARE(fromEvents, fromRecords);
}

void TestPortResume::deviceIdentity_data() {
    QTest::addColumn<QString>("serialBefore");  // empty: the adapter has none
    QTest::addColumn<QString>("serialAfter");
    QTest::addColumn<bool>("same");
    QTest::newRow("the same adapter") << "A12345"
                                      << "A12345" << true;
    QTest::newRow("another adapter under the name") << "A12345"
                                                    << "B67890" << false;
    QTest::newRow("no serial number: the same node") << ""
                                                     << "" << true;
    QTest::newRow("a serial number appears") << ""
                                             << "B67890" << false;
}

// An adapter is its USB serial number where it has one, read through the tty's device link
// in sysfs, here a tree made to look like one.
void TestPortResume::deviceIdentity() {
    QFETCH(QString, serialBefore);
    QFETCH(QString, serialAfter);
    QFETCH(bool, same);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString node = QStringLiteral("/dev/null");  // any node; its name is the tty's
    const auto identityWith = [&](const QString& serial, const QString& tree) {
        const QString sys = dir.filePath(tree);
        const QString usb = sys + QStringLiteral("/devices/usb1/1-1");
        QDir().mkpath(usb + QStringLiteral("/1-1:1.0"));
        QDir().mkpath(sys + QStringLiteral("/class/tty/null"));
        QFile::link(usb + QStringLiteral("/1-1:1.0"), sys + QStringLiteral("/class/tty/null/device"));
        if (!serial.isEmpty()) {
            QFile file(usb + QStringLiteral("/serial"));
            if (file.open(QIODevice::WriteOnly))
                file.write(serial.toUtf8() + '\n');
        }
        return lumaret::identifyPort(1, QString(), node, dir.filePath(QStringLiteral("by-id")),
                                     sys + QStringLiteral("/class/tty"));
    };
    const lumaret::PortIdentity before = identityWith(serialBefore, QStringLiteral("before"));
    const lumaret::PortIdentity after = identityWith(serialAfter, QStringLiteral("after"));
    QCOMPARE(before.device, node);
    QCOMPARE(before.id.isEmpty(), serialBefore.isEmpty());
    if (!serialBefore.isEmpty())
        QVERIFY(before.id.contains(serialBefore));
    QCOMPARE(lumaret::isSameDevice(before, after), same);
    // A name that leads nowhere is never the device.
    QVERIFY(!lumaret::isSameDevice(before, lumaret::PortIdentity{}));
}

void TestPortResume::durations_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("millis");  // -1: refused
    QTest::newRow("bare seconds") << "90" << qint64(90'000);
    QTest::newRow("seconds") << "90s" << qint64(90'000);
    QTest::newRow("milliseconds") << "500ms" << qint64(500);
    QTest::newRow("minutes") << "15m" << qint64(900'000);
    QTest::newRow("fractional hours") << "1.5h" << qint64(5'400'000);
    QTest::newRow("a day") << "1d" << qint64(86'400'000);
    QTest::newRow("zero") << "0s" << qint64(-1);
    QTest::newRow("negative") << "-5m" << qint64(-1);
    QTest::newRow("no number") << "h" << qint64(-1);
    QTest::newRow("an unknown unit") << "5w" << qint64(-1);
    QTest::newRow("more than a year") << "400d" << qint64(-1);
    QTest::newRow("an exponent") << "1e3s" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestPortResume::durations() {
    QFETCH(QString, text);
    QFETCH(qint64, millis);
    const std::optional<std::int64_t> got = vantor::durationMillis(text);
    QCOMPARE(got ? qint64(*got) : qint64(-1), millis);
}

void TestPortResume::sizes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");  // -1: refused
    QTest::newRow("bytes") << "4096" << qint64(4096);
    QTest::newRow("kibibytes") << "64K" << qint64(65'536);
    QTest::newRow("mebibytes") << "100M" << qint64(104'857'600);
    QTest::newRow("mebibytes, spelt out") << "1MiB" << qint64(1'048'576);
    QTest::newRow("gibibytes") << "2G" << qint64(2'147'483'648);
    QTest::newRow("minutes are no size") << "100m" << qint64(-1);
    QTest::newRow("hours are no size") << "1h" << qint64(-1);
    QTest::newRow("zero") << "0M" << qint64(-1);
    QTest::newRow("negative") << "-1K" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

// --rotate tells a size from a length of time by these: "100M" is a size, "100m" minutes.
void TestPortResume::sizes() {
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    const std::optional<std::int64_t> got = vantor::sizeBytes(text);
    QCOMPARE(got ? qint64(*got) : qint64(-1), bytes);
}

QTEST_GUILESS_MAIN(TestPortResume)
#include "test_port_resume.moc"
