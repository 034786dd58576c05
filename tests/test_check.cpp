// vantor-check: crafted runs that break each kind of rule exactly once, at a known packet; a
// run that keeps them all; bad rules with their line and column; undecided at a gap and at the
// end; the JUnit output of vantor-check and of vantor-compare read back with an XML parser.
#include "check_report.h"
#include "plot_load.h"
#include "rule_checker.h"
#include "rule_set.h"
#include "run_comparison.h"
#include "run_judgement.h"
#include "run_phases.h"
#include "timed_capture.h"
#include "tool_process.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <functional>
#include <map>

namespace {

const QString kCheckProgram = QStringLiteral(VANTOR_CHECK_PROGRAM);
const QString kCompareProgram = QStringLiteral(VANTOR_COMPARE_PROGRAM);
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);

// One of each kind, in words as a firmware developer writes them.
const char* const kRules = R"(# the controller program's promises
never heater and door open
never temperature > 75
never Drly and Frly
Wash 3 lasts at most 40 s
in every Drain the heater stays off
Rinse 2 reaches at least 60 degrees
within 1 s of door open: Wrly off
once the heater is on, the temperature rises by 1 degree within 20 s
)";
constexpr int kRuleCount = 8;

// What a crafted run does wrong; each breaks rule number (0-based) fault - 1 alone.
enum Fault { None, HeaterDoor, Hot, DrainFill, LongWash, DrainHeater, CoolRinse, DoorInRinse, FlatWash };

constexpr std::uint8_t kWrly = 1u << 0, kFrly = 1u << 1, kDrly = 1u << 2, kWled = 1u << 3, kHrly = 1u << 7;

// The programme, packets numbered from 1: Off 1-30 (the door open at 11-15), Drain 1 31-80,
// Rinse 2 81-180 (warming to 62), Wash 3 181-480 with the heater (one degree every 20
// packets), Drain 1 481-530, Off 531-560. A long wash runs to 580 and shifts the rest.
std::vector<vantor::core::RegisterImage> programme(Fault fault) {
    std::vector<vantor::core::RegisterImage> packets;
    const int washEnd = fault == LongWash ? 580 : 480;
    const int total = washEnd + 80;
    for (int n = 1; n <= total; ++n) {
        vantor::core::RegisterImage image;
        int mode = 0, sub = 0, temperature = 20;
        std::uint8_t relays = 0;
        bool heater = false, door = false;
        if (n <= 30) {
            door = n >= 11 && n <= 15;
        } else if (n <= 80) {
            mode = 1, sub = 1, relays = kDrly | kWled;
            if (fault == DrainFill && n >= 60 && n <= 62)
                relays |= kFrly;
        } else if (n <= 180) {
            mode = 2, sub = 2, relays = kWrly | kWled;
            temperature = 20 + (n - 81) * (fault == CoolRinse ? 38 : 42) / 99;
            door = fault == DoorInRinse && n >= 120 && n <= 139;
        } else if (n <= washEnd) {
            mode = 3, sub = 3, relays = kWrly | kWled | kHrly, heater = true;
            temperature = fault == FlatWash ? 50 : 50 + (n - 181) / 20;
            if (fault == HeaterDoor && n >= 300 && n <= 304) {
                door = true;
                relays &= std::uint8_t(~kWrly);
            }
        } else if (n <= washEnd + 50) {
            mode = 1, sub = 1, relays = kDrly | kWled, temperature = 40;
            if (fault == DrainHeater && n >= washEnd + 20 && n <= washEnd + 22) {
                heater = true;
                temperature = n > washEnd + 20 ? 41 : 40;
            }
        } else {
            temperature = fault == Hot && n >= washEnd + 60 && n <= washEnd + 62 ? 80 : 30;
        }
        image.regBytes[0] = relays;
        image.regBytes[4] = std::uint8_t(temperature);
        image.regBytes[6] = std::uint8_t(mode);
        image.regBytes[7] = std::uint8_t(sub);
        image.portBytes = {0xF7, std::uint8_t(heater ? 0x10 : 0), std::uint8_t(door ? 0x08 : 0)};
        vantor::core::assembleWords(image);
        packets.push_back(image);
    }
    return packets;
}

// Plain raw bytes, back to back at line pace: packet n is at n x 50 characters' time.
std::string rawCapture(const std::vector<vantor::core::RegisterImage>& packets) {
    std::string out;
    for (const auto& image : packets)
        out += vantor::core::encodePacket(image).toStdString();
    return out;
}

// A timed capture as vantor-log --raw records a port: one record per packet, each arriving
// at its line time after a start in 2027.
std::string timedCapture(const std::vector<vantor::core::RegisterImage>& packets) {
    constexpr std::int64_t kStart = 1'798'000'000'000'000;
    std::string out = vantor::core::timedCaptureHeader({kStart, 0}, "test", "crafted");
    for (std::size_t k = 0; k < packets.size(); ++k)
        vantor::core::appendTimedRecord(out, kStart + std::llround(double(k + 1) * vantor::kPacketSeconds * 1e6),
                                        vantor::core::encodePacket(packets[k]).toStdString());
    return out;
}

