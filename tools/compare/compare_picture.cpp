/*
 * Draws a comparison on an axis where step s of the alignment takes the slot from s to s + 1 times
 * kPhaseSlotSeconds. A run is first resampled onto that axis by alignedRun, then lanes are built
 * from the result and their scales widened to hold what will be laid over them. Painting goes from
 * the bottom up: the plot, white over the phases the drawn run lacks, the other run or the
 * references' band, and the finding marks last. With one reference the new run is the overlay;
 * with several it is the plot itself. Both ways share the layout, the header texts and the marks.
 */
#include "compare_picture.h"

#include "plot_metrics.h"
#include "trace_cursor.h"
#include "value_scale.h"

#include <QFileInfo>
#include <QFontMetricsF>

#include <algorithm>

namespace vantor {

namespace {

// The references' band: grey that the new run's blue line shows through.
const QColor kBandFill(110, 110, 110, 90);

// Every time at which any trace of the run has a point: the run's packets, as far as the
// traces keep them.
std::vector<double> pointTimes(const PlotData& data) {
    // Starts from a copy of the temperature times and appends those of the other traces. The sort
    // has to come before unique, which drops only neighbouring duplicates, and alignedRun relies
    // on the ascending order.
    std::vector<double> times(data.temperature().t);
    const auto add = [&](const Trace& trace) { times.insert(times.end(), trace.t.begin(), trace.t.end()); };
    for (int r = 0; r < reg::kCount; ++r)
        add(data.registerTrace(r));
    add(data.heating());
    add(data.door());
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// The size is in pixels, not points, and a fraction is cut off: 11.9 would give 11.
QFont markFont(double pixels) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(int(pixels));
    f.setBold(true);
    return f;
}

// Each finding: its phase's slot framed in heavy dashes, numbered as in the report.
void markFindings(QPainter& painter, const RunComparison& c, const PlotLayout& layout, const TimeRange& range) {
    painter.save();
    painter.setFont(markFont(11));
    const QFontMetricsF metrics(painter.font());
    // Counts the labels already placed at each step, so that findings starting at the same step
    // stack downwards instead of covering each other. A label is the text height plus 2 tall and
    // the next one starts the text height plus 4 lower, which leaves a gap of 2.
    std::vector<int> tags(c.steps.size(), 0);
    for (std::size_t f = 0; f < c.findings.size(); ++f) {
        const int s = c.findings[f].step;
        // The frame runs from the finding's first slot to the end of its last: step 2 with count 3
        // spans 200 to 500 on the axis.
        const double x0 = layout.timeToX(s * kPhaseSlotSeconds, range);
        const double x1 = layout.timeToX((s + c.findings[f].count) * kPhaseSlotSeconds, range);
        // The frame is drawn 1 inside the slot, so those of neighbouring findings stay apart. On a
        // canvas with very narrow slots the width is held at 2 or more, as it could otherwise turn
        // negative.
        const QRectF slot(x0 + 1, layout.plotArea.top() + 1, std::max(2.0, x1 - x0 - 2), layout.plotArea.height() - 2);
        painter.setPen(QPen(Qt::black, 2.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(slot);
        // Numbered from 1 in the order of c.findings, which is the numbering the text report's
        // closing list uses; the two must stay in step.
        const QString tag = QStringLiteral("!%1").arg(f + 1);
        const QRectF box(x0 + 3, slot.top() + 2 + tags[std::size_t(s)]++ * (metrics.height() + 4),
                         metrics.horizontalAdvance(tag) + 8, metrics.height() + 2);
        painter.fillRect(box, Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, tag);
    }
    painter.restore();
}

// The references' temperature curves of each step as a band (their range) in the
// temperature lane, with the envelope (the range widened by the tolerance) as dotted edges.
void drawReferenceBand(QPainter& painter, const RunComparison& c, const Lane& lane, const QRectF& rect,
                       const PlotLayout& layout, const TimeRange& range, const Tolerance& tolerance) {
    // Moves v outwards by the tolerance, up for side 1 and down for side -1. At 60, a tolerance of
    // 5 percent gives 63 and 57, and an absolute one of 2 gives 62 and 58. The share is taken of
    // the absolute value, so that a negative temperature also moves the right way.
    const auto widened = [&](double v, double side) {
        return v + side * (tolerance.percent ? std::abs(v) * tolerance.value / 100 : tolerance.value);
    };
    const ValueScale scale{rect, double(lane.lo), double(lane.hi)};
    painter.save();
    // The envelope can reach past the lane's scale; the clip keeps it from running into the
    // neighbouring lanes. It is undone by the restore at the end.
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        const CurveBand band = referenceCurves(c, c.steps[s]);
        // A step without reference curves, such as a phase only the new run has, leaves its slot
        // without a band.
        if (band.low.empty())
            continue;
        // Spreads the curve's points evenly over the slot, the first on its left edge and the
        // last, kCurvePoints - 1, on its right edge. In step 3 they run from 300 to 400 on the
        // axis.
        const auto x = [&](std::size_t k) {
            return layout.timeToX((double(s) + double(k) / (kCurvePoints - 1)) * kPhaseSlotSeconds, range);
        };
        QPolygonF area, upper, lower;
        // The band's outline goes left to right along the high curve here and comes back along the
        // low one in the next loop, so the polygon does not cross itself. The envelope's two edges
        // stay separate open lines.
        for (std::size_t k = 0; k < band.high.size(); ++k) {
            area << QPointF(x(k), scale.yOf(band.high[k]));
            upper << QPointF(x(k), scale.yOf(widened(band.high[k], 1)));
            lower << QPointF(x(k), scale.yOf(widened(band.low[k], -1)));
        }
        // Counts down from the last point to 0. The test comes before the decrement takes effect,
        // which lets an unsigned k stop after 0 without wrapping round.
        for (std::size_t k = band.low.size(); k-- > 0;)
            area << QPointF(x(k), scale.yOf(band.low[k]));
        painter.setPen(QPen(QColor(60, 60, 60, 200), 0.8));
        painter.setBrush(kBandFill);
        painter.drawPolygon(area);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(40, 40, 40), 1.2, Qt::DotLine, Qt::FlatCap));
        painter.drawPolyline(upper);
        painter.drawPolyline(lower);
    }
    painter.restore();
}

// The header and time axis of a drawing by phase: one mark per aligned step, named after the
// reference's phase where it has one; agreed: the summary when there are no findings.
void describePhases(PlotText& text, const RunComparison& c, const QString& agreed) {
    text.summary = c.findings.empty() ? QStringLiteral("%1 phases; %2").arg(c.steps.size()).arg(agreed)
                                      : QStringLiteral("%1 phases; %2 finding%3, numbered as in the report")
                                            .arg(c.steps.size())
                                            .arg(c.findings.size())
                                            .arg(c.findings.size() == 1 ? "" : "s");
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        const auto& p = c.steps[s].phases;
        // A step the reference lacks takes its name from the new run, so at least one of the two
        // indexes must be 0 or more.
        const Phase& phase = p.reference >= 0 ? c.reference[std::size_t(p.reference)] : c.run[std::size_t(p.run)];
        text.axisMarks.push_back({double(s) * kPhaseSlotSeconds, QStringLiteral("%1 %2").arg(s + 1).arg(phaseName(phase))});
    }
    text.axisTitle = QStringLiteral("Phases in order, each stretched to one width");
}

