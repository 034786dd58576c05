// The timeline's drawing, lane by lane, on one QPainter: what drawPlot and drawOverlay use.
#pragma once

#include "plot_reduce.h"
#include "plot_render.h"
#include "value_scale.h"

#include <QPainter>
#include <QPen>

#include <functional>
#include <vector>

namespace vantor {

class PlotPainter {
public:
    // Plain draws a run as the timeline shows it; Overlay draws a second run's traces over
    // it in a style that differs without colour: dashed black lines and steps, hatched bars.
    enum class Style { Plain, Overlay };

    PlotPainter(QPainter& p, const PlotData& data, const PlotLayout& layout, const TimeRange& range, Style style = Style::Plain)
        : p_(p), data_(data), layout_(layout), range_(range), style_(style) {}

    double xOf(double t) const { return layout_.timeToX(t, range_); }
    double pixelTime() const { return range_.span() / std::max(1.0, layout_.plotArea.width()); }

    void header(const std::vector<Lane>& lanes, const PlotText& text);
    void timeGrid(const PlotText& text);
    void laneFrame(const Lane& lane, const QRectF& rect, int index);
    void lineLane(const Lane& lane, const QRectF& rect);
    void stepLane(const Lane& lane, const QRectF& rect);
    void drawTrace(const Lane& lane, const ValueScale& scale, bool steps, const QPen& pen);
    void barLane(const Lane& lane, const QRectF& rect);
    void cursor(const std::vector<Lane>& lanes, double t);
    // The times the port was away, across every lane: shaded, hatched and edged so that they
    // read in greyscale, each with its length where there is room. The traces stop at them.
    void portGaps();
    // The state's events along the top of the lanes: each wash mode step a black triangle
    // with the new mode's name and a dotted line down through the lanes, each sub-mode step a
    // tick, each door opening a box hatched as the door lane's.
    void stateMarks();
    // The rules' violations (PlotData::ruleMarks) along the top of the lanes, over the traces:
    // each a cross-hatched bracket over its packets with the rule's line, "line 3", in rows
    // so that marks that meet do not cover each other.
    void ruleMarks();

private:
    // A stretch of the run between two gaps (or before the first, after the last).
    struct Stretch {
        double from;
        double to;
    };
    std::vector<Stretch> stretches() const;
    void drawStretch(const Lane& lane, const ValueScale& scale, bool steps, const QPen& pen, const Stretch& stretch);
    // onSpans of the range shown, cut where the port was away.
    std::vector<OnSpan> spansShown(const Trace& trace) const;
    void valueTicks(const Lane& lane, const ValueScale& scale);
    void legendItem(double& x, double y, const QString& label, const std::function<void(const QRectF&)>& swatch);

    QPainter& p_;
    const PlotData& data_;
    const PlotLayout& layout_;
    const TimeRange& range_;
    Style style_;
};

}  // namespace vantor
