// The rules' violations on the timeline: a mark is drawn over its packets and nowhere else,
// in the picture's pixels and in greyscale, with the rule's line and a legend entry; vantor-plot
// --rules judges a capture, and without it draws the rule events vantor-log --rules wrote
// beside a log, in the same places.
#include "plot_load.h"
#include "plot_render.h"
#include "rule_marks.h"
#include "rule_set.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

using vantor::PlotData;
using vantor::core::RegisterImage;

namespace {

const QString kPlotProgram = QStringLiteral(VANTOR_PLOT_PROGRAM);
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 30000;  // only a guard against a hang

const char* const kRules = "# what the run must keep\n"
                           "never temperature > 75\n"
                           "never heater and door open\n";
constexpr int kPackets = 300;

// 80 degrees at packets 61-90 and 181-200 (line 2), the heater on with the door open from
// 250 to the end (line 3); 30 degrees otherwise.
std::string rawCapture() {
    std::string out;
    for (int n = 1; n <= kPackets; ++n) {
        RegisterImage image;
        const bool hot = (n >= 61 && n <= 90) || (n >= 181 && n <= 200);
        image.regBytes[4] = std::uint8_t(hot ? 80 : 30);
        const bool heaterDoor = n >= 250;
        image.portBytes = {0xF7, std::uint8_t(heaterDoor ? 0x10 : 0), std::uint8_t(heaterDoor ? 0x08 : 0)};
        vantor::core::assembleWords(image);
        out += vantor::core::encodePacket(image).toStdString();
    }
    return out;
}

// line, first packet, last packet.
struct Span {
    int line, first, last;
};
const std::vector<Span> kSpans = {{2, 61, 90}, {2, 181, 200}, {3, 250, kPackets}};

bool writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

struct PlacedText {
    QString text;
    double x = 0;
};

QList<PlacedText> svgTexts(const QString& path) {
    QFile file(path);
    QList<PlacedText> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("text")) {
            const double x = xml.attributes().value(QStringLiteral("x")).toDouble();
            out.append({xml.readElementText().trimmed(), x});
        }
    }
    return out;
}

