// Drawing the timeline: the SVG of a crafted capture names its lanes and draws one bar per
// on-span of a flag; the PNG has the asked size and resolution and shows the bars where the
// layout puts them; bad output paths are reported.
#include "plot_render.h"
#include "plot_test_capture.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using vantor::PlotData;
using vantor::core::RegisterImage;

namespace {

// A text of the drawing where it starts: x at its left, y on its baseline, in pixels.
struct PlacedText {
    QString text;
    double x = 0, y = 0, pixels = 0;
};

struct Svg {
    QStringList texts;
    QList<PlacedText> placed;
    int cyanRects = 0;
};

// The texts and the rectangles filled with the flag bar's cyan.
Svg readSvg(const QString& path) {
    QFile file(path);
    Svg svg;
    if (!file.open(QIODevice::ReadOnly))
        return svg;
    QXmlStreamReader xml(&file);
    QStringList fills;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto fill = xml.attributes().value(QStringLiteral("fill"));
            fills << (fill.isEmpty() ? (fills.isEmpty() ? QString() : fills.last()) : fill.toString());
            if (xml.name() == QLatin1String("rect") && fills.last() == QLatin1String("#00ffff"))
                ++svg.cyanRects;
            if (xml.name() == QLatin1String("text")) {
                const auto a = xml.attributes();
                PlacedText placed{{},
                                  a.value(QStringLiteral("x")).toDouble(),
                                  a.value(QStringLiteral("y")).toDouble(),
                                  a.value(QStringLiteral("font-size")).toDouble()};
                // Reading the text consumes its end element too.
                placed.text = xml.readElementText().trimmed();
                svg.texts << placed.text;
                svg.placed << placed;
                fills.removeLast();
            }
        } else if (xml.isEndElement()) {
            if (!fills.isEmpty())
                fills.removeLast();
        }
    }
    if (xml.hasError())
        qWarning("%s", qPrintable(xml.errorString()));
    return svg;
}

// A ten-second run of samples evenly spaced packets, the relay lit, the temperature
// toggling between 40 and 41 and the wash mode at 3, with no packet after lastBefore
// and before 6 s and a gap marked from 4 s to 6 s.
PlotData runWithGap(int samples, double lastBefore) {
    PlotData data;
    for (int k = 0; k < samples; ++k) {
        const double t = 10.0 * k / (samples - 1);
        if (t > lastBefore && t < 6)
            continue;
        RegisterImage image;
        image.regBytes[0] = 1u << testing::kFrly;
        image.regBytes[4] = std::uint8_t(40 + (k % 2));
        image.regBytes[6] = 3;
        vantor::core::assembleWords(image);
        data.add(vantor::sampleOf(t, image));
    }
    data.addGap(4, 6);
    return data;
}

using Ink = std::function<bool(QColor)>;

// The traces a gap cuts, by lane title, and how a pixel of each is told: the temperature's
// blue line, the wash mode's dark steps, the lit flag's cyan bar.
std::vector<std::pair<QString, Ink>> gapTraces() {
    const auto blue = [](QColor c) { return c.blue() > c.red() + 60; };
    const auto cyan = [](QColor c) { return c == QColor(0x00, 0xFF, 0xFF); };
    const auto dark = [](QColor c) { return c.lightness() < 0x60; };
    return {{QStringLiteral("Temperature"), blue}, {QStringLiteral("Wash mode"), dark}, {QStringLiteral("Frly"), cyan}};
}

// Whether a pixel of column x inside the lane, clear of its border, passes the test.
bool inkInColumn(const QImage& image, const QRectF& lane, int x, const Ink& test) {
    const QRectF r = lane.adjusted(0, 2, 0, -2);
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
        if (test(image.pixelColor(x, y)))
            return true;
    return false;
}

}  // namespace