// Wipes every lane white over the steps the drawn run lacks (the reference's, or the new
// run's when ofReference is false) and names them with label.
void blankMissingPhases(QPainter& painter, const RunComparison& c, const PlotLayout& layout, const TimeRange& range,
                        bool ofReference, const QString& label) {
    // Left edge of slot s. Widths are taken as slotX(s + 1) - slotX(s), so that neighbouring slots
    // meet without a gap, and s may be one past the last step.
    const auto slotX = [&](std::size_t s) { return layout.timeToX(double(s) * kPhaseSlotSeconds, range); };
    painter.save();
    painter.setFont(markFont(10));
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        // An index of 0 or more means the drawn run has this phase, and its traces stay as they
        // are.
        if ((ofReference ? c.steps[s].phases.reference : c.steps[s].phases.run) >= 0)
            continue;
        for (const QRectF& lane : layout.lanes)
            painter.fillRect(QRectF(slotX(s), lane.top(), slotX(s + 1) - slotX(s), lane.height()), Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(slotX(s) + 2, layout.plotArea.top() + 24, slotX(s + 1) - slotX(s) - 4, 40),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label);
    }
    painter.restore();
}

}  // namespace

// Rebuilds the run sample by sample at its warped times. The phases come from the comparison and
// the values from the traces, so data has to be the run that the reference flag names. A run
// without phases gives empty data, as warp needs at least one.
PlotData alignedRun(const PlotData& data, const RunComparison& c, bool reference) {
    const std::vector<Phase>& phases = reference ? c.reference : c.run;
    // The inverse of the steps' indexes: from a phase of this run to the step, and so the slot, it
    // was aligned with.
    std::vector<int> stepOf(phases.size(), 0);
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        const int i = reference ? c.steps[s].phases.reference : c.steps[s].phases.run;
        if (i >= 0)
            stepOf[std::size_t(i)] = int(s);
    }
    // Maps a time to its slot. A phase that starts at 600, lasts 200 and lies in step 3 puts t =
    // 650 a quarter of the way in, at (3 + 0.25) * 100 = 325. The phase index belongs to the
    // caller and only moves forward, which saves a search per point but means the times must come
    // in ascending order.
    const auto warp = [&](double t, std::size_t& phase) {
        while (phase + 1 < phases.size() && phases[phase + 1].start <= t)
            ++phase;
        const Phase& p = phases[phase];
        // The clamp puts a time before the first phase on its slot's left edge, and one after a
        // phase's end on the right edge. A phase with no duration would divide by zero; its points
        // go to the left edge.
        const double into = p.duration() > 0 ? std::clamp((t - p.start) / p.duration(), 0.0, 1.0) : 0.0;
        return (stepOf[phase] + into) * kPhaseSlotSeconds;
    };

    PlotData out;
    if (phases.empty())
        return out;
    Supplied supplied;
    std::vector<TraceCursor> registers;
    for (int r = 0; r < reg::kCount; ++r) {
        // A register without a trace still gets a cursor and a value in the image below. This flag
        // goes along to add, to tell which registers had a trace behind them.
        supplied.registers[std::size_t(r)] = !data.registerTrace(r).empty();
        registers.emplace_back(data.registerTrace(r));
    }
    supplied.heating = !data.heating().empty();
    supplied.door = !data.door().empty();
    TraceCursor heating(data.heating()), door(data.door()), temperature(data.temperature());
    std::size_t phase = 0;
    // Each time yields a complete sample: a trace with no point of its own at t is read through
    // its cursor there. The cursors and the phase index advance together through the sorted times.
    for (const double t : pointTimes(data)) {
        Sample s;
        s.time = warp(t, phase);
        for (int r = 0; r < reg::kCount; ++r) {
            // Register numbers run through the port bytes first, then from kB0 the register bytes
            // and from kW0 the words. Each block is indexed from its own start, hence the
            // subtractions.
            const std::int32_t v = registers[std::size_t(r)].at(t);
            if (r < reg::kB0)
                s.image.portBytes[std::size_t(r)] = std::uint8_t(v);
            else if (r < reg::kW0)
                s.image.regBytes[std::size_t(r - reg::kB0)] = std::uint8_t(v);
            else
                s.image.regWords[std::size_t(r - reg::kW0)] = std::uint16_t(v);
        }
        // The temperature trace keeps every packet; the register trace only its changes.
        if (!data.temperature().empty())
            s.image.regBytes[4] = std::uint8_t(temperature.at(t));
        // Copies a word the loop above has just filled, so it has to stay after that loop.
        s.flags = s.image.regWords[0];
        s.heating = heating.at(t) != 0;
        s.doorOpen = door.at(t) != 0;
        out.add(s, supplied);
    }
    return out;
}