struct Ran {
    int status = -1;
    QByteArray err;
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    Ran r;
    if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace

class TestPlotRules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // In the PNG, turned to greyscale: the rows along the top of the lanes are marked over
    // the violation's packets (the hatching and the bracket dark), blank before and after
    // it; the second mark that meets the first takes the row below.
    void markOverItsPacketsOnly() {
        PlotData data;
        vantor::RawStream stream([&](double t, const RegisterImage& image) { data.add(vantor::sampleOf(t, image)); });
        std::vector<double> times;
        for (int k = 0; k < kPackets; ++k) {
            RegisterImage image;
            image.regBytes[4] = std::uint8_t(k == 0 ? 90 : 10);  // the trace low in its lane, clear of the marks
            vantor::core::assembleWords(image);
            stream.feed(vantor::core::encodePacket(image).toStdString());
        }
        stream.finish();
        QCOMPARE(data.samples(), std::size_t(kPackets));
        const double t0 = data.start(), t1 = data.end();
        const auto at = [&](double share) { return t0 + (t1 - t0) * share; };
        data.ruleMarks = {{at(0.2), at(0.4), 7}, {at(0.3), at(0.5), 12}};
        const auto lanes = vantor::buildLanes(data, {});
        const auto range = vantor::wholeRange(data);
        const QString png = dir_.filePath(QStringLiteral("rules.png"));
        vantor::ExportOptions options;
        options.size = QSize(1200, 900);
        QString error;
        QVERIFY2(vantor::exportPlot(png, data, lanes, range, {}, options, error), qPrintable(error));
        const QImage grey = QImage(png).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY(!grey.isNull());
        const vantor::PlotLayout layout(lanes, QSizeF(1200, 900));
        const double top = layout.plotArea.top();
        // The darkest pixel of a row's band at time t.
        const auto darkestIn = [&](const QImage& image, double t, int row) {
            const int x = int(std::lround(layout.timeToX(t, range)));
            int least = 255;
            for (int dx = -3; dx <= 3; ++dx)
                for (int y = int(top) + 2 + row * 16; y <= int(top) + 15 + row * 16; ++y)
                    least = std::min(least, qGray(image.pixel(x + dx, y)));
            return least;
        };
        const auto darkest = [&](double t, int row) { return darkestIn(grey, t, row); };
        // Inside the first mark, right of its label; inside the second, in its own row.
        QVERIFY2(darkest(at(0.35), 0) < 100, qPrintable(QString::number(darkest(at(0.35), 0))));
        QVERIFY2(darkest(at(0.45), 1) < 100, qPrintable(QString::number(darkest(at(0.45), 1))));
        // Elsewhere the picture is as it is without marks: before, between rows' ends, after.
        PlotData unmarked = data;
        unmarked.ruleMarks.clear();
        const QString plainPng = dir_.filePath(QStringLiteral("plain.png"));
        QVERIFY2(vantor::exportPlot(plainPng, unmarked, lanes, range, {}, options, error), qPrintable(error));
        const QImage plain = QImage(plainPng).convertToFormat(QImage::Format_Grayscale8);
        const auto sameAsPlain = [&](double t, int row) {
            const int x = int(std::lround(layout.timeToX(t, range)));
            for (int dx = -3; dx <= 3; ++dx)
                for (int y = int(top) + 2 + row * 16; y <= int(top) + 15 + row * 16; ++y)
                    if (grey.pixel(x + dx, y) != plain.pixel(x + dx, y))
                        return false;
            return true;
        };
        for (const auto& [share, row] : std::vector<std::pair<double, int>>{{0.1, 0}, {0.45, 0}, {0.7, 0}, {0.25, 1}, {0.7, 1}})
            QVERIFY2(sameAsPlain(at(share), row), qPrintable(QStringLiteral("marked at %1 in row %2").arg(share).arg(row)));
        QVERIFY(!sameAsPlain(at(0.35), 0));
        QVERIFY(darkestIn(plain, at(0.35), 0) > 150);

        // The labels and the legend's words, in SVG.
        const QString svg = dir_.filePath(QStringLiteral("rules.svg"));
        QVERIFY2(vantor::exportPlot(svg, data, lanes, range, {}, {}, error), qPrintable(error));
        QStringList texts;
        for (const PlacedText& t : svgTexts(svg))
            texts << t.text;
        QCOMPARE(texts.count(QStringLiteral("line 7")), 1);
        QCOMPARE(texts.count(QStringLiteral("line 12")), 1);
        QCOMPARE(texts.count(QStringLiteral("Rule broken (its line)")), 1);

        // Without marks, neither.
        data.ruleMarks.clear();
        QVERIFY2(vantor::exportPlot(svg, data, lanes, range, {}, {}, error), qPrintable(error));
        for (const PlacedText& t : svgTexts(svg))
            QVERIFY2(!t.text.startsWith(QStringLiteral("line ")) && !t.text.startsWith(QStringLiteral("Rule broken")),
                     qPrintable(t.text));
    }