class TestPlotRender : public QObject {
    Q_OBJECT
private slots:
    void svgNamesTheLanes();
    void svgDrawsEachOnSpan_data();
    void svgDrawsEachOnSpan();
    void pngSizeResolutionAndBars();
    void badOutput_data();
    void badOutput();
    void zoomedSvgStaysInsideThePlot();
    void timeTexts_data();
    void timeTexts();
    void clockHeaderSaysHowLong();
    void gapsCutTheTraces_data();
    void gapsCutTheTraces();
    void axisLabelsInsideThePicture_data();
    void axisLabelsInsideThePicture();
    void tracesRunUpToTheGap_data();
    void tracesRunUpToTheGap();
    void stateMarksAtTheirTimes();

private:
    // Shared by all tests and deleted with the object. A test that reuses a file name overwrites
    // its earlier output.
    QTemporaryDir dir_;
};

void TestPlotRender::svgNamesTheLanes() {
    const PlotData data = testing::craftedRun(2);
    // Both passes write the same path and expect the same named lanes; only the lanes of unnamed
    // flags may differ.
    for (const bool unnamed : {false, true}) {
        vantor::LaneOptions options;
        options.unnamedFlags = unnamed;
        // Registers get a lane only when asked for, and the lane takes the register's name as its
        // title, hence B5 and W3 in the list below.
        options.registers = {vantor::registerByName(QStringLiteral("B5")), vantor::registerByName(QStringLiteral("W3"))};
        const auto lanes = vantor::buildLanes(data, options);
        const QString path = dir_.filePath(QStringLiteral("lanes.svg"));
        QString error;
        QVERIFY2(vantor::exportPlot(path, data, lanes, vantor::wholeRange(data), {QStringLiteral("crafted run")}, {}, error),
                 qPrintable(error));
        const Svg svg = readSvg(path);
        // The list's contains() matches a whole text element, not a part of one, so a unit such as
        // (°C) must be drawn as a text separate from its title.
        for (const char* title :
             {"crafted run", "Temperature", "(°C)", "Wash mode", "Sub-mode", "Minutes",   "(min)",    "Loops",
              "Wrly",        "Frly",        "Drly", "Wled",      "Dled",     "Cled",      "Srly",     "Hrly",
              "ButCMD mode", "cLED memory", "Door", "B5",        "W3",       "Heater on", "Flag lit", "Door open"})
            QVERIFY2(svg.texts.contains(QString::fromUtf8(title)), title);
        // The wash modes by name on their lane's axis, and the axis with its unit.
        for (const char* mode : {"Off", "Drain", "Rinse", "Wash", "HvyWash"})
            QVERIFY2(svg.texts.contains(QString::fromLatin1(mode)), mode);
        QVERIFY(svg.texts.contains(QStringLiteral("Line time since the capture began, 4800 baud (h:mm:ss)")));
        QVERIFY(svg.texts.contains(QStringLiteral("0:00:30")));
        QCOMPARE(svg.texts.contains(QStringLiteral("n/a (flag 9)")), unnamed);
        // Unlike contains(), filter() matches parts of a text, so this counts every n/a lane: six
        // when asked for, otherwise none.
        QCOMPARE(svg.texts.filter(QStringLiteral("n/a")).size(), unnamed ? 6 : 0);
    }
}

void TestPlotRender::svgDrawsEachOnSpan_data() {
    QTest::addColumn<int>("spans");
    for (const int n : {1, 3, 7, 12})
        QTest::addRow("%d", n) << n;
}

void TestPlotRender::svgDrawsEachOnSpan() {
    QFETCH(int, spans);
    // Draws a capture with n spans to a file of its own and counts the cyan rectangles in it.
    const auto cyanRects = [&](int n) {
        const PlotData data = testing::craftedRun(n);
        const auto lanes = vantor::buildLanes(data, {});
        const QString path = dir_.filePath(QStringLiteral("spans%1.svg").arg(n));
        QString error;
        // No count can be -1, so a failed export shows up in the check on the legend, or as a
        // difference that cannot equal the positive span count.
        if (!vantor::exportPlot(path, data, lanes, vantor::wholeRange(data), {}, {}, error))
            return -1;
        return readSvg(path).cyanRects;
    };
    // Without any span, what is left is the legend's sample.
    const int legend = cyanRects(0);
    QVERIFY(legend >= 0);
    // Taking the legend's share off leaves the bars alone, so the test holds however many cyan
    // samples the legend draws.
    QCOMPARE(cyanRects(spans) - legend, spans);
}

