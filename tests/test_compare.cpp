// vantor-compare: each crafted pair of runs gives exactly its finding, through the program;
// two simulated runs of one programme, one with line noise, agree; the options are checked.
#include "compare_picture.h"
#include "compare_report.h"
#include "plot_load.h"
#include "run_comparison.h"
#include "simulation.h"
#include "timed_capture.h"
#include "tool_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <random>

namespace {

// The build supplies the program's path as a macro; the tests start it as a separate process and
// judge its exit code and output.
const QString kCompareProgram = QStringLiteral(VANTOR_COMPARE_PROGRAM);

// One phase of a crafted run.
struct Step {
    int mode = 0, sub = 0;
    double seconds = 30;
    std::uint8_t relays = 0;                     // B0, held through the phase
    bool heater = false;                         // the heater pin and Hrly on, the water warming by 0.5 °C a second
    int soapPulses = 0;                          // Srly on for 2 s every 10 s
    double doorAt = -1;                          // seconds into the phase the door opens for 5 s
    bool lateHeating = false;                    // the water warms at 1 °C a second in the phase's second half only
    std::uint8_t firstLate = 0, secondLate = 0;  // relays that come on 10 s and 20 s into the phase
};

// Bits of register B0, combined with | in a step's relays; the heater and soap bits are added by
// capture() as time goes on.
constexpr std::uint8_t kWrly = 1u << 0, kFrly = 1u << 1, kDrly = 1u << 2, kWled = 1u << 3, kSrly = 1u << 6, kHrly = 1u << 7;

// The reference run, 310 s long. Tests change it by index, so the order is fixed: 2 and 3 are
// Rinse 1 and 2, and 4, 5 and 6 are Wash 1, 2 and 3. A step put in or taken out here shifts those
// edits to another phase.
std::vector<Step> programme() {
    return {
        {0, 0, 20, 0, false, 0, 0},  // loading: the door open from the start
        {1, 1, 30, kDrly | kWled},       {2, 1, 30, kFrly | kWled},
        {2, 2, 40, kWrly | kWled},       {3, 1, 30, kFrly | kWled},
        {3, 2, 60, kWrly | kWled, true}, {3, 3, 60, kWrly | kWled, false, 2},
        {1, 1, 30, kDrly | kWled},       {0, 0, 10},
    };
}

// The run as a plain raw capture, its packets back to back at line pace. The heater's warming
// is kept in heatless runs too (heatless: the heater never on), so that only the heater differs.
std::string capture(const std::vector<Step>& steps, bool heatless = false, double cutAfter = 1e9,
                    double startTemperature = 20) {
    std::string out;
    double t = 0, temperature = startTemperature;
    for (const Step& s : steps) {
        for (double in = 0; in < s.seconds && t < cutAfter; in += vantor::kPacketSeconds, t += vantor::kPacketSeconds) {
            vantor::core::RegisterImage image;
            const bool heating = s.heater && !heatless;
            const bool soap = s.soapPulses > 0 && in < s.soapPulses * 10.0 && std::fmod(in, 10.0) >= 4 &&
                              std::fmod(in, 10.0) < 6;
            const std::uint8_t late = std::uint8_t((in >= 10 ? s.firstLate : 0) | (in >= 20 ? s.secondLate : 0));
            image.regBytes[0] = std::uint8_t(s.relays | late | (heating ? kHrly : 0) | (soap ? kSrly : 0));
            if (s.heater && !s.lateHeating)
                temperature = std::min(90.0, temperature + 0.5 * vantor::kPacketSeconds);
            else if (s.heater && in >= s.seconds / 2)
                temperature = std::min(90.0, temperature + 1.0 * vantor::kPacketSeconds);
            image.regBytes[4] = std::uint8_t(std::lround(temperature));
            image.regBytes[6] = std::uint8_t(s.mode);
            image.regBytes[7] = std::uint8_t(s.sub);
            image.regBytes[8] = std::uint8_t(int(t / 60));
            image.regBytes[9] = std::uint8_t(int(t * 4) % vantor::kLoopsPerMinute);
            const bool door = s.doorAt >= 0 && in >= s.doorAt && in < s.doorAt + 5;
            image.portBytes = {0xF7, std::uint8_t(heating ? 0x10 : 0), std::uint8_t(door ? 0x08 : 0)};
            vantor::core::assembleWords(image);
            out += vantor::core::encodePacket(image).toStdString();
        }
    }
    return out;
}

// Comparing the written length catches a short write. The file is closed when f goes out of scope,
// so the program started next finds it complete.
bool writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

testing::Finished runCompare(const QStringList& args) { return testing::runToEnd(kCompareProgram, args); }

// Two runs of the simulated programme as the virtual module sends them, a packet every 250 ms
// as a timed capture; with noise, 0 to 16 random bytes after each packet, as --noise puts them.
std::string simulatedRun(bool noise, double seconds) {
    std::string out = vantor::core::timedCaptureHeader({1'700'000'000'000'000, 0}, "test", "simulated");
    vantor::WashProgramme programme;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> length(0, 16), byte(0, 255);
    for (int k = 0; k * 0.25 < seconds; ++k) {
        std::string bytes = vantor::core::encodePacket(programme.step(vantor::Millis(k * 250))).toStdString();
        if (noise)
            for (int i = length(random); i > 0; --i)
                bytes.push_back(char(byte(random)));
        vantor::core::appendTimedRecord(out, 1'700'000'000'000'000 + std::int64_t(k) * 250'000, bytes);
    }
    return out;
}

// The texts of an SVG where they start: x at the left, y on the baseline.
struct PlacedText {
    QString text;
    double x = 0, y = 0;
};

QList<PlacedText> svgTexts(const QString& path) {
    QList<PlacedText> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("text"))
            continue;
        const double x = xml.attributes().value(QStringLiteral("x")).toDouble();
        const double y = xml.attributes().value(QStringLiteral("y")).toDouble();
        texts.push_back({xml.readElementText().trimmed(), x, y});
    }
    return texts;
}

// Both runs loaded from files written in dir, and their comparison.
struct LoadedPair {
    vantor::PlotData runs[2];
    vantor::RunComparison comparison;
};

bool loadPair(const QTemporaryDir& dir, const std::string& reference, const std::string& run, const QString& suffix,
              LoadedPair& pair, QStringList& paths) {
    const std::string bytes[2] = {reference, run};
    for (int k = 0; k < 2; ++k) {
        paths << dir.filePath(QStringLiteral("%1.%2").arg(k).arg(suffix));
        QString error;
        QStringList warnings;
        if (!writeFile(paths.back(), bytes[k]) || !vantor::loadCapture(paths.back(), pair.runs[k], error, warnings))
            return false;
    }
    pair.comparison = vantor::compareRuns(vantor::phasesOf(pair.runs[0]), vantor::phasesOf(pair.runs[1]), vantor::Tolerances(),
                                          0.25);
    return true;
}

}  // namespace

