// A rig on a broker: the MQTT client against a private Mosquitto, vantor-log --publish beside
// its local log (what a subscriber gets, a broker that restarts, one that is not there at
// start, a logger that is killed), the collector that writes one file per rig, and the
// command lines that are refused.
#include "flat_json_object.h"
#include "lab_collector.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "packet_log.h"
#include "raw_chunk.h"
#include "rig_state_file.h"
#include "timed_capture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "tool_process.h"

#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

using testing::Tool;

const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kPlotProgram = QStringLiteral(VANTOR_PLOT_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang

// Waits until done() holds, the event loop running meanwhile; bounded in time.
template <typename Done>
bool waitUntil(Done done, int ms = kWaitMs) {
    return QTest::qWaitFor(done, ms);
}

// A virtual module on COMport in ports, a packet every 50 ms.
void startSim(Tool& sim, const QString& ports, int port, const QStringList& more = {}) {
    sim.start(kSimProgram, QStringList{QStringLiteral("--ports-dir"), ports, QStringLiteral("--port"), QString::number(port),
                                       QStringLiteral("--interval"), QStringLiteral("50")} +
                               more);
    QVERIFY(sim.process->waitForReadyRead(kWaitMs));
}

vantor::MqttSettings localSettings(quint16 port) {
    vantor::MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    return settings;
}

// Whatever a subscription brings, per topic, in order.
struct Subscriber {
    explicit Subscriber(vantor::MqttSettings settings) : client(std::move(settings)) {
        QObject::connect(&client, &vantor::MqttClient::messageReceived, &client,
                         [this](const QString& topic, const QByteArray& payload) { got[topic].append(payload); });
    }
    bool start(const QString& filter) {
        QString error;
        client.subscribe(filter, 1);
        // A topic of its own after it: the broker takes subscriptions in order, so once a
        // retained probe there comes back, the filter is in place too.
        const QString probe = QStringLiteral("testing/probe/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        client.subscribe(probe, 1);
        if (!client.start(&error))
            return false;
        if (!waitUntil([&] { return client.isConnected(); }))
            return false;
        return client.publish(probe, "probe", 1, true) && waitUntil([&] { return got.contains(probe); });
    }
    QJsonObject lastJson(const QString& topic) const {
        return got.value(topic).isEmpty() ? QJsonObject() : QJsonDocument::fromJson(got.value(topic).last()).object();
    }
    vantor::MqttClient client;
    QMap<QString, QList<QByteArray>> got;
};

QList<QByteArray> lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = file.readAll().split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// A published record or event without its sequence number and run: the object the local log
// has. The numbers come first, as the publisher writes them.
QByteArray unnumbered(const QByteArray& payload, quint64* seq = nullptr, quint64* run = nullptr) {
    static const QRegularExpression numbers(QStringLiteral("^\\{\"seq\":(\\d+),\"run\":(\\d+),?"));
    const auto m = numbers.match(QString::fromUtf8(payload));
    if (!m.hasMatch())
        return {};
    if (seq)
        *seq = m.captured(1).toULongLong();
    if (run)
        *run = m.captured(2).toULongLong();
    return "{" + payload.mid(m.capturedLength());
}

// One read of the port: when it arrived and its bytes.
struct TimedRead {
    qint64 utcMicros = 0;
    QByteArray bytes;
    bool operator==(const TimedRead&) const = default;
};

// The reads a timed capture (--raw) holds, as the logger took them from the port.
QList<TimedRead> captureReads(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    vantor::core::TimedCaptureReader reader;
    reader.feed(std::string_view(all.constData(), std::size_t(all.size())));
    QList<TimedRead> reads;
    vantor::core::TimedCaptureReader::Record record;
    while (reader.next(record))
        reads.append({record.utcMicros, QByteArray(record.bytes.data(), qsizetype(record.bytes.size()))});
    return reads;
}

// The reads the raw messages carry, in order: every one a version 1 payload of this run,
// numbered on from 1 with none missing (one seen again, as QoS 1 may bring it, is skipped),
// none holding reads more than 100 ms apart; else empty, with what is wrong in *problem.
// *batched: a message held more than one read.
QList<TimedRead> publishedReads(const QList<QByteArray>& payloads, quint64 run, QString* problem, bool* batched) {
    QList<TimedRead> reads;
    quint64 last = 0;
    *batched = false;
    for (const QByteArray& payload : payloads) {
        vantor::RawChunk chunk;
        if (!vantor::decodeRawChunk(payload, &chunk) || chunk.version != 1) {
            *problem = QStringLiteral("not a version 1 payload: %1").arg(QString::fromLatin1(payload.left(32).toHex()));
            return {};
        }
        if (chunk.run != run) {
            *problem = QStringLiteral("run %1, not %2").arg(chunk.run).arg(run);
            return {};
        }
        if (chunk.sequence <= last)
            continue;
        if (chunk.sequence != last + 1) {
            *problem = QStringLiteral("message %1 after %2").arg(chunk.sequence).arg(last);
            return {};
        }
        last = chunk.sequence;
        const qint64 first = chunk.reads.first().utcMicros;
        if (chunk.reads.last().utcMicros - first >= 100000) {
            *problem = QStringLiteral("message %1 spans %2 us").arg(chunk.sequence).arg(chunk.reads.last().utcMicros - first);
            return {};
        }
        *batched = *batched || chunk.reads.size() > 1;
        for (const vantor::RawRead& read : chunk.reads)
            reads.append({read.utcMicros, read.bytes});
    }
    return reads;
}

void writeFile(const QString& path, const QByteArray& text, QFile::Permissions permissions) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// A record on a rig of its own (lab/marker), published after everything else a test sent:
// once the collector has written it to dir, what came before it has been taken too.
bool sendMarker(const testing::MosquittoBroker& broker, const QString& dir, const QString& rig = QStringLiteral("marker")) {
    vantor::MqttClient client(localSettings(broker.port()));
    QString error;
    if (!client.start(&error) || !waitUntil([&] { return client.isConnected(); }))
        return false;
    const QString file = dir + QLatin1Char('/') + rig + QStringLiteral(".jsonl");
    const QString csv = dir + QLatin1Char('/') + rig + QStringLiteral(".csv");
    const qsizetype before = lines(file).size() + lines(csv).size();
    static int count = 0;
    ++count;
    const bool sent = client.publish(QStringLiteral("lab/") + rig + QStringLiteral("/records"),
                                     QStringLiteral("{\"seq\":%1,\"run\":1,\"marker\":%1}").arg(count).toUtf8(), 1, false);
    const bool seen = sent && waitUntil([&] { return lines(file).size() + lines(csv).size() > before; });
    client.stop();
    return seen;
}

// A client that publishes crafted records, each confirmed by the broker before it goes on.
struct Publisher {
    explicit Publisher(vantor::MqttSettings settings) : client(std::move(settings)) {}
    bool start() {
        QString error;
        return client.start(&error) && waitUntil([&] { return client.isConnected(); });
    }
    bool send(const QString& topic, const QByteArray& payload) {
        return client.publish(topic, payload, 1, false) && waitUntil([&] { return client.unconfirmed() == 0; });
    }
    bool record(const QString& rig, quint64 run, quint64 seq, const QString& more = {}) {
        return send(QStringLiteral("lab/%1/records").arg(rig),
                    QStringLiteral("{\"seq\":%1,\"run\":%2%3}").arg(seq).arg(run).arg(more).toUtf8());
    }
    vantor::MqttClient client;
};

// A collector of lab/+/records into dir, its subscription in place when this returns.
void startCollector(Tool& collector, const testing::MosquittoBroker& broker, const QString& dir, const QStringList& more = {},
                    const QStringList& before = {}) {
    const int subscribed = broker.subscriptions(QStringLiteral("lab/+/records"));
    const QStringList arguments = QStringList{QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")),
                                              QStringLiteral("--output-dir"), dir} +
                                  more;
    if (before.isEmpty())
        collector.start(kLogProgram, arguments);
    else
        collector.start(before.first(), before.mid(1) + QStringList{kLogProgram} + arguments);
    QVERIFY2(collector.waitFor(QStringLiteral("connected to the broker")), qPrintable(collector.err));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/+/records"), subscribed + 1));
}

}  // namespace

class TestPublish : public QObject {
    Q_OBJECT
private slots:
    void clientReachesABrokerThatStartsLater();
    void subscriberGetsTheLocalLog();
    void brokerRestartLosesNothing();
    void killedLoggerTurnsOffline();
    void brokerAwayAtStartIsRetried_data();
    void brokerAwayAtStartIsRetried();
    void collectorWritesEachRigAndPicksUpANewOne();
    void collectorDropsDuplicatesAndWritesGaps();
    void collectorStoppedMidBurstLosesNothing();
    void forgedRecordsAreQuarantined();
    void brokerKeepsEachRigToItsOwnTopics();
    void twoRigsNeverShareAFile();
    void killedCollectorTellsOnlyRealHoles_data();
    void killedCollectorTellsOnlyRealHoles();
    void rigsBeyondTheLimitAreRefused_data();
    void rigsBeyondTheLimitAreRefused();
    void longRigNameGetsAShortOne();
    void recordObjects_data();
    void recordObjects();
    void rigNames_data();
    void rigNames();
    void refusals_data();
    void refusals();
    void wrongCredentialsAreRefused();
    void tlsWithACaFile();
};

// A broker that is not there yet is tried again in the background; once it is up the client
// connects, and what it publishes comes back to its own subscription, in order.
void TestPublish::clientReachesABrokerThatStartsLater() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    vantor::MqttClient client(localSettings(broker.port()));
    QSignalSpy lost(&client, &vantor::MqttClient::lost);
    QList<QByteArray> received;
    connect(&client, &vantor::MqttClient::messageReceived, this, [&](const QString& topic, const QByteArray& payload) {
        if (topic == QLatin1String("t/echo"))
            received.append(payload);
    });
    QString error;
    QVERIFY2(client.start(&error), qPrintable(error));
    client.subscribe(QStringLiteral("t/echo"), 1);
    QVERIFY(waitUntil([&] { return !lost.isEmpty(); }, 5000));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.publish(QStringLiteral("t/echo"), "early", 1, false));
    QVERIFY(broker.start());
    QVERIFY(waitUntil([&] { return client.isConnected(); }));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("t/echo"), 1));
    for (int i = 0; i < 50; ++i)
        QVERIFY(client.publish(QStringLiteral("t/echo"), QByteArray::number(i), 1, false));
    QVERIFY(waitUntil([&] { return received.size() >= 50 && client.unconfirmed() == 0; }));
    for (int i = 0; i < 50; ++i)
        QCOMPARE(received[i], QByteArray::number(i));
    client.stop();
}

