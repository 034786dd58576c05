// The lab's page as a browser and a script see it: a private Mosquitto, a collector serving
// its page (vantor-log --serve), one real rig (vantor-sim and vantor-log --publish) and rigs
// published by the test itself, hostile names and payloads among them; Debian's chromium,
// headless, reading the page; the JSON API read with QJsonDocument; refusals of paths out
// of the folder and of methods that would write, over a raw socket.
#include "devtools_browser.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "tool_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <unistd.h>

using testing::Tool;

namespace {

// Both program paths come from macros that the build has to define as string literals.
// QStringLiteral takes nothing else, so building without the macros fails at these lines.
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kChromium = QStringLiteral("/usr/bin/chromium");
constexpr int kWaitMs = 30000;  // only a guard against a hang
// The publishing loops run from 1 to kRigs - 1, so the test itself plays 19 rigs and rig-live
// makes the twentieth. A change here also changes the summary text that browserShowsTheLab
// expects.
constexpr int kRigs = 20;       // with the live one
// Written both to secret.txt beside the served folder and to stray.csv inside it. An answer
// holding these bytes shows that a path which had to be refused was read after all.
const QByteArray kSecret = "NOT-FOR-THE-PAGE-7f3a";

// The second tag has no slash on purpose: the name is one level of an MQTT topic, and a slash
// would split it in two, so that lab/+/records no longer matched. Values in payloads have no such
// limit, and rig-09 sends a proper closing tag.
const QString kScriptName = QStringLiteral("<script>alert(1)<script>");
// Holds the characters that matter in HTML text and attributes. Its leading quote also sorts
// before the letters and before the angle bracket, and browserShowsTheLab relies on this rig being
// the first row.
const QString kQuoteName = QStringLiteral("\"quote' & <b>amp");

// Numbers are padded to two digits, so 3 gives rig-03. 7 and 8 give the two hostile names instead,
// which means that no rig-07 or rig-08 exists to look up.
QString rigName(int i) {
    if (i == 7)
        return kScriptName;
    if (i == 8)
        return kQuoteName;
    return QStringLiteral("rig-%1").arg(i, 2, 10, QLatin1Char('0'));
}

// A record as a rig publishes it: its numbers first, then the fields the page shows.
QByteArray record(quint64 seq, quint64 run, const QString& washMode, const QByteArray& temperature) {
    // The wash mode goes through QJsonDocument so that quotes and angle brackets in it are escaped
    // properly. The temperature is pasted in as raw JSON: a caller passes a bare number such as
    // 1e308, or a text with its own quotes.
    QJsonObject fields;
    fields.insert(QStringLiteral("wash mode"), washMode);
    const QByteArray mode = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    // The record is joined by hand because QJsonObject sorts its keys and would not keep seq and
    // run in front. Taking off the first and last character turns {"wash mode":"Wash"} into a bare
    // member that fits between the others.
    return "{\"seq\":" + QByteArray::number(seq) + ",\"run\":" + QByteArray::number(run) +
           ",\"time\":\"2027-01-04 03:00:00.000\"," + mode.mid(1, mode.size() - 2) +
           ",\"sub-mode\":\"Fill\",\"temperature\":" + temperature + "}";
}

// A status of 0 means that no connection or no readable status line came. No real HTTP status is
// 0, so a comparison with an expected one then fails.
struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One request as its bytes go on the wire, so that nothing between normalises the path.
HttpAnswer rawRequest(quint16 port, const QByteArray& method, const QByteArray& target) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    HttpAnswer answer;
    if (!socket.waitForConnected(kWaitMs))
        return answer;
    // The request has no body and no Content-Length, even for POST or PUT. Connection: close asks
    // the server to hang up after the answer, which gives the loop below a second way to end.
    socket.write(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    QElapsedTimer clock;
    clock.start();
    // Three things end this loop: a complete answer, the server closing the connection, or the
    // time limit. The result of the 100 ms wait is ignored, since a quiet interval only means
    // another round.
    while (clock.elapsed() < kWaitMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        all += socket.readAll();
        const qsizetype end = all.indexOf("\r\n\r\n");
        // Until the blank line has arrived the headers are incomplete, and a length read from them
        // could be cut short.
        if (end < 0)
            continue;
        const QByteArray head = all.left(end);
        // Lowering the case lets the header be found however the server writes it, and keeps
        // positions the same, so the offset also fits head. The 16 is the length of the searched
        // text with its colon and space; the digits follow it.
        const qsizetype lengthAt = head.toLower().indexOf("content-length: ");
        const qsizetype length = lengthAt < 0
                                     ? -1
                                     : head.mid(lengthAt + 16, head.indexOf('\r', lengthAt) - lengthAt - 16).toLongLong();
        // A HEAD answer announces a length but sends no body, so waiting for those bytes would
        // last until the close or the time limit. For other methods the body starts 4 bytes after
        // end, and without a length header only the close ends the wait.
        if (method == "HEAD" || (length >= 0 && all.size() - end - 4 >= length))
            break;
    }
    // Bytes that came together with the close are still in the socket's buffer after the loop and
    // belong to the answer.
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    answer.head = all.left(end);
    answer.body = end < 0 ? QByteArray() : all.mid(end + 4);
    // In "HTTP/1.1 404 Not Found" the second piece between spaces is 404. With nothing received
    // there is no second piece, and the conversion gives 0.
    answer.status = all.split(' ').value(1).toInt();
    return answer;
}

}  // namespace