class TestCompare : public QObject {
    Q_OBJECT

private slots:
    void craftedPairs_data();
    void craftedPairs();
    void insideAPhase_data();
    void insideAPhase();
    void envelopeMargins_data();
    void envelopeMargins();
    void folderOfRuns();
    void optionalPhase_data();
    void optionalPhase();
    void pictureAgainstMany();
    void junitAgainstMany();
    void alignment_data();
    void alignment();
    void tooManyPhases();
    void simulatedRunsAgree();
    void textReportMarksFindings();
    void alignedAxis();
    void picture_data();
    void picture();
    void newRunHeaterHasItsOwnLook();
    void legendInsideThePicture_data();
    void legendInsideThePicture();
    void phaseNamesWrapBeforeEliding();
    void tolerances_data();
    void tolerances();
    void badArguments_data();
    void badArguments();
};

void TestCompare::craftedPairs_data() {
    QTest::addColumn<QByteArray>("run");  // the new run, the reference being programme()
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("kind");  // the one finding's kind, empty for none
    QTest::addColumn<QString>("text");  // what its text says

    // The first column holds a keyword, not a capture: craftedPairs() turns it into one change of
    // the programme. A keyword it does not know would leave the run identical to the reference.
    QTest::newRow("identical") << QByteArray("identical") << 0 << QString() << QString();
    QTest::newRow("a phase 20% longer") << QByteArray("longer") << 1 << "figure"
                                        << "Wash 1: duration";
    QTest::newRow("a missing phase") << QByteArray("missing") << 1 << "missing"
                                     << "Rinse 2";
    QTest::newRow("an extra repeated phase") << QByteArray("repeated") << 1 << "repeated"
                                             << "Rinse 1, Rinse 2";
    QTest::newRow("heater never on") << QByteArray("heatless") << 1 << "figure"
                                     << "Wash 2: heater on";
    QTest::newRow("a relay switching twice as often") << QByteArray("relay") << 1 << "figure"
                                                      << "Wash 3: Srly switchings";
    QTest::newRow("door opened mid-wash") << QByteArray("door") << 1 << "figure"
                                          << "Wash 3: door openings";
    QTest::newRow("run cut off early") << QByteArray("cut") << 1 << "cut off"
                                       << "ends early, in Wash 3";
    // Exit code 2 brings no report, so no finding is expected either.
    QTest::newRow("one input unreadable") << QByteArray("unreadable") << 2 << QString() << QString();
}

void TestCompare::craftedPairs() {
    QFETCH(QByteArray, run);
    QFETCH(int, exitCode);
    QFETCH(QString, kind);
    QFETCH(QString, text);

    std::vector<Step> steps = programme();
    bool heatless = false;
    double cutAfter = 1e9;
    if (run == "longer")
        steps[4].seconds *= 1.2;
    else if (run == "missing")
        steps.erase(steps.begin() + 3);
    else if (run == "repeated")
        steps.insert(steps.begin() + 4, {steps[2], steps[3]});
    else if (run == "heatless")
        heatless = true;
    else if (run == "relay")
        steps[6].soapPulses *= 2;
    else if (run == "door")
        steps[6].doorAt = 20;
    else if (run == "cut")
        cutAfter = 250;  // 30 s into Wash 3

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reference = dir.filePath(QStringLiteral("reference.raw"));
    const QString other = dir.filePath(QStringLiteral("run.raw"));
    QVERIFY(writeFile(reference, capture(programme())));
    if (run != "unreadable")
        QVERIFY(writeFile(other, capture(steps, heatless, cutAfter)));

    const testing::Finished r = runCompare({QStringLiteral("--format"), QStringLiteral("json"), reference, other});
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    if (exitCode == 2) {
        QVERIFY2(r.err.contains(other.toUtf8()), r.err.constData());
        QVERIFY(r.out.isEmpty());
        return;
    }
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(report.value(QStringLiteral("agree")).toBool(), exitCode == 0);
    const QJsonArray findings = report.value(QStringLiteral("findings")).toArray();
    QVERIFY2(findings.size() == (kind.isEmpty() ? 0 : 1), r.out.constData());
    if (kind.isEmpty())
        return;
    const QJsonObject finding = findings.first().toObject();
    QCOMPARE(finding.value(QStringLiteral("kind")).toString(), kind);
    QVERIFY2(finding.value(QStringLiteral("text")).toString().contains(text), r.out.constData());
}

// What the phase's figures do not show: a curve of the right start, peak and end but the
// wrong shape, and relays that switch as often in another order; against one reference and
// against three, the one finding names the phase and where it differs.
void TestCompare::insideAPhase_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("references");
    QTest::addColumn<QString>("text");

    for (const int n : {1, 3}) {
        QTest::addRow("heating late, then fast; %d references", n)
            << QByteArray("shape") << n << QStringLiteral("Wash 2: temperature curve 15 °C from the");
        QTest::addRow("two relays in swapped order; %d references", n)
            << QByteArray("order") << n << QStringLiteral("Wash 3: switching order differs from the");
        QTest::addRow("the same order; %d references", n) << QByteArray("same") << n << QString();
    }
}

