// A module read over the network: a private ser2net on a pseudo-terminal and a private
// Mosquitto carrying a rig's raw chunks, read by vantor-log --input as a live port, against
// what the same bytes give from a file; a server that goes away and returns, one that cannot
// be reached at start, malformed addresses, and the relay that republishes a remote rig as
// COMn for the monitor's own port code.
#include "decoder.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "plot_live.h"
#include "port_names.h"
#include "raw_chunk.h"
#include "serial_port.h"
#include "simulation.h"
#include "timed_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tool_process.h"

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using testing::cpuTicks;
using testing::Tool;

const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
const QString kPlotProgram = QStringLiteral(VANTOR_PLOT_PROGRAM);
const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kSer2netProgram = QStringLiteral("/usr/sbin/ser2net");
constexpr int kWaitMs = 20000;  // only a guard against a hang

// The module's end of a serial line: a pseudo-terminal whose master the test writes. The test
// keeps the other end open too, so what it writes waits in the line while ser2net is away.
struct Rig {
    int master = -1;
    int slave = -1;
    QString device;
    Rig() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master, TCSANOW, &raw);
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        device = QString::fromLocal8Bit(name);
        unconfigure();
    }
    // ser2net opens the line when a client connects, sets it to 4800 baud and empties it: what
    // was sent before that is gone. The line starts at another rate, so that configured() tells
    // when ser2net has it.
    void unconfigure() const {
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfsetspeed(&tio, B9600);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    bool configured() const {
        return QTest::qWaitFor(
            [&] {
            termios tio{};
            return ::tcgetattr(slave, &tio) == 0 && ::cfgetospeed(&tio) == B4800;
            },
            kWaitMs);
    }
    ~Rig() {
        ::close(master);
        ::close(slave);
    }
    bool send(const QByteArray& bytes) const {
        qsizetype done = 0;
        for (int i = 0; i < 10000 && done < bytes.size(); ++i) {
            const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return done == bytes.size();
    }
    // True once the reader of the line (ser2net) has taken every byte sent: a server stopped
    // before that loses them with it, which is no fault of the logger's.
    bool taken() const {
        return QTest::qWaitFor(
            [&] {
            int n = 0;
            return ::ioctl(slave, FIONREAD, &n) == 0 && n == 0;
            },
            kWaitMs);
    }
};

// A private ser2net serving the rig's line on 127.0.0.1 as a raw TCP port, or as a telnet port
// that takes the line's settings (RFC 2217; on a pseudo-terminal it cannot set DTR and RTS).
struct Ser2net {
    explicit Ser2net(const QString& folder, bool telnet = false) : dir(folder), rfc2217(telnet) {}
    QString dir;
    bool rfc2217 = false;
    quint16 port = testing::freePort();
    std::unique_ptr<QProcess> process;

    bool start(const QString& device, int connections = 1) {
        QFile config(dir + QStringLiteral("/ser2net.yaml"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("%YAML 1.1\n---\n"
                                    "connection: &rig\n"
                                    "    accepter: %4tcp,127.0.0.1,%1\n"
                                    "    connector: serialdev,%2,%5,local\n"
                                    "    options:\n"
                                    "      max-connections: %3\n")
                         .arg(port)
                         .arg(device)
                         .arg(connections)
                         .arg(rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                         // Over RFC 2217 the client sets the line: ser2net's own default is another.
                         .arg(rfc2217 ? QStringLiteral("9600e72") : QStringLiteral("4800n81"))
                         .toUtf8());
        config.close();
        process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(kSer2netProgram, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config.fileName(),
                                         QStringLiteral("-P"), dir + QStringLiteral("/ser2net.pid")});
        if (!process->waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return testing::acceptsConnections(port) || process->state() == QProcess::NotRunning; },
                               10000) &&
               process->state() != QProcess::NotRunning;
    }
    void stop() {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    QString url() const { return QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "tcp").arg(port); }
    ~Ser2net() { stop(); }
};

// True once every byte sent on the rig is with the program reading ser2net's port: ser2net has
// read the line, and the loopback connection holds nothing in either direction. A server
// stopped before that takes the bytes with it, which is no fault of the reader's.
bool delivered(const Rig& rig, int port) {
    if (!rig.taken())
        return false;
    const auto queuesEmpty = [port] {
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile f(QString::fromLatin1(table));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            f.readLine();  // the header
            while (!f.atEnd()) {
                const QList<QByteArray> fields = f.readLine().simplified().split(' ');
                if (fields.size() < 5)
                    continue;
                const int local = fields[1].split(':').value(1).toInt(nullptr, 16);
                const int remote = fields[2].split(':').value(1).toInt(nullptr, 16);
                if ((local == port || remote == port) && fields[4] != "00000000:00000000")
                    return false;
            }
        }
        return true;
    };
    return QTest::qWaitFor(queuesEmpty, kWaitMs);
}

// n packets of the simulated programme from packet `first` on, a quarter of a second apart.
QList<vantor::core::RegisterImage> programme(int first, int n) {
    vantor::WashProgramme wash;
    QList<vantor::core::RegisterImage> images;
    for (int i = first; i < first + n; ++i)
        images << wash.step(vantor::Millis(250LL * i));
    return images;
}

QByteArray bytesOf(const QList<vantor::core::RegisterImage>& images) {
    QByteArray bytes;
    for (const auto& image : images)
        bytes += vantor::core::encodePacket(image);
    return bytes;
}