// Qt Test runs the slots in the order declared, and they share one lab, so the order matters.
// apiTellsEveryRig expects exactly 3 records from rig-01 and must precede the tests that call
// freshRecords. pageFollowsTheLab stops rig-10 and breaks a rule on it, so it must follow
// browserShowsTheLab, which expects one stopped rig and one that broke a rule.
class TestLabPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void apiTellsEveryRig();
    void rigApiHasEventsAndFiles();
    void pathsOutOfTheFolderRefused_data();
    void pathsOutOfTheFolderRefused();
    void onlyReading_data();
    void onlyReading();
    void headAnswersAsGet();
    void downloadIsTheFile();
    void downloadOfALongFileIsWhole();
    void timelineIsTheRigsDrawing();
    void browserShowsTheLab();
    void browserShowsARigAsText();
    void headingsSortByMouseAndKeys();
    void pageFollowsTheLab();
    void serveRefused_data();
    void serveRefused();
    void cleanupTestCase();

private:
    QJsonObject getJson(const QString& path);
    QString browse(const QStringList& arguments, const QString& path);
    QJsonObject rigOf(const QJsonObject& lab, const QString& name);
    void freshRecords();

    // Members are destroyed in reverse order, so the folder, declared first, is removed last,
    // after the broker and the programs that were given paths in it. The client rigs_ likewise
    // goes before the broker it is connected to.
    QTemporaryDir dir_;
    QString out_;
    std::unique_ptr<testing::MosquittoBroker> broker_;
    std::unique_ptr<vantor::MqttClient> rigs_;
    Tool sim_;
    Tool live_;
    Tool collector_;
    quint16 pagePort_ = 0;
    // The run number in microseconds, kept so that freshRecords continues the run begun in
    // initTestCase.
    quint64 run_ = 0;
    quint64 fresh_ = 0;  // records published by freshRecords, per rig
    QNetworkAccessManager network_;
};

// Builds the lab that the other tests share. If a check in here fails, Qt Test does not run the
// test functions, so none of them needs to ask whether the broker or the collector is there.
void TestLabPage::initTestCase() {
    QVERIFY(dir_.isValid());
    out_ = dir_.filePath(QStringLiteral("lab"));
    QVERIFY(QDir().mkpath(out_));
    // Beside the folder: what no path must reach.
    QFile secret(dir_.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(kSecret);
    secret.close();
    broker_ = std::make_unique<testing::MosquittoBroker>(dir_.path());
    QVERIFY(broker_->start());

    // The port is picked before the collector starts because it goes into the command line, and
    // the tests need it for their own requests.
    pagePort_ = testing::freePort();
    collector_.start(kLogProgram,
                     {QStringLiteral("--input"), broker_->url(QStringLiteral("lab/+/records")), QStringLiteral("--output-dir"),
                      out_, QStringLiteral("--serve"), QStringLiteral("127.0.0.1:%1").arg(pagePort_)});
    // Nothing is published until the collector reports its connection. Later checks count records
    // exactly, 3 from rig-01 without a gap, so a message sent too early would spoil them.
    QVERIFY2(collector_.waitFor(QStringLiteral("connected to the broker")), qPrintable(collector_.err));
    QVERIFY2(collector_.err.contains(QStringLiteral("http://127.0.0.1:%1/").arg(pagePort_)), qPrintable(collector_.err));

    // The live rig: a virtual module logged and published as a lab runs it.
    sim_.start(kSimProgram,
               {QStringLiteral("--ports-dir"), dir_.path(), QStringLiteral("--port"), QStringLiteral("3"),
                QStringLiteral("--interval"), QStringLiteral("50"), QStringLiteral("--speed"), QStringLiteral("200")});
    // The logger started next uses port 3 in the same folder, so the simulator has to show by its
    // first output that it is up.
    QVERIFY(sim_.process->waitForReadyRead(kWaitMs));
    live_.start(kLogProgram, {QStringLiteral("--ports-dir"), dir_.path(), QStringLiteral("--port"), QStringLiteral("3"),
                              QStringLiteral("--output"), dir_.filePath(QStringLiteral("live.csv")),
                              QStringLiteral("--publish"), broker_->url(QStringLiteral("lab/rig-live"))});

    vantor::MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker_->port();
    settings.clientId = QStringLiteral("lab-page-test-rigs");
    rigs_ = std::make_unique<vantor::MqttClient>(settings);
    QString error;
    QVERIFY2(rigs_->start(&error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return rigs_->isConnected(); }, kWaitMs));
    // A run that began a minute ago, in microseconds. The milliseconds are multiplied by 1000 here
    // and divided by 1000 for the since text, so both name the same moment.
    const quint64 run = quint64(QDateTime::currentMSecsSinceEpoch() - 60000) * 1000;
    run_ = run;
    const QString since = QDateTime::fromMSecsSinceEpoch(qint64(run / 1000)).toString(Qt::ISODateWithMs);
    for (int i = 1; i < kRigs; ++i) {
        const QString base = QStringLiteral("lab/") + rigName(i);
        // rig-04 loses records 3 to 5; rig-09 sends hostile values.
        const QList<quint64> seqs = i == 4 ? QList<quint64>{1, 2, 6} : QList<quint64>{1, 2, 3};
        // Rig-04 jumps from 2 to 6, which the collector must report as one gap of 6 - 2 - 1 = 3
        // missing records. The other rigs count 1, 2, 3 without a hole.
        for (const quint64 seq : seqs) {
            const QByteArray payload = i == 9 ? record(seq, run, QStringLiteral("<script>alert(2)</script>"), "1e308")
                                              : record(seq, run, QStringLiteral("Wash"), "\"WaterTemp: 045\"");
            QVERIFY(rigs_->publish(base + QStringLiteral("/records"), payload, 1, false));
        }
        QByteArray status = "{\"online\":true,\"run\":" + QByteArray::number(run) + ",\"port\":\"COM" + QByteArray::number(i) +
                            "\",\"since\":\"" + since.toUtf8() + "\"}";
        // This status has no since member, yet apiTellsEveryRig expects a non-empty one for
        // rig-03, so the collector has to fill it from something else that it knows.
        if (i == 3)
            status = "{\"online\":false,\"run\":" + QByteArray::number(run) + ",\"ended\":\"connection lost\"}";
        if (i == 6)
            status = "{\"online\":tru";  // no JSON
        QVERIFY(rigs_->publish(base + QStringLiteral("/status"), status, 1, true));
    }
    // Two of the three alarms are JSON objects, hence 2 violations and 1 unreadable message. The
    // fill time rule comes last and must be the one reported as lastRule. Its line is a text with
    // a quote and a tag, while the first alarm's line is a number.
    const QString alarms = QStringLiteral("lab/rig-05/alarms");
    QVERIFY(rigs_->publish(alarms, "{\"rule\":\"door shut while heating\",\"line\":1200}", 1, false));
    QVERIFY(rigs_->publish(alarms, "[not an object", 1, false));
    QVERIFY(rigs_->publish(alarms, "{\"rule\":\"<b>fill time</b>\",\"line\":\"12\\\"<i>\"}", 1, false));

    // Everything taken: the last message of each kind has shown up on the page.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
        // Each poll asks the API anew. The second violation of rig-05 comes from the last message
        // published, after the unreadable one, so seeing 2 means that both were handled. More than
        // 20 live records give the download test a file of useful size.
        const QJsonObject lab = getJson(QStringLiteral("/api/rigs"));
        const QJsonArray rigs = lab.value("rigs").toArray();
        return rigs.size() == kRigs && rigOf(lab, QStringLiteral("rig-05")).value("violations").toInt() == 2 &&
               rigOf(lab, QStringLiteral("rig-19")).value("online").toBool() &&
               rigOf(lab, QStringLiteral("rig-live")).value("records").toInt() > 20 &&
               rigOf(lab, QStringLiteral("rig-live")).value("online").toBool();
                 },
                 kWaitMs),
             qPrintable(QString::fromUtf8(QJsonDocument(getJson(QStringLiteral("/api/rigs"))).toJson()) + collector_.err));
}

