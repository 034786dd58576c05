// Records written as line protocol to a private VictoriaMetrics and read back through its
// export API: every field, tag and time, across an outage of the store, with hostile rig names,
// a full queue, refused credentials and a request the store refuses; and vantor-log's refusal
// of an address that carries credentials.
#include "appliance_status.h"
#include "influx_writer.h"
#include "mqtt_client.h"
#include "tool_process.h"
#include "victoria_metrics.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using vantor::InfluxWriter;
using vantor::core::RegisterImage;

namespace {

struct Record {
    QString rig;
    RegisterImage image;
    qint64 utcMillis = 0;
};

// count records for each rig, 100 ms apart from startMillis, their registers all different
// and their wash modes and sub-modes going round a few values.
std::vector<Record> makeRecords(const QStringList& rigs, int count, qint64 startMillis, int salt = 0) {
    std::vector<Record> records;
    for (const QString& rig : rigs)
        for (int i = 0; i < count; ++i) {
            Record r;
            r.rig = rig;
            r.utcMillis = startMillis + qint64(i) * 100;
            for (int k = 0; k < 3; ++k)
                r.image.portBytes[std::size_t(k)] = std::uint8_t((i * 7 + k * 31 + salt) & 0xff);
            for (int k = 0; k < 14; ++k)
                r.image.regBytes[std::size_t(k)] = std::uint8_t((i * 13 + k * 17 + salt * 3) & 0xff);
            r.image.regBytes[6] = std::uint8_t((i / 10 + salt) % 7);  // 5 and 6 name no wash mode
            r.image.regBytes[7] = std::uint8_t(i % 3);
            vantor::core::assembleWords(r.image);
            records.push_back(r);
        }
    return records;
}

void feed(InfluxWriter& writer, const std::vector<Record>& records) {
    for (const Record& r : records)
        writer.packet(r.rig.toStdString(), r.image, r.utcMillis * 1000 + 999);
}

QString fieldName(int index) {
    if (index == 0)
        return QStringLiteral("DIRS");
    if (index == 1)
        return QStringLiteral("PINS-out");
    if (index == 2)
        return QStringLiteral("PINS-in");
    if (index < 17)
        return QStringLiteral("B%1").arg(index - 3);
    return QStringLiteral("W%1").arg(index - 17);
}

double fieldValue(const RegisterImage& image, int index) {
    if (index < 3)
        return image.portBytes[std::size_t(index)];
    if (index < 17)
        return image.regBytes[std::size_t(index - 3)];
    return image.regWords[std::size_t(index - 17)];
}

// The tags a record's series carry: its rig, the wash mode and the sub-mode as the monitor
// shows them.
std::map<QString, QString> tagsOf(const Record& r) {
    const vantor::core::ApplianceStatus status = vantor::core::deriveStatus(r.image);
    std::map<QString, QString> tags{{QStringLiteral("rig"), r.rig}, {QStringLiteral("sub_mode"), status.subMode}};
    if (status.washMode >= 0)
        tags[QStringLiteral("wash_mode")] = status.washModeName();
    return tags;
}

// Every record's every field once, at its time, in the series its tags name; and no sample
// the records do not account for.
void verifyStored(testing::VictoriaMetrics& store, const std::vector<Record>& records, const QString& user = {},
                  const QString& password = {}) {
    bool ok = false;
    const auto stored = store.exported(QStringLiteral("vantor_.*"), &ok, user, password);
    QVERIFY2(ok, "the store's export API does not answer");
    std::map<std::pair<QString, std::map<QString, QString>>, std::multimap<qint64, double>> byKey;
    std::size_t samples = 0;
    for (const auto& [name, series] : stored) {
        auto& into = byKey[{name, series.labels}];
        into.insert(series.samples.begin(), series.samples.end());
        samples += series.samples.size();
    }
    for (const Record& r : records) {
        const auto tags = tagsOf(r);
        for (int f = 0; f < 24; ++f) {
            const auto found = byKey.find({QStringLiteral("vantor_") + fieldName(f), tags});
            QVERIFY2(found != byKey.end(), qPrintable(QStringLiteral("no series %1 for rig \"%2\"").arg(fieldName(f), r.rig)));
            QCOMPARE(found->second.count(r.utcMillis), std::size_t(1));
            QCOMPARE(found->second.find(r.utcMillis)->second, fieldValue(r.image, f));
        }
    }
    QCOMPARE(samples, records.size() * 24);
}

vantor::InfluxSettings settingsFor(const QString& address) {
    vantor::InfluxSettings settings;
    QString error;
    if (!InfluxWriter::endpointOf(address, &settings.url, &error))
        qWarning("%s", qPrintable(error));
    settings.retryFirstMillis = 50;
    settings.retryLongestMillis = 400;
    return settings;
}

const QStringList kHostileRigs = {QStringLiteral("rig7"),
                                  QStringLiteral("a rig, with=signs"),
                                  QStringLiteral("back\\slash\\"),
                                  QStringLiteral("\"quoted\" rig"),
                                  QStringLiteral("=,\\ "),
                                  QStringLiteral("Spülmaschine 3 ✓"),
                                  QStringLiteral("rig=9 x=1i 1700000000000")};

}  // namespace

