// Rules judged while vantor-log runs: the judge on its own (each violation once, when it has
// ended; a gap and the end close one), then vantor-log from a capture, live through a real
// pseudo-terminal with its alarms on a real Mosquitto, and a bad rules file that leaves every
// output as it was.
#include "events_file_sink.h"
#include "live_rule_judge.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "output_file.h"
#include "packet_pipeline.h"
#include "rule_set.h"
#include "rule_sink.h"
#include "timed_capture.h"
#include "tool_process.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <set>
#include <tuple>

namespace {

using testing::Tool;

const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang

const char* const kRules = "# what the run must keep\n"
                           "never temperature > 75\n"
                           "never heater and door open\n";
constexpr int kPackets = 70;

// Packets numbered from 1: 80 degrees at 21-25 and 41-43 (two violations of line 2), the
// heater on with the door open from 60 to the end (line 3, open when the run ends).
std::vector<vantor::core::RegisterImage> run() {
    std::vector<vantor::core::RegisterImage> packets;
    for (int n = 1; n <= kPackets; ++n) {
        vantor::core::RegisterImage image;
        const bool hot = (n >= 21 && n <= 25) || (n >= 41 && n <= 43);
        image.regBytes[4] = std::uint8_t(hot ? 80 : 30);
        const bool heaterDoor = n >= 60;
        image.portBytes = {0xF7, std::uint8_t(heaterDoor ? 0x10 : 0), std::uint8_t(heaterDoor ? 0x08 : 0)};
        vantor::core::assembleWords(image);
        packets.push_back(image);
    }
    return packets;
}

// line, first packet, last packet.
using Expected = std::tuple<int, int, int>;
const std::vector<Expected> kExpected = {{2, 21, 25}, {2, 41, 43}, {3, 60, kPackets}};

std::string rawCapture() {
    std::string out;
    for (const auto& image : run())
        out += vantor::core::encodePacket(image).toStdString();
    return out;
}

// As vantor-log --raw records a port: one record per packet at its line time after a start.
std::string timedCapture() {
    constexpr std::int64_t kStart = 1'798'000'000'000'000;
    constexpr double kPacketSeconds = vantor::core::kPacketLength * 10.0 / 4800.0;
    std::string out = vantor::core::timedCaptureHeader({kStart, 0}, "test", "crafted");
    const auto packets = run();
    for (std::size_t k = 0; k < packets.size(); ++k)
        vantor::core::appendTimedRecord(out, kStart + std::llround(double(k + 1) * kPacketSeconds * 1e6),
                                        vantor::core::encodePacket(packets[k]).toStdString());
    return out;
}

bool writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The "rule" events among JSON Lines.
std::vector<QJsonObject> ruleEvents(const QByteArray& lines) {
    std::vector<QJsonObject> out;
    for (const QByteArray& line : lines.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QLatin1String("event")).toString() == QLatin1String("rule"))
            out.push_back(o);
    }
    return out;
}

std::vector<Expected> spans(const std::vector<QJsonObject>& events) {
    std::vector<Expected> out;
    for (const QJsonObject& o : events)
        out.emplace_back(o.value(QLatin1String("line")).toInt(), o.value(QLatin1String("first packet")).toInt(),
                         o.value(QLatin1String("last packet")).toInt());
    std::sort(out.begin(), out.end());
    return out;
}

// Each violation's line on standard error, by its rule's line and packets, and how often.
std::map<Expected, int> stderrLines(const QString& err) {
    static const QRegularExpression line(QStringLiteral("rule broken, line (\\d+): [^:]*: packets (\\d+)-(\\d+) "));
    std::map<Expected, int> out;
    for (auto it = line.globalMatch(err); it.hasNext();) {
        const auto m = it.next();
        ++out[{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()}];
    }
    return out;
}

std::map<Expected, int> once(const std::vector<Expected>& expected) {
    std::map<Expected, int> out;
    for (const Expected& e : expected)
        out[e] = 1;
    return out;
}

vantor::core::RuleSet parsed(const char* text) {
    vantor::core::RuleSet rules;
    vantor::core::RuleError error;
    if (!vantor::core::RuleSet::parse(QString::fromUtf8(text), rules, error))
        qWarning("%s", qPrintable(error.message));
    return rules;
}

}  // namespace

