// Reduction of traces to pixel columns: a step trace keeps every change point while they are
// sparse and its extremes when dense; a line keeps each column's lowest and highest point;
// on-spans of a flag keep their count and times; a lost port's gaps stay in order.
#include "plot_reduce.h"

#include <QTest>

#include <algorithm>
#include <random>

using vantor::OnSpan;
using vantor::Trace;
using vantor::TracePoint;

// QTest keeps data columns in QVariant, so addColumn and QFETCH can only carry these vectors once
// they are declared as metatypes.
Q_DECLARE_METATYPE(std::vector<TracePoint>)
Q_DECLARE_METATYPE(std::vector<OnSpan>)

namespace {

// Adds the points in the order given; the tables and loops below list them by rising time. The
// flag tells a trace of every sample, drawn as a line, from one that holds change points only.
Trace makeTrace(const std::vector<TracePoint>& points, bool everySample) {
    Trace t;
    t.everySample = everySample;
    for (const auto& p : points)
        t.add(p.t, p.v);
    return t;
}

}  // namespace

class TestPlotReduce : public QObject {
    Q_OBJECT
private slots:
    void sparseChangePointsAllKept_data();
    void sparseChangePointsAllKept();
    void columnsKeepTheirExtremes();
    void reducedSizeIsBoundedByColumns();
    void onSpans_data();
    void onSpans();
    void gapsKeptInOrder_data();
    void gapsKeptInOrder();
};

void TestPlotReduce::sparseChangePointsAllKept_data() {
    QTest::addColumn<std::vector<TracePoint>>("points");
    QTest::addColumn<double>("t0");
    QTest::addColumn<double>("t1");
    QTest::addColumn<int>("columns");
    QTest::addColumn<std::vector<TracePoint>>("expected");
    // Spacing is uneven on purpose: 130 and 131 lie one unit apart, while nothing changes between
    // 190 and 400.
    const std::vector<TracePoint> modes = {{0, 0}, {10, 1}, {70, 2}, {130, 3}, {131, 4}, {190, 1}, {400, 0}};
    // Columns are 4 wide here, so 130 and 131 already share column 32, and both must stay.
    QTest::newRow("whole range") << modes << 0.0 << 400.0 << 100 << modes;
    // 130, 131 and 190 share the second of 4 columns and all stay.
    QTest::newRow("three in a column") << modes << 0.0 << 400.0 << 4 << modes;
    // The last change before the range carries its value in; the first after it carries it on.
    QTest::newRow("zoomed in") << modes << 100.0 << 150.0 << 50
                               << std::vector<TracePoint>{{70, 2}, {130, 3}, {131, 4}, {190, 1}};
    // Nothing changes inside 200 to 300, so only the neighbours remain: 190 gives the value held
    // through the range, and 400 ends it.
    QTest::newRow("between two changes") << modes << 200.0 << 300.0 << 10 << std::vector<TracePoint>{{190, 1}, {400, 0}};
    // With no neighbour on either side, no extra point may be made up at the range's ends.
    QTest::newRow("single point") << std::vector<TracePoint>{{5, 7}} << 0.0 << 10.0 << 3 << std::vector<TracePoint>{{5, 7}};
    QTest::newRow("empty") << std::vector<TracePoint>{} << 0.0 << 10.0 << 3 << std::vector<TracePoint>{};
}

void TestPlotReduce::sparseChangePointsAllKept() {
    QFETCH(std::vector<TracePoint>, points);
    QFETCH(double, t0);
    QFETCH(double, t1);
    QFETCH(int, columns);
    QFETCH(std::vector<TracePoint>, expected);
    const Trace trace = makeTrace(points, false);
    // Whole vectors are compared, so a reordered, repeated or extra point fails as surely as a
    // lost one.
    QCOMPARE(vantor::reduceToColumns(trace, t0, t1, columns), expected);
}

// A dense noisy line: every column's minimum and maximum, and its first and last point,
// survive, whatever the column count.
void TestPlotReduce::columnsKeepTheirExtremes() {
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::vector<TracePoint> points;
    for (int i = 0; i < 20000; ++i)
        points.push_back({i * 0.01, int(random() % 1000) - 500});
    // Spikes that a sampling reduction would drop.
    points[4321].v = 9000;
    // The noise stays within -500 to 499, so each spike is bound to be the extreme of its column
    // at any column count.
    points[17001].v = -9000;
    const Trace trace = makeTrace(points, true);
    // One column takes all 20000 points, 7 does not divide them evenly, and 1999 leaves about ten
    // points in each.
    for (const int columns : {1, 7, 300, 1999}) {
        const double t0 = 0, t1 = points.back().t;
        const auto reduced = vantor::reduceToColumns(trace, t0, t1, columns);
        QVERIFY(std::is_sorted(reduced.begin(), reduced.end(), [](auto a, auto b) { return a.t < b.t; }));
        const double width = (t1 - t0) / columns;
        // The last point lies at t1 and would get index `columns`, one too many. With one column,
        // 199.99 / 199.99 gives 1, which min brings back to column 0.
        const auto columnOf = [&](double t) { return std::min(columns - 1, int((t - t0) / width)); };
        for (int c = 0; c < columns; ++c) {
            // Starting from the opposite limits lets the first point replace both. A column the
            // reduction left empty keeps INT32_MAX in rlo and fails against lo.
            int lo = INT32_MAX, hi = INT32_MIN, rlo = INT32_MAX, rhi = INT32_MIN;
            for (const auto& p : points)
                if (columnOf(p.t) == c)
                    lo = std::min(lo, p.v), hi = std::max(hi, p.v);
            for (const auto& p : reduced)
                if (columnOf(p.t) == c)
                    rlo = std::min(rlo, p.v), rhi = std::max(rhi, p.v);
            QCOMPARE(rlo, lo);
            QCOMPARE(rhi, hi);
        }
        QCOMPARE(reduced.front(), points.front());
        QCOMPARE(reduced.back(), points.back());
        QVERIFY(std::find(reduced.begin(), reduced.end(), points[4321]) != reduced.end());
        QVERIFY(std::find(reduced.begin(), reduced.end(), points[17001]) != reduced.end());
    }
}