// A record more from each published rig, taken by the collector, so that none has been
// silent long enough to be shown as such however slowly the test runs.
void TestLabPage::freshRecords() {
    // Counted up before use: the first call sends record 4 for most rigs and 7 for rig-04, whose
    // last was 6. A repeated or skipped number would upset the gap counts that later tests read.
    ++fresh_;
    for (int i = 1; i < kRigs; ++i) {
        const quint64 seq = (i == 4 ? 6 : 3) + fresh_;  // no new hole
        const QByteArray payload = i == 9 ? record(seq, run_, QStringLiteral("<script>alert(2)</script>"), "1e308")
                                          : record(seq, run_, QStringLiteral("Wash"), "\"WaterTemp: 045\"");
        QVERIFY(rigs_->publish(QStringLiteral("lab/%1/records").arg(rigName(i)), payload, 1, false));
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
        const QJsonObject lab = getJson(QStringLiteral("/api/rigs"));
        // A rig that is not listed, or has no age yet, reads as 1e9 ms and so counts as too old,
        // which keeps the wait going. rig-live is left out because its own logger keeps
        // publishing.
        for (int i = 1; i < kRigs; ++i)
            if (rigOf(lab, rigName(i)).value("lastRecordAgeMs").toDouble(1e9) > 5000)
                return false;
        return true;
        },
        kWaitMs));
}

QJsonObject TestLabPage::getJson(const QString& path) {
    // The HTTP status is not looked at. An error page, a timeout or a body that is no JSON object
    // all give an empty object, which rigApiHasEventsAndFiles uses to check that an unknown rig
    // has no data.
    QNetworkReply* reply = network_.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(pagePort_).arg(path))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A reply that has already finished will not signal again, so waiting for it would use up the
    // whole limit. The wait runs the event loop, which the network access needs to make progress.
    if (!reply->isFinished())
        done.wait(kWaitMs);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

QJsonObject TestLabPage::rigOf(const QJsonObject& lab, const QString& name) {
    // A name that is not found gives an empty object, whose numbers read as 0 and texts as empty.
    // A check for 0 alone would therefore pass for a missing rig; the tests compare a state or
    // another value as well.
    for (const QJsonValue& rig : lab.value("rigs").toArray())
        if (rig.toObject().value("name").toString() == name)
            return rig.toObject();
    return {};
}