// Shared by both ways of drawing, so that the second header row is there for the overlay's marks
// as well as for the band's legend.
PlotLayout comparisonLayout(const std::vector<Lane>& lanes, QSizeF size) {
    return PlotLayout(lanes, size, kHeaderHeight + kLegendRowHeight);
}

namespace {

// Against several references: the new run as vantor-plot draws it, the references'
// temperature curves as a band under it.
bool exportAgainstMany(const QString& path, const PlotData& run, const RunComparison& c, const RunNames& names,
                       const ExportOptions& options, const Tolerance& tolerance, QString& error) {
    const double most = tolerance.percent ? 0 : tolerance.value;  // the scale's room; a share is drawn as it falls
    const PlotData b = alignedRun(run, c, false);
    std::vector<Lane> lanes = buildLanes(b, LaneOptions());
    // The first lane of kind Line is taken to be the temperature lane. If there is none, the scale
    // is left alone and no band is drawn.
    const auto temperature = std::find_if(lanes.begin(), lanes.end(), [](const Lane& l) { return l.kind == LaneKind::Line; });
    if (temperature != lanes.end()) {
        // The lane's scale holds the envelope too.
        for (const ComparedStep& s : c.steps) {
            const CurveBand band = referenceCurves(c, s);
            if (band.low.empty())
                continue;
            // The limits are whole numbers, so they are rounded outwards: a lowest reference of
            // 20.4 with an absolute tolerance of 2 gives 18.4 and so 18.
            temperature->lo = std::min<std::int32_t>(
                temperature->lo, std::int32_t(std::floor(*std::min_element(band.low.begin(), band.low.end()) - most)));
            // A highest reference of 60.3 with an absolute tolerance of 2 gives 62.3 and so 63.
            // With 5 percent instead, 60 becomes 63 through the factor and nothing is added.
            temperature->hi = std::max<std::int32_t>(
                temperature->hi, std::int32_t(std::ceil(*std::max_element(band.high.begin(), band.high.end()) *
                                                            (tolerance.percent ? 1 + tolerance.value / 100 : 1) +
                                                        most)));
        }
    }
    // Three steps give an axis from 0 to 300. With no steps it is still one slot long, so the
    // range is never empty.
    const TimeRange range{0, std::max<double>(1, double(c.steps.size())) * kPhaseSlotSeconds};
    PlotText text(QStringLiteral("New run %1 (as vantor-plot draws it) against %2 references (band)")
                      .arg(QFileInfo(names.run).fileName())
                      .arg(c.references.size()));
    describePhases(text, c, QStringLiteral("within the envelope"));

    return exportDrawing(
        path, text.title, options,
        [&](QPainter& painter, QSizeF size) {
        const PlotLayout layout = comparisonLayout(lanes, size);
        drawPlot(painter, b, lanes, layout, range, text);
        // The new run's traces would hold their last value across a phase it does not have.
        blankMissingPhases(painter, c, layout, range, false, QStringLiteral("not in the new run"));
        // The band goes on top of the finished plot, and its translucent fill is what keeps the
        // new run's curve visible. The lane's position in lanes also picks its rectangle, so the
        // layout must be built from the same vector.
        if (temperature != lanes.end())
            drawReferenceBand(painter, c, *temperature, layout.lanes[std::size_t(temperature - lanes.begin())], layout, range,
                              tolerance);
        // The band's legend on the header's second row.
        painter.save();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(11);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        double x = layout.header.left() + 8;
        const double y = layout.header.top() + 30 + kLegendRowHeight;
        // Draws one legend entry and moves x on to where the next begins: with a label 100 wide,
        // that is 30 + 100 + 16 = 146 further right. The swatch is drawn between its own save and
        // restore, so its pen and brush do not reach the label.
        const auto item = [&](const QString& label, const std::function<void(const QRectF&)>& swatch) {
            const QRectF box(x, y, 26, 14);
            painter.save();
            swatch(box);
            painter.restore();
            painter.setPen(Qt::black);
            painter.drawText(QRectF(x + 30, y - 1, metrics.horizontalAdvance(label) + 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                             label);
            x += 30 + metrics.horizontalAdvance(label) + 16;
        };
        item(QStringLiteral("References' temperatures (%1 runs)").arg(c.references.size()), [&](const QRectF& r) {
            painter.setPen(QPen(QColor(60, 60, 60, 200), 0.8));
            painter.setBrush(kBandFill);
            painter.drawRect(r.adjusted(0, 2, 0, -2));
        });
        // The unit is added to an absolute tolerance only; a percentage is shown as toleranceText
        // gives it.
        item(QStringLiteral("Envelope: their range \u00b1 %1")
                 .arg(tolerance.percent ? toleranceText(tolerance) : toleranceText(tolerance) + QStringLiteral(" \u00b0C")),
             [&](const QRectF& r) {
            painter.setPen(QPen(QColor(40, 40, 40), 1.2, Qt::DotLine, Qt::FlatCap));
            painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        });
        painter.restore();
        markFindings(painter, c, layout, range);
        },
        error);
}

}  // namespace

bool exportComparison(const QString& path, const PlotData& reference, const PlotData& run, const RunComparison& c,
                      const RunNames& names, const ExportOptions& options, const Tolerance& temperatureTolerance,
                      QString& error) {
    if (c.manyReferences())
        return exportAgainstMany(path, run, c, names, options, temperatureTolerance, error);
    // Both runs now share the slots, so phase against phase lies at the same x even where the two
    // took different times.
    const PlotData a = alignedRun(reference, c, true), b = alignedRun(run, c, false);
    const LaneOptions laneOptions;
    std::vector<Lane> lanes = buildLanes(a, laneOptions), over = buildLanes(b, laneOptions);
    // One scale per lane for both runs.
    for (std::size_t i = 0; i < lanes.size() && i < over.size(); ++i) {
        // Lanes are paired by position, as both sets were built with the same options. Scales of
        // 20 to 60 and 15 to 55 both become 15 to 60; without this, equal heights in the plot and
        // the overlay would mean different values.
        lanes[i].lo = over[i].lo = std::min(lanes[i].lo, over[i].lo);
        lanes[i].hi = over[i].hi = std::max(lanes[i].hi, over[i].hi);
    }
    const TimeRange range{0, std::max<double>(1, double(c.steps.size())) * kPhaseSlotSeconds};

    PlotText text(QStringLiteral("Reference %1 (as vantor-plot draws it) against new run %2 (dashed, hatched)")
                      .arg(QFileInfo(names.reference).fileName(), QFileInfo(names.run).fileName()));
    describePhases(text, c, QStringLiteral("the runs agree"));
    text.overlayName = QStringLiteral("New run");

    return exportDrawing(
        path, text.title, options,
        [&](QPainter& painter, QSizeF size) {
        const PlotLayout layout = comparisonLayout(lanes, size);
        drawPlot(painter, a, lanes, layout, range, text);
        const auto slotX = [&](std::size_t s) { return layout.timeToX(double(s) * kPhaseSlotSeconds, range); };
        // A run's traces would hold their last value across a phase it does not have: the
        // reference's are wiped from the new run's extra phases, and the new run is drawn
        // only over the phases it has, block by block.
        blankMissingPhases(painter, c, layout, range, true, QStringLiteral("only in the new run"));
        // Finds the unbroken stretches of steps the new run has. With five steps and the third
        // missing from it, the blocks are [0, 2) and [3, 5).
        for (std::size_t from = 0; from < c.steps.size();) {
            std::size_t to = from;
            while (to < c.steps.size() && c.steps[to].phases.run >= 0)
                ++to;
            if (to > from) {
                // A copy of the layout cut down to the block, paired with a time range cut down
                // alike. The scale along the axis stays the same, so the overlay lands exactly on
                // the slots of the full plot.
                PlotLayout block = layout;
                block.plotArea.setLeft(slotX(from));
                block.plotArea.setRight(slotX(to));
                for (QRectF& lane : block.lanes) {
                    lane.setLeft(block.plotArea.left());
                    lane.setRight(block.plotArea.right());
                }
                drawOverlay(painter, b, over, block,
                            TimeRange{double(from) * kPhaseSlotSeconds, double(to) * kPhaseSlotSeconds});
            }
            // to is now either a step the new run lacks or the end, so it can be skipped. This
            // also moves the loop on when the block was empty.
            from = to + 1;
        }
        markFindings(painter, c, layout, range);
        },
        error);
}

}  // namespace vantor