void TestPlotReduce::reducedSizeIsBoundedByColumns() {
    std::vector<TracePoint> points;
    // The values climb from 0 to 239 and start again, a change at every whole time unit. The range
    // below holds 100 of them per column, far too dense to keep them all.
    for (int i = 0; i < 100000; ++i)
        points.push_back({double(i), i % 240});
    const Trace trace = makeTrace(points, false);
    const auto reduced = vantor::reduceToColumns(trace, 25000, 75000, 500);
    // Four per column, plus one on each side.
    QVERIFY(reduced.size() <= 500 * 4 + 2);
    // The lower bound catches a reduction that throws away too much: a lowest and a highest point
    // for each of the 500 columns.
    QVERIFY(reduced.size() >= 500 * 2);
    // There are points exactly at 25000 and 75000. They count as inside, so the neighbours kept
    // are 24999 and 75001.
    QCOMPARE(reduced.front().t, 24999.0);
    QCOMPARE(reduced.back().t, 75001.0);
}

void TestPlotReduce::onSpans_data() {
    QTest::addColumn<std::vector<TracePoint>>("points");
    QTest::addColumn<double>("t0");
    QTest::addColumn<double>("t1");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("minGap");
    QTest::addColumn<std::vector<OnSpan>>("expected");
    // On from 10 to 20, from 30 to 31, and from 50 with no change back to 0, so the last span
    // needs `end` to close it.
    const std::vector<TracePoint> relay = {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {31, 0}, {50, 1}};
    QTest::newRow("all spans, the last to the end")
        << relay << 0.0 << 100.0 << 60.0 << 0.0 << std::vector<OnSpan>{{10, 20}, {30, 31}, {50, 60}};
    // The first span began before the range and is cut to 15; the last is cut at 55, as the range
    // stops before `end`.
    QTest::newRow("clipped to the range") << relay << 15.0 << 55.0 << 60.0 << 0.0
                                          << std::vector<OnSpan>{{15, 20}, {30, 31}, {50, 55}};
    // The gap from 20 to 30 is 10, under 10.5, so two spans join into one. The gap from 31 to 50
    // is 19 and stays.
    QTest::newRow("gaps under a pixel bridged")
        << relay << 0.0 << 100.0 << 60.0 << 10.5 << std::vector<OnSpan>{{10, 31}, {50, 60}};
    QTest::newRow("never on") << std::vector<TracePoint>{{0, 0}} << 0.0 << 10.0 << 10.0 << 0.0 << std::vector<OnSpan>{};
    // Any value other than 0 counts as on, and a flag already on at its first point starts its
    // span there.
    QTest::newRow("on from the start, values other than 1")
        << std::vector<TracePoint>{{0, 5}, {4, 0}} << 0.0 << 10.0 << 10.0 << 0.0 << std::vector<OnSpan>{{0, 4}};
}

void TestPlotReduce::onSpans() {
    QFETCH(std::vector<TracePoint>, points);
    QFETCH(double, t0);
    QFETCH(double, t1);
    QFETCH(double, end);
    QFETCH(double, minGap);
    QFETCH(std::vector<OnSpan>, expected);
    const Trace trace = makeTrace(points, false);
    QCOMPARE(vantor::onSpans(trace, t0, t1, end, minGap), expected);
}

void TestPlotReduce::gapsKeptInOrder_data() {
    QTest::addColumn<QVector<double>>("added");  // from, to, ...
    QTest::addColumn<QVector<double>>("kept");
    QTest::newRow("apart, out of order") << QVector<double>{5, 6, 1, 2} << QVector<double>{1, 2, 5, 6};
    QTest::newRow("overlapping join") << QVector<double>{1, 3, 2, 4} << QVector<double>{1, 4};
    QTest::newRow("touching join") << QVector<double>{1, 2, 2, 3} << QVector<double>{1, 3};
    QTest::newRow("one inside another") << QVector<double>{1, 9, 3, 4} << QVector<double>{1, 9};
    QTest::newRow("one over several") << QVector<double>{1, 2, 3, 4, 6, 7, 1.5, 6.5} << QVector<double>{1, 7};
    QTest::newRow("empty or reversed are none") << QVector<double>{3, 3, 5, 4} << QVector<double>{};
}

// A lost port's gaps, as the timeline keeps them: in time order, overlaps joined, so that
// the stretches between them never run backwards.
void TestPlotReduce::gapsKeptInOrder() {
    QFETCH(QVector<double>, added);
    QFETCH(QVector<double>, kept);
    vantor::PlotData data;
    for (qsizetype i = 0; i + 1 < added.size(); i += 2)
        data.addGap(added[i], added[i + 1]);
    QVector<double> got;
    for (const auto& gap : data.gaps())
        got << gap.from << gap.to;
    QCOMPARE(got, kept);
    if (!kept.isEmpty()) {
        QVERIFY(data.gapAt(kept.first()) != nullptr);
        QVERIFY(data.gapAt(kept.first() - 0.5) == nullptr);
        QVERIFY(data.gapAt(kept.last()) == nullptr);  // the port is back at its end
    }
}

// The reduction draws nothing, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestPlotReduce)
#include "test_plot_reduce.moc"