void TestCompare::insideAPhase() {
    QFETCH(QByteArray, fault);
    QFETCH(int, references);
    QFETCH(QString, text);
    std::vector<Step> reference = programme(), run = programme();
    reference[6].firstLate = run[6].firstLate = kDrly;
    reference[6].secondLate = run[6].secondLate = kFrly;
    if (fault == "shape") {
        run[5].lateHeating = true;
    } else if (fault == "order") {
        run[6].firstLate = kFrly;
        run[6].secondLate = kDrly;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList args = {QStringLiteral("--format"), QStringLiteral("json")};
    for (int k = 0; k < references; ++k) {
        args << dir.filePath(QStringLiteral("reference%1.raw").arg(k));
        QVERIFY(writeFile(args.back(), capture(reference)));
    }
    args << dir.filePath(QStringLiteral("run.raw"));
    QVERIFY(writeFile(args.back(), capture(run)));
    const testing::Finished r = runCompare(args);
    QVERIFY2(r.exitCode == (text.isEmpty() ? 0 : 1), r.out.constData());
    const QJsonObject report = QJsonDocument::fromJson(r.out).object();
    const QJsonArray findings = report.value(QStringLiteral("findings")).toArray();
    QVERIFY2(findings.size() == (text.isEmpty() ? 0 : 1), r.out.constData());
    if (text.isEmpty())
        return;
    const QString said = findings.first().toObject().value(QStringLiteral("text")).toString();
    QVERIFY2(said.contains(text), qPrintable(said));
    if (fault == "shape") {
        // Most apart at the phase's middle, where the late curve starts to climb.
        QVERIFY2(said.contains(QLatin1String("at 49% of the phase")) || said.contains(QLatin1String("at 51% of the phase")),
                 qPrintable(said));
    } else {
        // After the soap relay's pulse, on and off, Frly came on where Drly did.
        QVERIFY2(said.contains(QLatin1String("at the 3rd switching: Frly on against Drly on")), qPrintable(said));
        // The text report's row shows the two switchings at that place, marked.
        args.removeFirst();
        args.removeFirst();
        const testing::Finished text = runCompare(args);
        const QString row = QString::fromUtf8(text.out)
                                .split(QLatin1Char('\n'))
                                .filter(QStringLiteral("switching order, 3rd"))
                                .value(0)
                                .simplified();
        QVERIFY2(row.startsWith(QLatin1Char('!')) && row.contains(QLatin1String("Drly on")) &&
                     row.indexOf(QLatin1String("Frly on")) > row.indexOf(QLatin1String("Drly on")),
                 text.out.constData());
    }
}

// Three references whose water starts at 20, 21 and 22 °C (median 21, tolerance 3): the
// envelope is 17 to 25 °C. A run starting at 21 lies a tolerance and a third inside it, at 25
// on its edge, at 27 two thirds of a tolerance outside; the phases' other temperatures and
// curves move with it.
void TestCompare::envelopeMargins_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("margin");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("inside") << 21.0 << 4.0 / 3 << 0;
    QTest::newRow("the low edge") << 17.0 << 0.0 << 0;
    QTest::newRow("the high edge") << 25.0 << 0.0 << 0;
    QTest::newRow("outside") << 27.0 << -2.0 / 3 << 1;
}

void TestCompare::envelopeMargins() {
    QFETCH(double, start);
    QFETCH(double, margin);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList args = {QStringLiteral("--format"), QStringLiteral("json")};
    for (int k = 0; k < 3; ++k) {
        args << dir.filePath(QStringLiteral("night%1.raw").arg(k));
        QVERIFY(writeFile(args.back(), capture(programme(), false, 1e9, 20 + k)));
    }
    args << dir.filePath(QStringLiteral("run.raw"));
    QVERIFY(writeFile(args.back(), capture(programme(), false, 1e9, start)));
    const testing::Finished r = runCompare(args);
    QVERIFY2(r.exitCode == exitCode, r.out.constData());
    const QJsonObject report = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(report.value(QStringLiteral("references")).toArray().size(), 3);
    const QJsonArray phases = report.value(QStringLiteral("phases")).toArray();
    QCOMPARE(phases.size(), qsizetype(programme().size()));
    int checked = 0;
    for (const QJsonValue& f : phases.first().toObject().value(QStringLiteral("figures")).toArray()) {
        const QJsonObject figure = f.toObject();
        const QString name = figure.value(QStringLiteral("figure")).toString();
        if (!name.startsWith(QLatin1String("temperature")))
            continue;
        QVERIFY2(std::abs(figure.value(QStringLiteral("margin")).toDouble(1e9) - margin) < 1e-6, qPrintable(name));
        QCOMPARE(figure.value(QStringLiteral("beyond tolerance")).toBool(), exitCode == 1);
        if (name == QLatin1String("temperature at start")) {
            QCOMPARE(figure.value(QStringLiteral("reference")).toDouble(), 21.0);
            QCOMPARE(figure.value(QStringLiteral("references low")).toDouble(), 20.0);
            QCOMPARE(figure.value(QStringLiteral("references high")).toDouble(), 22.0);
            QCOMPARE(figure.value(QStringLiteral("envelope low")).toDouble(), 17.0);
            QCOMPARE(figure.value(QStringLiteral("envelope high")).toDouble(), 25.0);
        }
        ++checked;
    }
    QCOMPARE(checked, 4);  // start, maximum, end and the curve
    // Every other figure agrees with all three references.
    for (const QJsonValue& f : report.value(QStringLiteral("findings")).toArray())
        QVERIFY2(f.toObject().value(QStringLiteral("text")).toString().contains(QLatin1String("temperature")),
                 r.out.constData());
    // The text report shows the envelope and the margin.
    args.removeFirst();
    args.removeFirst();
    const testing::Finished text = runCompare(args);
    QVERIFY2(text.out.contains("References: 3 runs") && text.out.contains("17..25"), text.out.constData());
    QVERIFY2(text.out.contains(QString::number(margin, 'f', 2).toUtf8()), text.out.constData());
}