QList<QJsonObject> readJsonLines(const QString& path) {
    QList<QJsonObject> objects;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

QList<QJsonObject> records(const QList<QJsonObject>& objects) {
    QList<QJsonObject> out;
    for (const QJsonObject& o : objects)
        if (!o.contains(QStringLiteral("event")))
            out << o;
    return out;
}

QList<QJsonObject> eventsOf(const QList<QJsonObject>& objects, const QString& kind) {
    QList<QJsonObject> out;
    for (const QJsonObject& o : objects)
        if (o.value(QStringLiteral("event")).toString() == kind)
            out << o;
    return out;
}

// A record without its times: what the bytes decode to wherever they came from.
QList<QJsonObject> withoutTimes(QList<QJsonObject> objects) {
    for (QJsonObject& o : objects)
        for (const char* key : {"time", "local time", "line time s"})
            o.remove(QLatin1String(key));
    return objects;
}

// Waits until the JSON Lines file holds `count` records.
bool waitForRecords(const QString& path, int count) {
    return QTest::qWaitFor([&] { return records(readJsonLines(path)).size() >= count; }, kWaitMs);
}

// What vantor-log makes of bytes read from a file, as JSON Lines records without times.
QList<QJsonObject> fromFile(const QString& dir, const QByteArray& bytes) {
    QFile in(dir + QStringLiteral("/bytes.raw"));
    if (!in.open(QIODevice::WriteOnly) || in.write(bytes) != bytes.size())
        return {};
    in.close();
    const QString out = dir + QStringLiteral("/from-file.jsonl");
    Tool log;
    log.start(kLogProgram, {QStringLiteral("--input"), in.fileName(), QStringLiteral("--format"), QStringLiteral("jsonl"),
                            QStringLiteral("--output"), out, QStringLiteral("--quiet")});
    if (log.finish() != 0)
        return {};
    return withoutTimes(records(readJsonLines(out)));
}

QByteArray bigEndian(quint64 n) {
    QByteArray bytes(8, '\0');
    for (int i = 7; i >= 0; --i, n >>= 8)
        bytes[i] = char(n & 0xff);
    return bytes;
}

// A logger's raw chunk: version 0 as loggers before the batches published it (sequence
// number, run, arrival time, the bytes), version 1 with the bytes as reads of 7 bytes, each
// with a time of its own.
QByteArray chunk(quint64 sequence, quint64 run, const QByteArray& bytes, int version = 0) {
    if (version == 0)
        return bigEndian(sequence) + bigEndian(run) + bigEndian(0) + bytes;
    const qint64 start = 1767312000000000LL + qint64(sequence) * 100000;
    vantor::RawChunkBuilder builder;
    builder.begin(sequence, run, start);
    for (qsizetype at = 0; at < bytes.size(); at += 7)
        builder.add(bytes.mid(at, 7).toStdString(), start + at * 2083);
    return builder.take();
}

// The test's own publisher, standing in for a rig's logger.
struct Publisher {
    vantor::MqttClient client;
    explicit Publisher(quint16 port)
        : client([port] {
              vantor::MqttSettings s;
              s.host = QStringLiteral("127.0.0.1");
              s.port = port;
              return s;
          }()) {}
    bool connect() {
        QSignalSpy connected(&client, &vantor::MqttClient::connected);
        QString error;
        return client.start(&error) && connected.wait(10000);
    }
    bool send(const QByteArray& payload) {
        QSignalSpy published(&client, &vantor::MqttClient::published);
        return client.publish(QStringLiteral("lab/rig7/raw"), payload, 1, false) && published.wait(5000);
    }
};

// Sends the first chunk once the broker has taken `readers` subscriptions to the raw stream,
// and waits until check() says its subscribers have it.
template <typename Check>
bool sendFirst(const testing::MosquittoBroker& broker, int readers, Publisher& rig, const QByteArray& payload, Check check) {
    return broker.waitForSubscriptions(QStringLiteral("lab/rig7/raw"), readers) && rig.send(payload) &&
           QTest::qWaitFor(check, kWaitMs);
}

}  // namespace

class TestNetworkSource : public QObject {
    Q_OBJECT
private slots:
    void ser2netGivesWhatThePortGives_data();
    void ser2netGivesWhatThePortGives();
    void ser2netRestartedMidRun_data();
    void ser2netRestartedMidRun();
    void lostForGood_data();
    void lostForGood();
    void unreachableAtStart_data();
    void unreachableAtStart();
    void malformedAddresses_data();
    void malformedAddresses();
    void brokerRawStream_data();
    void brokerRawStream();
    void brokerRefusesWrongCredentials();
    void publishedRigReadBack_data();
    void publishedRigReadBack();
    void publishingLoggerGoesAndComesBack();
    void relays_data();
    void relays();
    void plotDrawsANetworkSourceLive_data();
    void plotDrawsANetworkSourceLive();
};

void TestNetworkSource::ser2netGivesWhatThePortGives_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw tcp") << false;
    QTest::newRow("rfc2217") << true;
}