class TestInflux : public QObject {
    Q_OBJECT
private slots:
    void tagEscaping_data();
    void tagEscaping();
    void endpoints_data();
    void endpoints();
    void recordsReadBack();
    void outageLosesNothing();
    void fullQueueDropsAndCounts();
    void credentials_data();
    void credentials();
    void badRequestNotRetried();
    void refusedOptions_data();
    void refusedOptions();
    void captureRefusesTheStore();
    void collectorWritesEveryRecord();
    void liveLogWritesEveryRecord();
};

void TestInflux::tagEscaping_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QByteArray("rig7") << QByteArray("rig7");
    QTest::newRow("blank") << QByteArray("a b") << QByteArray("a\\ b");
    QTest::newRow("comma and equals") << QByteArray("a,b=c") << QByteArray("a\\,b\\=c");
    QTest::newRow("backslash at the end") << QByteArray("a\\") << QByteArray("a\\\\");
    QTest::newRow("line breaks") << QByteArray("a\nb\rc")
                                 << QByteArray("a\xef\xbf\xbd"
                                               "b\xef\xbf\xbd"
                                               "c");
    QTest::newRow("utf-8 kept") << QByteArray("Sp\xc3\xbcl") << QByteArray("Sp\xc3\xbcl");
    QTest::newRow("quotes kept") << QByteArray("\"q\"") << QByteArray("\"q\"");
}

void TestInflux::tagEscaping() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, escaped);
    std::string out;
    InfluxWriter::appendTag(out, value.toStdString());
    QCOMPARE(QByteArray::fromStdString(out), escaped);
}

void TestInflux::endpoints_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("endpoint");  // empty: refused
    QTest::newRow("bare host") << "http://127.0.0.1:8428"
                               << "http://127.0.0.1:8428/write?precision=ms";
    QTest::newRow("slash") << "http://store:8086/"
                           << "http://store:8086/write?precision=ms";
    QTest::newRow("path and query kept") << "https://store/api/v2/write?org=lab&bucket=nights"
                                         << "https://store/api/v2/write?org=lab&bucket=nights&precision=ms";
    QTest::newRow("precision replaced") << "http://store/write?db=lab&precision=ns"
                                        << "http://store/write?db=lab&precision=ms";
    QTest::newRow("mqtt") << "mqtt://store:1883"
                          << "";
    QTest::newRow("no host") << "http:///write"
                             << "";
    QTest::newRow("not an address") << "store"
                                    << "";
    QTest::newRow("user and password") << "http://lab:s3cret@store:8086"
                                       << "";
    QTest::newRow("user only") << "https://s3cret@store"
                               << "";
}