// Record for record what the local JSON Lines log holds, numbered 1, 2, 3 ... in one run; the
// raw chunks numbered too and decoding to as many packets; the status online while it runs
// and offline, with the count, at the end.
void TestPublish::subscriberGetsTheLocalLog() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Subscriber subscriber(localSettings(broker.port()));
    QVERIFY(subscriber.start(QStringLiteral("lab/#")));
    Tool sim;
    // The programme fast enough that its state changes within the run.
    startSim(sim, dir.path(), 3, {QStringLiteral("--speed"), QStringLiteral("200")});
    Tool log;
    const QString local = dir.filePath(QStringLiteral("local.jsonl"));
    const QString localEvents = dir.filePath(QStringLiteral("local.events.jsonl"));
    const QString localRaw = dir.filePath(QStringLiteral("local.pcapng"));
    log.start(kLogProgram, {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("3"),
                            QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--output"), local,
                            QStringLiteral("--raw"), localRaw, QStringLiteral("--events"), localEvents,
                            QStringLiteral("--publish"), broker.url(QStringLiteral("lab/rig1"))});
    QVERIFY(waitUntil([&] { return subscriber.lastJson(QStringLiteral("lab/rig1/status")).value("online").toBool(); }));
    QCOMPARE(subscriber.lastJson(QStringLiteral("lab/rig1/status")).value("port").toString(), QStringLiteral("COM3"));
    // Ended once enough has come, however slowly the machine runs (Ctrl-C is a normal end).
    QVERIFY(waitUntil([&] { return subscriber.got.value(QStringLiteral("lab/rig1/records")).size() > 30; }));
    log.signal(SIGINT);
    QCOMPARE(log.finish(), 0);
    QVERIFY2(log.err.contains(QLatin1String("publishing to")), qPrintable(log.err));
    QVERIFY(waitUntil([&] {
        const QJsonObject status = subscriber.lastJson(QStringLiteral("lab/rig1/status"));
        return status.contains("online") && !status.value("online").toBool();
    }));
    // Nothing after it, not even a last will for a goodbye the broker lost: a message sent
    // later comes back with "normal end" still the last status.
    const QString later = QStringLiteral("lab/marker/records");
    QVERIFY(subscriber.client.publish(later, "later", 1, false));
    QVERIFY(waitUntil([&] { return subscriber.got.contains(later); }));
    const QJsonObject end = subscriber.lastJson(QStringLiteral("lab/rig1/status"));
    QVERIFY2(end.value("ended").toString() == QLatin1String("normal end"), qPrintable(QJsonDocument(end).toJson() + log.err));

    const QList<QByteArray> expected = lines(local);
    QVERIFY(expected.size() > 20);
    const QList<QByteArray>& records = subscriber.got[QStringLiteral("lab/rig1/records")];
    QCOMPARE(records.size(), expected.size());
    QCOMPARE(end.value("records").toInteger(), qint64(expected.size()));
    quint64 run = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        quint64 seq = 0;
        QCOMPARE(unnumbered(records[i], &seq, &run), expected[i]);
        QCOMPARE(seq, quint64(i + 1));
    }
    QCOMPARE(qint64(run), end.value("run").toInteger());

    // The state's events, as the events file has them, in order.
    const QList<QByteArray> expectedEvents = lines(localEvents);
    QVERIFY(expectedEvents.size() >= 2);
    const QList<QByteArray>& events = subscriber.got[QStringLiteral("lab/rig1/events")];
    QCOMPARE(events.size(), expectedEvents.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        quint64 seq = 0;
        QCOMPARE(unnumbered(events[i], &seq, &run), expectedEvents[i]);
        QCOMPARE(seq, quint64(i + 1));
    }

    // The raw stream: the port's reads as the local capture has them, each with its own
    // arrival time, several to a message, none more than 100 ms of reads.
    QString problem;
    bool batched = false;
    const QList<TimedRead> reads = publishedReads(subscriber.got[QStringLiteral("lab/rig1/raw")], run, &problem, &batched);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(reads, captureReads(localRaw));
    QVERIFY(batched);
    QByteArray bytes;
    for (const TimedRead& read : reads)
        bytes += read.bytes;
    const QString rawFile = dir.filePath(QStringLiteral("received.raw"));
    writeFile(rawFile, bytes, QFile::ReadOwner | QFile::WriteOwner);
    QProcess decode;
    decode.start(kLogProgram, {QStringLiteral("--input"), rawFile, QStringLiteral("--quiet")});
    QVERIFY(decode.waitForFinished(kWaitMs));
    QCOMPARE(decode.readAllStandardOutput().count('\n'), expected.size() + 1);  // the CSV header too
}