void TestLabPage::apiTellsEveryRig() {
    const QJsonObject lab = getJson(QStringLiteral("/api/rigs"));
    const QJsonArray rigs = lab.value("rigs").toArray();
    QCOMPARE(rigs.size(), kRigs);
    QStringList names;
    for (const QJsonValue& rig : rigs)
        names.append(rig.toObject().value("name").toString());
    QVERIFY2(names.contains(kScriptName), qPrintable(names.join(QLatin1Char('|'))));
    QVERIFY2(names.contains(kQuoteName), qPrintable(names.join(QLatin1Char('|'))));

    const QJsonObject running = rigOf(lab, QStringLiteral("rig-01"));
    QCOMPARE(running.value("state").toString(), QStringLiteral("running"));
    QCOMPARE(running.value("washMode").toString(), QStringLiteral("Wash"));
    QCOMPARE(running.value("subMode").toString(), QStringLiteral("Fill"));
    QCOMPARE(running.value("temperature").toString(), QStringLiteral("WaterTemp: 045"));
    // Exactly the three records from initTestCase, so this holds only while freshRecords has not
    // been called.
    QCOMPARE(running.value("records").toInt(), 3);
    QCOMPARE(running.value("gaps").toInt(), 0);
    QCOMPARE(running.value("port").toString(), QStringLiteral("COM1"));
    QVERIFY(running.value("lastRecordAgeMs").toDouble() >= 0);
    QVERIFY(running.value("files").toArray().contains(QStringLiteral("rig-01.csv")));

    const QJsonObject stopped = rigOf(lab, QStringLiteral("rig-03"));
    QCOMPARE(stopped.value("state").toString(), QStringLiteral("stopped"));
    // The default of true makes a missing member fail: online has to be present and false.
    QCOMPARE(stopped.value("online").toBool(true), false);
    QCOMPARE(stopped.value("ended").toString(), QStringLiteral("connection lost"));
    QVERIFY(!stopped.value("since").toString().isEmpty());

    const QJsonObject holes = rigOf(lab, QStringLiteral("rig-04"));
    QCOMPARE(holes.value("gaps").toInt(), 1);
    QCOMPARE(holes.value("missing").toInt(), 3);

    const QJsonObject broke = rigOf(lab, QStringLiteral("rig-05"));
    QCOMPARE(broke.value("violations").toInt(), 2);
    QCOMPARE(broke.value("lastRule").toString(), QStringLiteral("<b>fill time</b>"));
    QCOMPARE(broke.value("unreadable").toInt(), 1);

    // A status that is no JSON is counted, and the rig still shown from its records.
    const QJsonObject garbled = rigOf(lab, QStringLiteral("rig-06"));
    QCOMPARE(garbled.value("unreadable").toInt(), 1);
    QCOMPARE(garbled.value("state").toString(), QStringLiteral("running"));
    // A missing member would be undefined, not null, and would fail here. The API must state
    // explicitly that it does not know whether the rig is online.
    QVERIFY(garbled.value("online").isNull());

    const QJsonObject hostile = rigOf(lab, QStringLiteral("rig-09"));
    QCOMPARE(hostile.value("washMode").toString(), QStringLiteral("<script>alert(2)</script>"));
    // The number from the record comes back as text in the form 1e+308, so clients of the API get
    // a string for the temperature whether the rig sent a number or a text.
    QCOMPARE(hostile.value("temperature").toString(), QStringLiteral("1e+308"));

    const QJsonObject live = rigOf(lab, QStringLiteral("rig-live"));
    QCOMPARE(live.value("state").toString(), QStringLiteral("running"));
    QCOMPARE(live.value("port").toString(), QStringLiteral("COM3"));
    QVERIFY(!live.value("washMode").toString().isEmpty());
    QVERIFY(live.value("temperature").toString().startsWith(QLatin1String("WaterTemp")));
}

void TestLabPage::rigApiHasEventsAndFiles() {
    const QJsonObject rig = getJson(QStringLiteral("/api/rigs/rig-05"));
    QCOMPARE(rig.value("name").toString(), QStringLiteral("rig-05"));
    QStringList texts;
    for (const QJsonValue& event : rig.value("events").toArray())
        texts.append(event.toObject().value("text").toString());
    // The API gives the names and values as they came, with no HTML escaping; that is left to the
    // page. The expected text shows the quote from the JSON string unescaped, and the number 1200
    // below appears without quotes.
    QVERIFY2(texts.contains(QStringLiteral("rule <b>fill time</b> broken: 12\"<i>")), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains(QStringLiteral("rule door shut while heating broken: 1200")), qPrintable(texts.join('|')));
    QCOMPARE(rig.value("files").toArray(), QJsonArray{QStringLiteral("rig-05.csv")});
    const QJsonObject gap = getJson(QStringLiteral("/api/rigs/rig-04"));
    QStringList gaps;
    for (const QJsonValue& event : gap.value("events").toArray())
        if (event.toObject().value("kind").toString() == QLatin1String("gap"))
            gaps.append(event.toObject().value("text").toString());
    // Records 3, 4 and 5 make one event together, not three.
    QCOMPARE(gaps, QStringList{QStringLiteral("3 records missing")});
    // The whole list is compared, so order and extra files count too. The gap of rig-04 leaves an
    // events file beside the records, while the broken rules of rig-05 above leave none.
    QCOMPARE(gap.value("files").toArray(), (QJsonArray{QStringLiteral("rig-04.csv"), QStringLiteral("rig-04.events.jsonl")}));
    QVERIFY(getJson(QStringLiteral("/api/rigs/no-such-rig")).isEmpty());
}

void TestLabPage::pathsOutOfTheFolderRefused_data() {
    // The targets reach the server exactly as written, encoding included. The body of the test
    // runs once for each row.
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("dot dot") << QByteArray("/files/../secret.txt");
    QTest::newRow("dot dot twice") << QByteArray("/files/../../secret.txt");
    QTest::newRow("encoded dot dot") << QByteArray("/files/%2e%2e/secret.txt");
    QTest::newRow("encoded upper case") << QByteArray("/files/%2E%2E/secret.txt");
    QTest::newRow("encoded slash") << QByteArray("/files/..%2fsecret.txt");
    QTest::newRow("encoded all") << QByteArray("/files/%2e%2e%2fsecret.txt");
    // One decoding turns %252e into the harmless text %2e. Only a second decoding would make dots
    // and a slash of it, so this row holds the server to decoding once.
    QTest::newRow("double encoded") << QByteArray("/files/%252e%252e%252fsecret.txt");
    QTest::newRow("backslash") << QByteArray("/files/..%5csecret.txt");
    // After the /files/ prefix the rest is /etc/passwd, an absolute path, which must not replace
    // the served folder when the two are joined.
    QTest::newRow("absolute") << QByteArray("/files//etc/passwd");
    QTest::newRow("absolute encoded") << QByteArray("/files/%2fetc%2fpasswd");
    QTest::newRow("root dot dot") << QByteArray("/../secret.txt");
    QTest::newRow("rig page dot dot") << QByteArray("/rig/%2e%2e");
    QTest::newRow("timeline dot dot") << QByteArray("/rig/%2e%2e/timeline.svg");
    QTest::newRow("hidden state") << QByteArray("/files/.rig-01.seq");
    // The name goes on after the zero byte. If it were cut there, rig-01.csv would be served for a
    // name that is not its own.
    QTest::newRow("nul") << QByteArray("/files/rig-01.csv%00.txt");
    // The name has the form of a rotated file of rig-01, so the name alone gives no ground for
    // refusal. The test function makes it a link to secret.txt.
    QTest::newRow("link out") << QByteArray("/files/rig-01-20270101-000000.000.csv");
    QTest::newRow("not a rig's") << QByteArray("/files/stray.csv");
    QTest::newRow("resource path") << QByteArray("/..%2f..%2fsecret.txt");
}