void TestInflux::endpoints() {
    QFETCH(QString, address);
    QFETCH(QString, endpoint);
    QUrl url;
    QString error;
    const bool ok = InfluxWriter::endpointOf(address, &url, &error);
    QCOMPARE(ok, !endpoint.isEmpty());
    if (ok)
        QCOMPARE(url.toString(), endpoint);
    else
        QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
}

void TestInflux::recordsReadBack() {
    QTemporaryDir dir;
    testing::VictoriaMetrics store(dir.path());
    QVERIFY2(store.start(), qPrintable(store.log()));
    InfluxWriter writer(settingsFor(store.url()));
    // More than one batch's worth, so that batches follow one another.
    const std::vector<Record> records = makeRecords(kHostileRigs, 1200, QDateTime::currentMSecsSinceEpoch() - 3600000);
    feed(writer, records);
    QVERIFY(writer.end(60000));
    QCOMPARE(writer.delivered(), records.size());
    QCOMPARE(writer.refused(), 0u);
    verifyStored(store, records);
}

void TestInflux::outageLosesNothing() {
    QTemporaryDir dir;
    testing::VictoriaMetrics store(dir.path());
    QVERIFY2(store.start(), qPrintable(store.log()));
    InfluxWriter writer(settingsFor(store.url()));
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 600000;
    const std::vector<Record> before = makeRecords({QStringLiteral("rig1"), QStringLiteral("rig 2")}, 50, start);
    feed(writer, before);
    QTRY_COMPARE_WITH_TIMEOUT(writer.delivered(), before.size(), 20000);

    store.stop();
    const std::vector<Record> during = makeRecords({QStringLiteral("rig1"), QStringLiteral("rig 2")}, 50, start + 5000, 1);
    feed(writer, during);
    QTRY_VERIFY_WITH_TIMEOUT(writer.retrying(), 20000);
    // Kept logging while the store is away: these wait behind the batch that failed.
    const std::vector<Record> later = makeRecords({QStringLiteral("rig1"), QStringLiteral("rig 2")}, 50, start + 10000, 2);
    feed(writer, later);
    QCOMPARE(writer.delivered(), before.size());

    QVERIFY2(store.start(), qPrintable(store.log()));
    QTRY_COMPARE_WITH_TIMEOUT(writer.delivered(), before.size() + during.size() + later.size(), 30000);
    QCOMPARE(writer.waiting(), 0u);
    QCOMPARE(writer.dropped(), 0u);
    std::vector<Record> all = before;
    all.insert(all.end(), during.begin(), during.end());
    all.insert(all.end(), later.begin(), later.end());
    verifyStored(store, all);
}

void TestInflux::fullQueueDropsAndCounts() {
    QTemporaryDir dir;
    testing::VictoriaMetrics store(dir.path());  // not started yet: nobody listens on its port
    vantor::InfluxSettings settings = settingsFor(store.url());
    settings.queueLines = 40;
    InfluxWriter writer(settings);
    const std::vector<Record> records = makeRecords({QStringLiteral("rig1")}, 100, QDateTime::currentMSecsSinceEpoch() - 60000);
    feed(writer, records);
    QCOMPARE(writer.dropped(), 60u);
    QCOMPARE(writer.waiting(), 40u);
    QVERIFY(writer.summary().contains(QLatin1String("60 dropped")));
    QVERIFY2(store.start(), qPrintable(store.log()));
    QVERIFY(writer.end(30000));
    QCOMPARE(writer.delivered(), 40u);
    // The first ones were kept, the newest dropped.
    verifyStored(store, std::vector<Record>(records.begin(), records.begin() + 40));
}

void TestInflux::credentials_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("taken");
    QTest::newRow("right") << "night shift" << true;
    QTest::newRow("wrong") << "day shift" << false;
}