// The broker stopped and started again in the middle of a run: the logger queues and sends
// on, the collector's persistent session keeps what came for it, and its file ends up the
// rig's local log, record for record, none twice; a persistent raw subscriber gets every read
// of the local capture, with its time.
void TestPublish::brokerRestartLosesNothing() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    Tool collector;
    collector.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")),
                                  QStringLiteral("--output-dir"), out, QStringLiteral("--format"), QStringLiteral("jsonl"),
                                  QStringLiteral("--client-id"), QStringLiteral("test-collector")});
    QVERIFY2(collector.waitFor(QStringLiteral("connected to the broker")), qPrintable(collector.err));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/+/records"), 1));
    vantor::MqttSettings rawSettings = localSettings(broker.port());
    rawSettings.clientId = QStringLiteral("test-raw");
    rawSettings.cleanSession = false;
    Subscriber rawSubscriber(rawSettings);
    QVERIFY(rawSubscriber.start(QStringLiteral("lab/rig4/raw")));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/rig4/raw"), 1));
    Tool sim;
    startSim(sim, dir.path(), 4);
    Tool log;
    const QString local = dir.filePath(QStringLiteral("rig4.jsonl"));
    const QString localRaw = dir.filePath(QStringLiteral("rig4.pcapng"));
    log.start(kLogProgram, {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("4"),
                            QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--output"), local,
                            QStringLiteral("--raw"), localRaw, QStringLiteral("--publish"),
                            broker.url(QStringLiteral("lab/rig4")), QStringLiteral("--duration"), QStringLiteral("9")});
    QVERIFY(log.waitFor(QStringLiteral("publishing to")));
    const QString collected = out + QStringLiteral("/rig4.jsonl");
    QVERIFY(waitUntil([&] { return lines(collected).size() >= 20; }));  // a second's worth collected
    broker.stop();
    QVERIFY(log.waitFor(QStringLiteral("lost the broker")));
    const qsizetype before = lines(local).size();
    QVERIFY(waitUntil([&] { return lines(local).size() >= before + 20; }));  // a second's worth waits
    QVERIFY(broker.start());
    // libmosquitto waits 1 s, then 4 s before the next attempt: the run outlasts both.
    QVERIFY2(log.waitFor(QStringLiteral("again")), qPrintable(log.err));
    QCOMPARE(log.finish(), 0);
    const QList<QByteArray> expected = lines(local);
    QVERIFY(expected.size() > 50);
    QVERIFY(waitUntil([&] { return lines(collected).size() >= expected.size(); }));
    // Nothing more comes, not even a duplicate: a later marker comes after all of it.
    QVERIFY(sendMarker(broker, out));
    collector.signal(SIGTERM);
    QCOMPARE(collector.finish(), 0);
    QCOMPARE(lines(collected), expected);
    QVERIFY2(collector.err.contains(QLatin1String("collecting again")), qPrintable(collector.err));
    QVERIFY2(collector.err.contains(QStringLiteral("%1 records from 2 rigs").arg(expected.size() + 1)),
             qPrintable(collector.err));

    const QList<TimedRead> captured = captureReads(localRaw);
    QVERIFY(captured.size() > 50);
    const QList<QByteArray>& raw = rawSubscriber.got[QStringLiteral("lab/rig4/raw")];
    QVERIFY(waitUntil([&] {
        vantor::RawChunk chunk;
        return !raw.isEmpty() && vantor::decodeRawChunk(raw.last(), &chunk) &&
               chunk.reads.last().utcMicros == captured.last().utcMicros;
    }));
    quint64 run = 0;
    vantor::RawChunk first;
    QVERIFY(vantor::decodeRawChunk(raw.first(), &first));
    run = first.run;
    QString problem;
    bool batched = false;
    const QList<TimedRead> reads = publishedReads(raw, run, &problem, &batched);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(reads, captured);
}

// The broker publishes the last will when a logger dies without a word.
void TestPublish::killedLoggerTurnsOffline() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Subscriber subscriber(localSettings(broker.port()));
    QVERIFY(subscriber.start(QStringLiteral("lab/rig5/status")));
    Tool sim;
    startSim(sim, dir.path(), 5);
    Tool log;
    log.start(kLogProgram, {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("5"),
                            QStringLiteral("--output"), dir.filePath(QStringLiteral("rig5.csv")), QStringLiteral("--publish"),
                            broker.url(QStringLiteral("lab/rig5"))});
    const QString status = QStringLiteral("lab/rig5/status");
    QVERIFY(waitUntil([&] { return subscriber.lastJson(status).value("online").toBool(); }));
    log.signal(SIGKILL);
    QVERIFY(waitUntil([&] { return subscriber.lastJson(status).value("online") == QJsonValue(false); }));
    QCOMPARE(subscriber.lastJson(status).value("ended").toString(), QStringLiteral("connection lost"));
    QCOMPARE(subscriber.lastJson(status).value("port").toString(), QStringLiteral("COM5"));
}

// No broker at start: said so, the local log runs all the same, and once the broker is there
// what waited reaches a subscriber from the first record on.
void TestPublish::brokerAwayAtStartIsRetried_data() {
    QTest::addColumn<QString>("queue");
    QTest::newRow("room for all") << QString();
    QTest::newRow("a small queue drops the oldest") << QStringLiteral("4K");
}

void TestPublish::brokerAwayAtStartIsRetried() {
    QFETCH(QString, queue);
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    // A persistent subscription made beforehand, so that the broker keeps for it whatever
    // comes before it is back.
    vantor::MqttSettings settings = localSettings(broker.port());
    settings.clientId = QStringLiteral("test-watcher");
    settings.cleanSession = false;
    {
        QVERIFY(broker.start());
        Subscriber first(settings);
        QVERIFY(first.start(QStringLiteral("lab/rig6/records")));
        first.client.stop();
        broker.stop();
    }
    Tool sim;
    startSim(sim, dir.path(), 6);
    Tool log;
    const QString local = dir.filePath(QStringLiteral("rig6.jsonl"));
    QStringList arguments{QStringLiteral("--ports-dir"), dir.path(),
                          QStringLiteral("--port"),      QStringLiteral("6"),
                          QStringLiteral("--format"),    QStringLiteral("jsonl"),
                          QStringLiteral("--output"),    local,
                          QStringLiteral("--publish"),   broker.url(QStringLiteral("lab/rig6")),
                          QStringLiteral("--duration"),  QStringLiteral("3")};
    if (!queue.isEmpty())
        arguments << QStringLiteral("--publish-queue") << queue;
    log.start(kLogProgram, arguments);
    QVERIFY2(log.waitFor(QStringLiteral("cannot reach the broker")), qPrintable(log.err));
    // Soon, so that libmosquitto's second attempt (after 1 s) finds it, but only once a small
    // queue has overflowed. Should it miss, the third comes 4 s later, within the 3 s the end
    // of the run waits for the broker.
    if (queue.isEmpty())
        QVERIFY(waitUntil([&] { return lines(local).size() >= 3; }));
    else
        QVERIFY2(log.waitFor(QStringLiteral("is full (4K)")), qPrintable(log.err));
    QVERIFY(broker.start());
    QVERIFY2(log.waitFor(QStringLiteral("publishing to")), qPrintable(log.err));
    QCOMPARE(log.finish(), 0);
    Subscriber watcher(settings);
    QVERIFY(watcher.start(QStringLiteral("lab/rig6/records")));
    watcher.client.subscribe(QStringLiteral("lab/rig6/status"), 1);
    const QString records = QStringLiteral("lab/rig6/records");
    const QList<QByteArray> expected = lines(local);
    QVERIFY(waitUntil([&] {
        const QList<QByteArray> got = watcher.got.value(records);
        return !got.isEmpty() && unnumbered(got.last()) == expected.last() &&
               watcher.got.contains(QStringLiteral("lab/rig6/status"));
    }));
    const QList<QByteArray> got = watcher.got.value(records);
    const QJsonObject status = watcher.lastJson(QStringLiteral("lab/rig6/status"));
    quint64 first = 0;
    unnumbered(got[0], &first);
    for (qsizetype i = 0; i < got.size(); ++i) {
        quint64 seq = 0;
        const QByteArray record = unnumbered(got[i], &seq);
        QCOMPARE(record, expected.value(qsizetype(seq) - 1));
        QCOMPARE(seq, first + quint64(i));  // what is sent goes out in order, none twice
    }
    if (queue.isEmpty()) {
        QCOMPARE(first, quint64(1));
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(status.value("dropped").toInteger(), 0);
    } else {
        // The oldest went, the newest came; both told.
        QVERIFY(first > 1);
        QVERIFY(log.err.contains(QLatin1String("is full (4K)")));
        QVERIFY2(log.err.contains(QLatin1String("were dropped")), qPrintable(log.err));
        QVERIFY(status.value("dropped").toInteger() > 0);
    }
}