// The records of a ser2net source are those of the same bytes read from a file, and its raw
// copy reads back to the very records of the live log, times and all. Over RFC 2217 the line
// is set to 4800 8N1 by the client (the pseudo-terminal starts at 9600 7E2), a 0xff in the
// stream comes through once, and the modem lines ser2net cannot set are named in a warning.
void TestNetworkSource::ser2netGivesWhatThePortGives() {
    QFETCH(bool, rfc2217);
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(!rig.device.isEmpty());
    termios line{};
    QCOMPARE(::tcgetattr(rig.slave, &line), 0);
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARODD)) | CS7 | PARENB | CSTOPB;
    QCOMPARE(::tcsetattr(rig.slave, TCSANOW, &line), 0);
    Ser2net server{dir.path(), rfc2217};
    QVERIFY(server.start(rig.device));
    const QString live = dir.filePath(QStringLiteral("live.jsonl"));
    const QString raw = dir.filePath(QStringLiteral("live.pcapng"));
    Tool log;
    log.start(kLogProgram, {QStringLiteral("--input"), server.url(), QStringLiteral("--format"), QStringLiteral("jsonl"),
                            QStringLiteral("--output"), live, QStringLiteral("--raw"), raw});
    QVERIFY2(log.waitFor(QStringLiteral("logging %1 (127.0.0.1:%2)").arg(server.url()).arg(server.port)), qPrintable(log.err));
    if (rfc2217) {
        QVERIFY2(log.waitFor(QStringLiteral("DTR")), qPrintable(log.err));
        QVERIFY2(log.waitFor(QStringLiteral("RTS")), qPrintable(log.err));
        QVERIFY2(log.err.contains(QLatin1String("warning: %1").arg(server.url())), qPrintable(log.err));
        QVERIFY2(!log.err.contains(QLatin1String("baud")) && !log.err.contains(QLatin1String("parity")), qPrintable(log.err));
    }
    // ser2net sets the line when it opens the device: 4800 8N1 either way (from its config
    // for raw tcp, from the client over RFC 2217, where its config says 9600 7E2).
    QVERIFY(QTest::qWaitFor(
        [&] {
        termios now{};
        return ::tcgetattr(rig.slave, &now) == 0 && ::cfgetospeed(&now) == B4800 && (now.c_cflag & CSIZE) == CS8 &&
               !(now.c_cflag & PARENB) && !(now.c_cflag & CSTOPB);
        },
        kWaitMs));

    // Line noise first (0xff among it, the telnet escape), then packets: both pass through
    // as the port gives them.
    const QByteArray bytes = QByteArray("\x13\x37\xff\xffnoise\xff", 10) + bytesOf(programme(0, 120));
    QVERIFY(rig.configured());
    QVERIFY(rig.send(bytes));
    QVERIFY(waitForRecords(live, 119));
    log.signal(SIGINT);
    QCOMPARE(log.finish(), 0);

    const QList<QJsonObject> got = readJsonLines(live);
    QCOMPARE(withoutTimes(records(got)), fromFile(dir.path(), bytes));
    QCOMPARE(records(got).size(), 120);
    // The raw copy is the very bytes the module sent: no telnet command among them, each 0xff
    // once.
    QFile capture(raw);
    QVERIFY(capture.open(QIODevice::ReadOnly));
    const QByteArray file = capture.readAll();
    vantor::core::TimedCaptureReader reader;
    reader.feed(std::string_view(file.constData(), std::size_t(file.size())));
    QByteArray captured;
    vantor::core::TimedCaptureReader::Record record;
    while (reader.next(record))
        captured.append(record.bytes.data(), qsizetype(record.bytes.size()));
    QCOMPARE(captured, bytes);
    QVERIFY(!records(got).first().value(QStringLiteral("time")).toString().isEmpty());

    Tool again;
    const QString replayed = dir.filePath(QStringLiteral("replayed.jsonl"));
    again.start(kLogProgram, {QStringLiteral("--input"), raw, QStringLiteral("--format"), QStringLiteral("jsonl"),
                              QStringLiteral("--output"), replayed, QStringLiteral("--quiet")});
    QCOMPARE(again.finish(), 0);
    QList<QJsonObject> fromCapture = readJsonLines(replayed);
    for (QJsonObject& o : fromCapture)
        o.remove(QStringLiteral("line time s"));
    QList<QJsonObject> liveRecords = records(got);
    for (QJsonObject& o : liveRecords)
        o.remove(QStringLiteral("line time s"));
    QCOMPARE(fromCapture, liveRecords);
}

void TestNetworkSource::ser2netRestartedMidRun_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw tcp") << false;
    QTest::newRow("rfc2217") << true;
}