// A folder holds one run per stem: run.csv and run.pcapng are one run, read from the capture,
// and run.events.jsonl is the CSV's events, no run.
void TestCompare::folderOfRuns() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("nights")));
    const QString nights = dir.filePath(QStringLiteral("nights"));
    const std::string bytes = capture(programme());
    std::string timed = vantor::core::timedCaptureHeader({1'700'000'000'000'000, 0}, "test", "crafted");
    for (std::size_t at = 0, k = 0; at < bytes.size(); at += vantor::core::kPacketLength, ++k)
        vantor::core::appendTimedRecord(timed, 1'700'000'000'000'000 + std::int64_t(k) * 60'417,
                                        bytes.substr(at, vantor::core::kPacketLength));
    QVERIFY(writeFile(nights + QStringLiteral("/run.pcapng"), timed));
    // The log of the same name holds another programme: read instead of the capture, it
    // would differ from the new run.
    QVERIFY(writeFile(nights + QStringLiteral("/run.csv"), "time,B6,B7\n2024-03-01 03:12:09.514,5,1\n"
                                                           "2024-03-01 03:12:10.514,5,1\n"));
    QVERIFY(writeFile(nights + QStringLiteral("/run.events.jsonl"),
                      "{\"event\":\"port lost\",\"local time\":\"2024-03-01 03:12:09.600\"}\n"));
    QVERIFY(writeFile(nights + QStringLiteral("/other.raw"), bytes));
    QVERIFY(writeFile(nights + QStringLiteral("/notes.txt"), "the nights of March\n"));
    const QString run = dir.filePath(QStringLiteral("new.raw"));
    QVERIFY(writeFile(run, bytes));

    const testing::Finished r = runCompare({QStringLiteral("--format"), QStringLiteral("json"), nights, run});
    QVERIFY2(r.exitCode == 0, r.out.constData() + r.err);
    const QJsonObject report = QJsonDocument::fromJson(r.out).object();
    QStringList references;
    for (const QJsonValue& v : report.value(QStringLiteral("references")).toArray())
        references << QFileInfo(v.toString()).fileName();
    QCOMPARE(references, (QStringList{QStringLiteral("other.raw"), QStringLiteral("run.pcapng")}));
    QCOMPARE(report.value(QStringLiteral("agree")).toBool(), true);

    // The new run in the folder itself: its stem's files are not references.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("week")));
    const QString week = dir.filePath(QStringLiteral("week"));
    for (const char* name : {"/monday.raw", "/tuesday.raw", "/tuesday.csv"})
        QVERIFY(writeFile(week + QLatin1String(name), bytes));
    const testing::Finished inside = runCompare(
        {QStringLiteral("--format"), QStringLiteral("json"), week, week + QStringLiteral("/tuesday.csv")});
    QVERIFY2(inside.exitCode == 0 || inside.exitCode == 1, inside.err.constData());
    const QJsonObject one = QJsonDocument::fromJson(inside.out).object();
    // One reference left: the report is that of one.
    QVERIFY2(!one.contains(QStringLiteral("references")), inside.out.constData());
    QCOMPARE(one.value(QStringLiteral("reference")).toString(), week + QStringLiteral("/monday.raw"));
}

void TestCompare::optionalPhase_data() {
    QTest::addColumn<bool>("runHasIt");
    QTest::newRow("the new run has it") << true;
    QTest::newRow("the new run lacks it") << false;
}

// Two of three references have the first Rinse 2: the new run may have it or not. A phase
// all three have and the new run lacks is missing.
void TestCompare::optionalPhase() {
    QFETCH(bool, runHasIt);
    std::vector<Step> without = programme();
    without.erase(without.begin() + 3);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList args = {QStringLiteral("--format"), QStringLiteral("json")};
    for (int k = 0; k < 3; ++k) {
        args << dir.filePath(QStringLiteral("night%1.raw").arg(k));
        QVERIFY(writeFile(args.back(), capture(k == 1 ? without : programme())));
    }
    args << dir.filePath(QStringLiteral("run.raw"));
    QVERIFY(writeFile(args.back(), capture(runHasIt ? programme() : without)));
    testing::Finished r = runCompare(args);
    QVERIFY2(r.exitCode == 0, r.out.constData());
    QJsonObject report = QJsonDocument::fromJson(r.out).object();
    const QJsonArray phases = report.value(QStringLiteral("phases")).toArray();
    QCOMPARE(phases.size(), qsizetype(programme().size()));
    for (qsizetype k = 0; k < phases.size(); ++k) {
        const QJsonObject step = phases[k].toObject();
        QCOMPARE(step.value(QStringLiteral("optional")).toBool(), k == 3);
        QCOMPARE(step.value(QStringLiteral("new run")).isNull(), k == 3 && !runHasIt);
    }
    // The text names it optional.
    args.removeFirst();
    args.removeFirst();
    r = runCompare(args);
    QVERIFY2(r.out.contains(runHasIt ? "4. Rinse 2  (optional: in 2 of 3 references)"
                                     : "4. Rinse 2  (not in the new run; in 2 of 3 references)"),
             r.out.constData());

    // Without the Wash 1 every reference has, the run misses a phase.
    std::vector<Step> lacking = runHasIt ? programme() : without;
    lacking.erase(lacking.begin() + (runHasIt ? 4 : 3));
    QVERIFY(writeFile(args.back(), capture(lacking)));
    r = runCompare(QStringList{QStringLiteral("--format"), QStringLiteral("json")} + args);
    QVERIFY2(r.exitCode == 1, r.out.constData());
    report = QJsonDocument::fromJson(r.out).object();
    const QJsonArray findings = report.value(QStringLiteral("findings")).toArray();
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("missing"));
    QVERIFY2(findings.first()
                 .toObject()
                 .value(QStringLiteral("text"))
                 .toString()
                 .contains(QLatin1String("every reference missing: Wash 1")),
             r.out.constData());
}

// Against three references the picture draws their temperatures as a grey band in the
// temperature lane, the new run's blue line over it, and names both in the legend.
void TestCompare::pictureAgainstMany() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList args = {QStringLiteral("--size"), QStringLiteral("1200x800")};
    for (int k = 0; k < 3; ++k) {
        args << dir.filePath(QStringLiteral("night%1.raw").arg(k));
        QVERIFY(writeFile(args.back(), capture(programme(), false, 1e9, 20 + 4 * k)));
    }
    args << dir.filePath(QStringLiteral("run.raw"));
    QVERIFY(writeFile(args.back(), capture(programme(), false, 1e9, 24)));
    for (const QString& name : {QStringLiteral("many.png"), QStringLiteral("many.svg")}) {
        const testing::Finished r = runCompare(QStringList{QStringLiteral("--output"), dir.filePath(name)} + args);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    const QList<PlacedText> texts = svgTexts(dir.filePath(QStringLiteral("many.svg")));
    QStringList words;
    for (const PlacedText& t : texts)
        words << t.text;
    for (const QString& w : {QStringLiteral("References' temperatures (3 runs)"),
                             QStringLiteral("Envelope: their range ± 3 °C"), QStringLiteral("9 Off")})
        QVERIFY2(words.contains(w), qPrintable(words.join(QLatin1String(" | "))));
    // The band: grey pixels in the temperature lane, above and below the blue line.
    const QImage image(dir.filePath(QStringLiteral("many.png")));
    QCOMPARE(image.size(), QSize(1200, 800));
    int grey = 0, blue = 0;
    for (int y = 0; y < image.height() / 2; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            grey += std::abs(p.red() - p.green()) < 8 && std::abs(p.green() - p.blue()) < 8 && p.lightness() > 150 &&
                    p.lightness() < 235;
            blue += p.blue() > 120 && p.red() < 60;
        }
    QVERIFY2(grey > 2000, qPrintable(QString::number(grey)));
    QVERIFY2(blue > 200, qPrintable(QString::number(blue)));
}