void TestLabPage::pathsOutOfTheFolderRefused() {
    QFETCH(QByteArray, target);
    // A link in the folder named as a rig's rotated file, to the file beside the folder, and
    // a file of no rig.
    const QString link = out_ + QStringLiteral("/rig-01-20270101-000000.000.csv");
    // The function runs again for each row, and QFile::link fails when the name exists, so the
    // link is made once. The stray file is simply written afresh every time.
    if (!QFileInfo(link).isSymLink())
        QVERIFY(QFile::link(dir_.filePath(QStringLiteral("secret.txt")), link));
    QFile stray(out_ + QStringLiteral("/stray.csv"));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write(kSecret);
    stray.close();
    const HttpAnswer answer = rawRequest(pagePort_, "GET", target);
    // Either status is a refusal: the server may call the target malformed or say that nothing is
    // there. The body checks below hold for both.
    QVERIFY2(answer.status == 404 || answer.status == 400, qPrintable(answer.head));
    QVERIFY(!answer.body.contains(kSecret));
    // Entries of /etc/passwd start with a user name and a colon, so this text would show that the
    // file had been sent.
    QVERIFY(!answer.body.contains("root:"));
    // The same socket way reaches a rig's file: the refusal is of the path.
    const HttpAnswer allowed = rawRequest(pagePort_, "GET", "/files/rig-01.csv");
    QCOMPARE(allowed.status, 200);
    QVERIFY(allowed.body.contains("wash mode"));
}

void TestLabPage::onlyReading_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    // Five methods on two targets make ten rows, so the refusal is checked for the API as well as
    // for a file that exists.
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        QTest::addRow("%s /api/rigs", method) << QByteArray(method) << QByteArray("/api/rigs");
        QTest::addRow("%s a file", method) << QByteArray(method) << QByteArray("/files/rig-01.csv");
    }
}