void TestPlotRender::pngSizeResolutionAndBars() {
    const PlotData data = testing::craftedRun(3);
    const auto lanes = vantor::buildLanes(data, {});
    const QString path = dir_.filePath(QStringLiteral("run.png"));
    vantor::ExportOptions options;
    options.size = QSize(1200, 900);
    options.dpi = 192;
    QString error;
    QVERIFY2(vantor::exportPlot(path, data, lanes, vantor::wholeRange(data), {}, options, error), qPrintable(error));
    const QImage image(path);
    QCOMPARE(image.size(), QSize(1200, 900));
    // PNG stores whole pixels per metre: 192 dpi is 7559.06, kept as 7559, which converts back to
    // 191.9986. Rounding is needed before comparing.
    QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), 192);

    // The drawing is laid out on 600x450 at twice the scale: the middle of each Frly span is
    // cyan, the middle of the gap after it is not.
    const vantor::PlotLayout layout(lanes, QSizeF(600, 450));
    // The index found in `lanes` is used on layout.lanes as well, which relies on the layout
    // keeping the lanes' order. The check below stops a missing lane from indexing with -1.
    int frly = -1;
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].title == QLatin1String("Frly"))
            frly = int(i);
    QVERIFY(frly >= 0);
    const auto range = vantor::wholeRange(data);
    // Layout coordinates are doubled to reach image pixels, here and for x below.
    const double y = layout.lanes[frly].center().y() * 2;
    for (int s = 0; s < 3; ++s) {
        // Times are counted in packet lengths, and a new span starts every 50. For s = 1 the
        // samples lie at 75, inside the bar, and at 90, in the gap after it.
        const double on = (s * 50 + 25) * vantor::kPacketSeconds, off = (s * 50 + 40) * vantor::kPacketSeconds;
        QCOMPARE(image.pixelColor(int(layout.timeToX(on, range) * 2), int(y)), QColor(0x00, 0xFF, 0xFF));
        // Only cyan is ruled out, so the test does not depend on the lane's background colour.
        QVERIFY(image.pixelColor(int(layout.timeToX(off, range) * 2), int(y)) != QColor(0x00, 0xFF, 0xFF));
    }
}

void TestPlotRender::badOutput_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("no folder") << QStringLiteral("/nonexistent-folder/run.svg") << QStringLiteral("cannot write");
    QTest::newRow("no folder, png") << QStringLiteral("/nonexistent-folder/run.png") << QStringLiteral("cannot write");
    // The folder exists here, so the suffix is the only reason left to refuse the path.
    QTest::newRow("other suffix") << dir_.filePath(QStringLiteral("run.jpg")) << QStringLiteral("must end in .svg or .png");
}

void TestPlotRender::badOutput() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    const PlotData data = testing::craftedRun(1);
    QString error;
    QVERIFY(!vantor::exportPlot(path, data, vantor::buildLanes(data, {}), vantor::wholeRange(data), {}, {}, error));
    // Only part of the message is compared, leaving room for the path or a system error around it.
    QVERIFY2(error.contains(message), qPrintable(error));
    // A refused export must not leave a file behind, not even an empty one.
    QVERIFY(!QFile::exists(path));
}