// ser2net stopped and started again: the log says so once, waits idle, records the gap and
// the resume, and every packet sent after the return is in the log. Over RFC 2217 the line is
// set again on the new connection.
void TestNetworkSource::ser2netRestartedMidRun() {
    QFETCH(bool, rfc2217);
    QTemporaryDir dir;
    Rig rig;
    Ser2net server{dir.path(), rfc2217};
    QVERIFY(server.start(rig.device));
    const QString live = dir.filePath(QStringLiteral("live.jsonl"));
    Tool log;
    log.start(kLogProgram, {QStringLiteral("--input"), server.url(), QStringLiteral("--format"), QStringLiteral("jsonl"),
                            QStringLiteral("--output"), live});
    QVERIFY(log.waitFor(QStringLiteral("logging ")));
    const QList<vantor::core::RegisterImage> before = programme(0, 40);
    const QList<vantor::core::RegisterImage> after = programme(40, 40);
    QVERIFY(rig.configured());
    QVERIFY(rig.send(bytesOf(before)));
    QVERIFY(waitForRecords(live, 39));
    QVERIFY(delivered(rig, server.port));

    server.stop();
    rig.unconfigure();
    QVERIFY(log.waitFor(QStringLiteral("went away: the other end closed the connection")));
    // While it waits it only sleeps between tries.
    const long long cpuBefore = cpuTicks(log.process->processId());
    QTest::qWait(2000);
    const long long cpuUsed = cpuTicks(log.process->processId()) - cpuBefore;
    QVERIFY2(cpuUsed <= 10, qPrintable(QStringLiteral("%1 ticks while waiting").arg(cpuUsed)));
    QVERIFY(server.start(rig.device));
    QVERIFY2(log.waitFor(QStringLiteral("is back after")), qPrintable(log.err));
    // The modem lines a pseudo-terminal lacks, named for each connection: the first when it
    // ended, the second once the wait for the answers is over.
    if (rfc2217)
        QVERIFY2(log.waitFor(QStringLiteral("(DTR, RTS)"), 2), qPrintable(log.err));
    QVERIFY(rig.configured());
    QVERIFY(rig.send(bytesOf(after)));
    // One more packet as a marker: once its record is written, every packet before it is in.
    QVERIFY(rig.send(bytesOf(programme(80, 2))));
    QVERIFY(waitForRecords(live, 81));
    log.signal(SIGINT);
    QCOMPARE(log.finish(), 0);

    QCOMPARE(log.err.count(QStringLiteral("went away")), 1);
    QCOMPARE(log.err.count(QStringLiteral("(DTR, RTS)")), rfc2217 ? 2 : 0);
    const QList<QJsonObject> got = readJsonLines(live);
    QCOMPARE(withoutTimes(records(got)).mid(0, 80), fromFile(dir.path(), bytesOf(before + after)));
    const auto gaps = eventsOf(got, QStringLiteral("gap"));
    const auto resumes = eventsOf(got, QStringLiteral("resume"));
    QCOMPARE(gaps.size(), 1);
    QCOMPARE(resumes.size(), 1);
    QCOMPARE(gaps.first().value(QStringLiteral("port")).toString(), server.url());
    QVERIFY(resumes.first().value(QStringLiteral("gap s")).toDouble() >= 2.0);
}

void TestNetworkSource::lostForGood_data() {
    QTest::addColumn<bool>("resume");
    QTest::addColumn<int>("status");
    QTest::newRow("--no-resume ends the log") << false << 1;
    QTest::newRow("Ctrl-C in the gap") << true << 0;
}

// ser2net goes and does not come back: with --no-resume the log ends with status 1, else it
// waits until Ctrl-C ends it with 0; either way every packet that came is kept.
void TestNetworkSource::lostForGood() {
    QFETCH(bool, resume);
    QFETCH(int, status);
    QTemporaryDir dir;
    Rig rig;
    Ser2net server{dir.path()};
    QVERIFY(server.start(rig.device));
    const QString live = dir.filePath(QStringLiteral("live.jsonl"));
    QStringList arguments{QStringLiteral("--input"),  server.url(), QStringLiteral("--format"), QStringLiteral("jsonl"),
                          QStringLiteral("--output"), live};
    if (!resume)
        arguments << QStringLiteral("--no-resume");
    Tool log;
    log.start(kLogProgram, arguments);
    QVERIFY(log.waitFor(QStringLiteral("logging ")));
    QVERIFY(rig.configured());
    QVERIFY(rig.send(bytesOf(programme(0, 12))));
    QVERIFY(waitForRecords(live, 11));
    QVERIFY(delivered(rig, server.port));
    server.stop();
    QVERIFY(log.waitFor(QStringLiteral("went away")));
    if (resume)
        log.signal(SIGINT);  // in the gap: it said so
    QCOMPARE(log.finish(), status);
    QCOMPARE(records(readJsonLines(live)).size(), 12);
}

void TestNetworkSource::unreachableAtStart_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("deviceMissing");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<bool>("comesLater");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("rfc2217");
    const QString local = QStringLiteral("127.0.0.1");
    const QString nowhere = QStringLiteral("no-such-rig.invalid");
    const QString deviceSaid = QStringLiteral("said \"Device open failure");
    QTest::newRow("refused, then ser2net starts")
        << local << false << true << true << "the connection was refused" << 0 << false;
    QTest::newRow("refused, --no-resume") << local << false << false << false << "the connection was refused" << 1 << false;
    QTest::newRow("no such host, --no-resume") << nowhere << false << false << false << "cannot be resolved" << 1 << false;
    QTest::newRow("no such host, Ctrl-C") << nowhere << false << true << false << "cannot be resolved" << 0 << false;
    QTest::newRow("ser2net without its device, --no-resume") << local << true << false << false << deviceSaid << 1 << false;
    QTest::newRow("ser2net without its device, Ctrl-C") << local << true << true << false << deviceSaid << 0 << false;
    QTest::newRow("rfc2217: refused, then ser2net starts")
        << local << false << true << true << "the connection was refused" << 0 << true;
    QTest::newRow("rfc2217: no such host, --no-resume")
        << nowhere << false << false << false << "cannot be resolved" << 1 << true;
    QTest::newRow("rfc2217: ser2net without its device, --no-resume")
        << local << true << false << false << deviceSaid << 1 << true;
    QTest::newRow("rfc2217: ser2net without its device, Ctrl-C") << local << true << true << false << deviceSaid << 0 << true;
}