// --format junit against three references: a test case per aligned phase, named as the text
// report names it (an optional phase so marked), failing where the findings are, with
// their words, the envelope and margin in each case's output.
void TestCompare::junitAgainstMany() {
    std::vector<Step> without = programme();
    without.erase(without.begin() + 3);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList runs;
    for (int k = 0; k < 3; ++k) {
        runs << dir.filePath(QStringLiteral("night%1.raw").arg(k));
        QVERIFY(writeFile(runs.back(), capture(k == 1 ? without : programme(), false, 1e9, 20 + k)));
    }
    runs << dir.filePath(QStringLiteral("run.raw"));
    QVERIFY(writeFile(runs.back(), capture(programme(), false, 1e9, 27)));
    const testing::Finished json = runCompare(QStringList{QStringLiteral("--format"), QStringLiteral("json")} + runs);
    const testing::Finished junit = runCompare(QStringList{QStringLiteral("--format"), QStringLiteral("junit")} + runs);
    QCOMPARE(junit.exitCode, 1);
    QCOMPARE(json.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(json.out).object();
    const QJsonArray phases = report.value(QStringLiteral("phases")).toArray();
    const QJsonArray findings = report.value(QStringLiteral("findings")).toArray();
    QVERIFY(!findings.isEmpty());

    QXmlStreamReader xml(junit.out);
    QStringList names, failures, outputs;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("testcase")) {
            names << xml.attributes().value(QStringLiteral("name")).toString();
            failures << QString();
            outputs << QString();
        } else if (xml.name() == QLatin1String("failure") && !failures.isEmpty()) {
            failures.back() = xml.readElementText();
        } else if (xml.name() == QLatin1String("system-out") && !outputs.isEmpty()) {
            outputs.back() = xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(names.size(), phases.size());
    QCOMPARE(names[3], QStringLiteral("4. Rinse 2 (optional)"));
    for (qsizetype k = 0; k < phases.size(); ++k) {
        QStringList expected;
        for (const QJsonValue& f : findings) {
            const int at = f.toObject().value(QStringLiteral("phase")).toInt() - 1;
            if (at <= k && k < at + f.toObject().value(QStringLiteral("phases")).toInt())
                expected << f.toObject().value(QStringLiteral("text")).toString();
        }
        QCOMPARE(failures[k], expected.join(QLatin1Char('\n')));
    }
    QVERIFY2(outputs[0].contains(QLatin1String("temperature at start: references 20 to 22, envelope 17 to 25, new run 27, "
                                               "margin -0.67")),
             qPrintable(outputs[0]));
}

// Phase sequences as letters (each letter a wash mode), and the alignment as pairs of
// letters with "-" for a phase one run lacks.
void TestCompare::alignment_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("aligned");

    QTest::newRow("same") << "ABCD"
                          << "ABCD"
                          << "AA BB CC DD";
    QTest::newRow("one missing") << "ABCD"
                                 << "ABD"
                                 << "AA BB C- DD";
    QTest::newRow("one extra") << "ABD"
                               << "ABCD"
                               << "AA BB -C DD";
    // The first B and C pair up with the reference and the second B and C count as extra, rather
    // than the other way round.
    QTest::newRow("a block repeated") << "ABCD"
                                      << "ABCBCD"
                                      << "AA BB CC -B -C DD";
    QTest::newRow("cut off") << "ABCDE"
                             << "AB"
                             << "AA BB C- D- E-";
    // With no mode in common nothing is paired, and the reference's phases come before the run's.
    QTest::newRow("nothing alike") << "AB"
                                   << "CD"
                                   << "A- B- -C -D";
    QTest::newRow("one empty") << ""
                               << "AB"
                               << "-A -B";
}

void TestCompare::alignment() {
    QFETCH(QString, reference);
    QFETCH(QString, run);
    QFETCH(QString, aligned);
    // Turns A into wash mode 0, B into 1 and so on. All other fields keep their defaults, so only
    // the mode can tell two phases apart.
    const auto phases = [](const QString& letters) {
        std::vector<vantor::Phase> out;
        for (const QChar c : letters) {
            vantor::Phase p;
            p.washMode = c.unicode() - 'A';
            out.push_back(p);
        }
        return out;
    };
    const auto a = phases(reference), b = phases(run);
    QStringList pairs;
    // A negative index marks the side that has no phase in this step: reference 2 without a run
    // phase reads "C-".
    for (const vantor::AlignedPhase& step : vantor::alignPhases(a, b))
        pairs << QString(step.reference < 0 ? QChar('-') : reference[step.reference]) +
                     (step.run < 0 ? QChar('-') : run[step.run]);
    QCOMPARE(pairs.join(QLatin1Char(' ')), aligned);
}

// A garbled input whose wash mode changes with every packet is refused, not aligned at a
// cost of gigabytes.
void TestCompare::tooManyPhases() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::string bytes;
    for (int k = 0; k < 140'000; ++k) {
        vantor::core::RegisterImage image;
        image.regBytes[6] = std::uint8_t(k % 2 + (k / 2) % 3);
        image.regBytes[7] = std::uint8_t(k % 5);
        vantor::core::assembleWords(image);
        bytes += vantor::core::encodePacket(image).toStdString();
    }
    const QString path = dir.filePath(QStringLiteral("garbled.raw"));
    QVERIFY(writeFile(path, bytes));
    const testing::Finished r = runCompare({path, path});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("too many to line up"), r.err.constData());

    // Two such references, each few enough to line up with a short run, are too many to line
    // up with each other.
    const QString shortRun = dir.filePath(QStringLiteral("short.raw"));
    QVERIFY(writeFile(shortRun, capture(programme())));
    const testing::Finished many = runCompare({path, path, shortRun});
    QCOMPARE(many.exitCode, 2);
    QVERIFY2(many.err.contains("too many to line up with each other"), many.err.constData());
}