// One CSV per rig, rotated as a local log is, together the rig's own local CSV row for row;
// a rig that comes later picked up; vantor-plot draws every file.
void TestPublish::collectorWritesEachRigAndPicksUpANewOne() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    Tool collector;
    collector.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")),
                                  QStringLiteral("--output-dir"), out, QStringLiteral("--client-id"),
                                  QStringLiteral("test-lab"), QStringLiteral("--rotate"), QStringLiteral("2K")});
    QVERIFY2(collector.waitFor(QStringLiteral("connected to the broker")), qPrintable(collector.err));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/+/records"), 1));
    const auto runRig = [&](Tool& sim, Tool& log, const QString& name, int port) {
        startSim(sim, dir.path(), port);
        log.start(kLogProgram,
                  {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QString::number(port),
                   QStringLiteral("--output"), dir.filePath(name + QStringLiteral(".csv")), QStringLiteral("--publish"),
                   broker.url(QStringLiteral("lab/") + name), QStringLiteral("--duration"), QStringLiteral("2")});
    };
    Tool simA, logA, simB, logB;
    runRig(simA, logA, QStringLiteral("alpha"), 8);
    QVERIFY(collector.waitFor(QStringLiteral("rig alpha:")));
    QCOMPARE(logA.finish(), 0);
    runRig(simB, logB, QStringLiteral("beta"), 9);
    QVERIFY(collector.waitFor(QStringLiteral("rig beta:")));
    QCOMPARE(logB.finish(), 0);
    // Each rig's files in time order, every one with its header, hold the rig's local CSV.
    const auto collected = [&](const QString& name, QStringList* files) {
        *files = QDir(out).entryList({name + QStringLiteral("-*.csv")}, QDir::Files, QDir::Name);
        QList<QByteArray> rows;
        for (const QString& file : *files) {
            const QList<QByteArray> part = lines(out + QLatin1Char('/') + file);
            if (!part.isEmpty())
                rows += part.mid(rows.isEmpty() ? 0 : 1);
        }
        return rows;
    };
    for (const QString name : {QStringLiteral("alpha"), QStringLiteral("beta")}) {
        const QList<QByteArray> expected = lines(dir.filePath(name + QStringLiteral(".csv")));
        QVERIFY(expected.size() > 10);
        QStringList files;
        QVERIFY(waitUntil([&] { return collected(name, &files).size() >= expected.size(); }));
        QCOMPARE(collected(name, &files), expected);
        QVERIFY2(files.size() >= 2, qPrintable(files.join(QLatin1Char(' '))));
        for (const QString& file : files) {
            QCOMPARE(lines(out + QLatin1Char('/') + file).value(0), expected[0]);
            QProcess plot;
            const QString picture = dir.filePath(file + QStringLiteral(".png"));
            plot.start(kPlotProgram,
                       {QStringLiteral("--input"), out + QLatin1Char('/') + file, QStringLiteral("--output"), picture});
            QVERIFY(plot.waitForFinished(kWaitMs));
            QCOMPARE(plot.exitCode(), 0);
            QVERIFY(QFileInfo(picture).size() > 1000);
        }
    }
    collector.signal(SIGINT);
    QCOMPARE(collector.finish(), 0);
}

// Sequence numbers as QoS 1 and restarts bring them: a duplicate and a late message of an
// earlier run dropped, a hole written down among the records, a new run taken from its start.
void TestPublish::collectorDropsDuplicatesAndWritesGaps() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Tool collector;
    collector.start(kLogProgram,
                    {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")), QStringLiteral("--output-dir"),
                     dir.path(), QStringLiteral("--format"), QStringLiteral("jsonl")});
    QVERIFY(collector.waitFor(QStringLiteral("connected to the broker")));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/+/records"), 1));
    vantor::MqttClient rig(localSettings(broker.port()));
    QString error;
    QVERIFY(rig.start(&error));
    QVERIFY(waitUntil([&] { return rig.isConnected(); }));
    const QList<QPair<int, int>> sent = {{10, 1}, {10, 2}, {10, 2}, {10, 3}, {10, 6}, {11, 1}, {10, 7}, {11, 2}};
    for (const auto& [run, seq] : sent)
        QVERIFY(rig.publish(QStringLiteral("lab/crafted/records"),
                            QStringLiteral("{\"seq\":%1,\"run\":%2,\"n\":\"%2.%1\"}").arg(seq).arg(run).toUtf8(), 1, false));
    QVERIFY(waitUntil([&] { return rig.unconfirmed() == 0; }));
    const QString file = dir.filePath(QStringLiteral("crafted.jsonl"));
    QVERIFY(waitUntil([&] { return lines(file).size() >= 7; }));
    QVERIFY(sendMarker(broker, dir.path()));
    collector.signal(SIGTERM);
    QCOMPARE(collector.finish(), 0);
    const QList<QByteArray> got = lines(file);
    QCOMPARE(got.size(), 7);
    QCOMPARE(got[0], QByteArray("{\"n\":\"10.1\"}"));
    QCOMPARE(got[1], QByteArray("{\"n\":\"10.2\"}"));
    QCOMPARE(got[2], QByteArray("{\"n\":\"10.3\"}"));
    const QJsonObject gap = QJsonDocument::fromJson(got[3]).object();
    QCOMPARE(gap.value("event").toString(), QStringLiteral("sequence gap"));
    QCOMPARE(gap.value("rig").toString(), QStringLiteral("crafted"));
    QCOMPARE(gap.value("missing").toInt(), 2);
    QCOMPARE(gap.value("first missing seq").toInt(), 4);
    QCOMPARE(gap.value("last missing seq").toInt(), 5);
    QCOMPARE(got[4], QByteArray("{\"n\":\"10.6\"}"));
    QCOMPARE(got[5], QByteArray("{\"n\":\"11.1\"}"));
    QCOMPARE(got[6], QByteArray("{\"n\":\"11.2\"}"));
    QVERIFY2(collector.err.contains(QLatin1String("7 records from 2 rigs; 2 duplicates dropped, 2 missing")),
             qPrintable(collector.err));
}

// A collector stopped while a burst comes in writes what it has taken, and the next one under
// the same id gets the rest from its session: every record once, in order.
void TestPublish::collectorStoppedMidBurstLosesNothing() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QStringList arguments{QStringLiteral("--input"),      broker.url(QStringLiteral("lab/+/records")),
                                QStringLiteral("--output-dir"), dir.path(),
                                QStringLiteral("--format"),     QStringLiteral("jsonl"),
                                QStringLiteral("--client-id"),  QStringLiteral("test-burst")};
    auto collector = std::make_unique<Tool>();
    collector->start(kLogProgram, arguments);
    QVERIFY(collector->waitFor(QStringLiteral("connected to the broker")));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/+/records"), 1));
    vantor::MqttClient rig(localSettings(broker.port()));
    QString error;
    QVERIFY(rig.start(&error));
    QVERIFY(waitUntil([&] { return rig.isConnected(); }));
    constexpr int kBurst = 3000;
    int sent = 0;
    bool stopped = false;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100000 && sent < kBurst && clock.elapsed() < kWaitMs; ++i) {
        while (sent < kBurst && rig.unconfirmed() < 100 &&
               rig.publish(QStringLiteral("lab/burst/records"),
                           QStringLiteral("{\"seq\":%1,\"run\":1,\"n\":%1}").arg(sent + 1).toUtf8(), 1, false))
            ++sent;
        if (sent >= kBurst / 3 && !stopped) {
            collector->signal(SIGTERM);
            stopped = true;
        }
        waitUntil([&] { return rig.unconfirmed() < 100; });  // room for more
    }
    QCOMPARE(sent, kBurst);
    QVERIFY(waitUntil([&] { return rig.unconfirmed() == 0; }));
    QCOMPARE(collector->finish(), 0);
    const QString file = dir.filePath(QStringLiteral("burst.jsonl"));
    const qsizetype first = lines(file).size();
    QVERIFY2(first > 0 && first < kBurst, qPrintable(QString::number(first)));
    collector = std::make_unique<Tool>();
    collector->start(kLogProgram, arguments);
    QVERIFY(waitUntil([&] { return lines(file).size() >= kBurst; }));
    QVERIFY(sendMarker(broker, dir.path()));
    collector->signal(SIGTERM);
    QCOMPARE(collector->finish(), 0);
    const QList<QByteArray> got = lines(file);
    QCOMPARE(got.size(), kBurst);
    for (int i = 0; i < kBurst; ++i)
        QCOMPARE(got[i], QStringLiteral("{\"n\":%1}").arg(i + 1).toUtf8());
}

