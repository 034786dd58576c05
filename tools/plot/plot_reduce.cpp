/*
 * Two independent passes thin a trace for drawing, one into points and one into filled spans. Both
 * find the window's edge by binary search, so the trace's times must be in ascending order, and
 * then walk forward once. An empty trace or a reversed window gives an empty result.
 */
#include "plot_reduce.h"

#include <algorithm>
#include <array>

namespace vantor {

std::vector<TracePoint> reduceToColumns(const Trace& trace, double t0, double t1, int columns) {
    std::vector<TracePoint> out;
    if (trace.empty() || columns < 1 || !(t1 >= t0))
        return out;
    const auto& t = trace.t;
    const auto& v = trace.v;
    const std::size_t begin = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), t0) - t.begin());
    const std::size_t end = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), t1) - t.begin());
    out.reserve(std::min<std::size_t>(end - begin, std::size_t(columns) * 4) + 2);
    if (begin > 0)
        out.push_back({t[begin - 1], v[begin - 1]});

    // A window of zero length gets width 1, so the division below never has a zero divisor.
    const double width = t1 > t0 ? (t1 - t0) / columns : 1.0;
    std::size_t i = begin;
    while (i < end) {
        // A point exactly at t1 computes as index `columns` and is clamped into the last column:
        // over 0 to 10 in 5 columns, t = 10 gives 5 and becomes 4.
        const auto column = std::min<long long>(columns - 1, static_cast<long long>((t[i] - t0) / width));
        const double columnEnd = t0 + double(column + 1) * width;
        // The points of this column: [i, j).
        std::size_t j = i + 1, lo = i, hi = i;
        while (j < end && (column == columns - 1 || t[j] < columnEnd)) {
            if (v[j] < v[lo])
                lo = j;
            if (v[j] > v[hi])
                hi = j;
            ++j;
        }
        if (j - i <= 4) {
            for (std::size_t k = i; k < j; ++k)
                out.push_back({t[k], v[k]});
        } else {
            // Sorting the indices restores time order and puts equal ones side by side, so a first
            // point that is also the lowest goes out once.
            std::array<std::size_t, 4> keep = {i, lo, hi, j - 1};
            std::sort(keep.begin(), keep.end());
            std::size_t last = static_cast<std::size_t>(-1);
            for (const std::size_t k : keep)
                if (k != last) {
                    out.push_back({t[k], v[k]});
                    last = k;
                }
        }
        i = j;
    }
    if (end < t.size())
        out.push_back({t[end], v[end]});
    return out;
}

std::vector<OnSpan> onSpans(const Trace& trace, double t0, double t1, double end, double minGap) {
    std::vector<OnSpan> out;
    if (trace.empty() || !(t1 >= t0))
        return out;
    const auto& t = trace.t;
    const auto& v = trace.v;
    // From the change point in force at t0.
    std::size_t i = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), t0) - t.begin());
    if (i > 0)
        --i;
    for (; i < t.size() && t[i] <= t1; ++i) {
        if (v[i] == 0)
            continue;
        const double from = std::max(t[i], t0);
        const double to = std::min(i + 1 < t.size() ? t[i + 1] : std::max(end, t[i]), t1);
        // Two changes at the same time leave a zero-length span, which is dropped unless it sits
        // at t1.
        if (to < from || (to == from && to < t1 && i + 1 < t.size()))
            continue;
        // With minGap 0.5, spans 1 to 2 and 2.3 to 3 become 1 to 3.
        if (!out.empty() && from - out.back().to < minGap)
            out.back().to = std::max(out.back().to, to);
        else
            out.push_back({from, to});
    }
    return out;
}

}  // namespace vantor