void TestInflux::credentials() {
    QFETCH(QString, password);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    testing::VictoriaMetrics store(
        dir.path(), {QStringLiteral("-httpAuth.username=lab"), QStringLiteral("-httpAuth.password=night shift")});
    QVERIFY2(store.start(), qPrintable(store.log()));
    vantor::InfluxSettings settings = settingsFor(store.url());
    settings.username = QStringLiteral("lab");
    settings.password = password.toUtf8();
    InfluxWriter writer(settings);
    QSignalSpy refusedSpy(&writer, &InfluxWriter::batchRefused);
    const std::vector<Record> records = makeRecords({QStringLiteral("rig1")}, 20, QDateTime::currentMSecsSinceEpoch() - 60000);
    feed(writer, records);
    QVERIFY(writer.end(30000));
    QCOMPARE(writer.delivered(), taken ? records.size() : 0u);
    QCOMPARE(writer.refused(), taken ? 0u : records.size());
    if (taken) {
        verifyStored(store, records, QStringLiteral("lab"), password);
    } else {
        QCOMPARE(refusedSpy.count(), 1);
        QCOMPARE(refusedSpy.first().at(0).toInt(), 401);
    }
}

void TestInflux::badRequestNotRetried() {
    QTemporaryDir dir;
    testing::VictoriaMetrics store(dir.path());
    QVERIFY2(store.start(), qPrintable(store.log()));
    // The store refuses a malformed extra_label with 400 Bad Request.
    InfluxWriter writer(settingsFor(store.url() + QStringLiteral("/write?extra_label=malformed")));
    QSignalSpy refusedSpy(&writer, &InfluxWriter::batchRefused);
    QSignalSpy takenSpy(&writer, &InfluxWriter::batchTaken);
    const std::vector<Record> records = makeRecords({QStringLiteral("rig1")}, InfluxWriter::kBatchLines + 10,
                                                    QDateTime::currentMSecsSinceEpoch() - 3600000);
    feed(writer, records);
    QVERIFY(writer.end(30000));
    // Each batch sent once and refused: two batches, none sent again.
    QCOMPARE(refusedSpy.count(), 2);
    QCOMPARE(refusedSpy.at(0).at(0).toInt(), 400);
    QCOMPARE(writer.refused(), records.size());
    QCOMPARE(writer.waiting(), 0u);
    QVERIFY(writer.summary().contains(QStringLiteral("%1 refused").arg(records.size())));
    // A marker through a good address of the same store: the refused batches were not retried
    // meanwhile, and only the marker is there.
    InfluxWriter marker(settingsFor(store.url()));
    const std::vector<Record> markerRecords = makeRecords({QStringLiteral("marker")}, 1,
                                                          QDateTime::currentMSecsSinceEpoch() - 60000);
    feed(marker, markerRecords);
    QVERIFY(marker.end(30000));
    QCOMPARE(refusedSpy.count(), 2);
    QCOMPARE(takenSpy.count(), 0);
    verifyStored(store, markerRecords);
}

void TestInflux::refusedOptions_data() {
    QTest::addColumn<QStringList>("arguments");  // after a collection's own; FILE: a credentials file
    QTest::addColumn<QString>("said");
    QTest::newRow("user and password in the address")
        << QStringList{QStringLiteral("--influx"), QStringLiteral("http://lab:s3cret@127.0.0.1:8428")}
        << "no user name or password";
    QTest::newRow("password alone in the address")
        << QStringList{QStringLiteral("--influx"), QStringLiteral("https://:s3cret@store.lab/write")}
        << "no user name or password";
    QTest::newRow("password in the query") << QStringList{QStringLiteral("--influx"),
                                                          QStringLiteral("http://127.0.0.1:8428/write?db=lab&u=lab&p=s3cret")}
                                           << "no user name or password";
    QTest::newRow("not http") << QStringList{QStringLiteral("--influx"), QStringLiteral("udp://127.0.0.1:8089")}
                              << "http:// or https://";
    QTest::newRow("credentials others can read")
        << QStringList{QStringLiteral("--influx"), QStringLiteral("http://127.0.0.1:8428"),
                       QStringLiteral("--influx-credentials"), QStringLiteral("FILE")}
        << "open to other users";
    QTest::newRow("credentials without a store")
        << QStringList{QStringLiteral("--influx-credentials"), QStringLiteral("FILE")} << "needs --influx";
}