// SVG keeps no clipping: what a zoomed view leaves out must not be drawn at all, or lines
// run out over the lane titles and hatching over the margins.
void TestPlotRender::zoomedSvgStaysInsideThePlot() {
    const PlotData data = testing::craftedRun(3);
    const auto lanes = vantor::buildLanes(data, {});
    const vantor::TimeRange zoomed{10, 20};  // inside the heater's span and between Frly spans
    const QString path = dir_.filePath(QStringLiteral("zoomed.svg"));
    QString error;
    QVERIFY(vantor::exportPlot(path, data, lanes, zoomed, {}, {}, error));
    // The bounds checked below fit only if this size is the one exportPlot uses when the options
    // give none.
    const vantor::PlotLayout layout(lanes, QSizeF(1600, 1000));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int drawn = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Points in the lanes (the legend's samples sit above them).
        QList<QPointF> points;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("polyline")) {
            // A polyline's points are pairs such as "12.5,40" separated by spaces. Coordinates are
            // taken as written, with no transform of an enclosing group applied, so they can be
            // compared with the layout only while the drawing is written in page units.
            for (const QString& pair : a.value(QStringLiteral("points")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                points << QPointF(pair.section(QLatin1Char(','), 0, 0).toDouble(),
                                  pair.section(QLatin1Char(','), 1, 1).toDouble());
        } else if (xml.name() == QLatin1String("line")) {
            points << QPointF(a.value(QStringLiteral("x1")).toDouble(), a.value(QStringLiteral("y1")).toDouble())
                   << QPointF(a.value(QStringLiteral("x2")).toDouble(), a.value(QStringLiteral("y2")).toDouble());
        }
        // Other elements leave the list empty and are skipped below, as are lines lying wholly
        // above the plot.
        points.removeIf([&](const QPointF& p) { return p.y() < layout.plotArea.top(); });
        if (points.isEmpty())
            continue;
        ++drawn;
        // Both sides allow 1.5 units of slack; anything further out means a line was not cut to
        // the range.
        for (const QPointF& p : points)
            QVERIFY2(p.x() >= layout.plotArea.left() - 1.5 && p.x() <= layout.plotArea.right() + 1.5,
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }
    // Without this count the test would pass on a drawing in which no line was found at all.
    QVERIFY(drawn > 20);  // the trace lines, the grid and the hatching
}

void TestPlotRender::timeTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("expected");
    // The kind travels through the table as an int, which needs no metatype, and is cast back in
    // the test.
    const int line = int(vantor::TimeKind::Line), clock = int(vantor::TimeKind::Clock);
    // 3725 is 3600 + 2 * 60 + 5. Steps of a second or more show whole seconds; the rows with a
    // step of 0.5 show tenths.
    QTest::newRow("line, hours") << line << 3725.0 << 600.0 << "1:02:05";
    QTest::newRow("line, tenths") << line << 5.21 << 0.5 << "0:00:05.2";
    // Line time is a duration, so its hours run on past 24 instead of starting again.
    QTest::newRow("line, a day") << line << 86400.0 << 3600.0 << "24:00:00";
    // Clock time does wrap: 15 seconds after 23:59:50 is five past midnight.
    QTest::newRow("clock, past midnight") << clock << 15.0 << 5.0 << "00:00:05";
    QTest::newRow("clock, tenths") << clock << 0.25 << 0.5 << "23:59:50.3";
    // 50 + 9.96 is 59.96 seconds, which rounds to 60.0. The carry must run through minutes, hours
    // and the day, so rounding has to come before splitting into fields.
    QTest::newRow("clock, tenths rounding up") << clock << 9.96 << 0.5 << "00:00:00.0";
}

void TestPlotRender::timeTexts() {
    QFETCH(int, kind);
    QFETCH(double, t);
    QFETCH(double, step);
    QFETCH(QString, expected);
    PlotData data;
    data.timeKind = vantor::TimeKind(kind);
    // The LL matters: the seconds still fit in 32 bits, but not once multiplied by 1000. The
    // expected texts show this origin's time of day unchanged, with no time zone shift.
    data.clockOriginMs = (19723LL * 86400 + 23 * 3600 + 59 * 60 + 50) * 1000;  // 2024-01-01 23:59:50
    QCOMPARE(vantor::timeText(data, t, step), expected);
}

// On clock time the header gives the run's length, not a time of day.
void TestPlotRender::clockHeaderSaysHowLong() {
    PlotData data = testing::craftedRun(1);
    data.timeKind = vantor::TimeKind::Clock;
    data.clockOriginMs = (19723LL * 86400 + 10 * 3600) * 1000;
    const QString path = dir_.filePath(QStringLiteral("clock.svg"));
    QString error;
    QVERIFY(vantor::exportPlot(path, data, vantor::buildLanes(data, {}), vantor::wholeRange(data), {}, {}, error));
    const QStringList texts = readSvg(path).texts;
    // The length and the two times are separate texts: 0:01:02 stands beside ends that read 63
    // seconds apart, so one cannot be worked out from the others.
    QVERIFY2(texts.contains(QStringLiteral("600 packets over 0:01:02; showing 10:00:00 to 10:01:03")),
             qPrintable(texts.filter(QStringLiteral("packets")).join(QLatin1Char('|'))));
    QVERIFY(texts.contains(QStringLiteral("Clock time (hh:mm:ss)")));
    // A tick 30 seconds in shows the origin added, where line time would read 0:00:30.
    QVERIFY(texts.contains(QStringLiteral("10:00:30")));
}

void TestPlotRender::gapsCutTheTraces_data() {
    QTest::addColumn<int>("samples");  // over ten seconds: sparse draws lines, dense pixel columns
    QTest::newRow("sparser than the pixels") << 40;
    QTest::newRow("denser than the pixels") << 20000;
}

// Ten seconds with the port away from 4 s to 6 s: in the PNG no trace crosses the gap (the
// temperature's line, the wash mode's steps, a lit flag's bar), each is drawn on both sides,
// the gap is shaded; the SVG says how long it was.
void TestPlotRender::gapsCutTheTraces() {
    QFETCH(int, samples);
    const PlotData data = runWithGap(samples, 4);
    const auto lanes = vantor::buildLanes(data, {});
    const QString path = dir_.filePath(QStringLiteral("gap.png"));
    vantor::ExportOptions options;
    options.size = QSize(1200, 900);
    QString error;
    const auto range = vantor::wholeRange(data);
    QVERIFY2(vantor::exportPlot(path, data, lanes, range, {}, options, error), qPrintable(error));
    const QImage image(path);
    const vantor::PlotLayout layout(lanes, QSizeF(1200, 900));
    const auto laneIndex = [&](const QString& title) {
        for (std::size_t i = 0; i < lanes.size(); ++i)
            if (lanes[i].title == title)
                return int(i);
        return -1;
    };
    // Whether a pixel of the lane's column at time t passes the test.
    const auto anyInColumn = [&](int lane, double t, const Ink& test) {
        return inkInColumn(image, layout.lanes[std::size_t(lane)], int(layout.timeToX(t, range)), test);
    };
    const auto traces = gapTraces();
    for (const auto& [title, ink] : traces) {
        const int lane = laneIndex(title);
        QVERIFY2(lane >= 0, qPrintable(title));
        for (const double t : {2.0, 8.0})
            QVERIFY2(anyInColumn(lane, t, ink), qPrintable(QStringLiteral("%1 at %2 s").arg(title).arg(t)));
        for (const double t : {4.3, 5.0, 5.7})
            QVERIFY2(!anyInColumn(lane, t, ink), qPrintable(QStringLiteral("%1 across the gap at %2 s").arg(title).arg(t)));
    }
    // Shaded: not the white or pale band of a lane without data.
    const int lane = laneIndex(QStringLiteral("Frly"));
    const QColor shade = image.pixelColor(int(layout.timeToX(5.0, range)) + 3, int(layout.lanes[std::size_t(lane)].top()) + 3);
    QVERIFY2(shade.lightness() < 0xF0, qPrintable(shade.name()));

    const QString svg = dir_.filePath(QStringLiteral("gap.svg"));
    QVERIFY2(vantor::exportPlot(svg, data, lanes, range, {}, options, error), qPrintable(error));
    const QStringList texts = readSvg(svg).texts;
    QVERIFY2(texts.contains(QStringLiteral("port away 0:00:02.0")), qPrintable(texts.join(QLatin1String(" | "))));
    QVERIFY(texts.contains(QStringLiteral("Port away")));  // in the legend
}

void TestPlotRender::axisLabelsInsideThePicture_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("last");  // the label at the right edge
    const int line = int(vantor::TimeKind::Line), clock = int(vantor::TimeKind::Clock);
    QTest::newRow("clock, a minute") << clock << 60.0 << QSize(1600, 1000) << "02:41:30";
    QTest::newRow("clock, an hour, narrow") << clock << 3600.0 << QSize(700, 500) << "03:40:30";
    QTest::newRow("line, ten minutes") << line << 600.0 << QSize(1200, 900) << "0:10:00";
    QTest::newRow("line, tenths") << line << 4.0 << QSize(1600, 1000) << "0:00:04.0";
}