void TestCompare::simulatedRunsAgree() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    vantor::PlotData runs[2];
    // Index 0 is the clean run and index 1 the noisy one; both carry the same 14,400 packets, an
    // hour at four a second.
    for (int noise = 0; noise < 2; ++noise) {
        const QString path = dir.filePath(QStringLiteral("run%1.pcapng").arg(noise));
        QVERIFY(writeFile(path, simulatedRun(noise == 1, 3600)));
        QString error;
        QStringList warnings;
        QVERIFY2(vantor::loadCapture(path, runs[noise], error, warnings), qPrintable(error));
    }
    const auto reference = vantor::phasesOf(runs[0]);
    QVERIFY(reference.size() > 15);  // a whole programme and the next one's start
    // The larger of the two packet spacings is passed on, so it makes no difference which run is
    // the coarser one.
    const vantor::RunComparison c = vantor::compareRuns(
        reference, vantor::phasesOf(runs[1]), vantor::Tolerances(),
        std::max(vantor::packetSpacing(runs[0]), vantor::packetSpacing(runs[1])));
    QStringList findings;
    for (const auto& f : c.findings)
        findings << f.text;
    QVERIFY2(c.agree(), qPrintable(findings.join(QLatin1Char('\n'))));
    // With no findings and as many steps as reference phases, the noise has neither added nor
    // split a phase.
    QCOMPARE(c.steps.size(), reference.size());

    // The same pair with the heating phase of the main wash cut out of the noisy run differs.
    std::vector<vantor::Phase> shorter = vantor::phasesOf(runs[1]);
    const auto heating = std::find_if(shorter.begin(), shorter.end(),
                                      [](const vantor::Phase& p) { return p.washMode == 3 && p.subMode == 2; });
    // Checked before erasing, since erase must not be given the end iterator.
    QVERIFY(heating != shorter.end());
    shorter.erase(heating);
    // 0.25 is the simulated packets' spacing in seconds. One finding, of kind Missing, shows that
    // the phases around the gap still pair up.
    const vantor::RunComparison d = vantor::compareRuns(reference, shorter, vantor::Tolerances(), 0.25);
    QCOMPARE(d.findings.size(), std::size_t(1));
    QCOMPARE(d.findings.front().kind, vantor::FindingKind::Missing);
}

void TestCompare::textReportMarksFindings() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<Step> steps = programme();
    steps[6].soapPulses = 3;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.raw")), capture(programme())));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.raw")), capture(steps)));
    const testing::Finished r = runCompare({dir.filePath(QStringLiteral("a.raw")), dir.filePath(QStringLiteral("b.raw"))});
    QCOMPARE(r.exitCode, 1);
    const QString text = QString::fromUtf8(r.out);
    // Every phase in order, the one figure beyond its tolerance marked, and the finding at the end.
    qsizetype at = 0;
    for (const char* phase :
         {"1. Off", "2. Drain 1", "3. Rinse 1", "4. Rinse 2", "5. Wash 1", "6. Wash 2", "7. Wash 3", "8. Drain 1", "9. Off"}) {
        at = text.indexOf(QLatin1String(phase), at);
        QVERIFY2(at >= 0, phase);
    }
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\n!\\s+Srly switchings\\s+4\\s+6\\n"))), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1 finding:\n!1 Wash 3: Srly switchings 6 against 4")), qPrintable(text));
}

// On the picture's axis each aligned phase fills one slot: a run's phase starts at its
// step's slot, whichever phases the other run has, and its packets stay in order.
void TestCompare::alignedAxis() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<Step> steps = programme();
    steps.erase(steps.begin() + 3);  // the run without Rinse 2: its later phases one slot on
    vantor::PlotData runs[2];
    const std::string bytes[2] = {capture(programme()), capture(steps)};
    for (int k = 0; k < 2; ++k) {
        const QString path = dir.filePath(QStringLiteral("%1.raw").arg(k));
        QVERIFY(writeFile(path, bytes[k]));
        QString error;
        QStringList warnings;
        QVERIFY2(vantor::loadCapture(path, runs[k], error, warnings), qPrintable(error));
    }
    const auto c = vantor::compareRuns(vantor::phasesOf(runs[0]), vantor::phasesOf(runs[1]), vantor::Tolerances(), 0.1);
    // Nine steps although the run has eight phases: the step of Rinse 2 has a reference phase
    // only.
    QCOMPARE(c.steps.size(), std::size_t(9));
    for (int k = 0; k < 2; ++k) {
        // The last argument chooses the side: true gives the reference's packets, false the run's.
        const vantor::PlotData aligned = vantor::alignedRun(runs[k], c, k == 0);
        QCOMPARE(aligned.samples() > 0, true);
        const vantor::Trace& mode = aligned.washMode();
        const vantor::Trace& sub = aligned.registerTrace(vantor::reg::kB0 + 7);
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            // A step without a phase on this side leaves its slot empty, so there is nothing to
            // check in it.
            const int phase = k == 0 ? c.steps[s].phases.reference : c.steps[s].phases.run;
            if (phase < 0)
                continue;
            // Step 4 starts at four slot widths in both runs, even though it is only the fourth
            // phase of the shorter one.
            const double slot = double(s) * vantor::kPhaseSlotSeconds;
            const vantor::Phase& p = (k == 0 ? c.reference : c.run)[std::size_t(phase)];
            // Read one second inside either end of the slot, clear of its borders. A time without
            // a value gives -1, which matches no mode and therefore fails.
            QCOMPARE(mode.valueAt(slot + 1).value_or(-1), p.washMode);
            QCOMPARE(sub.valueAt(slot + 1).value_or(-1), p.subMode);
            QCOMPARE(mode.valueAt(slot + vantor::kPhaseSlotSeconds - 1).value_or(-1), p.washMode);
        }
        QVERIFY(std::is_sorted(aligned.temperature().t.begin(), aligned.temperature().t.end()));
        // Stretching moves the samples in time but must not drop or double one.
        QCOMPARE(aligned.temperature().size(), runs[k].temperature().size());
        QVERIFY(aligned.end() <= double(c.steps.size()) * vantor::kPhaseSlotSeconds);
    }
}

void TestCompare::picture_data() {
    // The name's ending decides the picture's format.
    QTest::addColumn<QString>("name");
    QTest::newRow("svg") << "diff.svg";
    QTest::newRow("png") << "diff.png";
}

// The picture: both runs on the aligned axis, the phases named under it, the finding marked.
void TestCompare::picture() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<Step> steps = programme();
    steps.erase(steps.begin() + 3);
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.raw")), capture(programme())));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.raw")), capture(steps)));
    const QString out = dir.filePath(name);
    const testing::Finished r = runCompare({QStringLiteral("--output"), out, QStringLiteral("--size"),
                                            QStringLiteral("1200x800"), dir.filePath(QStringLiteral("a.raw")),
                                            dir.filePath(QStringLiteral("b.raw"))});
    QVERIFY2(r.exitCode == 1, r.err.constData());
    if (name.endsWith(QLatin1String("png"))) {
        const QImage image(out);
        QCOMPARE(image.size(), QSize(1200, 800));
        // The new run's dashes and hatches are black, the reference's temperature blue: both there.
        int black = 0, blue = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb p = image.pixel(x, y);
                black += qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40;
                blue += qBlue(p) > 120 && qRed(p) < 60;
            }
        QVERIFY(black > 500);
        QVERIFY(blue > 50);
        return;
    }
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray svg = f.readAll();
    for (const char* text : {"4 Rinse 2", "9 Off", "!1", "each stretched to one width", "1 finding"})
        QVERIFY2(svg.contains(text), text);
}