// vantor-log's CSV with the local time, a packet every 104 ms from midnight: as near the
// line's pace as milliseconds come, so the packets the rules break are the raw capture's.
// Packets numbered from skipFrom to skipTo are left out, as while the port was away.
std::string csvLog(const std::vector<vantor::core::RegisterImage>& packets, std::size_t skipFrom = 0, std::size_t skipTo = 0) {
    std::string out = "local time,DIRS,PINS-out,PINS-in";
    for (int b = 0; b < 14; ++b)
        out += ",B" + std::to_string(b);
    out += "\r\n";
    const QDateTime start(QDate(2027, 1, 3), QTime(0, 0), QTimeZone::utc());
    for (std::size_t k = 0; k < packets.size(); ++k) {
        if (k + 1 >= skipFrom && k + 1 <= skipTo)
            continue;
        const auto& image = packets[k];
        out += start.addMSecs(qint64(k) * 104).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+00:00")).toStdString();
        for (const auto byte : image.portBytes)
            out += "," + std::to_string(byte);
        for (const auto byte : image.regBytes)
            out += "," + std::to_string(byte);
        out += "\r\n";
    }
    return out;
}

// The same as vantor-log's JSON Lines, the port's events (between) among the records where
// the left-out packets would have been.
std::string jsonLog(const std::vector<vantor::core::RegisterImage>& packets, std::size_t skipFrom, std::size_t skipTo,
                    const std::string& between) {
    std::string out;
    const QDateTime start(QDate(2027, 1, 3), QTime(0, 0), QTimeZone::utc());
    for (std::size_t k = 0; k < packets.size(); ++k) {
        if (k + 1 == skipFrom)
            out += between;
        if (k + 1 >= skipFrom && k + 1 <= skipTo)
            continue;
        const auto& image = packets[k];
        out += "{\"local time\":\"" +
               start.addMSecs(qint64(k) * 104).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+00:00")).toStdString() +
               "\",\"DIRS\":" + std::to_string(image.portBytes[0]) + ",\"PINS-out\":" + std::to_string(image.portBytes[1]) +
               ",\"PINS-in\":" + std::to_string(image.portBytes[2]);
        for (int b = 0; b < 14; ++b)
            out += ",\"B" + std::to_string(b) + "\":" + std::to_string(image.regBytes[std::size_t(b)]);
        out += "}\n";
    }
    return out;
}

QString clockText(double seconds) {
    return QDateTime(QDate(2027, 1, 3), QTime(0, 0), QTimeZone::utc())
        .addMSecs(qint64(std::llround(seconds * 1000)))
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+00:00"));
}

bool writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

vantor::core::RuleSet parsedRules(const char* text = kRules) {
    vantor::core::RuleSet rules;
    vantor::core::RuleError error;
    if (!vantor::core::RuleSet::parse(QString::fromUtf8(text), rules, error))
        qWarning("rules rejected: %d:%d: %s", error.line, error.column, qPrintable(error.message));
    return rules;
}

// A JUnit document read back: per suite, per case, its failure message (empty: passed).
struct JunitRead {
    bool ok = false;
    QString error;
    int declaredTests = -1, declaredFailures = -1;
    std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> suites;
    int failures() const {
        int n = 0;
        for (const auto& s : suites)
            for (const auto& c : s.second)
                n += c.second.isEmpty() ? 0 : 1;
        return n;
    }
};

JunitRead readJunit(const QByteArray& xml) {
    JunitRead r;
    QXmlStreamReader reader(xml);
    bool inFailure = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            const auto attributes = reader.attributes();
            if (name == QLatin1String("testsuites")) {
                r.declaredTests = attributes.value(QLatin1String("tests")).toInt();
                r.declaredFailures = attributes.value(QLatin1String("failures")).toInt();
            } else if (name == QLatin1String("testsuite")) {
                r.suites.push_back({attributes.value(QLatin1String("name")).toString(), {}});
            } else if (name == QLatin1String("testcase") && !r.suites.empty()) {
                r.suites.back().second.push_back({attributes.value(QLatin1String("name")).toString(), QString()});
            } else if (name == QLatin1String("failure") && !r.suites.empty() && !r.suites.back().second.empty()) {
                r.suites.back().second.back().second = attributes.value(QLatin1String("message")).toString();
                inFailure = true;
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("failure")) {
            inFailure = false;
        }
    }
    r.ok = !reader.hasError() && !inFailure;
    r.error = reader.errorString();
    return r;
}

}  // namespace

class TestCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QCOMPARE(parsedRules().rules().size(), std::size_t(kRuleCount));
        QVERIFY(writeFile(dir_.filePath(QStringLiteral("rules.txt")), kRules));
    }

    // The clean programme keeps every rule, through the program: status 0, all "holds".
    void cleanRunKeepsEveryRule() {
        const QString path = dir_.filePath(QStringLiteral("clean.raw"));
        QVERIFY(writeFile(path, rawCapture(programme(None))));
        const testing::Finished r = testing::runToEnd(kCheckProgram, {dir_.filePath(QStringLiteral("rules.txt")), path});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.out).count(QStringLiteral("  holds ")), kRuleCount);
        QVERIFY2(!r.out.contains("BROKEN") && !r.out.contains("undecided:"), r.out.constData());

        vantor::JudgedRun judged;
        QString error;
        QVERIFY(vantor::judgeRun(path, parsedRules(), judged, error));
        QCOMPARE(judged.packets, std::uint64_t(560));
        for (int i = 0; i < kRuleCount; ++i) {
            const auto& o = judged.outcomes[std::size_t(i)];
            QCOMPARE(o.broken, std::uint64_t(0));
            QCOMPARE(o.undecided, std::uint64_t(0));
            // Every rule had something to judge: none holds only because it never applied.
            QVERIFY2(o.checked > 0, qPrintable(QString::number(i)));
        }
    }

    void eachKindBrokenOnce_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<qulonglong>("first");
        QTest::addColumn<qulonglong>("last");
        QTest::addColumn<QString>("words");  // in the finding's report
        QTest::newRow("heater with the door open") << int(HeaterDoor) << 300ull << 304ull << QStringLiteral("5 packets");
        QTest::newRow("temperature above 75") << int(Hot) << 540ull << 542ull << QStringLiteral("temperature 80");
        QTest::newRow("Drly and Frly") << int(DrainFill) << 60ull << 62ull << QStringLiteral("Frly 1");
        QTest::newRow("wash too long") << int(LongWash) << 181ull << 580ull
                                       << QStringLiteral("Wash 3 lasted 41.7 s, at most 40 s");
        QTest::newRow("heater in a drain") << int(DrainHeater) << 500ull << 502ull << QStringLiteral("heater 1");
        QTest::newRow("rinse too cool") << int(CoolRinse) << 81ull << 180ull
                                        << QStringLiteral("Rinse 2 never reached in 10.4 s (temperature 20 to 58)");
        // Wrly should be off within 1 s: the packets up to 9 after the door opened are in time.
        QTest::newRow("Wrly on with the door open")
            << int(DoorInRinse) << 120ull << 129ull << QStringLiteral("not so within 1 s; door open 1, Wrly 1");
        // 192 packets of 104 ms are 19.97 s; the 193rd comes after 20 s.
        QTest::newRow("heater without warming")
            << int(FlatWash) << 181ull << 373ull << QStringLiteral("temperature rose by 0 within 20 s, from 50");
    }

    // Each crafted run breaks exactly its rule, once, at the packets it was made to; the
    // others hold. Read as raw bytes, as a timed capture, as a CSV log with a clock, and as
    // vantor-log's CSV and JSON Lines of the capture: the same packets every way.
    void eachKindBrokenOnce() {
        QFETCH(int, fault);
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, last);
        QFETCH(QString, words);
        const auto packets = programme(Fault(fault));
        const QString raw = dir_.filePath(QStringLiteral("fault%1.raw").arg(fault));
        const QString csv = dir_.filePath(QStringLiteral("fault%1.csv").arg(fault));
        QVERIFY(writeFile(raw, rawCapture(packets)));
        QVERIFY(writeFile(csv, csvLog(packets)));
        const QString timed = dir_.filePath(QStringLiteral("fault%1.pcapng").arg(fault));
        QVERIFY(writeFile(timed, timedCapture(packets)));
        // vantor-log's own CSV and JSON Lines of the raw capture, timed by its line time.
        const QString logCsv = dir_.filePath(QStringLiteral("fault%1-log.csv").arg(fault));
        const QString logJson = dir_.filePath(QStringLiteral("fault%1-log.jsonl").arg(fault));
        QCOMPARE(testing::runToEnd(kLogProgram, {QStringLiteral("--quiet"), QStringLiteral("--input"), raw,
                                                 QStringLiteral("--output"), logCsv})
                     .exitCode,
                 0);
        QCOMPARE(testing::runToEnd(kLogProgram, {QStringLiteral("--quiet"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                                                 QStringLiteral("--input"), raw, QStringLiteral("--output"), logJson})
                     .exitCode,
                 0);
        const vantor::core::RuleSet rules = parsedRules();
        for (const QString& path : {raw, csv, timed, logCsv, logJson}) {
            vantor::JudgedRun judged;
            QString error;
            QVERIFY2(vantor::judgeRun(path, rules, judged, error), qPrintable(error));
            for (int i = 0; i < kRuleCount; ++i) {
                const auto& o = judged.outcomes[std::size_t(i)];
                QCOMPARE(o.undecided, std::uint64_t(0));
                if (i != fault - 1) {
                    QVERIFY2(o.broken == 0, qPrintable(QStringLiteral("rule %1 in %2").arg(i).arg(path)));
                    continue;
                }
                QCOMPARE(o.broken, std::uint64_t(1));
                QCOMPARE(o.findings.size(), std::size_t(1));
                const auto& f = o.findings[0];
                QVERIFY(f.broken);
                QVERIFY2(f.first.packet == first, qPrintable(path));
                QVERIFY2(f.last.packet == last, qPrintable(path));
                if (path == raw) {
                    QVERIFY(std::abs(f.first.time - double(first) * vantor::kPacketSeconds) < 1e-9);
                    const QString text = vantor::findingText(rules.rules()[std::size_t(i)], f, judged);
                    QVERIFY2(text.contains(words), qPrintable(text));
                    QVERIFY2(text.contains(QStringLiteral("%1 s").arg(double(first) * vantor::kPacketSeconds, 0, 'f', 3)),
                             qPrintable(text));
                }
            }
        }
        // Through the program: status 1, the rule named with its line and its packets.
        const testing::Finished r = testing::runToEnd(kCheckProgram, {dir_.filePath(QStringLiteral("rules.txt")), raw});
        QCOMPARE(r.exitCode, 1);
        const QString out = QString::fromUtf8(r.out);
        QCOMPARE(out.count(QStringLiteral("BROKEN")), 1);
        QVERIFY2(out.contains(QStringLiteral("BROKEN    line %1:").arg(fault + 1)), r.out.constData());
        QVERIFY2(out.contains(first == last ? QStringLiteral("packet %1 ").arg(first)
                                            : QStringLiteral("packets %1-%2 ").arg(first).arg(last)),
                 r.out.constData());
    }

    // The CSV's times are the clock: the report gives the local time of the packets.
    void clockTimesInTheReport() {
        const QString csv = dir_.filePath(QStringLiteral("hot.csv"));
        QVERIFY(writeFile(csv, csvLog(programme(Hot))));
        vantor::JudgedRun judged;
        QString error;
        QVERIFY(vantor::judgeRun(csv, parsedRules(), judged, error));
        const auto& f = judged.outcomes[1].findings.at(0);
        const QString text = vantor::findingText(parsedRules().rules()[1], f, judged);
        QVERIFY2(text.contains(QStringLiteral("2027-01-03 00:00:56.056 to 2027-01-03 00:00:56.264")), qPrintable(text));
    }

    void badRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("words");
        QTest::newRow("unknown name") << "never Hrlyy" << 1 << 7 << "unknown name \"Hrlyy\"";
        QTest::newRow("comparison cut short") << "never temperature >" << 1 << 20 << "expected a name or a number";
        QTest::newRow("time without unit") << "Wash 3 lasts at most 40" << 1 << 24 << "unit of time";
        QTest::newRow("within without of") << "within 1 s door open: Wrly off" << 1 << 12 << "\"of\"";
        QTest::newRow("after comments") << "# promises\n\nnever heater\nnever heater and\n"
                                        << 4 << 17 << "expected a name or a number";
        QTest::newRow("no such phase") << "Spin 2 lasts at most 4 min" << 1 << 1 << "wash mode";
        QTest::newRow("stray character") << "never heater @ door" << 1 << 14 << "unexpected \"@\"";
        QTest::newRow("rise of nothing") << "once heater on: temperature rises by 0 within 2 min" << 1 << 38
                                         << "whole amount above 0";
        QTest::newRow("bracket left open") << "never (heater and door open" << 1 << 28 << "expected \")\"";
        QTest::newRow("fraction") << "always temperature < 75.5" << 1 << 22 << "whole numbers";
        QTest::newRow("lasts how") << "Drain lasts 4 min" << 1 << 13 << "\"at most\" or \"at least\"";
        QTest::newRow("left over") << "never heater on off" << 1 << 17 << "after the rule";
        QTest::newRow("number alone") << "never 5" << 1 << 7 << "a number alone";
        QTest::newRow("two points") << "within 1.2.3 s of door open: Wrly off" << 1 << 8 << "\"1.2.3\" is no number";
        QTest::newRow("hex without digits") << "never W0 = 0x" << 1 << 12 << "\"0x\" is no number";
        QTest::newRow("hex") << "never W0 = 0x1g" << 1 << 15 << "unexpected \"g\" after the rule";
        QTest::newRow("nothing") << "# only a comment\n" << 1 << 1 << "no rules";
        QTest::newRow("too deep") << QStringLiteral("never ") + QStringLiteral("not ").repeated(60) + QStringLiteral("heater")
                                  << 1 << 207 << "nests too deep";
        QTest::newRow("brackets too deep") << QStringLiteral("never ") + QStringLiteral("(").repeated(60) +
                                                  QStringLiteral("heater")
                                           << 1 << 57 << "nests too deep";
        QTest::newRow("CRLF lines") << "never heater\r\nnever door open and\r\n" << 2 << 20 << "expected a name";
    }

    // Each bad rule is reported with its line and column, in process and through the
    // program (status 2, file:line:column), and nothing is judged.
    void badRules() {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QString, words);
        vantor::core::RuleSet rules;
        vantor::core::RuleError error;
        QVERIFY(!vantor::core::RuleSet::parse(text, rules, error));
        QCOMPARE(error.line, line);
        QCOMPARE(error.column, column);
        QVERIFY2(error.message.contains(words), qPrintable(error.message));

        const QString path = dir_.filePath(QStringLiteral("bad.rules"));
        QVERIFY(writeFile(path, text.toStdString()));
        const QString runPath = dir_.filePath(QStringLiteral("any.raw"));
        QVERIFY(writeFile(runPath, rawCapture(programme(None))));
        const testing::Finished r = testing::runToEnd(kCheckProgram, {path, runPath});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("bad.rules:%1:%2: ").arg(line).arg(column).toUtf8()), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }

    // Rules read as the CSV reads: names with blanks, bare flags, events' names, mode names.
    void namesOfTheLog_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("holds");  // in the clean programme
        QTest::newRow("flag by column") << "never flag7 Hrly and door open" << true;
        QTest::newRow("flag bare") << "always Wled or wash mode = Off" << true;
        QTest::newRow("register") << "always B4 <= 64" << true;
        QTest::newRow("register broken") << "always B4 < 64" << false;
        QTest::newRow("word") << "always W0 != 0 or wash mode = Off" << true;
        QTest::newRow("heating column") << "never heating and wash mode != Wash and wash mode != Drain" << true;
        QTest::newRow("pin of the events") << "never PINS-out bit 4 and door open" << true;
        QTest::newRow("pin broken") << "never PINS-out bit 4" << false;
        QTest::newRow("sub-mode") << "never wash mode = Wash and sub-mode != 3" << true;
        QTest::newRow("sub-mode off") << "never wash mode = Drain and sub-mode = -1" << false;
        QTest::newRow("door closed") << "in Wash 3: door closed" << true;
        QTest::newRow("above") << "never temperature above 64" << true;
        QTest::newRow("at most") << "always temperature at most 61" << false;
        QTest::newRow("any phase") << "in any phase: lasts at most 35 s" << true;
        QTest::newRow("any phase broken") << "in any phase: lasts at most 30 s" << false;
        QTest::newRow("phase at least") << "Drain 1 lasts at least 5 s" << true;
        QTest::newRow("phase at least broken") << "Drain lasts at least 1 min" << false;
        QTest::newRow("reaches") << "Wash 3 reaches temperature >= 60 and heater" << true;
        QTest::newRow("byte order mark") << QStringLiteral("\uFEFFnever door open and heater") << true;
        QTest::newRow("tabs and case") << "NEVER\tHeater AND Door Open" << true;
        QTest::newRow("rises") << "within 5 s of wash mode = Wash: temperature rises by 1" << true;
        QTest::newRow("rises broken") << "within 1 s of wash mode = Wash: temperature rises by 1" << false;
    }

    // A rule about every Drain names the phase by its wash mode alone; one about Drain 1 by both.
    void phaseNamedAsTheRuleNamesIt() {
        const QString path = dir_.filePath(QStringLiteral("drains.raw"));
        QVERIFY(writeFile(path, rawCapture(programme(None))));
        vantor::JudgedRun judged;
        QString error;
        QVERIFY(vantor::judgeRun(path, parsedRules("Drain lasts at least 6 s\nDrain 1 lasts at least 6 s\n"), judged, error));
        for (const auto& o : judged.outcomes)
            QCOMPARE(o.broken, std::uint64_t(2));
        QVERIFY2(judged.outcomes[0].findings[0].why.startsWith(QStringLiteral("Drain lasted 5.2 s")),
                 qPrintable(judged.outcomes[0].findings[0].why));
        QVERIFY2(judged.outcomes[1].findings[0].why.startsWith(QStringLiteral("Drain 1 lasted 5.2 s")),
                 qPrintable(judged.outcomes[1].findings[0].why));
    }

    void namesOfTheLog() {
        QFETCH(QString, rule);
        QFETCH(bool, holds);
        vantor::core::RuleSet rules;
        vantor::core::RuleError error;
        QVERIFY2(vantor::core::RuleSet::parse(rule, rules, error),
                 qPrintable(QStringLiteral("%1:%2 %3").arg(error.line).arg(error.column).arg(error.message)));
        const QString path = dir_.filePath(QStringLiteral("names.raw"));
        QVERIFY(writeFile(path, rawCapture(programme(None))));
        vantor::JudgedRun judged;
        QString why;
        QVERIFY(vantor::judgeRun(path, rules, judged, why));
        const auto& o = judged.outcomes.at(0);
        QVERIFY(o.checked > 0);
        QCOMPARE(o.broken == 0, holds);
    }

    // A run that ends 5 s after the heater came on, the water not yet warmer: the rise is
    // undecided, not broken, and the status stays 0; the wash cut off is undecided too.
    void undecidedAtTheEnd() {
        auto packets = programme(FlatWash);
        packets.resize(181 + 48);
        const QString path = dir_.filePath(QStringLiteral("cut.raw"));
        QVERIFY(writeFile(path, rawCapture(packets)));
        vantor::JudgedRun judged;
        QString error;
        QVERIFY(vantor::judgeRun(path, parsedRules(), judged, error));
        const auto& rise = judged.outcomes[7];
        QCOMPARE(rise.broken, std::uint64_t(0));
        QCOMPARE(rise.undecided, std::uint64_t(1));
        QCOMPARE(rise.findings.at(0).first.packet, std::uint64_t(181));
        QCOMPARE(rise.findings.at(0).last.packet, std::uint64_t(229));
        QVERIFY(rise.findings.at(0).why.contains(QStringLiteral("run's end")));
        QCOMPARE(judged.outcomes[3].undecided, std::uint64_t(1));  // Wash 3 lasts at most 40 s
        QVERIFY(!judged.broken());

        const testing::Finished r = testing::runToEnd(kCheckProgram, {dir_.filePath(QStringLiteral("rules.txt")), path});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("undecided line 9:") && r.out.contains("undecided: packets 181-229"), r.out.constData());
    }

    // A CSV log whose events file has the port away 3 s after the heater came on (packet
    // 193), back before what would have been packet 213: the rise is cut off undecided, and
    // the packets after the gap start afresh, the heater's being on there no new trigger.
    void undecidedAtAGap_data() {
        QTest::addColumn<bool>("jsonLines");
        QTest::newRow("CSV, the events file beside it") << false;
        QTest::newRow("JSON Lines, the events among the records") << true;
    }

    void undecidedAtAGap() {
        QFETCH(bool, jsonLines);
        const auto packets = programme(FlatWash);
        // Packet n is at (n - 1) x 104 ms; the log lacks those of the gap, so the packet of
        // 213 is the run's 194th.
        const std::string gap = "{\"event\":\"gap\",\"local time\":\"" + clockText(192 * 0.104 + 0.05).toStdString() + "\"}\n";
        const std::string resume = "{\"event\":\"resume\",\"local time\":\"" + clockText(212 * 0.104 - 0.05).toStdString() +
                                   "\"}\n";
        QString path = dir_.filePath(QStringLiteral("gap.csv"));
        const QString events = dir_.filePath(QStringLiteral("gap.events.jsonl"));
        if (jsonLines) {
            path = dir_.filePath(QStringLiteral("gap.jsonl"));
            QVERIFY(writeFile(path, jsonLog(packets, 194, 212, gap + resume)));
        } else {
            QVERIFY(writeFile(path, csvLog(packets, 194, 212)));
            QVERIFY(writeFile(events, gap + resume));
        }
        vantor::JudgedRun judged;
        QString error;
        QVERIFY2(vantor::judgeRun(path, parsedRules(), judged, error), qPrintable(error));
        QCOMPARE(judged.gaps, std::size_t(1));
        QCOMPARE(judged.packets, std::uint64_t(560 - 19));
        const auto& rise = judged.outcomes[7];
        QCOMPARE(rise.broken, std::uint64_t(0));
        QCOMPARE(rise.undecided, std::uint64_t(1));
        QCOMPARE(rise.findings.at(0).first.packet, std::uint64_t(181));
        QCOMPARE(rise.findings.at(0).last.packet, std::uint64_t(193));
        QVERIFY(rise.findings.at(0).why.contains(QStringLiteral("gap")));
        // The wash the gap cuts in two: neither part can tell how long the wash lasted.
        const auto& wash = judged.outcomes[3];
        QCOMPARE(wash.broken, std::uint64_t(0));
        QCOMPARE(wash.undecided, std::uint64_t(2));
        QCOMPARE(wash.findings.at(0).first.packet, std::uint64_t(181));
        QCOMPARE(wash.findings.at(0).last.packet, std::uint64_t(193));
        QVERIFY(wash.findings.at(0).why.contains(QStringLiteral("cut off by a gap")));
        QCOMPARE(wash.findings.at(1).first.packet, std::uint64_t(194));
        QCOMPARE(wash.findings.at(1).last.packet, std::uint64_t(480 - 19));
        QVERIFY(wash.findings.at(1).why.contains(QStringLiteral("began before the gap's end")));
        // Without the gap the same log breaks the rule: the gap is what makes it undecided.
        if (jsonLines)
            QVERIFY(writeFile(path, jsonLog(packets, 194, 212, {})));
        else
            QVERIFY(QFile::remove(events));
        QVERIFY(vantor::judgeRun(path, parsedRules(), judged, error));
        QCOMPARE(judged.gaps, std::size_t(0));
        QCOMPARE(judged.outcomes[7].broken, std::uint64_t(1));
    }

    // A rule over a column the log lacks is undecided with the column named, not held.
    void columnMissing() {
        std::string csv = "line time s,B0,B6,B7\r\n";
        for (int k = 1; k <= 20; ++k)
            csv += std::to_string(k * 0.104) + ",1," + (k < 10 ? "1,1" : "3,3") + "\r\n";
        const QString path = dir_.filePath(QStringLiteral("no-temperature.csv"));
        QVERIFY(writeFile(path, csv));
        vantor::JudgedRun judged;
        QString error;
        QVERIFY2(vantor::judgeRun(path,
                                  parsedRules("never temperature > 75\nnever Wrly and door open\nnever Wrly and Drly\n"
                                              "in Wash 3: temperature < 80\n"),
                                  judged, error),
                 qPrintable(error));
        QCOMPARE(judged.outcomes.size(), std::size_t(4));
        const auto& temperature = judged.outcomes[0];
        QCOMPARE(temperature.undecided, std::uint64_t(1));
        QVERIFY2(temperature.findings.at(0).why.contains(QStringLiteral("carries temperature")),
                 qPrintable(temperature.findings.at(0).why));
        QVERIFY(judged.outcomes[1].findings.at(0).why.contains(QStringLiteral("door open")));
        // The flags of B0 are read from B0, though the log has no W0.
        QCOMPARE(judged.outcomes[2].undecided, std::uint64_t(0));
        QCOMPARE(judged.outcomes[2].checked, std::uint64_t(20));
        QCOMPARE(judged.outcomes[3].undecided, std::uint64_t(1));
        QVERIFY(!judged.broken());
        const testing::Finished r = testing::runToEnd(kCheckProgram, {dir_.filePath(QStringLiteral("rules.txt")), path});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("undecided: no packet of the run carries temperature"), r.out.constData());
    }

    // A run that cannot be read ends with status 2, the others still judged.
    void unreadableRun() {
        const QString good = dir_.filePath(QStringLiteral("good.raw"));
        QVERIFY(writeFile(good, rawCapture(programme(None))));
        const QString text = dir_.filePath(QStringLiteral("notes.txt"));
        QVERIFY(writeFile(text, "just some words\nno capture\n"));
        const testing::Finished r = testing::runToEnd(kCheckProgram, {dir_.filePath(QStringLiteral("rules.txt")), good, text,
                                                                      dir_.filePath(QStringLiteral("missing.raw"))});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("missing.raw") && r.err.contains("notes.txt"), r.err.constData());
        QVERIFY2(r.out.contains("good.raw: 0 of 8 rules broken"), r.out.constData());
    }

    // JUnit: one suite per run, one case per rule, a failure exactly where a rule broke, with
    // the report's words; read back with an XML parser.
    void checkJunit() {
        const QString clean = dir_.filePath(QStringLiteral("night-clean.raw"));
        const QString hot = dir_.filePath(QStringLiteral("night-<hot>&.raw"));
        QVERIFY(writeFile(clean, rawCapture(programme(None))));
        QVERIFY(writeFile(hot, rawCapture(programme(Hot))));
        const testing::Finished r = testing::runToEnd(kCheckProgram, {QStringLiteral("--format"), QStringLiteral("junit"),
                                                                      dir_.filePath(QStringLiteral("rules.txt")), clean, hot});
        QCOMPARE(r.exitCode, 1);
        const JunitRead x = readJunit(r.out);
        QVERIFY2(x.ok, qPrintable(x.error));
        QCOMPARE(x.suites.size(), std::size_t(2));
        QCOMPARE(x.declaredTests, 2 * kRuleCount);
        QCOMPARE(x.declaredFailures, 1);
        QCOMPARE(x.failures(), 1);
        QCOMPARE(x.suites[1].first, hot);
        for (const auto& s : x.suites)
            QCOMPARE(s.second.size(), std::size_t(kRuleCount));
        QCOMPARE(x.suites[1].second[1].first, QStringLiteral("line 3: never temperature > 75"));
        QVERIFY2(x.suites[1].second[1].second.contains(QStringLiteral("packets 540-542")),
                 qPrintable(x.suites[1].second[1].second));

        // A run that cannot be read is a failed case of its own, and the status is 2.
        const testing::Finished bad = testing::runToEnd(kCheckProgram, {QStringLiteral("--format=junit"),
                                                                        dir_.filePath(QStringLiteral("rules.txt")),
                                                                        dir_.filePath(QStringLiteral("absent.raw"))});
        QCOMPARE(bad.exitCode, 2);
        const JunitRead y = readJunit(bad.out);
        QVERIFY2(y.ok, qPrintable(y.error));
        QCOMPARE(y.failures(), 1);
        QVERIFY(y.suites.at(0).second.at(0).second.contains(QStringLiteral("absent.raw")));
    }

    // vantor-compare --format junit: one case per lined-up phase, failing where the text
    // report's findings are, with their words.
    void compareJunit() {
        const QString reference = dir_.filePath(QStringLiteral("reference.raw"));
        const QString longer = dir_.filePath(QStringLiteral("longer.raw"));
        QVERIFY(writeFile(reference, rawCapture(programme(None))));
        QVERIFY(writeFile(longer, rawCapture(programme(LongWash))));
        const testing::Finished r = testing::runToEnd(kCompareProgram,
                                                      {QStringLiteral("--format"), QStringLiteral("junit"), reference, longer});
        QCOMPARE(r.exitCode, 1);
        const JunitRead x = readJunit(r.out);
        QVERIFY2(x.ok, qPrintable(x.error));
        QCOMPARE(x.suites.size(), std::size_t(1));

        // The same comparison in process: as many cases as phases, failures where findings are.
        vantor::PlotData a, b;
        QString error;
        QStringList warnings;
        QVERIFY(vantor::loadCapture(reference, a, error, warnings));
        QVERIFY(vantor::loadCapture(longer, b, error, warnings));
        const vantor::RunComparison c = vantor::compareRuns(vantor::phasesOf(a), vantor::phasesOf(b), vantor::Tolerances(),
                                                            std::max(vantor::packetSpacing(a), vantor::packetSpacing(b)));
        QVERIFY(!c.findings.empty());
        const auto& cases = x.suites[0].second;
        QCOMPARE(cases.size(), c.steps.size());
        QCOMPARE(x.declaredTests, int(c.steps.size()));
        for (const vantor::Finding& f : c.findings) {
            const QString& failure = cases.at(std::size_t(f.step)).second;
            QVERIFY2(!failure.isEmpty(), qPrintable(f.text));
        }
        QCOMPARE(cases.at(std::size_t(c.findings[0].step)).second, c.findings[0].text);
        QVERIFY(cases.at(std::size_t(c.findings[0].step)).first.contains(QStringLiteral("Wash 3")));
        int failed = 0;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            bool found = false;
            for (const vantor::Finding& f : c.findings)
                found |= f.step <= int(k) && int(k) < f.step + f.count;
            failed += found ? 1 : 0;
            QCOMPARE(!cases[k].second.isEmpty(), found);
        }
        QCOMPARE(x.failures(), failed);

        // The same runs agree with themselves: every case passes, status 0.
        const testing::Finished same = testing::runToEnd(kCompareProgram,
                                                         {QStringLiteral("--format=junit"), reference, reference});
        QCOMPARE(same.exitCode, 0);
        const JunitRead y = readJunit(same.out);
        QVERIFY(y.ok);
        QCOMPARE(y.failures(), 0);
        QVERIFY(!y.suites.at(0).second.empty());
    }

    // A streaming checker sees the same as the file's: packets one by one, a gap in between.
    void checkerStreams() {
        const vantor::core::RuleSet rules = parsedRules("within 1 s of door open: Wrly off\nnever door open\n");
        vantor::core::RuleChecker checker(rules);
        vantor::core::RulePacket p;
        const auto send = [&](double t, bool door, bool wrly) {
            ++p.number;
            p.time = t;
            p.image.portBytes[2] = door ? 0x08 : 0;
            p.image.regBytes[0] = wrly ? 1 : 0;
            vantor::core::assembleWords(p.image);
            checker.packet(p);
        };
        send(0.0, false, true);
        send(0.5, true, true);  // opens: Wrly must be off by 1.5
        checker.gap();          // undecided
        send(5.0, true, true);  // the first packet after a gap is no opening
        send(5.5, false, true);
        send(6.0, true, true);   // opens: by 7.0
        send(6.5, true, false);  // in time
        send(7.0, false, true);
        send(7.5, true, true);  // opens: by 8.5
        send(8.6, true, true);  // too late: broken, 7.5 to 7.5
        send(9.0, false, true);
        // Opens in a packet that does not carry W0's bytes, nor does the next in time: no
        // packet said whether Wrly went off, so undecided, not broken.
        p.known &= ~(1u << vantor::core::rule_known::kB0);
        send(9.5, true, true);
        send(10.0, true, false);
        p.known = vantor::core::rule_known::kEverything;
        send(11.0, true, true);
        checker.finish();
        const auto& response = checker.outcomes()[0];
        QCOMPARE(response.broken, std::uint64_t(1));
        QCOMPARE(response.undecided, std::uint64_t(2));
        QCOMPARE(response.checked, std::uint64_t(2));
        QCOMPARE(response.findings.size(), std::size_t(3));
        QVERIFY(!response.findings[2].broken);
        QCOMPARE(response.findings[2].first.packet, std::uint64_t(11));
        QCOMPARE(response.findings[2].last.packet, std::uint64_t(12));
        QVERIFY(response.findings[2].why.contains(QStringLiteral("carries Wrly")));
        QVERIFY(!response.findings[0].broken);
        QCOMPARE(response.findings[0].first.packet, std::uint64_t(2));
        QVERIFY(response.findings[1].broken);
        QCOMPARE(response.findings[1].first.packet, std::uint64_t(8));
        QCOMPARE(response.findings[1].last.packet, std::uint64_t(8));
        // The invariant's violations: packet 2, cut by the gap; 3 alone; 5-6; 8-9; 11-13 (the
        // door does not need W0's bytes).
        const auto& door = checker.outcomes()[1];
        QCOMPARE(door.broken, std::uint64_t(5));
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{2, 2}, {3, 3}, {5, 6}, {8, 9}, {11, 13}};
        for (std::size_t k = 0; k < expected.size(); ++k) {
            QCOMPARE(door.findings[k].first.packet, expected[k].first);
            QCOMPARE(door.findings[k].last.packet, expected[k].second);
        }
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestCheck)
#include "test_check.moc"