    void fromTheProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("--rules on a capture") << "rules";
        QTest::newRow("rule events beside a CSV") << "csv";
        QTest::newRow("rule events among JSON Lines") << "jsonl";
    }
    // Each violation labelled once, its label at its first packet, whichever way it came.
    void fromTheProgram() {
        QFETCH(QString, how);
        const QString capture = dir_.filePath(QStringLiteral("run.raw")), rules = dir_.filePath(QStringLiteral("run.rules"));
        QVERIFY(writeFile(capture, rawCapture()));
        QVERIFY(writeFile(rules, kRules));
        QString input = capture;
        QStringList plotArguments;
        if (how == QLatin1String("rules")) {
            plotArguments << QStringLiteral("--rules") << rules;
        } else if (how == QLatin1String("csv")) {
            input = dir_.filePath(QStringLiteral("logged.csv"));
            const Ran logged = run(
                kLogProgram, {QStringLiteral("--input"), capture, QStringLiteral("--output"), input, QStringLiteral("--events"),
                              dir_.filePath(QStringLiteral("logged.events.jsonl")), QStringLiteral("--rules"), rules});
            QVERIFY2(logged.status == 0, logged.err.constData());
        } else {
            // vantor-log puts a port's events among a JSON Lines log's records: so made here.
            input = dir_.filePath(QStringLiteral("logged.jsonl"));
            const QString events = dir_.filePath(QStringLiteral("apart.jsonl"));
            const Ran logged = run(kLogProgram, {QStringLiteral("--input"), capture, QStringLiteral("--format"),
                                                 QStringLiteral("jsonl"), QStringLiteral("--output"), input,
                                                 QStringLiteral("--events"), events, QStringLiteral("--rules"), rules});
            QVERIFY2(logged.status == 0, logged.err.constData());
            QFile log(input), apart(events);
            QVERIFY(apart.open(QIODevice::ReadOnly));
            const QByteArray ruleLines = apart.readAll();
            QVERIFY(ruleLines.count("\"event\":\"rule\"") == 3);
            QVERIFY(log.open(QIODevice::Append));
            log.write(ruleLines);
        }
        const QString svg = dir_.filePath(QStringLiteral("run-%1.svg").arg(how));
        const Ran plotted = run(kPlotProgram,
                                QStringList{QStringLiteral("--input"), input, QStringLiteral("--output"), svg} + plotArguments);
        QVERIFY2(plotted.status == 0, plotted.err.constData());

        // Where the marks must be: the same run loaded here, laid out as the program lays it.
        PlotData data;
        vantor::RunPackets packets;
        packets.follow(data);
        QString error;
        QStringList warnings;
        QVERIFY2(vantor::loadCapture(input, data, error, warnings), qPrintable(error));
        QCOMPARE(packets.packets().size(), std::size_t(kPackets));
        const auto lanes = vantor::buildLanes(data, {});
        const auto range = vantor::wholeRange(data);
        const vantor::PlotLayout layout(lanes, QSizeF(1600, 1000));
        const QList<PlacedText> texts = svgTexts(svg);
        for (const Span& span : kSpans) {
            const QString label = QStringLiteral("line %1").arg(span.line);
            const double x = layout.timeToX(packets.packets()[std::size_t(span.first - 1)].time, range);
            int found = 0;
            for (const PlacedText& t : texts)
                found += t.text == label && t.x >= x - 1 && t.x <= x + 40 ? 1 : 0;
            QVERIFY2(found == 1, qPrintable(QStringLiteral("%1 at x %2").arg(label).arg(x)));
        }
        int labels = 0;
        for (const PlacedText& t : texts)
            labels += t.text.startsWith(QStringLiteral("line ")) ? 1 : 0;
        QCOMPARE(labels, int(kSpans.size()));
    }

    // A CSV without rule events and without --rules has no marks; a bad rules file is
    // status 2 with where, and no picture.
    void noMarksAndBadRules() {
        const QString capture = dir_.filePath(QStringLiteral("plain.raw"));
        QVERIFY(writeFile(capture, rawCapture()));
        const QString svg = dir_.filePath(QStringLiteral("plain.svg"));
        const Ran plain = run(kPlotProgram, {QStringLiteral("--input"), capture, QStringLiteral("--output"), svg});
        QCOMPARE(plain.status, 0);
        for (const PlacedText& t : svgTexts(svg))
            QVERIFY2(!t.text.startsWith(QStringLiteral("line ")), qPrintable(t.text));

        const QString bad = dir_.filePath(QStringLiteral("bad.rules"));
        QVERIFY(writeFile(bad, "never heater\nnever temperature >\n"));
        const QString none = dir_.filePath(QStringLiteral("none.svg"));
        const Ran refused = run(kPlotProgram, {QStringLiteral("--input"), capture, QStringLiteral("--output"), none,
                                               QStringLiteral("--rules"), bad});
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains("bad.rules:2:20: "), refused.err.constData());
        QVERIFY(!QFile::exists(none));
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestPlotRules)
#include "test_plot_rules.moc"