// A record no rig could have sent yet (a run far ahead of the clock, a sequence number that
// leaps) is set aside in the rig's quarantine file, counted and said once; the real stream
// goes on being written, also after a restart, and a state such a record left behind before
// is not believed.
void TestPublish::forgedRecordsAreQuarantined() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    // What a collector that believed a forged record kept: the largest run there is.
    writeFile(dir.filePath(QStringLiteral(".older.seq")), "18446744073709551615 1\n", QFile::ReadOwner | QFile::WriteOwner);
    const QStringList options{QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--client-id"),
                              QStringLiteral("test-forged")};
    auto collector = std::make_unique<Tool>();
    startCollector(*collector, broker, dir.path(), options);
    Publisher rig(localSettings(broker.port()));
    QVERIFY(rig.start());
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000 - 60000000;  // a minute ago
    QVERIFY(rig.record(QStringLiteral("rig1"), run, 1, QStringLiteral(",\"n\":1")));
    QVERIFY(rig.record(QStringLiteral("rig1"), run, 2, QStringLiteral(",\"n\":2")));
    QVERIFY(rig.send(QStringLiteral("lab/rig1/records"), "{\"seq\":1,\"run\":18446744073709551615,\n\"n\":\"forged\"}"));
    QVERIFY(rig.record(QStringLiteral("rig1"), run, 3, QStringLiteral(",\"n\":3")));
    QVERIFY(rig.record(QStringLiteral("rig1"), run, 2000004, QStringLiteral(",\"n\":\"leap\"")));
    QVERIFY(rig.record(QStringLiteral("rig1"), run, 4, QStringLiteral(",\"n\":4")));
    // A rig never seen, ahead of the clock: no file, no state, no place among the rigs.
    QVERIFY(rig.record(QStringLiteral("ghost"), quint64(-1), 1, QStringLiteral(",\"n\":\"ghost\"")));
    QVERIFY(rig.record(QStringLiteral("older"), run, 1, QStringLiteral(",\"n\":1")));  // the last one
    const QString file = dir.filePath(QStringLiteral("rig1.jsonl"));
    QVERIFY(
        waitUntil([&] { return lines(file).size() >= 4 && lines(dir.filePath(QStringLiteral("older.jsonl"))).size() >= 1; }));
    collector->signal(SIGTERM);
    QCOMPARE(collector->finish(), 0);
    QCOMPARE(lines(file), (QList<QByteArray>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}", "{\"n\":4}"}));
    QCOMPARE(lines(dir.filePath(QStringLiteral("older.jsonl"))), QList<QByteArray>{"{\"n\":1}"});
    const QList<QByteArray> kept = lines(dir.filePath(QStringLiteral(".rig1.quarantine.jsonl")));
    QCOMPARE(kept.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(kept[0]).object();
    QCOMPARE(first.value("quarantined").toString(), QStringLiteral("run ahead of the clock"));
    QCOMPARE(first.value("topic").toString(), QStringLiteral("lab/rig1/records"));
    QCOMPARE(first.value("record").toObject().value("n").toString(), QStringLiteral("forged"));
    const QJsonObject second = QJsonDocument::fromJson(kept[1]).object();
    QCOMPARE(second.value("quarantined").toString(), QStringLiteral("sequence leap"));
    QCOMPARE(second.value("record").toObject().value("seq").toInteger(), 2000004);
    QCOMPARE(collector->err.count(QLatin1String("rig rig1: a record")), 1);
    QCOMPARE(collector->err.count(QLatin1String("is no record of the rig's")), 2);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ghost.jsonl"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".ghost.seq"))));
    QCOMPARE(lines(dir.filePath(QStringLiteral(".ghost.quarantine.jsonl"))).size(), 1);
    QVERIFY2(collector->err.contains(QLatin1String("5 records from 2 rigs; 0 duplicates dropped, 0 missing by their "
                                                   "sequence numbers, 3 quarantined")),
             qPrintable(collector->err));
    QVERIFY2(collector->err.contains(QLatin1String("rig older: the run kept in its state (18446744073709551615) is ahead")),
             qPrintable(collector->err));

    // Started again, the rig's next record is the next one: nothing forged was kept.
    collector = std::make_unique<Tool>();
    startCollector(*collector, broker, dir.path(), options);
    QVERIFY(rig.record(QStringLiteral("rig1"), run, 5, QStringLiteral(",\"n\":5")));
    QVERIFY(waitUntil([&] { return lines(file).size() >= 5; }));
    collector->signal(SIGTERM);
    QCOMPARE(collector->finish(), 0);
    QCOMPARE(lines(file).value(4), QByteArray("{\"n\":5}"));
    QVERIFY2(collector->err.contains(QLatin1String("1 records from 1 rig; 0 duplicates dropped, 0 missing")),
             qPrintable(collector->err));
}

// The broker decides who may publish where: each rig's user writes only lab/USER/..., the
// collector's user only reads. A rig that publishes on another's topic reaches no collector.
void TestPublish::brokerKeepsEachRigToItsOwnTopics() {
    QTemporaryDir dir;
    const QString passwords = dir.filePath(QStringLiteral("passwords"));
    QVERIFY(testing::MosquittoBroker::makePasswordFile(passwords, {{QStringLiteral("rig1"), QStringLiteral("one-secret")},
                                                                   {QStringLiteral("rig2"), QStringLiteral("two-secret")},
                                                                   {QStringLiteral("collector"), QStringLiteral("c-secret")}}));
    const QString acl = dir.filePath(QStringLiteral("acl"));
    writeFile(acl, "user collector\ntopic read lab/+/records\n\npattern write lab/%u/#\n",
              QFile::ReadOwner | QFile::WriteOwner);
    testing::MosquittoBroker broker(dir.path(), passwords, "acl_file " + QFile::encodeName(acl) + "\n");
    QVERIFY(broker.start());
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString credentials = dir.filePath(QStringLiteral("collector-credentials"));
    writeFile(credentials, "username collector\npassword c-secret\n", QFile::ReadOwner | QFile::WriteOwner);
    Tool collector;
    startCollector(collector, broker, out,
                   {QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("--credentials"), credentials});
    const auto user = [&](const QString& name, const QByteArray& password) {
        vantor::MqttSettings settings = localSettings(broker.port());
        settings.username = name;
        settings.password = password;
        return settings;
    };
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    // A message where the user may not write: the broker passes it to nobody (Mosquitto
    // 2.0 also drops the connection).
    const auto forge = [&](const vantor::MqttSettings& settings, const QByteArray& text) {
        Publisher forger(settings);
        QVERIFY(forger.start());
        QSignalSpy lost(&forger.client, &vantor::MqttClient::lost);
        QVERIFY(forger.client.publish(QStringLiteral("lab/rig2/records"),
                                      QStringLiteral("{\"seq\":1,\"run\":%1,\"n\":\"%2\"}").arg(run + 1).arg(text).toUtf8(), 1,
                                      false));
        QVERIFY(waitUntil([&] { return forger.client.unconfirmed() == 0 || !lost.isEmpty(); }));
    };
    forge(user(QStringLiteral("rig1"), "one-secret"), "forged by rig1");
    forge(user(QStringLiteral("collector"), "c-secret"), "forged by the collector");
    Publisher rig1(user(QStringLiteral("rig1"), "one-secret"));
    QVERIFY(rig1.start());
    QVERIFY(rig1.record(QStringLiteral("rig1"), run, 1, QStringLiteral(",\"n\":\"rig1\"")));
    Publisher rig2(user(QStringLiteral("rig2"), "two-secret"));
    QVERIFY(rig2.start());
    QVERIFY(rig2.record(QStringLiteral("rig2"), run, 1, QStringLiteral(",\"n\":\"rig2\"")));
    QVERIFY(waitUntil([&] {
        return !lines(out + QStringLiteral("/rig1.jsonl")).isEmpty() && !lines(out + QStringLiteral("/rig2.jsonl")).isEmpty();
    }));
    collector.signal(SIGTERM);
    QCOMPARE(collector.finish(), 0);
    QCOMPARE(lines(out + QStringLiteral("/rig1.jsonl")), QList<QByteArray>{"{\"n\":\"rig1\"}"});
    QCOMPARE(lines(out + QStringLiteral("/rig2.jsonl")), QList<QByteArray>{"{\"n\":\"rig2\"}"});
    QVERIFY2(collector.err.contains(QLatin1String("2 records from 2 rigs; 0 duplicates dropped, 0 missing")),
             qPrintable(collector.err));
    QVERIFY(!collector.err.contains(QLatin1String("secret")));
}