// The time axis's labels are whole inside the picture, the one at the right edge too: each
// text starts at or after the left edge and ends at or before the right one.
void TestPlotRender::axisLabelsInsideThePicture() {
    QFETCH(int, kind);
    QFETCH(double, seconds);
    QFETCH(QSize, size);
    QFETCH(QString, last);
    PlotData data;
    data.timeKind = vantor::TimeKind(kind);
    data.clockOriginMs = (19723LL * 86400 + 2 * 3600 + 40 * 60 + 30) * 1000;  // 02:40:30
    const int samples = 400;
    for (int k = 0; k < samples; ++k) {
        RegisterImage image;
        image.regBytes[4] = std::uint8_t(30 + k % 7);
        vantor::core::assembleWords(image);
        data.add(vantor::sampleOf(seconds * k / (samples - 1), image));
    }
    const auto lanes = vantor::buildLanes(data, {});
    const QString path = dir_.filePath(QStringLiteral("axis.svg"));
    vantor::ExportOptions options;
    options.size = size;
    QString error;
    QVERIFY2(vantor::exportPlot(path, data, lanes, vantor::wholeRange(data), {}, options, error), qPrintable(error));
    const vantor::PlotLayout layout(lanes, QSizeF(size));
    const Svg svg = readSvg(path);
    QStringList labels;
    for (const PlacedText& t : svg.placed) {
        if (t.y < layout.plotArea.bottom())
            continue;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(int(t.pixels));
        const double width = QFontMetricsF(font).horizontalAdvance(t.text);
        QVERIFY2(
            t.x >= 0 && t.x + width <= size.width() + 0.5,
            qPrintable(QStringLiteral("\"%1\" from %2 to %3 of %4").arg(t.text).arg(t.x).arg(t.x + width).arg(size.width())));
        labels << t.text;
    }
    QVERIFY2(labels.contains(last), qPrintable(labels.join(QLatin1String(" | "))));
}