// A source that cannot be reached at start is said once and tried again (a rig that boots
// later is logged), unless --no-resume; the output is not touched before the source is there.
void TestNetworkSource::unreachableAtStart() {
    QFETCH(QString, host);
    QFETCH(bool, deviceMissing);
    QFETCH(bool, resume);
    QFETCH(bool, comesLater);
    QFETCH(QString, said);
    QFETCH(int, status);
    QFETCH(bool, rfc2217);
    QTemporaryDir dir;
    Rig rig;
    Ser2net server{dir.path(), rfc2217};
    if (deviceMissing)
        QVERIFY(server.start(dir.filePath(QStringLiteral("ttyUSB-unplugged"))));
    const QString output = dir.filePath(QStringLiteral("run.jsonl"));
    QFile old(output);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("yesterday\n") == 10);
    old.close();
    QStringList arguments{
        QStringLiteral("--input"),  QStringLiteral("%1://%2:%3").arg(rfc2217 ? "rfc2217" : "tcp", host).arg(server.port),
        QStringLiteral("--format"), QStringLiteral("jsonl"),
        QStringLiteral("--output"), output};
    if (!resume)
        arguments << QStringLiteral("--no-resume");
    Tool log;
    log.start(kLogProgram, arguments);
    QVERIFY2(log.waitFor(said), qPrintable(log.err));
    if (resume) {
        QTest::qWait(1200);  // a few tries go by
        log.gather();
        QCOMPARE(log.err.count(said), 1);
        QVERIFY(!log.err.contains(QStringLiteral("logging")));
        QFile kept(output);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("yesterday\n"));
    }
    if (comesLater) {
        QVERIFY(server.start(rig.device));
        QVERIFY2(log.waitFor(QStringLiteral("logging ")), qPrintable(log.err));
        QVERIFY(rig.configured());
        QVERIFY(rig.send(bytesOf(programme(0, 11))));
        QVERIFY(waitForRecords(output, 10));
    }
    if (resume)
        log.signal(SIGINT);
    QCOMPARE(log.finish(), status);
    if (!comesLater) {
        QFile kept(output);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("yesterday\n"));
    }
}

void TestNetworkSource::malformedAddresses_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    const QString tcp = QStringLiteral("tcp://127.0.0.1:1");
    QTest::newRow("no port") << kLogProgram << QStringList{"--input", "tcp://rig7"} << "no port: tcp://HOST:PORT";
    QTest::newRow("port out of range") << kLogProgram << QStringList{"--input", "tcp://rig7:70000"}
                                       << "the port must be a number from 1 to 65535";
    QTest::newRow("unknown scheme") << kLogProgram << QStringList{"--input", "udp://rig7:4001"} << "unknown kind of address";
    QTest::newRow("credentials in the URL")
        << kLogProgram << QStringList{"--input", "mqtt://me:secret@broker/lab/rig7"} << "no user or password in the address";
    QTest::newRow("wildcard in a raw stream")
        << kLogProgram << QStringList{"--input", "mqtt://broker/lab/+/raw"} << "a topic with + or # would mix several";
    QTest::newRow("publishing what it reads")
        << kLogProgram << QStringList{"--input", "mqtt://broker/lab/rig7/raw", "--publish", "mqtt://broker/lab/rig7"}
        << "the log would read what it publishes";
    QTest::newRow("plot: a records topic") << kPlotProgram << QStringList{"--input", "mqtt://broker/lab/rig7/records"}
                                           << "holds records, not a raw stream";
    QTest::newRow("broker options without a broker")
        << kLogProgram << QStringList{"--input", tcp, "--client-id", "x"} << "apply to a broker";
    QTest::newRow("plot: no host") << kPlotProgram << QStringList{"--input", "tcp://:4001"} << "no host";
    QTest::newRow("rfc2217 no port") << kLogProgram << QStringList{"--input", "rfc2217://rig7"}
                                     << "no port: rfc2217://HOST:PORT";
    QTest::newRow("plot: rfc2217 with a path")
        << kPlotProgram << QStringList{"--input", "rfc2217://rig7:4002/dev/ttyUSB0"} << "only HOST:PORT";
    QTest::newRow("plot: a file from a live source")
        << kPlotProgram << QStringList{"--input", tcp, "--output", "x.svg"} << "a network source draws in a window";
}

void TestNetworkSource::malformedAddresses() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    Tool tool;
    tool.start(program, arguments);
    QCOMPARE(tool.finish(), 2);
    QVERIFY2(tool.err.contains(said), qPrintable(tool.err));
    QVERIFY(!tool.err.contains(QStringLiteral("secret")));
}

void TestNetworkSource::brokerRawStream_data() {
    QTest::addColumn<int>("version");  // 2: both, by turns
    QTest::newRow("version 0") << 0;
    QTest::newRow("version 1") << 1;
    QTest::newRow("both versions") << 2;
}

