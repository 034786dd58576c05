// Reduces a trace to what a row of pixel columns can show, so a day of packets draws as
// fast as a minute of them.
#pragma once

#include "plot_data.h"

#include <vector>

namespace vantor {

struct TracePoint {
    double t;
    std::int32_t v;
    bool operator==(const TracePoint&) const = default;
};

// For each of `columns` equal columns over [t0, t1]: the first, lowest, highest and last
// point of the trace in it, in time order and each once, plus the last point before t0 and
// the first after t1 so lines and steps run on to the edges. A column with four points
// or fewer keeps them all; so a step trace (change points) keeps every change while they
// are sparser than the pixels, and a line keeps its extremes however dense it is.
std::vector<TracePoint> reduceToColumns(const Trace& trace, double t0, double t1, int columns);

struct OnSpan {
    double from;
    double to;
    bool operator==(const OnSpan&) const = default;
};

// The spans in [t0, t1] where the trace is not 0 (a trace ends at `end`). Gaps shorter
// than minGap are bridged, so a flag that flickers faster than a pixel shows as one bar
// instead of thousands of hairlines.
std::vector<OnSpan> onSpans(const Trace& trace, double t0, double t1, double end, double minGap);

}  // namespace vantor