// The new run's heater strip along the temperature lane's foot has a look of its own, not
// the hatching of its bars and the door: cross-hatched in the heater's ink, and the legend
// shows that swatch under the new run's name.
void TestCompare::newRunHeaterHasItsOwnLook() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoadedPair pair;
    QStringList inputs;
    QVERIFY(loadPair(dir, capture(programme()), capture(programme()), QStringLiteral("raw"), pair, inputs));
    const auto& c = pair.comparison;
    QCOMPARE(c.steps.size(), programme().size());
    const QString png = dir.filePath(QStringLiteral("diff.png")), svg = dir.filePath(QStringLiteral("diff.svg"));
    for (const QString& out : {png, svg}) {
        const testing::Finished r = runCompare(
            {QStringLiteral("--output"), out, QStringLiteral("--size"), QStringLiteral("1200x800"), inputs[0], inputs[1]});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
    const QImage image(png);
    QCOMPARE(image.size(), QSize(1200, 800));
    const auto lanes = vantor::buildLanes(vantor::alignedRun(pair.runs[0], c, true), {});
    const vantor::PlotLayout layout = vantor::comparisonLayout(lanes, QSizeF(1200, 800));
    QCOMPARE(lanes.front().title, QStringLiteral("Temperature"));
    const QRectF lane = layout.lanes.front();
    const vantor::TimeRange range{0, double(c.steps.size()) * vantor::kPhaseSlotSeconds};
    // The heater's ink: a dark orange, pale where it is smoothed into the white.
    const auto heaterInk = [](QColor p) { return p.red() > 150 && p.red() - p.blue() > 80 && p.green() < p.red() - 40; };
    const auto count = [&](const QRectF& r, const std::function<bool(QColor)>& test) {
        int n = 0;
        for (int y = int(std::ceil(r.top())); y < int(r.bottom()); ++y)
            for (int x = int(std::ceil(r.left())); x < int(r.right()); ++x)
                n += test(image.pixelColor(x, y));
        return n;
    };
    const auto black = [](QColor p) { return p.lightness() < 0x40; };
    // Inside the strip of the heating phase (the sixth), away from its edges.
    const double mid = layout.timeToX(5.5 * vantor::kPhaseSlotSeconds, range);
    const QRectF strip(mid - 20, lane.bottom() - lane.height() * 0.15, 40, lane.height() * 0.12);
    const int inStrip = count(strip, heaterInk);
    QVERIFY2(inStrip > 40, qPrintable(QString::number(inStrip)));
    QCOMPARE(count(strip, black), 0);
    // Where no run heats, no strip.
    const double cold = layout.timeToX(2.5 * vantor::kPhaseSlotSeconds, range);
    QCOMPARE(count(QRectF(cold - 20, strip.top(), 40, strip.height()), heaterInk), 0);

    // The legend names it, and its swatch, left of the words, is drawn the same way.
    const QList<PlacedText> texts = svgTexts(svg);
    const auto named = std::find_if(texts.begin(), texts.end(),
                                    [](const PlacedText& t) { return t.text == QLatin1String("New run: heater on"); });
    QVERIFY(named != texts.end());
    QVERIFY(named->y < layout.plotArea.top());
    const QRectF swatch(named->x - 30, named->y - 10, 22, 6);
    const int inSwatch = count(swatch, heaterInk);
    QVERIFY2(inSwatch > 10, qPrintable(QString::number(inSwatch)));
    // The door's swatch is another look: no heater's ink in it.
    const auto door = std::find_if(texts.begin(), texts.end(),
                                   [](const PlacedText& t) { return t.text == QLatin1String("Door open"); });
    QVERIFY(door != texts.end());
    QCOMPARE(count(QRectF(door->x - 30, door->y - 10, 22, 6), heaterInk), 0);
}

void TestCompare::legendInsideThePicture_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("narrow") << QSize(800, 600);
    QTest::newRow("the test's") << QSize(1200, 800);
    QTest::newRow("the default") << QSize(1600, 1000);
}

// Every word of the header, the new run's legend too, is whole inside the picture and above
// the lanes, and the new run's marks are in the legend under its name.
void TestCompare::legendInsideThePicture() {
    QFETCH(QSize, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoadedPair pair;
    QStringList inputs;
    QVERIFY(loadPair(dir, capture(programme()), capture(programme()), QStringLiteral("raw"), pair, inputs));
    const QString svg = dir.filePath(QStringLiteral("diff.svg"));
    const testing::Finished r = runCompare({QStringLiteral("--output"), svg, QStringLiteral("--size"),
                                            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), inputs[0],
                                            inputs[1]});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const auto lanes = vantor::buildLanes(vantor::alignedRun(pair.runs[0], pair.comparison, true), {});
    const vantor::PlotLayout layout = vantor::comparisonLayout(lanes, QSizeF(size));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    QStringList legend;
    QList<PlacedText> heading;
    for (const PlacedText& t : svgTexts(svg)) {
        if (t.y < 26)
            heading << t;
        // The legend's rows: below the title, above the state's marks.
        if (t.y < 26 || t.y > layout.plotArea.top() - vantor::kEventStripHeight)
            continue;
        QVERIFY2(t.x >= 0 && t.x + metrics.horizontalAdvance(t.text) <= size.width(),
                 qPrintable(QStringLiteral("\"%1\" at %2").arg(t.text).arg(t.x)));
        legend << t.text;
    }
    for (const char* item :
         {"Temperature (°C)", "Heater on", "Door open", "New run", "New run: flag lit, door open", "New run: heater on"})
        QVERIFY2(legend.contains(QString::fromUtf8(item)), qPrintable(legend.join(QLatin1String(" | "))));
    // The title, shortened where it must be, ends before the summary begins.
    QCOMPARE(heading.size(), 2);
    std::sort(heading.begin(), heading.end(), [](const PlacedText& a, const PlacedText& b) { return a.x < b.x; });
    QFont bold = font;
    bold.setPixelSize(15);
    bold.setBold(true);
    QVERIFY2(heading[0].x + QFontMetricsF(bold).horizontalAdvance(heading[0].text) <= heading[1].x,
             qPrintable(heading[0].text + QLatin1String(" | ") + heading[1].text));
    QVERIFY(heading[1].x + metrics.horizontalAdvance(heading[1].text) <= size.width());
}