void TestInflux::refusedOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QFile credentials(dir.filePath(QStringLiteral("store.credentials")));
    QVERIFY(credentials.open(QIODevice::WriteOnly));
    credentials.write("username lab\npassword s3cret\n");
    credentials.close();
    QVERIFY(credentials.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), credentials.fileName());
    QProcess log;
    log.start(QStringLiteral(VANTOR_LOG_PROGRAM),
              QStringList{QStringLiteral("--input"), QStringLiteral("mqtt://127.0.0.1:1/lab/+/records"),
                          QStringLiteral("--output-dir"), dir.path()} +
                  arguments);
    QVERIFY(log.waitForFinished(20000));
    QCOMPARE(log.exitStatus(), QProcess::NormalExit);
    QCOMPARE(log.exitCode(), 2);
    const QByteArray output = log.readAllStandardError() + log.readAllStandardOutput();
    QVERIFY2(output.contains(said.toUtf8()), output.constData());
    QVERIFY2(!output.contains("s3cret"), output.constData());
}

void TestInflux::captureRefusesTheStore() {
    QTemporaryDir dir;
    QFile capture(dir.filePath(QStringLiteral("night.raw")));
    QVERIFY(capture.open(QIODevice::WriteOnly));
    capture.close();
    QProcess log;
    log.start(QStringLiteral(VANTOR_LOG_PROGRAM), {QStringLiteral("--input"), capture.fileName(), QStringLiteral("--influx"),
                                                   QStringLiteral("http://127.0.0.1:8428")});
    QVERIFY(log.waitForFinished(20000));
    QCOMPARE(log.exitCode(), 2);
    QVERIFY(log.readAllStandardError().contains("not to a capture"));
}

// A record as a rig publishes it: its sequence number and run, then the fields its log has.
QByteArray publishedRecord(const Record& r, quint64 run, quint64 seq) {
    QString text = QStringLiteral("{\"seq\":%1,\"run\":%2,\"time\":\"x\"").arg(seq).arg(run);
    for (int f = 0; f < 17; ++f)
        text += QStringLiteral(",\"%1\":%2").arg(fieldName(f)).arg(fieldValue(r.image, f));
    for (int j = 0; j < 7; ++j)
        text += QStringLiteral(",\"W%1\":%2").arg(j).arg(r.image.regWords[std::size_t(j)]);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(r.utcMillis, Qt::OffsetFromUTC, 3600);
    text += QStringLiteral(",\"local time\":\"%1\"}").arg(when.toString(Qt::ISODateWithMs));
    return text.toUtf8();
}