void TestPlotRender::tracesRunUpToTheGap_data() {
    QTest::addColumn<int>("samples");     // over ten seconds
    QTest::addColumn<double>("silence");  // seconds without packets before the port went away
    QTest::newRow("sparser than the pixels") << 40 << 0.0;
    QTest::newRow("sparser than the pixels, a pause first") << 40 << 0.3;
    QTest::newRow("denser than the pixels, a pause first") << 20000 << 0.2;
}

// Every lane runs up to the gap: the temperature's line holds its last value until the port
// went away, as the steps and the bars do, and nothing is drawn inside it.
void TestPlotRender::tracesRunUpToTheGap() {
    QFETCH(int, samples);
    QFETCH(double, silence);
    const PlotData data = runWithGap(samples, 4 - silence);
    const auto lanes = vantor::buildLanes(data, {});
    const QString path = dir_.filePath(QStringLiteral("up-to-gap.png"));
    vantor::ExportOptions options;
    options.size = QSize(1200, 900);
    QString error;
    const auto range = vantor::wholeRange(data);
    QVERIFY2(vantor::exportPlot(path, data, lanes, range, {}, options, error), qPrintable(error));
    const QImage image(path);
    const vantor::PlotLayout layout(lanes, QSizeF(1200, 900));
    const auto inkAt = [&](const QString& title, int x, const Ink& test) {
        for (std::size_t i = 0; i < lanes.size(); ++i)
            if (lanes[i].title == title && inkInColumn(image, layout.lanes[i], x, test))
                return true;
        return false;
    };
    const auto traces = gapTraces();
    // Two pixels before the gap's edge, clear of its dashed edge line.
    const int before = int(layout.timeToX(4, range)) - 2;
    for (const auto& [title, ink] : traces) {
        QVERIFY2(inkAt(title, before, ink), qPrintable(QStringLiteral("%1 stops before the gap").arg(title)));
        QVERIFY2(!inkAt(title, int(layout.timeToX(5, range)), ink), qPrintable(QStringLiteral("%1 in the gap").arg(title)));
    }
}