// A rig's raw chunks on a broker decode as the bytes do, in either payload version; a chunk
// seen twice is taken once, a missing one is a gap, a message that is no chunk is ignored,
// and every subscriber gets the stream.
void TestNetworkSource::brokerRawStream() {
    QFETCH(int, version);
    const auto versionOf = [version](int c) { return version == 2 ? c % 2 : version; };
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QString first = dir.filePath(QStringLiteral("first.jsonl"));
    const QString second = dir.filePath(QStringLiteral("second.jsonl"));
    Tool logA, logB;
    logA.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/rig7")), QStringLiteral("--format"),
                             QStringLiteral("jsonl"), QStringLiteral("--output"), first});
    logB.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/rig7/raw")), QStringLiteral("--format"),
                             QStringLiteral("jsonl"), QStringLiteral("--output"), second});
    QVERIFY2(logA.waitFor(QStringLiteral("logging mqtt://")), qPrintable(logA.err));
    QVERIFY2(logB.waitFor(QStringLiteral("logging mqtt://")), qPrintable(logB.err));

    Publisher rig(broker.port());
    QVERIFY(rig.connect());
    constexpr quint64 kRun = 1767312000000000ULL;
    const QList<vantor::core::RegisterImage> images = programme(0, 50);
    QByteArray delivered = bytesOf(images.mid(0, 5));
    QVERIFY(sendFirst(broker, 2, rig, chunk(1, kRun, delivered, versionOf(0)),
                      [&] { return records(readJsonLines(first)).size() >= 4 && records(readJsonLines(second)).size() >= 4; }));
    for (int c = 1; c < 10; ++c) {
        const QByteArray bytes = bytesOf(images.mid(c * 5, 5));
        if (c == 6)
            continue;  // lost on the way
        QVERIFY(rig.send(chunk(quint64(c + 1), kRun, bytes, versionOf(c))));
        if (c == 3)
            QVERIFY(rig.send(chunk(quint64(c + 1), kRun, bytes, versionOf(c))));  // sent again
        if (c == 4)  // an unknown version, and a version 1 message cut short
            for (const QByteArray& forged :
                 {QByteArray("\xff\x02", 2) + chunk(99, kRun, bytes, 1).mid(2), chunk(99, kRun, bytes, 1).chopped(3)})
                QVERIFY(rig.send(forged));
        delivered += bytes;
    }
    QVERIFY(waitForRecords(first, 44));
    QVERIFY(waitForRecords(second, 44));
    for (Tool* log : {&logA, &logB}) {
        log->signal(SIGINT);
        QCOMPARE(log->finish(), 0);
    }
    rig.client.stop();

    for (const QString& path : {first, second}) {
        const QList<QJsonObject> got = readJsonLines(path);
        QCOMPARE(withoutTimes(records(got)), fromFile(dir.path(), delivered));
        const auto gaps = eventsOf(got, QStringLiteral("gap"));
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(gaps.first().value(QStringLiteral("reason")).toString(),
                 QStringLiteral("1 chunk of the raw stream did not come"));
        QCOMPARE(eventsOf(got, QStringLiteral("resume")).size(), 1);
    }
}

// A broker that takes only known users: wrong credentials end the run with status 2, at once
// and without the secret in the message; the right ones, from a private file, let it in.
void TestNetworkSource::brokerRefusesWrongCredentials() {
    QTemporaryDir dir;
    const QString passwords = dir.filePath(QStringLiteral("passwords"));
    const auto writePrivate = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
               file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    // Written in plain text and hashed in place, so the secret stands on no command line.
    QVERIFY(writePrivate(passwords, "lab:s3cret-right\n"));
    QProcess hash;
    hash.start(QStringLiteral("/usr/bin/mosquitto_passwd"), {QStringLiteral("-U"), passwords});
    QVERIFY(hash.waitForFinished(kWaitMs));
    QCOMPARE(hash.exitCode(), 0);
    testing::MosquittoBroker broker(dir.path(), passwords);
    QVERIFY(broker.start());
    const QString wrong = dir.filePath(QStringLiteral("wrong"));
    const QString right = dir.filePath(QStringLiteral("right"));
    QVERIFY(writePrivate(wrong, "username lab\npassword s3cret-wrong\n"));
    QVERIFY(writePrivate(right, "username lab\npassword s3cret-right\n"));
    const QString output = dir.filePath(QStringLiteral("run.jsonl"));

    Tool refused;
    refused.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/rig7")),
                                QStringLiteral("--credentials"), wrong, QStringLiteral("--output"), output});
    QCOMPARE(refused.finish(), 2);
    QVERIFY2(refused.err.contains(QStringLiteral("refused")), qPrintable(refused.err));
    QVERIFY(!refused.err.contains(QStringLiteral("s3cret")));
    QVERIFY(!QFile::exists(output));

    Tool allowed;
    allowed.start(kLogProgram,
                  {QStringLiteral("--input"), broker.url(QStringLiteral("lab/rig7")), QStringLiteral("--credentials"), right,
                   QStringLiteral("--output"), output, QStringLiteral("--duration"), QStringLiteral("1")});
    QVERIFY2(allowed.waitFor(QStringLiteral("logging mqtt://")), qPrintable(allowed.err));
    QCOMPARE(allowed.finish(), 0);
    QVERIFY(!allowed.err.contains(QStringLiteral("s3cret")));
}

void TestNetworkSource::publishedRigReadBack_data() {
    QTest::addColumn<bool>("overSer2net");
    QTest::newRow("a port") << false;
    QTest::newRow("a rig over ser2net") << true;
}