class TestLiveRules : public QObject {
    Q_OBJECT
private slots:
    void judgeTellsEachViolationOnceEnded_data() {
        QTest::addColumn<int>("gapBefore");  // 0: none
        QTest::addColumn<bool>("clock");
        QTest::addColumn<QList<int>>("expected");  // line, first, last, ...
        QTest::newRow("no gap, line time") << 0 << false << QList<int>{2, 21, 25, 2, 41, 43, 3, 60, kPackets};
        QTest::newRow("no gap, a clock") << 0 << true << QList<int>{2, 21, 25, 2, 41, 43, 3, 60, kPackets};
        QTest::newRow("a gap splits one") << 23 << false << QList<int>{2, 21, 22, 2, 23, 25, 2, 41, 43, 3, 60, kPackets};
        QTest::newRow("a gap in the last") << 65 << true << QList<int>{2, 21, 25, 2, 41, 43, 3, 60, 64, 3, 65, kPackets};
    }
    // Fed packet by packet: nothing is told while a violation lasts, each is told at the
    // packet that ends it (or the gap, or the end), and once.
    void judgeTellsEachViolationOnceEnded() {
        QFETCH(int, gapBefore);
        QFETCH(bool, clock);
        QFETCH(QList<int>, expected);
        const vantor::core::RuleSet rules = parsed(kRules);
        QCOMPARE(rules.rules().size(), std::size_t(2));
        vantor::LiveRuleJudge judge(rules);
        constexpr std::int64_t kStart = 1'798'000'000'000'000;
        if (clock)
            judge.setClockOrigin(kStart);
        const auto packets = run();
        std::vector<vantor::RuleViolation> told;
        std::vector<int> toldAt;  // the packet after which each came
        for (int n = 1; n <= kPackets; ++n) {
            if (n == gapBefore)
                judge.gap();
            const std::int64_t millis = std::int64_t(n) * 104;
            judge.packet(packets[std::size_t(n - 1)], clock ? -1 : millis, clock ? kStart + millis * 1000 : -1);
            for (auto& v : judge.violations()) {
                told.push_back(std::move(v));
                toldAt.push_back(n);
            }
            judge.violations().clear();
        }
        judge.end();
        for (auto& v : judge.violations()) {
            told.push_back(std::move(v));
            toldAt.push_back(kPackets + 1);
        }
        judge.violations().clear();
        judge.end();  // a second end tells nothing again
        QVERIFY(judge.violations().empty());

        QCOMPARE(int(told.size()) * 3, int(expected.size()));
        QCOMPARE(judge.violated(), std::uint64_t(told.size()));
        for (std::size_t k = 0; k < told.size(); ++k) {
            const int line = expected[int(k) * 3], first = expected[int(k) * 3 + 1], last = expected[int(k) * 3 + 2];
            const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(told[k].eventLine)).object();
            QVERIFY2(told[k].eventLine.back() == '\n', told[k].eventLine.c_str());
            QCOMPARE(event.value("event").toString(), QStringLiteral("rule"));
            QCOMPARE(event.value("line").toInt(), line);
            QCOMPARE(told[k].line, line);
            QCOMPARE(event.value("first packet").toInt(), first);
            QCOMPARE(event.value("last packet").toInt(), last);
            QCOMPARE(event.value("rule").toString(), rules.rules()[std::size_t(line - 2)].text);
            QCOMPARE(event.value("start s").toDouble(), double(first) * 0.104);
            QCOMPARE(event.value("end s").toDouble(), double(last) * 0.104);
            // Told when it ended: at the packet after its last, at a gap before the next
            // packet, or at the end.
            QVERIFY2(toldAt[k] == last + 1 || (gapBefore == last + 1 && toldAt[k] == gapBefore), qPrintable(told[k].message));
            if (line == 2)
                QCOMPARE(event.value("values").toString(), QStringLiteral("temperature 80"));
            else
                QCOMPARE(event.value("values").toString(), QStringLiteral("heater 1, door open 1"));
            if (clock) {
                const QDateTime start = QDateTime::fromString(event.value("start").toString(), Qt::ISODateWithMs);
                QVERIFY2(start.isValid(), qPrintable(event.value("start").toString()));
                QCOMPARE(start.toMSecsSinceEpoch(), kStart / 1000 + first * 104);
                QCOMPARE(QDateTime::fromString(event.value("end").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                         kStart / 1000 + last * 104);
                QVERIFY(event.value("local time").isString());
            } else {
                QVERIFY(event.value("start").isNull());
                QVERIFY(event.value("local time").isNull());
            }
            // The alarm carries the same, without the event's own time fields.
            const QJsonObject alarm = QJsonDocument::fromJson(QByteArray::fromStdString(told[k].alarm)).object();
            for (const char* key : {"rule", "line", "start", "end", "values", "first packet", "last packet"})
                QCOMPARE(alarm.value(QLatin1String(key)), event.value(QLatin1String(key)));
            QVERIFY(!alarm.contains("event"));
            QVERIFY2(told[k].message.startsWith(QStringLiteral("rule broken, line %1: ").arg(line)),
                     qPrintable(told[k].message));
            QVERIFY2(told[k].message.contains(QStringLiteral("packets %1-%2 ").arg(first).arg(last)),
                     qPrintable(told[k].message));
        }
    }