// The state's events marked along the top of the lanes, where the layout puts their times:
// a black triangle at each wash mode step, with the new mode's name, and a hatched box at
// each door opening; nothing where the state held. Dark enough to read in greyscale.
void TestPlotRender::stateMarksAtTheirTimes() {
    PlotData data;
    vantor::RawStream stream([&](double t, const RegisterImage& image) { data.add(vantor::sampleOf(t, image)); });
    for (int k = 0; k < 300; ++k) {
        RegisterImage image;
        image.regBytes[6] = std::uint8_t(k / 100);  // Off, Drain, Rinse
        image.portBytes = {0xF7, 0, std::uint8_t(k >= 150 && k < 250 ? 0x08 : 0)};
        vantor::core::assembleWords(image);
        stream.feed(vantor::core::encodePacket(image).toStdString());
    }
    stream.finish();
    const auto& steps = data.washMode().t;
    QCOMPARE(steps.size(), std::size_t(3));
    const auto& doors = data.door().t;
    QCOMPARE(doors.size(), std::size_t(3));
    using I = vantor::core::StateItem;
    const std::vector<std::pair<double, vantor::core::StateEvent>> expected = {{steps[1], {I::WashMode, -1, 0, 1}},
                                                                               {doors[1], {I::Door, -1, 0, 1}},
                                                                               {steps[2], {I::WashMode, -1, 1, 2}},
                                                                               {doors[2], {I::Door, -1, 1, 0}}};
    QCOMPARE(data.stateEvents().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(data.stateEvents()[i].t, expected[i].first);
        QVERIFY(data.stateEvents()[i].event == expected[i].second);
    }

    const auto lanes = vantor::buildLanes(data, {});
    const auto range = vantor::wholeRange(data);
    const QString png = dir_.filePath(QStringLiteral("marks.png"));
    vantor::ExportOptions options;
    options.size = QSize(1200, 900);
    QString error;
    QVERIFY2(vantor::exportPlot(png, data, lanes, range, {}, options, error), qPrintable(error));
    const QImage grey = QImage(png).convertToFormat(QImage::Format_Grayscale8);
    const vantor::PlotLayout layout(lanes, QSizeF(1200, 900));
    const double top = layout.plotArea.top();
    const auto greyAt = [&](double t, double dx, double y) {
        return qGray(grey.pixel(int(std::lround(layout.timeToX(t, range) + dx)), int(y)));
    };
    for (const double t : {steps[1], steps[2]})
        QVERIFY2(greyAt(t, 0, top - 8) < 64, qPrintable(QString::number(greyAt(t, 0, top - 8))));
    QVERIFY(greyAt(doors[1], 4, top - 5) < 200);
    // Where nothing changed, the strip is blank: before the first step, and after the door shut.
    const double quiet = steps[1] / 2;
    QCOMPARE(greyAt(quiet, 0, top - 8), 255);
    QCOMPARE(greyAt(quiet, 4, top - 5), 255);
    QCOMPARE(greyAt(doors[2], 4, top - 5), 255);

    // In SVG the new modes' names are texts: beside their lane's axis and at their marks.
    const QString svg = dir_.filePath(QStringLiteral("marks.svg"));
    QVERIFY2(vantor::exportPlot(svg, data, lanes, range, {}, {}, error), qPrintable(error));
    const QStringList texts = readSvg(svg).texts;
    QCOMPARE(texts.count(QStringLiteral("Drain")), 2);
    QCOMPARE(texts.count(QStringLiteral("Rinse")), 2);
    QCOMPARE(texts.count(QStringLiteral("Off")), 1);
}

// Drawing text needs fonts, and those need a GUI application object, unlike the reduction tests.
QTEST_MAIN(TestPlotRender)
#include "test_plot_render.moc"