// A rig published by vantor-log --publish, from its port or from ser2net, and read back from
// the broker elsewhere: the remote log has the publishing log's records, one for one.
void TestNetworkSource::publishedRigReadBack() {
    QFETCH(bool, overSer2net);
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QString remote = dir.filePath(QStringLiteral("remote.jsonl"));
    const QString local = dir.filePath(QStringLiteral("local.jsonl"));
    Tool reader;
    reader.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/rig7")), QStringLiteral("--format"),
                               QStringLiteral("jsonl"), QStringLiteral("--output"), remote});
    QVERIFY2(reader.waitFor(QStringLiteral("logging mqtt://")), qPrintable(reader.err));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/rig7/raw"), 1));

    const QString ports = dir.filePath(QStringLiteral("ports"));
    Rig rig;
    Ser2net server{dir.path()};
    Tool sim;
    QStringList source{QStringLiteral("--port"), QStringLiteral("7"), QStringLiteral("--ports-dir"), ports};
    if (overSer2net) {
        QVERIFY(server.start(rig.device));
        source = QStringList{QStringLiteral("--input"), server.url()};
    } else {
        sim.start(kSimProgram, source + QStringList{QStringLiteral("--interval"), QStringLiteral("20"),
                                                    QStringLiteral("--count"), QStringLiteral("80")});
        QVERIFY(sim.waitFor(QStringLiteral("virtual module on COM7")));
    }
    Tool publisher;
    publisher.start(kLogProgram,
                    source + QStringList{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--output"), local,
                                         QStringLiteral("--publish"), broker.url(QStringLiteral("lab/rig7"))});
    QVERIFY2(publisher.waitFor(QStringLiteral("logging ")), qPrintable(publisher.err));
    if (overSer2net) {
        QVERIFY(rig.configured());
        QVERIFY(rig.send(bytesOf(programme(0, 50))));
    }
    QVERIFY(waitForRecords(local, 40));
    publisher.signal(SIGINT);
    QCOMPARE(publisher.finish(), 0);
    const QList<QJsonObject> sent = withoutTimes(records(readJsonLines(local)));
    QVERIFY(sent.size() >= 40);
    QVERIFY(waitForRecords(remote, int(sent.size()) - 1));
    // Nothing more comes: the publisher's offline status, sent after all of it, is there.
    QVERIFY2(reader.waitFor(QStringLiteral("went offline (normal end)")), qPrintable(reader.err));
    reader.signal(SIGINT);
    QCOMPARE(reader.finish(), 0);
    QCOMPARE(withoutTimes(records(readJsonLines(remote))), sent);
}

// The rig's logger killed: its last will makes a gap in the remote log, said once; a new run of
// it ends the gap, without a second one for the new run, and its records follow.
void TestNetworkSource::publishingLoggerGoesAndComesBack() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QString remote = dir.filePath(QStringLiteral("remote.jsonl"));
    Tool reader;
    reader.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/rig7")), QStringLiteral("--format"),
                               QStringLiteral("jsonl"), QStringLiteral("--output"), remote});
    QVERIFY2(reader.waitFor(QStringLiteral("logging mqtt://")), qPrintable(reader.err));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/rig7/raw"), 1));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/rig7/status"), 1));

    const QString ports = dir.filePath(QStringLiteral("ports"));
    const QStringList port{QStringLiteral("--port"), QStringLiteral("7"), QStringLiteral("--ports-dir"), ports};
    Tool sim;
    sim.start(kSimProgram, port + QStringList{QStringLiteral("--interval"), QStringLiteral("20")});
    QVERIFY(sim.waitFor(QStringLiteral("virtual module on COM7")));
    const QStringList publish = port + QStringList{QStringLiteral("--output"), QStringLiteral("/dev/null"),
                                                   QStringLiteral("--publish"), broker.url(QStringLiteral("lab/rig7"))};
    {
        Tool first;
        first.start(kLogProgram, publish);
        QVERIFY(waitForRecords(remote, 20));
        first.signal(SIGKILL);
        QCOMPARE(first.process->waitForFinished(kWaitMs), true);
    }
    QVERIFY2(reader.waitFor(QStringLiteral("went away: the rig's logger went offline (connection lost)")),
             qPrintable(reader.err));
    const int before = int(records(readJsonLines(remote)).size());
    Tool second;
    second.start(kLogProgram, publish);
    QVERIFY2(reader.waitFor(QStringLiteral("is back after")), qPrintable(reader.err));
    QVERIFY(waitForRecords(remote, before + 20));
    second.signal(SIGINT);
    QCOMPARE(second.finish(), 0);
    // A normal end is a gap too.
    QVERIFY2(reader.waitFor(QStringLiteral("went offline (normal end)")), qPrintable(reader.err));
    reader.signal(SIGINT);
    QCOMPARE(reader.finish(), 0);
    const QList<QJsonObject> got = readJsonLines(remote);
    QCOMPARE(eventsOf(got, QStringLiteral("gap")).size(), 2);
    QCOMPARE(eventsOf(got, QStringLiteral("resume")).size(), 1);
    QCOMPARE(reader.err.count(QStringLiteral("went away")), 2);
}

void TestNetworkSource::relays_data() {
    QTest::addColumn<bool>("broker");
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("ser2net") << false << false;
    QTest::newRow("ser2net, rfc2217") << false << true;
    QTest::newRow("broker") << true << false;
}