void TestInflux::collectorWritesEveryRecord() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("broker")) && QDir(dir.path()).mkpath(QStringLiteral("records")));
    testing::MosquittoBroker broker(dir.path() + QStringLiteral("/broker"));
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    testing::VictoriaMetrics store(dir.path(),
                                   {QStringLiteral("-httpAuth.username=lab"), QStringLiteral("-httpAuth.password=n1ght")});
    QVERIFY2(store.start(), qPrintable(store.log()));

    testing::Tool collector;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTOR_INFLUX_USERNAME"), QStringLiteral("lab"));
    environment.insert(QStringLiteral("VANTOR_INFLUX_PASSWORD"), QStringLiteral("n1ght"));
    collector.process->setProcessEnvironment(environment);
    const int subscribed = broker.subscriptions(QStringLiteral("lab/+/records"));
    collector.start(QStringLiteral(VANTOR_LOG_PROGRAM),
                    {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")), QStringLiteral("--output-dir"),
                     dir.path() + QStringLiteral("/records"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                     QStringLiteral("--influx"), store.url()});
    QVERIFY2(collector.waitFor(QStringLiteral("connected to the broker")), qPrintable(collector.err));
    QVERIFY(broker.waitForSubscriptions(QStringLiteral("lab/+/records"), subscribed + 1));

    // Topic levels may hold anything but '/', '+' and '#'.
    const QStringList rigs = {QStringLiteral("rig 7, bay=3"), QStringLiteral("back\\slash"), QStringLiteral("Spül ✓")};
    const std::vector<Record> records = makeRecords(rigs, 40, QDateTime::currentMSecsSinceEpoch() - 120000);
    vantor::MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    vantor::MqttClient rig(settings);
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(rig.isConnected(), 20000);
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    std::map<QString, quint64> seqs;
    for (const Record& r : records)
        QVERIFY(rig.publish(QStringLiteral("lab/%1/records").arg(r.rig), publishedRecord(r, run, ++seqs[r.rig]), 1, false));
    QTRY_VERIFY_WITH_TIMEOUT(rig.unconfirmed() == 0, 20000);
    const QString all = QStringLiteral("%1 records from 3 rigs").arg(records.size());
    // Every record written to its file before the collector is stopped.
    QTRY_COMPARE_WITH_TIMEOUT(int(QDir(dir.path() + QStringLiteral("/records")).entryList(QDir::Files).size()), 3, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
        qsizetype lines = 0;
        for (const QString& name : QDir(dir.path() + QStringLiteral("/records")).entryList(QDir::Files)) {
            QFile file(dir.path() + QStringLiteral("/records/") + name);
            if (file.open(QIODevice::ReadOnly))
                lines += file.readAll().count('\n');
        }
        return lines == qsizetype(records.size());
        }(),
        20000);
    collector.signal(SIGINT);
    QCOMPARE(collector.finish(), 0);
    QVERIFY2(collector.err.contains(all), qPrintable(collector.err));
    QVERIFY2(collector.err.contains(QStringLiteral("%1 lines to the store").arg(records.size())), qPrintable(collector.err));
    QVERIFY(!collector.err.contains(QLatin1String("n1ght")));
    verifyStored(store, records, QStringLiteral("lab"), QStringLiteral("n1ght"));
}

// The records of a JSON Lines log, with the times their `local time` gives.
std::vector<Record> recordsOf(const QString& file, const QString& rig) {
    std::vector<Record> records;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : in.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty() || object.contains(QLatin1String("event")))
            continue;
        Record r;
        r.rig = rig;
        for (int f = 0; f < 17; ++f) {
            const int value = object.value(fieldName(f)).toInt();
            if (f < 3)
                r.image.portBytes[std::size_t(f)] = std::uint8_t(value);
            else
                r.image.regBytes[std::size_t(f - 3)] = std::uint8_t(value);
        }
        vantor::core::assembleWords(r.image);
        r.utcMillis =
            QDateTime::fromString(object.value(QLatin1String("local time")).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        records.push_back(r);
    }
    return records;
}

void TestInflux::liveLogWritesEveryRecord() {
    QTemporaryDir dir;
    testing::VictoriaMetrics store(dir.path());
    QVERIFY2(store.start(), qPrintable(store.log()));
    testing::Tool sim;
    sim.start(QStringLiteral(VANTOR_SIM_PROGRAM),
              {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("3"),
               QStringLiteral("--interval"), QStringLiteral("20"), QStringLiteral("--speed"), QStringLiteral("200")});
    QVERIFY(sim.process->waitForReadyRead(20000));
    testing::Tool log;
    const QString local = dir.filePath(QStringLiteral("local.jsonl"));
    log.start(QStringLiteral(VANTOR_LOG_PROGRAM), {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"),
                                                   QStringLiteral("3"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                                                   QStringLiteral("--output"), local, QStringLiteral("--influx"), store.url()});
    // Ended once enough has come, however slowly the machine runs (Ctrl-C is a normal end).
    QTRY_VERIFY_WITH_TIMEOUT(recordsOf(local, {}).size() > 40, 20000);
    log.signal(SIGINT);
    QCOMPARE(log.finish(), 0);
    const std::vector<Record> records = recordsOf(local, QStringLiteral("COM3"));
    QVERIFY2(log.err.contains(QStringLiteral("%1 lines to the store").arg(records.size())), qPrintable(log.err));
    verifyStored(store, records);
}

QTEST_GUILESS_MAIN(TestInflux)
#include "test_influx.moc"