// A phase's name under the axis takes a second line where its slot is too narrow for one,
// and is shortened only when two lines do not hold it; every line stays inside its slot.
void TestCompare::phaseNamesWrapBeforeEliding() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoadedPair pair;
    QStringList inputs;
    QVERIFY(loadPair(dir, simulatedRun(false, 3600), simulatedRun(false, 3600), QStringLiteral("pcapng"), pair, inputs));
    const auto& c = pair.comparison;
    const QString svg = dir.filePath(QStringLiteral("diff.svg"));
    const QSize size(1160, 800);
    const testing::Finished r = runCompare({QStringLiteral("--output"), svg, QStringLiteral("--size"),
                                            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), inputs[0],
                                            inputs[1]});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const auto lanes = vantor::buildLanes(vantor::alignedRun(pair.runs[0], c, true), {});
    const vantor::PlotLayout layout = vantor::comparisonLayout(lanes, QSizeF(size));
    const vantor::TimeRange range{0, double(c.steps.size()) * vantor::kPhaseSlotSeconds};
    const QList<PlacedText> texts = svgTexts(svg);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    const QFontMetricsF metrics(font);
    int wrapped = 0;
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        const auto& p = c.steps[s].phases;
        const QString name = QStringLiteral("%1 %2").arg(s + 1).arg(vantor::phaseName(c.reference[std::size_t(p.reference)]));
        const double x = layout.timeToX(double(s) * vantor::kPhaseSlotSeconds, range);
        const double room = layout.timeToX(double(s + 1) * vantor::kPhaseSlotSeconds, range) - x - 4;
        QStringList lines;
        for (const PlacedText& t : texts) {
            if (t.y > layout.plotArea.bottom() && std::abs(t.x - (x + 2)) < 1.5 && t.y < layout.size.height() - 18) {
                QVERIFY2(metrics.horizontalAdvance(t.text) <= room + 0.5, qPrintable(t.text));
                lines << t.text;
            }
        }
        // Whole words on the first line as far as they go, the rest on the second.
        const QStringList words = name.split(QLatin1Char(' '));
        QString first = words.front();
        qsizetype used = 1;
        while (used < words.size() && metrics.horizontalAdvance(first + QLatin1Char(' ') + words[used]) <= room)
            first += QLatin1Char(' ') + words[used++];
        const QString rest = words.mid(used).join(QLatin1Char(' '));
        if (metrics.horizontalAdvance(name) <= room) {
            QCOMPARE(lines, QStringList{name});
        } else if (metrics.horizontalAdvance(first) <= room && metrics.horizontalAdvance(rest) <= room) {
            QCOMPARE(lines, (QStringList{first, rest}));
            ++wrapped;
        }
    }
    QVERIFY2(wrapped > 0, "no name needed two lines: the picture is too wide for this test");
}

void TestCompare::tolerances_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("exitCode");  // comparing the run with a Wash 1 20% longer

    // The run is 6 s over 30 s, which is 20%: 25% and 7 s allow it, 10%, 15% and 5 s do not. A
    // value without % is in seconds here.
    QTest::newRow("default 10%") << QString() << 1;
    QTest::newRow("duration=25%") << "duration=25%" << 0;
    QTest::newRow("duration=15%") << "duration=15%" << 1;
    QTest::newRow("duration=7 s") << "duration=7" << 0;
    QTest::newRow("duration=5 s") << "duration=5" << 1;
    // Loosening the temperature leaves the duration at its default, so the finding remains.
    QTest::newRow("another figure") << "temperature=10" << 1;
}

void TestCompare::tolerances() {
    QFETCH(QString, option);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<Step> steps = programme();
    steps[4].seconds *= 1.2;  // 6 s longer
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.raw")), capture(programme())));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.raw")), capture(steps)));
    QStringList args = {dir.filePath(QStringLiteral("a.raw")), dir.filePath(QStringLiteral("b.raw"))};
    if (!option.isEmpty())
        args << QStringLiteral("--tolerance") << option;
    const testing::Finished r = runCompare(args);
    QVERIFY2(r.exitCode == exitCode, r.out.constData());
}

void TestCompare::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("one run") << QStringList{QStringLiteral("a.raw")} << "give two runs";
    QTest::newRow("a folder without runs") << QStringList{"EMPTY", "a.raw"} << "holds no run";
    QTest::newRow("standard input twice of three") << QStringList{"-", "a.raw", "-"} << "only one";
    QTest::newRow("unknown figure") << QStringList{"--tolerance", "speed=3", "a.raw", "a.raw"} << "no figure \"speed\"";
    QTest::newRow("no value") << QStringList{"--tolerance", "duration", "a.raw", "a.raw"} << "NAME=VALUE";
    QTest::newRow("negative") << QStringList{"--tolerance", "duration=-1", "a.raw", "a.raw"} << "from 0 up";
    QTest::newRow("not a number") << QStringList{"--tolerance", "duration=ten%", "a.raw", "a.raw"} << "from 0 up";
    QTest::newRow("bad format") << QStringList{"--format", "xml", "a.raw", "a.raw"} << "text, json or junit";
    QTest::newRow("both standard input") << QStringList{"-", "-"} << "only one";
    QTest::newRow("picture not svg or png") << QStringList{"--output", "diff.pdf", "a.raw", "a.raw"} << ".svg or a .png";
    QTest::newRow("a text file") << QStringList{"TEXT", "a.raw"} << "TEXT";
}

void TestCompare::badArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.raw")), capture(programme())));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.txt")), "nothing but words here\n"));
    for (QString& a : args) {
        if (a == QLatin1String("a.raw"))
            a = dir.filePath(a);
        if (a == QLatin1String("TEXT"))
            a = dir.filePath(QStringLiteral("notes.txt"));
        if (a == QLatin1String("EMPTY"))
            a = dir.filePath(QStringLiteral("empty"));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    if (message == QLatin1String("TEXT"))
        message = dir.filePath(QStringLiteral("notes.txt"));
    const testing::Finished r = runCompare(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QVERIFY(r.out.isEmpty());
}

QTEST_MAIN(TestCompare)
#include "test_compare.moc"