// Two relays of one rig, each its own COMn: the monitor's port code opens either through the
// ports folder and receives the very packets the rig sent; the port dialog says what it is.
void TestNetworkSource::relays() {
    QFETCH(bool, broker);
    QFETCH(bool, rfc2217);
    QTemporaryDir dir;
    const QString ports = dir.filePath(QStringLiteral("ports"));
    Rig rig;
    Ser2net server{dir.path(), rfc2217};
    testing::MosquittoBroker mosquitto(dir.path());
    QString source;
    if (broker) {
        QVERIFY(mosquitto.start());
        source = mosquitto.url(QStringLiteral("lab/rig7"));
    } else {
        QVERIFY(server.start(rig.device, 2));
        source = server.url();
    }
    Tool relays[2];
    for (int i = 0; i < 2; ++i) {
        relays[i].start(kLogProgram,
                        {QStringLiteral("--input"), source, QStringLiteral("--tee"), QString::number(11 + i),
                         QStringLiteral("--ports-dir"), ports, QStringLiteral("--output"), QStringLiteral("/dev/null")});
        QVERIFY2(relays[i].waitFor(QStringLiteral("passing the stream on to COM%1").arg(11 + i)), qPrintable(relays[i].err));
    }

    vantor::core::SerialPort comm[2];
    QByteArray got[2];
    for (int i = 0; i < 2; ++i) {
        const vantor::core::PortDescription what = vantor::core::describePort(11 + i, ports, {});
        QVERIFY2(what.what.startsWith(QStringLiteral("relay of %1").arg(source)), qPrintable(what.what));
        comm[i].setPortsDir(ports);
        comm[i].setPortNumber(11 + i);
        comm[i].setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
        comm[i].setReceiveThreshold(1);
        comm[i].open();
        QObject::connect(&comm[i], &vantor::core::SerialPort::received, &comm[i], [&, i] { got[i] += comm[i].readAll(); });
    }
    const QList<vantor::core::RegisterImage> images = programme(0, 30);
    const QByteArray bytes = bytesOf(images);
    std::unique_ptr<Publisher> publisher;
    if (broker) {
        publisher = std::make_unique<Publisher>(mosquitto.port());
        QVERIFY(publisher->connect());
        const QByteArray firstChunk = bytesOf(images.mid(0, 10));
        QVERIFY(sendFirst(mosquitto, 2, *publisher, chunk(1, 7, firstChunk),
                          [&] { return got[0].size() >= firstChunk.size() && got[1].size() >= firstChunk.size(); }));
        for (int c = 1; c < 3; ++c)
            QVERIFY(publisher->send(chunk(quint64(c + 1), 7, bytesOf(images.mid(c * 10, 10)))));
    } else {
        QVERIFY(rig.configured());
        QVERIFY(rig.send(bytes));
    }
    QVERIFY(QTest::qWaitFor([&] { return got[0].size() >= bytes.size() && got[1].size() >= bytes.size(); }, kWaitMs));
    for (int i = 0; i < 2; ++i) {
        vantor::core::PacketDecoder decoder;
        decoder.append(got[i] + QByteArray(1, '\0'));
        QList<vantor::core::RegisterImage> decoded;
        vantor::core::RegisterImage image;
        for (int n = 0; n < 100 && decoder.parsePacket(image); ++n)
            decoded << image;
        QCOMPARE(decoded, images);
        comm[i].close();
        relays[i].signal(SIGINT);
        QCOMPARE(relays[i].finish(), 0);
        QVERIFY(!QFile::exists(vantor::core::portLinkPath(ports, 11 + i)));
    }
    if (publisher)
        publisher->client.stop();
}

// vantor-plot's live source over the network: the packets as sent, the loss told, and after the
// return the new packets drawn too.
void TestNetworkSource::plotDrawsANetworkSourceLive_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("raw tcp") << false;
    QTest::newRow("rfc2217") << true;
}

void TestNetworkSource::plotDrawsANetworkSourceLive() {
    QFETCH(bool, rfc2217);
    QTemporaryDir dir;
    Rig rig;
    Ser2net server{dir.path(), rfc2217};
    QVERIFY(server.start(rig.device));
    vantor::PlotData data;
    vantor::PlotLive live(data);
    QSignalSpy connected(&live, &vantor::PlotLive::connected);
    QSignalSpy lost(&live, &vantor::PlotLive::portLost);
    vantor::core::SourceAddress address;
    QString error;
    QVERIFY(vantor::core::parseSourceAddress(server.url(), &address, &error));
    live.openNetwork(address, {});
    QVERIFY(connected.wait(kWaitMs));
    const auto waitForPackets = [&](std::size_t n) { return QTest::qWaitFor([&] { return live.packets() >= n; }, kWaitMs); };
    QVERIFY(rig.configured());
    QVERIFY(rig.send(bytesOf(programme(0, 21))));
    QVERIFY(waitForPackets(20));
    QVERIFY(delivered(rig, server.port));
    server.stop();
    rig.unconfigure();
    QVERIFY(lost.wait(kWaitMs));
    QCOMPARE(live.packets(), std::size_t(21));  // the last one too, at the loss
    QSignalSpy back(&live, &vantor::PlotLive::portBack);
    QVERIFY(server.start(rig.device));
    QVERIFY(back.wait(kWaitMs));
    QCOMPARE(connected.count(), 1);  // the first reach only; the return is portBack
    QVERIFY(rig.configured());
    QVERIFY(rig.send(bytesOf(programme(21, 10))));
    QVERIFY(waitForPackets(30));
    // The time away is a gap on the axis, not a line drawn across it.
    QCOMPARE(data.gaps().size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TestNetworkSource)
#include "test_network_source.moc"