// Topic levels that differ in a blank and an underscore get files of their own, each with its
// own sequence.
void TestPublish::twoRigsNeverShareAFile() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const int subscribed = broker.subscriptions(QStringLiteral("hl/+/records"));
    Tool collector;
    collector.start(kLogProgram,
                    {QStringLiteral("--input"), broker.url(QStringLiteral("hl/+/records")), QStringLiteral("--output-dir"),
                     dir.path(), QStringLiteral("--format"), QStringLiteral("jsonl")});
    QVERIFY(collector.waitFor(QStringLiteral("connected to the broker")));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("hl/+/records"), subscribed + 1));
    Publisher rig(localSettings(broker.port()));
    QVERIFY(rig.start());
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    for (quint64 seq = 1; seq <= 3; ++seq) {
        QVERIFY(rig.send(QStringLiteral("hl/c d/records"),
                         QStringLiteral("{\"seq\":%1,\"run\":%2,\"n\":\"blank %1\"}").arg(seq).arg(run + 1).toUtf8()));
        QVERIFY(rig.send(QStringLiteral("hl/c_d/records"),
                         QStringLiteral("{\"seq\":%1,\"run\":%2,\"n\":\"underscore %1\"}").arg(seq).arg(run).toUtf8()));
    }
    const QString blank = dir.filePath(QStringLiteral("c%20d.jsonl"));
    const QString underscore = dir.filePath(QStringLiteral("c_d.jsonl"));
    QVERIFY(waitUntil([&] { return lines(blank).size() >= 3 && lines(underscore).size() >= 3; }));
    collector.signal(SIGTERM);
    QCOMPARE(collector.finish(), 0);
    QCOMPARE(lines(blank), (QList<QByteArray>{"{\"n\":\"blank 1\"}", "{\"n\":\"blank 2\"}", "{\"n\":\"blank 3\"}"}));
    QCOMPARE(lines(underscore),
             (QList<QByteArray>{"{\"n\":\"underscore 1\"}", "{\"n\":\"underscore 2\"}", "{\"n\":\"underscore 3\"}"}));
    QVERIFY2(collector.err.contains(QLatin1String("6 records from 2 rigs; 0 duplicates dropped, 0 missing")),
             qPrintable(collector.err));
}

// A collector killed (SIGKILL) in the middle of a burst, again and again, and started anew:
// every hole it tells is one its file has, and no record is in the file twice. (What the
// client library had confirmed to the broker but not yet handed over is lost with the
// process: such a hole is real, and told.)
void TestPublish::killedCollectorTellsOnlyRealHoles_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << QStringLiteral("csv");
    QTest::newRow("jsonl") << QStringLiteral("jsonl");
}

void TestPublish::killedCollectorTellsOnlyRealHoles() {
    QFETCH(QString, format);
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QStringList options{QStringLiteral("--format"), format, QStringLiteral("--client-id"), QStringLiteral("test-killed")};
    const QString column = QString::fromStdString(vantor::columnNames().front());
    Publisher rig(localSettings(broker.port()));
    QVERIFY(rig.start());
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    const QString file = dir.filePath(QStringLiteral("burst.") + format);
    // The sequence numbers in the file, in order: the first column of a CSV row, the one
    // field of a JSON object.
    const auto written = [&] {
        QList<quint64> numbers;
        const QList<QByteArray> rows = lines(file);
        for (qsizetype i = format == QLatin1String("csv") ? 1 : 0; i < rows.size(); ++i) {
            if (format == QLatin1String("csv"))
                numbers.append(rows[i].left(rows[i].indexOf(',')).toULongLong());
            else if (!rows[i].contains("sequence gap"))
                numbers.append(quint64(QJsonDocument::fromJson(rows[i]).object().value(column).toString().toULongLong()));
        }
        return numbers;
    };
    // The sequence number the state file holds (the one on its way, if any).
    const auto keptSeq = [&] {
        QFile state(dir.filePath(QStringLiteral(".burst.seq")));
        if (!state.open(QIODevice::ReadOnly))
            return quint64(0);
        const auto contents = vantor::RigStateFile::parse(state.readAll());
        return quint64(!contents ? 0 : contents->pending ? contents->pending->seq : contents->settled.seq);
    };
    QString told;
    quint64 sent = 0;
    constexpr int kKills = 4;
    constexpr quint64 kEach = 400;
    for (int round = 0; round <= kKills; ++round) {
        Tool collector;
        startCollector(collector, broker, dir.path(), options);
        const qsizetype before = written().size();
        // Enough for the kill to come in the middle of it: what the file had, and more.
        const quint64 until = sent + kEach;
        while (sent < until) {
            ++sent;
            QVERIFY(rig.client.publish(
                QStringLiteral("lab/burst/records"),
                QStringLiteral("{\"seq\":%1,\"run\":%2,\"%3\":\"%1\"}").arg(sent).arg(run).arg(column).toUtf8(), 1, false));
            if (rig.client.unconfirmed() >= 50)
                QVERIFY(waitUntil([&] { return rig.client.unconfirmed() < 50; }));
            if (round < kKills && sent == until - kEach / 2) {
                // Its state has taken in the first half, and more of the file came after it.
                QVERIFY(waitUntil([&] { return keptSeq() >= sent; }));
            }
            if (round < kKills && sent == until - kEach / 4) {
                QVERIFY(waitUntil([&] { return written().size() > before + qsizetype(kEach / 2); }));
                collector.signal(SIGKILL);
            }
        }
        QVERIFY(waitUntil([&] { return rig.client.unconfirmed() == 0; }));
        if (round == kKills) {
            QVERIFY(waitUntil([&] { return !written().isEmpty() && written().last() == sent; }));
            collector.signal(SIGTERM);
            QCOMPARE(collector.finish(), 0);
        } else {
            QVERIFY(collector.finish() < 0 || collector.process->exitStatus() == QProcess::CrashExit);
        }
        collector.gather();
        told += collector.err;
    }
    const QList<quint64> numbers = written();
    // In order, none twice.
    for (qsizetype i = 1; i < numbers.size(); ++i)
        QVERIFY2(numbers[i] > numbers[i - 1], qPrintable(QStringLiteral("%1 after %2").arg(numbers[i]).arg(numbers[i - 1])));
    // Every hole told is one the file has, and every record the file lacks is in a hole told.
    static const QRegularExpression hole(QStringLiteral("rig burst: (\\d+) records missing \\(sequence (\\d+) to (\\d+)\\)"));
    QSet<quint64> missing;
    for (auto m = hole.globalMatch(told); m.hasNext();) {
        const auto match = m.next();
        for (quint64 seq = match.captured(2).toULongLong(); seq <= match.captured(3).toULongLong(); ++seq)
            missing.insert(seq);
    }
    const QSet<quint64> present(numbers.begin(), numbers.end());
    for (const quint64 seq : missing)
        QVERIFY2(!present.contains(seq), qPrintable(QStringLiteral("%1 told missing, but in the file").arg(seq)));
    for (quint64 seq = 1; seq <= sent; ++seq)
        QVERIFY2(present.contains(seq) || missing.contains(seq), qPrintable(QStringLiteral("%1 lost, not told").arg(seq)));
}

// More rigs than the open-file limit leaves room for: the soft limit is raised to the hard
// one, the rigs beyond the room are refused (said once, counted), and the known rigs go on
// being written and keep their state.
void TestPublish::rigsBeyondTheLimitAreRefused_data() {
    QTest::addColumn<QString>("limit");  // prlimit's soft:hard
    QTest::addColumn<int>("room");
    QTest::newRow("64") << QStringLiteral("64:64") << 16;
    QTest::newRow("64 raised to 128") << QStringLiteral("64:128") << 48;
}