    void asASinkOfThePipeline_data() {
        QTest::addColumn<int>("lostAfter");  // 0: no loss
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("no loss") << 0 << QList<int>{2, 21, 25, 2, 41, 43, 3, 60, kPackets};
        QTest::newRow("lost inside a violation") << 23 << QList<int>{2, 21, 23, 2, 24, 25, 2, 41, 43, 3, 60, kPackets};
    }
    // In the logging pipeline, live: the events file sink writes each violation once, a loss
    // of the line ends the one it cuts, the end the one still open; packets count across the
    // loss as the log's records do.
    void asASinkOfThePipeline() {
        QFETCH(int, lostAfter);
        QFETCH(QList<int>, expected);
        QTemporaryDir dir;
        const QString eventsPath = dir.filePath(QStringLiteral("run.events.jsonl"));
        QString error;
        vantor::OutputFile events = vantor::openOutput(eventsPath, -1, error);
        QVERIFY2(events.fd >= 0, qPrintable(error));
        const vantor::core::RuleSet rules = parsed(kRules);
        constexpr std::int64_t kStart = 1'798'000'000'000'000;
        vantor::LiveRuleJudge judge(rules);
        judge.setClockOrigin(kStart);
        {
            vantor::PacketPipeline pipeline(vantor::OutputFormat::Csv);
            pipeline.setTimed({kStart, 0});
            pipeline.add(std::make_unique<vantor::EventsFileSink>(std::move(events), false));
            pipeline.add(std::make_unique<vantor::RuleSink>());
            pipeline.setRules(&judge);
            QVERIFY(pipeline.begin());
            const auto packets = run();
            for (int n = 1; n <= kPackets; ++n) {
                // The character after a packet's body completes it, as the next packet's first does.
                const std::string bytes = vantor::core::encodePacket(packets[std::size_t(n - 1)]).toStdString();
                QVERIFY(pipeline.take(bytes, kStart + std::int64_t(n) * 104'000));
                if (n == lostAfter)
                    QVERIFY(pipeline.lineLost());
            }
            QVERIFY(pipeline.finish());
            pipeline.close();
        }
        std::vector<Expected> want;
        for (int k = 0; k < expected.size(); k += 3)
            want.emplace_back(expected[k], expected[k + 1], expected[k + 2]);
        std::sort(want.begin(), want.end());
        QCOMPARE(spans(ruleEvents(readFile(eventsPath))), want);
        QCOMPARE(judge.violated(), std::uint64_t(want.size()));
    }

    void fromACapture_data() {
        QTest::addColumn<bool>("timed");
        QTest::addColumn<QString>("format");
        QTest::newRow("raw bytes, CSV") << false << "csv";
        QTest::newRow("timed capture, JSON Lines") << true << "jsonl";
    }
    // --input: the events file's rows and the lines on standard error, each violation once.
    void fromACapture() {
        QFETCH(bool, timed);
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString capture = dir.filePath(QStringLiteral("run.raw")), rules = dir.filePath(QStringLiteral("run.rules"));
        QVERIFY(writeFile(capture, timed ? timedCapture() : rawCapture()));
        QVERIFY(writeFile(rules, kRules));
        const QString events = dir.filePath(QStringLiteral("run.events.jsonl"));
        Tool log;
        log.start(kLogProgram, {QStringLiteral("--input"), capture, QStringLiteral("--format"), format,
                                QStringLiteral("--output"), dir.filePath(QStringLiteral("run.log")), QStringLiteral("--events"),
                                events, QStringLiteral("--rules"), rules});
        QCOMPARE(log.finish(), 0);
        const std::vector<QJsonObject> rows = ruleEvents(readFile(events));
        QCOMPARE(spans(rows), kExpected);
        QCOMPARE(stderrLines(log.err), once(kExpected));
        for (const QJsonObject& row : rows)
            QCOMPARE(row.value("start").isNull(), !timed);
    }

    // --rules without --events: the violations on standard error alone, nothing written
    // beside the log.
    void withoutAnEventsFile() {
        QTemporaryDir dir;
        const QString capture = dir.filePath(QStringLiteral("run.raw")), rules = dir.filePath(QStringLiteral("run.rules"));
        QVERIFY(writeFile(capture, rawCapture()));
        QVERIFY(writeFile(rules, kRules));
        Tool log;
        log.start(kLogProgram, {QStringLiteral("--input"), capture, QStringLiteral("--output"),
                                dir.filePath(QStringLiteral("run.csv")), QStringLiteral("--rules"), rules});
        QCOMPARE(log.finish(), 0);
        QCOMPARE(stderrLines(log.err), once(kExpected));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("run.csv"))).count("\r\n"), 1 + kPackets);
    }

    void liveWithAlarms_data() {
        QTest::addColumn<bool>("jsonLines");
        QTest::newRow("CSV and an events file") << false;
        QTest::newRow("JSON Lines, among the records") << true;
    }
    // Live through a pseudo-terminal: the virtual module replays the run, the logger judges
    // it, publishes each violation on BASE/alarms of a real broker and writes it among the
    // events (or a JSON Lines log's records); the one open when the port goes away ends at
    // the last packet.
    void liveWithAlarms() {
        QFETCH(bool, jsonLines);
        QTemporaryDir dir;
        testing::MosquittoBroker broker(dir.path());
        QVERIFY(broker.start());
        vantor::MqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = broker.port();
        vantor::MqttClient subscriber(settings);
        QMap<QString, QList<QByteArray>> got;
        QObject::connect(&subscriber, &vantor::MqttClient::messageReceived, &subscriber,
                         [&](const QString& topic, const QByteArray& payload) { got[topic].append(payload); });
        subscriber.subscribe(QStringLiteral("lab/#"), 1);
        QString error;
        QVERIFY2(subscriber.start(&error), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return subscriber.isConnected(); }, kWaitMs));
        // The subscription is in place once a message of its own comes back.
        QVERIFY(QTest::qWaitFor(
            [&] {
            subscriber.publish(QStringLiteral("lab/probe"), "probe", 0, false);
            QTest::qWait(20);
            return got.contains(QStringLiteral("lab/probe"));
            },
            kWaitMs));

        const QString capture = dir.filePath(QStringLiteral("run.pcapng")), rules = dir.filePath(QStringLiteral("run.rules"));
        QVERIFY(writeFile(capture, timedCapture()));
        QVERIFY(writeFile(rules, kRules));
        Tool sim;
        sim.start(kSimProgram, {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("6"),
                                QStringLiteral("--replay"), capture, QStringLiteral("--speed"), QStringLiteral("10"),
                                QStringLiteral("--exit-at-end")});
        QVERIFY(sim.waitFor(QStringLiteral("COM6")));
        const QString records = dir.filePath(jsonLines ? QStringLiteral("live.jsonl") : QStringLiteral("live.csv"));
        const QString events = jsonLines ? records : dir.filePath(QStringLiteral("live.events.jsonl"));
        QStringList arguments{QStringLiteral("--ports-dir"),
                              dir.path(),
                              QStringLiteral("--port"),
                              QStringLiteral("6"),
                              QStringLiteral("--output"),
                              records,
                              QStringLiteral("--no-resume"),
                              QStringLiteral("--rules"),
                              rules,
                              QStringLiteral("--publish"),
                              broker.url(QStringLiteral("lab/rig1"))};
        if (jsonLines)
            arguments << QStringLiteral("--format") << QStringLiteral("jsonl");
        else
            arguments << QStringLiteral("--events") << events;
        Tool log;
        log.start(kLogProgram, arguments);
        // The two that end while the run goes on are told while it goes on.
        QVERIFY2(log.waitFor(QStringLiteral("rule broken, line 2"), 2), qPrintable(log.err));
        QCOMPARE(log.finish(), 1);  // the port went away, and --no-resume ends the run
        QVERIFY2(log.err.contains(QStringLiteral("went away")), qPrintable(log.err));
        QCOMPARE(stderrLines(log.err), once(kExpected));
        const std::vector<QJsonObject> rows = ruleEvents(readFile(events));
        QCOMPARE(spans(rows), kExpected);
        if (jsonLines) {
            // Each after the records of its packets and of the one that ended it (a read may
            // bring more), or at the end.
            const QList<QByteArray> lines = readFile(records).split('\n');
            int recordsBefore = 0, k = 0;
            for (const QByteArray& line : lines) {
                if (line.contains("\"event\":\"rule\"")) {
                    const int last = QJsonDocument::fromJson(line).object().value("last packet").toInt();
                    QVERIFY2(recordsBefore > last || recordsBefore == kPackets,
                             qPrintable(QStringLiteral("rule event %1 after %2 records").arg(k).arg(recordsBefore)));
                    ++k;
                } else if (line.startsWith('{') && !line.contains("\"event\"")) {
                    ++recordsBefore;
                }
            }
            QCOMPARE(recordsBefore, kPackets);
        }
        for (const QJsonObject& row : rows) {
            QVERIFY(row.value("start").isString());
            QVERIFY(row.value("start s").toDouble() <= row.value("end s").toDouble());
        }

        const QString alarms = QStringLiteral("lab/rig1/alarms");
        QVERIFY(QTest::qWaitFor([&] { return got.value(alarms).size() >= 3; }, kWaitMs));
        // A later marker: nothing more came on alarms before it.
        subscriber.publish(QStringLiteral("lab/marker"), "m", 1, false);
        QVERIFY(QTest::qWaitFor([&] { return got.contains(QStringLiteral("lab/marker")); }, kWaitMs));
        QCOMPARE(got.value(alarms).size(), 3);
        std::vector<QJsonObject> messages;
        std::set<qint64> runs;
        for (int k = 0; k < 3; ++k) {
            const QJsonObject m = QJsonDocument::fromJson(got.value(alarms)[k]).object();
            QCOMPARE(m.value("seq").toInteger(), qint64(k + 1));
            runs.insert(m.value("run").toInteger());
            QVERIFY(m.value("rule").isString());
            QVERIFY(m.value("start").isString());
            QVERIFY(m.value("end").isString());
            QVERIFY(m.value("values").isString());
            messages.push_back(m);
        }
        QCOMPARE(runs.size(), std::size_t(1));
        QVERIFY(*runs.begin() > 0);
        QCOMPARE(spans(messages), kExpected);
        // The alarms are not kept for a later subscriber.
        vantor::MqttClient late(settings);
        QMap<QString, QList<QByteArray>> lateGot;
        QObject::connect(&late, &vantor::MqttClient::messageReceived, &late,
                         [&](const QString& topic, const QByteArray& payload) { lateGot[topic].append(payload); });
        late.subscribe(QStringLiteral("lab/#"), 1);
        QVERIFY(late.start(&error));
        QVERIFY(QTest::qWaitFor([&] { return late.isConnected(); }, kWaitMs));
        QVERIFY(QTest::qWaitFor(
            [&] {
            late.publish(QStringLiteral("lab/probe2"), "probe", 0, false);
            QTest::qWait(20);
            return lateGot.contains(QStringLiteral("lab/probe2"));
            },
            kWaitMs));
        QVERIFY(!lateGot.contains(alarms));
    }

    void badRulesFile_data() {
        QTest::addColumn<QString>("text");  // empty: no rules file at all
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("live");
        QTest::newRow("bad rule, capture") << "never heater\nnever temperature >\n"
                                           << "bad.rules:2:20: " << false;
        QTest::newRow("bad rule, port") << "never heater\nnever temperature >\n"
                                        << "bad.rules:2:20: " << true;
        QTest::newRow("no such file") << QString() << "cannot read the rules" << false;
        QTest::newRow("stray character, port") << "never heater @ door"
                                               << "bad.rules:1:14: " << true;
    }
    // Status 2 with where the rule is wrong, and every output as it was: nothing created,
    // nothing emptied.
    void badRulesFile() {
        QFETCH(QString, text);
        QFETCH(QString, says);
        QFETCH(bool, live);
        QTemporaryDir dir;
        const QString rules = dir.filePath(QStringLiteral("bad.rules"));
        if (!text.isEmpty())
            QVERIFY(writeFile(rules, text.toStdString()));
        const QString capture = dir.filePath(QStringLiteral("run.raw"));
        QVERIFY(writeFile(capture, rawCapture()));
        const QString output = dir.filePath(QStringLiteral("old.csv"));
        QVERIFY(writeFile(output, "what was there\r\n"));
        const QString events = dir.filePath(QStringLiteral("new.events.jsonl"));
        QStringList arguments{QStringLiteral("--output"), output,
                              QStringLiteral("--events"), events,
                              QStringLiteral("--raw"),    dir.filePath(QStringLiteral("new.pcapng")),
                              QStringLiteral("--rules"),  rules};
        if (live)
            arguments << QStringLiteral("--ports-dir") << dir.path() << QStringLiteral("--port") << QStringLiteral("7");
        else
            arguments << QStringLiteral("--input") << capture;
        Tool log;
        log.start(kLogProgram, arguments);
        QCOMPARE(log.finish(), 2);
        QVERIFY2(log.err.contains(says), qPrintable(log.err));
        QCOMPARE(readFile(output), QByteArray("what was there\r\n"));
        QVERIFY(!QFile::exists(events));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.pcapng"))));
    }
};

QTEST_GUILESS_MAIN(TestLiveRules)
#include "test_live_rules.moc"