void TestLabPage::onlyReading() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    // The content is read before the request to show afterwards that nothing was written. rig-01
    // suits this because it gets records only when the test publishes them; the file of rig-live
    // grows by itself and would differ anyway.
    const QByteArray before = [&] {
        QFile file(out_ + QStringLiteral("/rig-01.csv"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const HttpAnswer answer = rawRequest(pagePort_, method, target);
    QCOMPARE(answer.status, 405);
    QVERIFY2(answer.head.contains("Allow: GET, HEAD"), answer.head.constData());
    QFile file(out_ + QStringLiteral("/rig-01.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestLabPage::headAnswersAsGet() {
    // These targets do not change between the two requests, so the length told by HEAD can be
    // compared with the body that GET received. A file still being written would not allow that.
    for (const QByteArray& target : {QByteArray("/"), QByteArray("/files/rig-01.csv"), QByteArray("/lab.js")}) {
        const HttpAnswer get = rawRequest(pagePort_, "GET", target);
        const HttpAnswer head = rawRequest(pagePort_, "HEAD", target);
        QCOMPARE(get.status, 200);
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
        QVERIFY2(head.head.contains("Content-Length: " + QByteArray::number(get.body.size())), head.head.constData());
    }
}

void TestLabPage::downloadIsTheFile() {
    const HttpAnswer answer = rawRequest(pagePort_, "GET", "/files/rig-live.csv");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.head.contains("Content-Disposition: attachment; filename=\"rig-live.csv\""));
    // The file is read after the answer has come, so it can have grown but not fallen behind.
    // Comparing only as many bytes as were received allows for records added in between.
    QFile file(out_ + QStringLiteral("/rig-live.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    QVERIFY(whole.size() > 1000);
    // The file grows while it is sent: what came is its start, as long as it was then.
    QVERIFY(answer.body.size() > 1000);
    QCOMPARE(answer.body, whole.left(answer.body.size()));
}

void TestLabPage::downloadOfALongFileIsWhole() {
    // An earlier rotation's file of rig-02, larger than any buffer on the way.
    QByteArray text = "time,wash mode\n";
    // The loop adds lines until the text reaches 3 << 20 = 3145728 bytes. Each line carries its
    // own number i, so a piece lost, repeated or out of place in the answer cannot go unnoticed.
    // The milliseconds are padded to three digits, 7 becoming 007.
    for (int i = 0; text.size() < (3 << 20); ++i)
        text += "2027-01-03 22:00:00." + QByteArray::number(i % 1000).rightJustified(3, '0') + ",Wash " +
                QByteArray::number(i) + "\n";
    // The test puts this file into the folder itself. The collector is not told of it and has to
    // accept it by its name, the rig followed by date and time.
    QFile file(out_ + QStringLiteral("/rig-02-20270103-220000.000.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), qint64(text.size()));
    file.close();
    const HttpAnswer answer = rawRequest(pagePort_, "GET", "/files/rig-02-20270103-220000.000.csv");
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.head.contains("Content-Length: " + QByteArray::number(text.size())), answer.head.constData());
    // The sizes are compared first, so an answer cut short is reported with its two lengths before
    // the contents are looked at.
    QCOMPARE(answer.body.size(), text.size());
    QVERIFY(answer.body == text);
}

void TestLabPage::timelineIsTheRigsDrawing() {
    const HttpAnswer answer = rawRequest(pagePort_, "GET", "/rig/rig-live/timeline.svg");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.head.contains("Content-Type: image/svg+xml"));
    // The drawing is parsed by a real SVG reader, so XML that is cut off or badly formed fails
    // here even when the status and the type are right.
    QSvgRenderer renderer(answer.body);
    QVERIFY(renderer.isValid());
    QVERIFY(answer.body.contains("rig-live"));
    QVERIFY(answer.body.contains("Temperature") || answer.body.contains("temperature"));
    // A rig whose records hold no registers has nothing to draw: said, not drawn.
    QCOMPARE(rawRequest(pagePort_, "GET", "/rig/rig-01/timeline.svg").status, 404);
}

QString TestLabPage::browse(const QStringList& arguments, const QString& path) {
    // An empty result stands for no browser. The callers check for chromium first, so that a
    // missing program is reported as such and not as an empty page.
    if (!QFileInfo(kChromium).isExecutable())
        return {};
    // A new profile for each run keeps caches and settings of earlier runs out. It is declared
    // before the process, so the process object is gone by the time the folder is removed.
    QTemporaryDir profile;
    QStringList all{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                    QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                    QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path(),
                    // Time for the page's first fetch of /api/rigs.
                    QStringLiteral("--virtual-time-budget=5000")};
    // Chromium refuses to start as root with its sandbox on, and test containers often run as
    // root.
    if (::geteuid() == 0)
        all.append(QStringLiteral("--no-sandbox"));
    all += arguments;
    all.append(QStringLiteral("http://127.0.0.1:%1%2").arg(pagePort_).arg(path));
    QProcess browser;
    browser.start(kChromium, all);
    if (!browser.waitForStarted(kWaitMs))
        return {};
    QByteArray dom;
    QElapsedTimer clock;
    clock.start();
    // The output is collected while the browser runs, so a long DOM cannot fill the pipe and stall
    // it. waitForFinished does not run the event loop, hence the call to processEvents, which lets
    // the other objects of this thread handle their events meanwhile.
    while (browser.state() != QProcess::NotRunning && clock.elapsed() < 90000) {
        browser.waitForFinished(50);
        dom += browser.readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    // A browser that hangs is ended after 90 seconds. What it wrote until then is still returned,
    // and the caller's checks judge it.
    if (browser.state() != QProcess::NotRunning) {
        browser.kill();
        browser.waitForFinished(kWaitMs);
    }
    dom += browser.readAllStandardOutput();
    return QString::fromUtf8(dom);
}

void TestLabPage::browserShowsTheLab() {
    QVERIFY2(QFileInfo(kChromium).isExecutable(), "chromium is missing: scripts/common.sh installs it");
    freshRecords();
    // A picture of it for the eye.
    const QString shot = QDir(QStringLiteral(LAB_SHOT_DIR)).filePath(QStringLiteral("lab-overview.png"));
    // Without this, a picture left by an earlier run would pass the checks even if the browser
    // made none now.
    QFile::remove(shot);
    browse({QStringLiteral("--screenshot=") + shot, QStringLiteral("--window-size=1500,1000"),
            QStringLiteral("--hide-scrollbars")},
           QStringLiteral("/"));
    const QImage image(shot);
    // An image that could not be loaded has the size 0 by 0, so this also checks that the file
    // exists and can be read.
    QCOMPARE(image.size(), QSize(1500, 1000));
    QSet<QRgb> colours;
    // Every seventh pixel both ways gives 215 by 143 samples, enough to tell a drawn page from an
    // empty one without visiting all 1.5 million.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 8, "the picture is blank");
    const QString dom = browse({QStringLiteral("--dump-dom")}, QStringLiteral("/"));
    const qsizetype bodyAt = dom.indexOf(QLatin1String("<tbody>"));
    QVERIFY2(bodyAt > 0, qPrintable(dom));
    const QString table = dom.mid(bodyAt, dom.indexOf(QLatin1String("</tbody>")) - bodyAt);
    // The piece before the first row is dropped by mid(1), so what remains is one string per row.
    const QStringList rows = table.split(QLatin1String("<tr")).mid(1);
    QCOMPARE(rows.size(), kRigs);
    // The names and values from topics are text: escaped in the DOM, no element made of them.
    QVERIFY2(table.contains(QLatin1String("&lt;script&gt;alert(1)&lt;script&gt;")), qPrintable(table));
    QVERIFY(table.contains(QLatin1String("&lt;script&gt;alert(2)&lt;/script&gt;")));
    // In the text of an element the DOM dump escapes ampersands and angle brackets but leaves
    // quotes as they are, hence the mixed form.
    QVERIFY(table.contains(QLatin1String("\"quote' &amp; &lt;b&gt;amp")));
    // The whole document is searched here, not just the table. The page's own script elements do
    // not match, because alert has to follow the tag directly.
    QVERIFY(!dom.contains(QLatin1String("<script>alert")));
    QVERIFY(!table.contains(QLatin1String("<b>")));
    // The name is matched between the end of the link's opening tag and its closing tag, so a part
    // of a longer name does not count. An unknown name gives an empty row, in which the required
    // words are then missing.
    const auto rowOf = [&](const QString& name) {
        for (const QString& row : rows)
            if (row.contains(QStringLiteral(">%1</a>").arg(name)))
                return row;
        return QString();
    };
    // Stopped and rule-breaking rigs stand out in words and shape; a running one does not.
    const QString stopped = rowOf(QStringLiteral("rig-03"));
    QVERIFY2(stopped.contains(QLatin1String("class=\"attention\"")) && stopped.contains(QLatin1String("STOPPED")),
             qPrintable(stopped));
    QVERIFY(stopped.contains(QLatin1String("connection lost")));
    const QString broke = rowOf(QStringLiteral("rig-05"));
    QVERIFY2(broke.contains(QLatin1String("class=\"attention\"")) && broke.contains(QLatin1String("RULE BROKEN")),
             qPrintable(broke));
    const QString running = rowOf(QStringLiteral("rig-01"));
    QVERIFY2(!running.contains(QLatin1String("attention")) && running.contains(QLatin1String(">running<")),
             qPrintable(running));
    // The number of missing records. It cannot be mistaken for the record count: rig-04 sent 3
    // records at the start and has sent at least one more through freshRecords.
    QVERIFY(rowOf(QStringLiteral("rig-04")).contains(QLatin1String(">3<")));
    // Sorted by name at first, the headings buttons with the sort told to assistive technology.
    QVERIFY(rows.first().contains(QLatin1String("&quot;quote")) || rows.first().contains(QLatin1String("\"quote")));
    QVERIFY(dom.contains(QLatin1String("aria-sort=\"ascending\"")));
    QCOMPARE(dom.count(QLatin1String("<button type=\"button\">")), 11);
    // rig-03 is the stopped one. rig-06 counts as running although its status could not be read,
    // and rig-05 counts once under broken rules despite its two violations. The sum holds only
    // while no rig has gone silent, hence freshRecords at the top.
    QVERIFY(dom.contains(QLatin1String("20 rigs: 19 running, 1 stopped, 0 without data, 1 broke a rule")));
}

void TestLabPage::browserShowsARigAsText() {
    QVERIFY2(QFileInfo(kChromium).isExecutable(), "chromium is missing: scripts/common.sh installs it");
    freshRecords();
    const QJsonObject lab = getJson(QStringLiteral("/api/rigs"));
    // The name needs encoding to stand in a URL, so the path is taken from the API. This also
    // checks that the link the API hands out leads to the rig's page.
    const QString page = rigOf(lab, kScriptName).value("page").toString();
    QVERIFY(page.startsWith(QLatin1String("/rig/")));
    const QString dom = browse({QStringLiteral("--dump-dom")}, page);
    QVERIFY2(dom.contains(QLatin1String("<span id=\"rigName\">&lt;script&gt;alert(1)&lt;script&gt;</span>")), qPrintable(dom));
    QVERIFY(dom.contains(QLatin1String("<title>Rig &lt;script&gt;alert(1)&lt;script&gt; - the lab</title>")));
    QVERIFY(!dom.contains(QLatin1String("<script>alert")));
    QVERIFY(dom.contains(QLatin1String("NO DATA")) || dom.contains(QLatin1String("running")));

    const QString live = browse({QStringLiteral("--dump-dom")}, QStringLiteral("/rig/rig-live"));
    QVERIFY2(live.contains(QLatin1String("<img id=\"timeline\" src=\"/rig/rig-live/timeline.svg\"")), qPrintable(live));
    QVERIFY(live.contains(QLatin1String("href=\"/files/rig-live.csv\"")));
    QVERIFY(live.contains(QLatin1String("online")));
}

// The first rig's name in the table as the page shows it now.
static const QString kFirstRig = QStringLiteral("document.querySelector('#rigs tbody tr td a').textContent");

void TestLabPage::headingsSortByMouseAndKeys() {
    QVERIFY2(QFileInfo(kChromium).isExecutable(), "chromium is missing: scripts/common.sh installs it");
    freshRecords();
    testing::DevToolsBrowser browser;
    QVERIFY(browser.open(kChromium, QStringLiteral("http://127.0.0.1:%1/").arg(pagePort_)));
    // The rows are made by the page's script after its first fetch, so they have to be awaited
    // before sorting or focus can be tested.
    QTRY_COMPARE_WITH_TIMEOUT(browser.evaluate(QStringLiteral("document.querySelectorAll('#rigs tbody tr').length")).toInt(),
                              kRigs, kWaitMs);
    const QString sortOf = QStringLiteral("document.querySelector('th[data-key=%1]').getAttribute('aria-sort')");
    QCOMPARE(browser.evaluate(sortOf.arg(QStringLiteral("name"))).toString(), QStringLiteral("ascending"));

    // The keys: Tab to the State heading, Enter sorts by it (the stopped rig first), Space
    // turns the order round.
    const QString focused = QStringLiteral("document.activeElement && document.activeElement.closest('th') ? "
                                           "document.activeElement.closest('th').dataset.key : ''");
    // The limit of 40 ends the loop if Tab never reaches the State heading, and the comparison
    // below then fails. The focus sits on a button inside the heading, so the script looks for the
    // th around it and gives an empty text elsewhere.
    for (int i = 0; i < 40 && browser.evaluate(focused).toString() != QLatin1String("state"); ++i)
        browser.press(QStringLiteral("Tab"));
    QCOMPARE(browser.evaluate(focused).toString(), QStringLiteral("state"));
    browser.press(QStringLiteral("Enter"));
    QTRY_COMPARE(browser.evaluate(sortOf.arg(QStringLiteral("state"))).toString(), QStringLiteral("ascending"));
    // rig-03 is the only stopped rig, so its place at the top shows that the rows moved and not
    // just the mark on the heading.
    QCOMPARE(browser.evaluate(kFirstRig).toString(), QStringLiteral("rig-03"));
    browser.press(QStringLiteral(" "));
    QTRY_COMPARE(browser.evaluate(sortOf.arg(QStringLiteral("state"))).toString(), QStringLiteral("descending"));
    QVERIFY(browser.evaluate(kFirstRig).toString() != QLatin1String("rig-03"));
    // The mouse: rule violations, then again for the other order.
    QVERIFY(browser.click(QStringLiteral("th[data-key=violations] button")));
    QTRY_COMPARE(browser.evaluate(sortOf.arg(QStringLiteral("violations"))).toString(), QStringLiteral("ascending"));
    // The attribute has to be gone from the State heading, not merely changed, or assistive
    // technology would hear of two sorted columns.
    QVERIFY(browser.evaluate(sortOf.arg(QStringLiteral("state"))).isNull());
    QVERIFY(browser.click(QStringLiteral("th[data-key=violations] button")));
    QTRY_COMPARE(browser.evaluate(sortOf.arg(QStringLiteral("violations"))).toString(), QStringLiteral("descending"));
    // At this point rig-05 alone has violations, so it leads when the most come first.
    QCOMPARE(browser.evaluate(kFirstRig).toString(), QStringLiteral("rig-05"));
}

void TestLabPage::pageFollowsTheLab() {
    QVERIFY2(QFileInfo(kChromium).isExecutable(), "chromium is missing: scripts/common.sh installs it");
    freshRecords();
    testing::DevToolsBrowser browser;
    QVERIFY(browser.open(kChromium, QStringLiteral("http://127.0.0.1:%1/").arg(pagePort_)));
    // Finds the row by the start of its text on each evaluation, so it still works if the script
    // has replaced the row. The empty text for a missing row makes the checks false instead of
    // raising an error in the page.
    const QString rowText = QStringLiteral(
        "Array.from(document.querySelectorAll('#rigs tbody tr')).map(r => r.textContent).find(t => t.startsWith('rig-10')) || ''");
    QTRY_VERIFY_WITH_TIMEOUT(browser.evaluate(rowText).toString().contains(QLatin1String("running")), kWaitMs);
    QVERIFY(!browser.evaluate(rowText).toString().contains(QLatin1String("RULE BROKEN")));
    // A rule broken and the rig gone, without a reload: the row says so at the next fetch.
    QVERIFY(rigs_->publish(QStringLiteral("lab/rig-10/alarms"), "{\"rule\":\"drain time\",\"line\":7}", 1, false));
    QVERIFY(rigs_->publish(QStringLiteral("lab/rig-10/status"), "{\"online\":false,\"ended\":\"normal end\"}", 1, true));
    // Alarm and status are separate messages and may show up in different fetches, so the wait
    // asks for both words together.
    QTRY_VERIFY_WITH_TIMEOUT(browser.evaluate(rowText).toString().contains(QLatin1String("RULE BROKEN")) &&
                                 browser.evaluate(rowText).toString().contains(QLatin1String("STOPPED")),
                             kWaitMs);
    QVERIFY(browser.evaluate(rowText).toString().contains(QLatin1String("normal end")));
    QCOMPARE(browser.evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("The lab"));
}

// The expected exit status tells two kinds of failure apart: 2 for arguments that cannot be used,
// 1 for a port that turns out to be taken when the program tries to serve.
void TestLabPage::serveRefused_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << QStringLiteral("127.0.0.1:") << true << 2 << QStringLiteral("--serve takes");
    QTest::newRow("port out of range") << QStringLiteral("70000") << true << 2 << QStringLiteral("--serve takes");
    QTest::newRow("no address") << QStringLiteral("lab.example:8080") << true << 2 << QStringLiteral("is no IP address");
    // A port alone is a valid form of the address. What is refused here is serving without a
    // collection, which is why withFolder is false.
    QTest::newRow("without a collection") << QStringLiteral("8080") << false << 2 << QStringLiteral("--serve shows a lab");
    QTest::newRow("port taken") << QStringLiteral("taken") << true << 1 << QStringLiteral("cannot serve the lab's page");
}

void TestLabPage::serveRefused() {
    QFETCH(QString, address);
    QFETCH(bool, withFolder);
    QFETCH(int, status);
    QFETCH(QString, message);
    // QFETCH made a local copy, so the word taken can be replaced with the real address of the
    // running collector.
    if (address == QLatin1String("taken"))  // the page this test's collector already serves
        address = QStringLiteral("127.0.0.1:%1").arg(pagePort_);
    QTemporaryDir other;
    QStringList arguments{QStringLiteral("--serve"), address};
    // The run gets a folder of its own, so it cannot touch the lab's files, and a client id of its
    // own, because a broker drops the older connection when a second client comes with the same
    // id.
    if (withFolder)
        arguments << QStringLiteral("--input") << broker_->url(QStringLiteral("lab/+/records"))
                  << QStringLiteral("--output-dir") << other.path() << QStringLiteral("--client-id")
                  << QStringLiteral("lab-page-refused");
    else
        arguments << QStringLiteral("--port") << QStringLiteral("1");
    Tool log;
    log.start(kLogProgram, arguments);
    // The program has to end by itself. No signal is sent, so one that went on serving despite bad
    // arguments would not give the expected status.
    QCOMPARE(log.finish(), status);
    QVERIFY2(log.err.contains(message), qPrintable(log.err));
}

void TestLabPage::cleanupTestCase() {
    // The logger is stopped while the simulator still serves its port, and the collector after the
    // logger that feeds it. Both must take SIGINT as a normal end with status 0; the simulator
    // goes last and its status is not checked.
    live_.signal(SIGINT);
    QCOMPARE(live_.finish(), 0);
    collector_.signal(SIGINT);
    QCOMPARE(collector_.finish(), 0);
    sim_.signal(SIGTERM);
    sim_.finish();
}

// A core application is enough here: the pages are drawn by the browser's own process, and this
// one needs an event loop but no display.
QTEST_GUILESS_MAIN(TestLabPage)
#include "test_lab_page.moc"
