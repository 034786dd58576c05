// A lost port comes back: vantor-log waits for the same device under its name and logs on,
// with every gap written down, against vantor-sim dropping and republishing its
// pseudo-terminal; a night's run of it in seconds, rotated, read back by Python; how a
// returning device is told from another one; and the lengths of time the tools take on
// their command lines.
#include "port_identity.h"
#include "quantity_text.h"
#include "simulation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "tool_process.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

using testing::cpuTicks;
using testing::Tool;

const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
const QString kPlotProgram = QStringLiteral(VANTOR_PLOT_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang
constexpr int kPort = 7;

// Another virtual module takes the lost port's name: the waiting reader names it and never
// opens it, so every packet it sent began with no reader on the line.
void otherModuleIsNotOpened(const QStringList& portArgs, Tool& reader) {
    Tool other;
    other.process->start(kSimProgram, portArgs);
    QVERIFY(other.waitFor(QStringLiteral("virtual module on COM7")));
    QVERIFY2(reader.waitFor(QStringLiteral("now leads to another device")), qPrintable(reader.err));
    other.signal(SIGINT);
    QCOMPARE(other.finish(), 0);
    static const QRegularExpression sent(QStringLiteral("after (\\d+) packets, (\\d+) of them"));
    const auto m = sent.match(other.out);
    QVERIFY2(m.hasMatch(), qPrintable(other.out));
    QCOMPARE(m.captured(2), m.captured(1));
}

// Whether the process holds device open.
bool holds(qint64 pid, const QString& device) {
    const QString target = QFileInfo(device).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        if (!target.isEmpty() && QFileInfo(fds.filePath(fd)).canonicalFilePath() == target)
            return true;
    return false;
}

// Waits until reader has the module's current pseudo-terminal open (the last one the module
// named: "virtual module on COM7 (/dev/pts/3)", "COM7 back (/dev/pts/4)").
bool opensTheModule(Tool& reader, Tool& module) {
    module.gather();
    static const QRegularExpression named(QStringLiteral("\\((/dev/[^)]+)\\)"));
    QString device;
    for (auto it = named.globalMatch(module.out); it.hasNext();)
        device = it.next().captured(1);
    return !device.isEmpty() &&
           QTest::qWaitFor([&] { return holds(reader.process->processId(), device); }, testing::kToolWaitMs);
}

// The records a CSV log holds so far, its header left out.
int recordsIn(const QString& csv) {
    QFile file(csv);
    return file.open(QIODevice::ReadOnly) ? std::max(0, int(file.readAll().count("\r\n")) - 1) : 0;
}

// Waits until the CSV log holds `more` records beyond those it held at the call: packets that
// reached the log.
bool recordsGrow(const QString& csv, int more) {
    const int before = recordsIn(csv);
    return QTest::qWaitFor([&] { return recordsIn(csv) >= before + more; }, testing::kToolWaitMs);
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
    void nightRunInSeconds();
    void plotWaitsForTheSameModule();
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
        QVERIFY(recordsGrow(csv, 3));  // packets between the losses
        sim.signal(SIGUSR1);
        QVERIFY(sim.waitFor(QStringLiteral("dropped (%1)").arg(i)));
        QVERIFY2(log.waitFor(QStringLiteral("went away"), i), qPrintable(log.err));
        if (otherDeviceMeanwhile) {
            otherModuleIsNotOpened(portArgs, log);
            if (QTest::currentTestFailed())
                return;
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
        QVERIFY(recordsGrow(csv, 3));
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

namespace {

// The register columns of a record (DIRS to W6), which tell a packet whatever its time.
QString registerKey(const QList<QByteArray>& fields) {
    QStringList values;
    for (qsizetype i = 1; i <= 24 && i < fields.size(); ++i)
        values << QString::fromLatin1(fields[i]);
    return values.join(QLatin1Char(','));
}

QString registerKey(const vantor::core::RegisterImage& image) {
    QStringList values;
    for (const auto b : image.portBytes)
        values << QString::number(b);
    for (const auto b : image.regBytes)
        values << QString::number(b);
    for (const auto w : image.regWords)
        values << QString::number(w);
    return values.join(QLatin1Char(','));
}

// Each record's fields, the header first.
QList<QList<QByteArray>> csvRecords(const QByteArray& text) {
    QList<QList<QByteArray>> records;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            records << (line.endsWith('\r') ? line.chopped(1) : line).split(',');
    return records;
}

// What a reader of the files does without hand work: Python's csv module and pandas read
// every file, each with its header, every typed column typed (the registers, flags and 0/1
// columns as integers, both times as times). Prints each file's record count.
const char kReadBack[] = R"(
import csv, sys
import pandas
typed = ["DIRS", "PINS-out", "PINS-in"] + ["B%d" % i for i in range(14)] + ["W%d" % i for i in range(7)]
for name in sys.argv[1:]:
    with open(name, newline="") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    assert header[:2] == ["time", "DIRS"], name
    assert all(len(r) == len(header) for r in rows[1:]), name
    frame = pandas.read_csv(name)
    assert len(frame) == len(rows) - 1, name
    columns = typed + [c for c in frame.columns if c[:4] == "flag" and c[4:5].isdigit()] + ["heating", "door open"]
    for c in columns:
        assert frame[c].dtype.kind == "i", (name, c, str(frame[c].dtype))
    assert frame["W0"].equals(frame["B1"] * 256 + frame["B0"]), name
    assert pandas.to_datetime(frame["time"], format="%Y-%m-%d %H:%M:%S.%f").notna().all(), name
    assert pandas.to_datetime(frame["local time"], utc=True).notna().all(), name
    print(len(frame))
)";

}  // namespace

// The night-long run, in seconds: the module loses its port at least ten times, the log
// rotates every few kilobytes. Every packet the module sent to a reader is in the CSV files
// exactly once and in order (each record is told by its registers: the programme's packets
// are all different), nothing else is; each rotated capture holds its own CSV's packets;
// every gap and resume is in the events; Python's csv module and pandas read every file.
void TestPortResume::nightRunInSeconds() {
    constexpr int kPackets = 75, kIntervalMs = 100, kSpeed = 20;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ports = dir.filePath(QStringLiteral("ports"));
    const QStringList portArgs{QStringLiteral("--port"), QString::number(kPort), QStringLiteral("--ports-dir"), ports};

    // What the module sends: packet k reports programme time k x interval x speed.
    QHash<QString, int> packetOf;
    vantor::WashProgramme programme;
    for (int k = 0; k < kPackets; ++k)
        packetOf.insert(registerKey(programme.step(vantor::Millis(k * kIntervalMs * kSpeed))), k);
    QCOMPARE(packetOf.size(), kPackets);

    Tool sim;
    sim.process->start(kSimProgram,
                       portArgs + QStringList{QStringLiteral("--interval"), QString::number(kIntervalMs),
                                              QStringLiteral("--speed"), QString::number(kSpeed), QStringLiteral("--count"),
                                              QString::number(kPackets), QStringLiteral("--drop-every"), QStringLiteral("0.6"),
                                              QStringLiteral("--drop-for"), QStringLiteral("150")});
    QVERIFY(sim.waitFor(QStringLiteral("virtual module on COM7")));
    Tool log;
    log.process->start(kLogProgram, portArgs + QStringList{QStringLiteral("--output"), dir.filePath(QStringLiteral("soak.csv")),
                                                           QStringLiteral("--raw"), dir.filePath(QStringLiteral("soak.pcapng")),
                                                           QStringLiteral("--rotate"), QStringLiteral("4K")});
    QVERIFY(log.waitFor(QStringLiteral("logging COM7")));
    // The module stops by itself after its packets, and its port goes with it.
    QVERIFY2(sim.process->waitForFinished(60000), qPrintable(sim.out));
    sim.gather();
    QCOMPARE(sim.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process->exitCode(), 0);
    const int drops = int(sim.out.count(QStringLiteral(" dropped (")));
    QVERIFY2(drops >= 10, qPrintable(sim.out));
    QVERIFY2(log.waitFor(QStringLiteral("went away"), drops + 1), qPrintable(log.err));
    log.signal(SIGINT);
    QCOMPARE(log.finish(), 0);
    QCOMPARE(int(log.err.count(QStringLiteral("is back after"))), drops);

    static const QRegularExpression sent(QStringLiteral("after (\\d+) packets, (\\d+) of them"));
    const auto m = sent.match(sim.out);
    QVERIFY2(m.hasMatch(), qPrintable(sim.out));
    QCOMPARE(m.captured(1).toInt(), kPackets);
    const int reached = kPackets - m.captured(2).toInt();

    const QDir folder(dir.path());
    const QStringList csvs = folder.entryList({QStringLiteral("soak-*.csv")}, QDir::Files, QDir::Name);
    const QStringList raws = folder.entryList({QStringLiteral("soak-*.pcapng")}, QDir::Files, QDir::Name);
    QVERIFY2(csvs.size() >= 3, qPrintable(csvs.join(QLatin1Char(' '))));
    QCOMPARE(raws.size(), csvs.size());
    QList<int> logged;
    QList<int> perFile;
    for (qsizetype i = 0; i < csvs.size(); ++i) {
        QFile file(folder.filePath(csvs[i]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QList<QByteArray>> records = csvRecords(file.readAll());
        QVERIFY2(!records.isEmpty() && records.first().value(1) == "DIRS", qPrintable(csvs[i]));
        QStringList keys;
        for (qsizetype r = 1; r < records.size(); ++r) {
            const QString key = registerKey(records[r]);
            QVERIFY2(packetOf.contains(key), qPrintable(QStringLiteral("%1: %2").arg(csvs[i], key)));
            logged << packetOf.value(key);
            keys << key;
        }
        perFile << int(records.size() - 1);
        // The capture beside it replays to exactly these packets.
        QProcess replay;
        replay.start(kLogProgram, {QStringLiteral("--input"), folder.filePath(raws[i]), QStringLiteral("--quiet")});
        QVERIFY(replay.waitForFinished(kWaitMs));
        QStringList replayed;
        const QList<QList<QByteArray>> again = csvRecords(replay.readAllStandardOutput());
        for (qsizetype r = 1; r < again.size(); ++r)
            replayed << registerKey(again[r]);
        QCOMPARE(replayed, keys);
    }
    // In order and each once: nothing doubled at a boundary or after a return; as many as
    // reached a reader: nothing lost.
    for (qsizetype i = 1; i < logged.size(); ++i)
        QVERIFY2(logged[i] > logged[i - 1], qPrintable(QStringLiteral("packet %1 after %2").arg(logged[i]).arg(logged[i - 1])));
    QCOMPARE(int(logged.size()), reached);

    const QList<QJsonObject> events = readEvents(dir.filePath(QStringLiteral("soak.events.jsonl")));
    QCOMPARE(countEvents(events, QStringLiteral("gap")), drops + 1);
    QCOMPARE(countEvents(events, QStringLiteral("resume")), drops);
    QCOMPARE(int(events.size()), 2 * drops + 1);
    for (qsizetype i = 0; i < events.size(); ++i) {
        // A gap, then its resume, in turn.
        QCOMPARE(events[i].value(QStringLiteral("event")).toString(),
                 i % 2 == 0 ? QStringLiteral("gap") : QStringLiteral("resume"));
        if (i > 0)
            QVERIFY(events[i].value(QStringLiteral("local time")).toString() >=
                    events[i - 1].value(QStringLiteral("local time")).toString());
    }

    const QString script = dir.filePath(QStringLiteral("read_back.py"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kReadBack) > 0);
    }
    QProcess python;
    QStringList arguments{script};
    for (const QString& name : csvs)
        arguments << folder.filePath(name);
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    QVERIFY2(python.waitForStarted(kWaitMs), "no /usr/bin/python3 (scripts/common.sh installs it and python3-pandas)");
    QVERIFY(python.waitForFinished(kWaitMs));
    const QString pythonErr = QString::fromLocal8Bit(python.readAllStandardError());
    QVERIFY2(python.exitCode() == 0, qPrintable(pythonErr));
    QList<int> read;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            read << line.toInt();
    QCOMPARE(read, perFile);
}

// vantor-plot --port in its window: the port goes away (said once), another module under
// the name is reported and not opened, the first one comes back and the drawing goes on.
void TestPortResume::plotWaitsForTheSameModule() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ports = dir.filePath(QStringLiteral("ports"));
    const QStringList portArgs{QStringLiteral("--port"), QString::number(kPort), QStringLiteral("--ports-dir"), ports};
    Tool sim;
    sim.process->start(kSimProgram, portArgs + QStringList{QStringLiteral("--interval"), QStringLiteral("50"),
                                                           QStringLiteral("--drop-for"), QStringLiteral("0")});
    QVERIFY(sim.waitFor(QStringLiteral("virtual module on COM7")));
    Tool plot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    plot.process->setProcessEnvironment(environment);
    plot.process->start(kPlotProgram, portArgs);
    QVERIFY(opensTheModule(plot, sim));  // packets to draw
    sim.signal(SIGUSR1);
    QVERIFY(sim.waitFor(QStringLiteral("dropped (1)")));
    QVERIFY2(plot.waitFor(QStringLiteral("went away")), qPrintable(plot.err));
    QVERIFY2(plot.err.contains(QLatin1String("waiting for it to come back")), qPrintable(plot.err));

    otherModuleIsNotOpened(portArgs, plot);
    if (QTest::currentTestFailed())
        return;

    sim.signal(SIGUSR1);
    QVERIFY(sim.waitFor(QStringLiteral("back (")));
    QVERIFY2(plot.waitFor(QStringLiteral("is back after")), qPrintable(plot.err));
    QVERIFY(plot.process->state() == QProcess::Running);
    // Drawing on: the module's packets after the return have a reader.
    QVERIFY(opensTheModule(plot, sim));
    sim.signal(SIGINT);
    QCOMPARE(sim.finish(), 0);
    QVERIFY2(plot.waitFor(QStringLiteral("went away"), 2), qPrintable(plot.err));  // the module's end
    // The plot's end is the marker: whatever it was to say came before it.
    plot.signal(SIGTERM);
    plot.finish();
    plot.gather();
    QCOMPARE(int(plot.err.count(QStringLiteral("went away"))), 2);  // once for each loss
    QCOMPARE(int(plot.err.count(QStringLiteral("now leads to another device"))), 1);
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
    // A step of the wash mode on each side of the gap, and records around it.
    const auto modeSteps = [&] { return countEvents(readEvents(eventsFile), QStringLiteral("wash mode")); };
    QVERIFY(QTest::qWaitFor([&] { return modeSteps() >= 1; }, testing::kToolWaitMs));
    QVERIFY(recordsGrow(csv, 4));
    sim.signal(SIGUSR1);
    QVERIFY2(log.waitFor(QStringLiteral("is back after")), qPrintable(log.err));
    const int stepsBefore = modeSteps();
    QVERIFY(QTest::qWaitFor([&] { return modeSteps() > stepsBefore; }, testing::kToolWaitMs));
    QVERIFY(recordsGrow(csv, 4));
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
        return vantor::core::identifyPort(1, QString(), node, dir.filePath(QStringLiteral("by-id")),
                                          sys + QStringLiteral("/class/tty"));
    };
    const vantor::core::PortIdentity before = identityWith(serialBefore, QStringLiteral("before"));
    const vantor::core::PortIdentity after = identityWith(serialAfter, QStringLiteral("after"));
    QCOMPARE(before.device, node);
    QCOMPARE(before.id.isEmpty(), serialBefore.isEmpty());
    if (!serialBefore.isEmpty())
        QVERIFY(before.id.contains(serialBefore));
    QCOMPARE(vantor::core::isSameDevice(before, after), same);
    // A name that leads nowhere is never the device.
    QVERIFY(!vantor::core::isSameDevice(before, vantor::core::PortIdentity{}));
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
    QTest::newRow("bytes with their unit") << "512B" << qint64(512);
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