void TestPublish::rigsBeyondTheLimitAreRefused() {
    QFETCH(QString, limit);
    QFETCH(int, room);
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Tool collector;
    startCollector(collector, broker, dir.path(), {QStringLiteral("--format"), QStringLiteral("jsonl")},
                   {QStringLiteral("/usr/bin/prlimit"), QStringLiteral("--nofile=") + limit});
    QVERIFY2(collector.err.contains(QStringLiteral("room for %1 rigs").arg(room)), qPrintable(collector.err));
    Publisher rig(localSettings(broker.port()));
    QVERIFY(rig.start());
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    const int rigs = room + 8;
    for (int i = 0; i < rigs; ++i)
        QVERIFY(rig.record(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), run, 1, QStringLiteral(",\"n\":1")));
    // The known ones once more, after the refusals.
    for (int i = 0; i < room; ++i)
        QVERIFY(rig.record(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), run, 2, QStringLiteral(",\"n\":2")));
    const auto fileOf = [&](int i) { return dir.filePath(QStringLiteral("r%1.jsonl").arg(i, 3, 10, QLatin1Char('0'))); };
    QVERIFY(waitUntil([&] { return lines(fileOf(room - 1)).size() >= 2; }));
    collector.signal(SIGTERM);
    QCOMPARE(collector.finish(), 0);
    for (int i = 0; i < room; ++i) {
        QCOMPARE(lines(fileOf(i)), (QList<QByteArray>{"{\"n\":1}", "{\"n\":2}"}));
        QFile state(dir.filePath(QStringLiteral(".r%1.seq").arg(i, 3, 10, QLatin1Char('0'))));
        QVERIFY(state.open(QIODevice::ReadOnly));
        QCOMPARE(state.readAll().simplified(), QByteArray::number(run) + " 2");
    }
    for (int i = room; i < rigs; ++i)
        QVERIFY(!QFile::exists(fileOf(i)));
    QCOMPARE(collector.err.count(QStringLiteral("this collector has room for %1 rigs").arg(room)), 1);
    QVERIFY2(collector.err.contains(QStringLiteral("%1 records from %2 rigs; 0 duplicates dropped, 0 missing by their "
                                                   "sequence numbers, 8 of rigs beyond the limit of %2 refused")
                                        .arg(2 * room)
                                        .arg(room)),
             qPrintable(collector.err));
    QVERIFY(!collector.err.contains(QLatin1String("Too many open files")));
}

// A rig name longer than a file name may be: its records go to a file named by its start and
// a hash, the full name beside it, said once; never "File name too long".
void TestPublish::longRigNameGetsAShortOne() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Tool collector;
    startCollector(collector, broker, dir.path(), {QStringLiteral("--format"), QStringLiteral("jsonl")});
    Publisher rig(localSettings(broker.port()));
    QVERIFY(rig.start());
    const QString name = QStringLiteral("rig-") + QString(300, QLatin1Char('x'));
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    for (quint64 seq = 1; seq <= 3; ++seq)
        QVERIFY(rig.record(name, run, seq, QStringLiteral(",\"n\":%1").arg(seq)));
    QStringList files;
    QVERIFY(waitUntil([&] {
        files = QDir(dir.path()).entryList({QStringLiteral("rig-x*.jsonl")}, QDir::Files);
        return files.size() == 1 && lines(dir.filePath(files[0])).size() >= 3;
    }));
    QVERIFY(sendMarker(broker, dir.path()));
    collector.signal(SIGTERM);
    QCOMPARE(collector.finish(), 0);
    const QString stem = files[0].chopped(6);
    QVERIFY2(stem.contains(QLatin1Char('~')) && stem.size() < 255 - 26, qPrintable(stem));
    QCOMPARE(lines(dir.filePath(files[0])), (QList<QByteArray>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"}));
    QCOMPARE(lines(dir.filePath(QStringLiteral(".") + stem + QStringLiteral(".name"))), QList<QByteArray>{name.toUtf8()});
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral(".") + stem + QStringLiteral(".seq"))));
    QCOMPARE(collector.err.count(QLatin1String("its name is too long for a file name")), 1);
    QVERIFY2(!collector.err.contains(QLatin1String("too long:")) &&
                 !collector.err.contains(QLatin1String("File name too long")),
             qPrintable(collector.err));
    QVERIFY2(collector.err.contains(QLatin1String("4 records from 2 rigs; 0 duplicates dropped, 0 missing")),
             qPrintable(collector.err));
}

// What the collector reads a received record with: every field's text as the CSV row needs it
// (numbers as written, strings unescaped), and anything that is not one flat object refused.
void TestPublish::recordObjects_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("fields");  // key=kind:text
    QTest::newRow("record")
        << QByteArray(
               R"({"seq":3,"run":17,"B4":22,"line time s":12.500,"door":"Door is Open.","heating":false,"local time":null})")
        << true << QStringList{"seq=n:3",    "run=n:17",     "B4=n:22", "line time s=n:12.500", "door=s:Door is Open.",
                               "heating=f:", "local time=0:"};
    QTest::newRow("escapes") << QByteArray(R"({"a":"x\"y\\z\/\n","b":"\u00e9\ud83d\ude00", "c" : -1.5e+3 , "d":true})") << true
                             << QStringList{"a=s:x\"y\\z/\n", QString::fromUtf8("b=s:\xc3\xa9\xf0\x9f\x98\x80"), "c=n:-1.5e+3",
                                            "d=t:"};
    QTest::newRow("empty") << QByteArray("{}") << true << QStringList{};
    QTest::newRow("nested") << QByteArray(R"({"a":{"b":1}})") << false << QStringList{};
    QTest::newRow("array") << QByteArray(R"({"a":[1]})") << false << QStringList{};
    QTest::newRow("text after it") << QByteArray(R"({"a":1} x)") << false << QStringList{};
    QTest::newRow("cut short") << QByteArray(R"({"a":"b)") << false << QStringList{};
    QTest::newRow("lone surrogate") << QByteArray(R"({"a":"\ud83d"})") << false << QStringList{};
    QTest::newRow("bad number") << QByteArray(R"({"a":1.})") << false << QStringList{};
    QTest::newRow("control character") << QByteArray("{\"a\":\"\x01\"}") << false << QStringList{};
    QTest::newRow("not an object") << QByteArray("probe") << false << QStringList{};
}

void TestPublish::recordObjects() {
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QStringList, fields);
    std::vector<vantor::FlatJsonField> read;
    QCOMPARE(vantor::readFlatJsonObject(std::string_view(json.constData(), std::size_t(json.size())), &read), ok);
    if (!ok)
        return;
    QStringList got;
    const char kinds[] = {'s', 'n', 't', 'f', '0'};
    for (const auto& field : read)
        got << QString::fromStdString(field.key) + QLatin1Char('=') + QLatin1Char(kinds[int(field.kind)]) + QLatin1Char(':') +
                   QString::fromStdString(field.text);
    QCOMPARE(got, fields);
}

void TestPublish::rigNames_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("rig");
    QTest::newRow("one level") << "lab/+/records"
                               << "lab/rig7/records"
                               << "rig7";
    QTest::newRow("two levels") << "lab/+/+/records"
                                << "lab/hall1/rig7/records"
                                << "hall1-rig7";
    QTest::newRow("shared subscription") << "$share/collectors/lab/+/records"
                                         << "lab/rig7/records"
                                         << "rig7";
    QTest::newRow("one rig named") << "lab/rig7/records"
                                   << "lab/rig7/records"
                                   << "rig7";
    QTest::newRow("dots stay no path") << "lab/+/records"
                                       << "lab/../records"
                                       << "%2E.";
    QTest::newRow("blanks and quotes") << "lab/+/records"
                                       << "lab/rig \"7\"/records"
                                       << "rig%20%227%22";
    QTest::newRow("a blank and an underscore apart") << "lab/+/records"
                                                     << "lab/c_d/records"
                                                     << "c_d";
    QTest::newRow("beyond ASCII") << "lab/+/records" << QString::fromUtf8("lab/ri\xc3\xa9/records") << "ri%C3%A9";
    QTest::newRow("two levels, a dash in one") << "lab/+/+/records"
                                               << "lab/hall-1/rig7/records"
                                               << "hall%2D1-rig7";
    QTest::newRow("an empty level") << "lab/+/records"
                                    << "lab//records"
                                    << "%";
    QTest::newRow("another tree") << "lab/+/records"
                                  << "other/rig7/records"
                                  << "";
    QTest::newRow("deeper") << "lab/+/records"
                            << "lab/a/b/records"
                            << "";
}

void TestPublish::rigNames() {
    QFETCH(QString, filter);
    QFETCH(QString, topic);
    QFETCH(QString, rig);
    QCOMPARE(vantor::LabCollector::rigOf(filter, topic), rig);
}

// Refused before anything is opened, with status 2 and a message that names the fault.
void TestPublish::refusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString dir = QDir::tempPath();
    QTest::newRow("no host") << QStringList{"--port", "1", "--publish", "mqtt:///lab/rig7"} << "--publish:";
    QTest::newRow("port out of range") << QStringList{"--port", "1", "--publish", "mqtt://127.0.0.1:70000/lab/rig7"}
                                       << "--publish:";
    QTest::newRow("credentials in the URL")
        << QStringList{"--port", "1", "--publish", "mqtt://u:p@127.0.0.1/lab/rig7"} << "--publish:";
    QTest::newRow("publish wildcard +") << QStringList{"--port", "1", "--publish", "mqtt://127.0.0.1/lab/+"} << "--publish:";
    QTest::newRow("publish wildcard #") << QStringList{"--port", "1", "--publish", "mqtt://127.0.0.1/lab/#"} << "--publish:";
    QTest::newRow("publish a file") << QStringList{"--port", "1", "--publish", "lab/rig7"} << "--publish takes";
    QTest::newRow("publish from a capture")
        << QStringList{"--input", "/dev/null", "--publish", "mqtt://127.0.0.1/lab/rig7"} << "applies to --port";
    QTest::newRow("malformed input URL") << QStringList{"--input", "mqtt://127.0.0.1:x/lab/+/records", "--output-dir", dir}
                                         << "--input:";
    QTest::newRow("output-dir without records")
        << QStringList{"--input", "/dev/null", "--output-dir", dir} << "--output-dir collects";
    QTest::newRow("records without output-dir")
        << QStringList{"--input", "mqtt://127.0.0.1/lab/+/records"} << "give --output-dir";
    QTest::newRow("output-dir not a folder")
        << QStringList{"--input", "mqtt://127.0.0.1/lab/+/records", "--output-dir", "/dev/null"} << "is not a folder";
    QTest::newRow("collection with --output")
        << QStringList{"--input", "mqtt://127.0.0.1/lab/+/records", "--output-dir", dir, "--output", "x.csv"}
        << "does not apply to a collection";
    QTest::newRow("cafile without TLS") << QStringList{"--port",    "1",
                                                       "--publish", "mqtt://127.0.0.1/lab/rig7",
                                                       "--cafile",  "/etc/hostname"}
                                        << "mqtts://";
    QTest::newRow("broker options without a broker") << QStringList{"--port", "1", "--client-id", "x"} << "apply to a broker";
    QTest::newRow("bad queue size") << QStringList{"--port",          "1",   "--publish", "mqtt://127.0.0.1/lab/rig7",
                                                   "--publish-queue", "lots"}
                                    << "--publish-queue takes";
    QTest::newRow("credentials others can read")
        << QStringList{"--port", "1", "--publish", "mqtt://127.0.0.1/lab/rig7", "--credentials", "OPEN"}
        << "is open to other users: chmod 600";
    QTest::newRow("credentials file missing")
        << QStringList{"--port", "1", "--publish", "mqtt://127.0.0.1/lab/rig7", "--credentials", "/nonexistent/credentials"}
        << "cannot read the credentials file";
}

void TestPublish::refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open-credentials"));
    writeFile(open, "username lab\npassword hunter2\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    arguments.replaceInStrings(QStringLiteral("OPEN"), open);
    QProcess log;
    log.start(kLogProgram, arguments);
    QVERIFY(log.waitForFinished(kWaitMs));
    const QString err = QString::fromLocal8Bit(log.readAllStandardError());
    QCOMPARE(log.exitCode(), 2);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(!err.contains(QLatin1String("hunter2")));
}

// A broker that takes only known users: wrong credentials end the run with status 2 and
// say so; the right ones, from the environment, let the collector in. The password is never
// shown.
void TestPublish::wrongCredentialsAreRefused() {
    QTemporaryDir dir;
    const QString passwords = dir.filePath(QStringLiteral("passwords"));
    QVERIFY(testing::MosquittoBroker::makePasswordFile(passwords, {{QStringLiteral("lab"), QStringLiteral("s3cret-right")}}));
    testing::MosquittoBroker broker(dir.path(), passwords);
    QVERIFY(broker.start());
    const QString wrong = dir.filePath(QStringLiteral("wrong"));
    writeFile(wrong, "username lab\npassword s3cret-wrong\n", QFile::ReadOwner | QFile::WriteOwner);

    Tool sim;
    startSim(sim, dir.path(), 2);
    Tool publisher;
    publisher.start(kLogProgram,
                    {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("2"),
                     QStringLiteral("--output"), dir.filePath(QStringLiteral("rig2.csv")), QStringLiteral("--publish"),
                     broker.url(QStringLiteral("lab/rig2")), QStringLiteral("--credentials"), wrong});
    QCOMPARE(publisher.finish(), 2);
    QVERIFY2(publisher.err.contains(QLatin1String("refused the connection")), qPrintable(publisher.err));
    QVERIFY(!publisher.err.contains(QLatin1String("s3cret")));

    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTOR_MQTT_USERNAME"), QStringLiteral("lab"));
    environment.insert(QStringLiteral("VANTOR_MQTT_PASSWORD"), QStringLiteral("s3cret-wrong"));
    Tool collector;
    collector.process->setProcessEnvironment(environment);
    collector.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")),
                                  QStringLiteral("--output-dir"), out});
    QCOMPARE(collector.finish(), 2);
    QVERIFY2(collector.err.contains(QLatin1String("refused the connection")), qPrintable(collector.err));

    environment.insert(QStringLiteral("VANTOR_MQTT_PASSWORD"), QStringLiteral("s3cret-right"));
    Tool allowed;
    allowed.process->setProcessEnvironment(environment);
    allowed.start(kLogProgram, {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")),
                                QStringLiteral("--output-dir"), out, QStringLiteral("--duration"), QStringLiteral("1")});
    QCOMPARE(allowed.finish(), 0);
    QVERIFY2(allowed.err.contains(QLatin1String("connected to the broker")), qPrintable(allowed.err));
    QVERIFY(!allowed.err.contains(QLatin1String("s3cret")));
}

// mqtts:// with --cafile: a broker whose certificate that authority signed is reached; one
// checked against another authority is not, and the reason is told while it is tried again.
void TestPublish::tlsWithACaFile() {
    QTemporaryDir dir;
    const auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(kWaitMs) && process.exitCode() == 0;
    };
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                    QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=test authority"}));
    QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                    QStringList{"-keyout", "other.key", "-out", "other.pem", "-days", "2", "-subj", "/CN=other authority"}));
    QVERIFY(openssl(QStringList{QStringLiteral("req")} + ec +
                    QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
    writeFile(dir.filePath(QStringLiteral("ext")), "subjectAltName=IP:127.0.0.1\n", QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                     "server.pem", "-days", "2", "-extfile", "ext"}));
    const QByteArray base = QFile::encodeName(dir.path());
    testing::MosquittoBroker broker(
        dir.path(), {}, "cafile " + base + "/ca.pem\ncertfile " + base + "/server.pem\nkeyfile " + base + "/server.key\n");
    QVERIFY(broker.start());
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1/lab/+/records").arg(broker.port());
    const auto collect = [&](const QString& caFile, const QString& id) {
        auto tool = std::make_unique<Tool>();
        tool->start(kLogProgram, {QStringLiteral("--input"), url, QStringLiteral("--output-dir"), dir.path(),
                                  QStringLiteral("--cafile"), dir.filePath(caFile), QStringLiteral("--client-id"), id,
                                  QStringLiteral("--duration"), QStringLiteral("2")});
        return tool;
    };
    auto trusted = collect(QStringLiteral("ca.pem"), QStringLiteral("trusting"));
    auto other = collect(QStringLiteral("other.pem"), QStringLiteral("doubting"));
    QCOMPARE(trusted->finish(), 0);
    QCOMPARE(other->finish(), 0);
    QVERIFY2(trusted->err.contains(QLatin1String("connected to the broker")), qPrintable(trusted->err));
    QVERIFY2(!other->err.contains(QLatin1String("connected to the broker")), qPrintable(other->err));
    QVERIFY2(other->err.contains(QLatin1String("certificate verify failed")), qPrintable(other->err));
    QCOMPARE(other->err.count(QLatin1String("certificate verify failed")), 1);  // told once, tried again quietly
}

QTEST_GUILESS_MAIN(TestPublish)
#include "test_publish.moc"
