/*
 * Cuts a run's traces into stretches of constant wash mode and sub-mode and measures each one.
 * phasesOf walks the change points of both traces together and closes a phase where the next
 * begins; only when all starts are known does it call measure, whose figures depend on where the
 * next phase starts. Traces are searched by binary search, so their times must rise. The last
 * phase has no successor and takes all points that remain.
 */
#include "run_phases.h"

#include "appliance_status.h"

#include <algorithm>
#include <limits>

namespace vantor {

namespace {

// As a next start it means there is no later phase; in phasesOf it is also the time of a trace
// that is used up, so that std::min picks the other one.
constexpr double kNoEnd = std::numeric_limits<double>::infinity();

// Index of the point in force at t (the last at or before it), -1 before the first.
std::ptrdiff_t inForceAt(const Trace& trace, double t) {
    // With points at 0, 10 and 20, t = 10 gives 1, t = 9 gives 0 and t = -1 gives -1.
    return std::upper_bound(trace.t.begin(), trace.t.end(), t) - trace.t.begin() - 1;
}

// Index of the first point at or after t.
std::ptrdiff_t firstFrom(const Trace& trace, double t) {
    return std::lower_bound(trace.t.begin(), trace.t.end(), t) - trace.t.begin();
}

// The value in force at the phase's first packet and just before the next phase.
std::optional<int> valueAtStart(const Trace& trace, double t0) {
    const auto k = inForceAt(trace, t0);
    return k < 0 ? std::nullopt : std::optional<int>(trace.v[std::size_t(k)]);
}
std::optional<int> valueAtEnd(const Trace& trace, double next) {
    // A point exactly at next belongs to the next phase, so the last one strictly before it
    // counts.
    const auto k = (next == kNoEnd ? std::ptrdiff_t(trace.size()) : firstFrom(trace, next)) - 1;
    if (k < 0)
        return std::nullopt;
    return trace.v[std::size_t(k)];
}

// The points of a change-point trace after the phase's first packet and before the next
// phase: the phase's own switchings, not the step from the phase before.
std::pair<std::size_t, std::size_t> inside(const Trace& trace, double t0, double next) {
    // Never below 1, because a trace's first point is its initial value and not a change. With
    // points at 0, 10 and 20, the phase from 10 to 20 gets from = 2 and to = 2: no switchings of
    // its own.
    const auto from = std::max<std::ptrdiff_t>(1, inForceAt(trace, t0) + 1);
    const auto to = next == kNoEnd ? std::ptrdiff_t(trace.size()) : firstFrom(trace, next);
    // The larger of the two keeps the range empty rather than reversed, so that to - from cannot
    // wrap around.
    return {std::size_t(from), std::size_t(std::max(from, to))};
}

// Adds up the overlap of each on stretch with t0 to t1; the last point holds until t1. On at 5 and
// off at 12 gives 2 seconds for a phase from 10 to 20.
double onSeconds(const Trace& trace, double t0, double t1) {
    double total = 0;
    auto k = std::max<std::ptrdiff_t>(0, inForceAt(trace, t0));
    for (; std::size_t(k) < trace.size() && trace.t[std::size_t(k)] < t1; ++k) {
        if (trace.v[std::size_t(k)] == 0)
            continue;
        const double from = std::max(t0, trace.t[std::size_t(k)]);
        const double to = std::size_t(k) + 1 < trace.size() ? std::min(t1, trace.t[std::size_t(k) + 1]) : t1;
        if (to > from)
            total += to - from;
    }
    return total;
}

void measure(Phase& p, const PlotData& data, double next) {
    const double t0 = p.start;
    const Trace& temperature = data.temperature();
    if (!temperature.empty()) {
        const auto first = std::max<std::ptrdiff_t>(0, inForceAt(temperature, t0));
        const auto last = next == kNoEnd ? std::ptrdiff_t(temperature.size()) : firstFrom(temperature, next);
        // Where the trace begins only after the phase does, no reading was in force at its start,
        // and the temperatures and the curve stay empty.
        if (first < last && temperature.t[std::size_t(first)] <= t0) {
            const auto begin = temperature.v.begin() + first, end = temperature.v.begin() + last;
            p.temperatureStart = *begin;
            p.temperatureMax = *std::max_element(begin, end);
            p.temperatureEnd = *(end - 1);
        }
    }
    if (p.temperatureStart) {
        // The first point is the start's reading and the last the end's; between them the
        // reading in force at each share of the phase.
        p.curve.resize(kCurvePoints);
        p.curve.front() = float(*p.temperatureStart);
        // Set apart from the loop, because a reading that arrives exactly at p.end already belongs
        // to the next phase.
        p.curve.back() = float(*p.temperatureEnd);
        for (int k = 1; k + 1 < kCurvePoints; ++k) {
            // The 64 points make 63 steps: in a phase of 630 seconds, point k is read 10 * k
            // seconds after the start.
            const double t = t0 + p.duration() * k / (kCurvePoints - 1);
            p.curve[std::size_t(k)] = float(temperature.v[std::size_t(std::max<std::ptrdiff_t>(0, inForceAt(temperature, t)))]);
        }
    }
    if (!data.heating().empty())
        p.heaterSeconds = onSeconds(data.heating(), t0, p.end);
    std::vector<std::pair<double, Switching>> timed;
    for (int k = 0; k < kSwitchedFlags; ++k) {
        const Trace& flag = data.flag(k);
        if (flag.empty())
            continue;
        // A flag without a trace was skipped and keeps an empty count, which differs from 0, a
        // flag that was seen and never switched.
        const auto [from, to] = inside(flag, t0, next);
        p.switchings[std::size_t(k)] = int(to - from);
        p.haveFlags = true;
        for (std::size_t i = from; i < to; ++i)
            timed.push_back({flag.t[i], {std::uint8_t(k), flag.v[i] != 0}});
    }
    // Stable by time: switchings of one packet stay in flag order.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    p.switchOrder.reserve(timed.size());
    for (const auto& [t, s] : timed)
        p.switchOrder.push_back(s);
    if (!data.door().empty()) {
        const auto [from, to] = inside(data.door(), t0, next);
        int openings = 0;
        // Only changes to open count; a door already open at the phase's first packet adds
        // nothing.
        for (std::size_t k = from; k < to; ++k)
            openings += data.door().v[k] != 0;
        p.doorOpenings = openings;
    }
    const Trace& minutes = data.registerTrace(reg::kB0 + 8);
    const Trace& loops = data.registerTrace(reg::kB0 + 9);
    if (!minutes.empty()) {
        p.minutesStart = valueAtStart(minutes, t0);
        p.minutesEnd = valueAtEnd(minutes, next);
    }
    if (!loops.empty()) {
        p.loopsStart = valueAtStart(loops, t0);
        p.loopsEnd = valueAtEnd(loops, next);
    }
}

}  // namespace

QString switchingText(const Switching& s) {
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(vantor::core::kFlagNames[s.flag]),
                                       s.on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString phaseName(const Phase& phase) {
    const QString mode = phase.washMode >= 0 && std::size_t(phase.washMode) < vantor::core::kWashModeNames.size()
                             ? QString::fromLatin1(vantor::core::kWashModeNames[std::size_t(phase.washMode)])
                             : QStringLiteral("mode %1").arg(phase.washMode);
    return phase.subMode > 0 ? QStringLiteral("%1 %2").arg(mode).arg(phase.subMode) : mode;
}

std::vector<Phase> phasesOf(const PlotData& data) {
    std::vector<Phase> phases;
    const Trace& modes = data.washMode();
    const Trace& subs = data.registerTrace(reg::kB0 + 7);
    if (modes.empty())
        return phases;
    // Both traces' change points in time order; points at one time make one step.
    std::size_t m = 0, s = 0;
    // Both begin at their first values, so a trace that starts later than the other lends its
    // first value to the time before it.
    int mode = modes.v[0], sub = subs.empty() ? -1 : subs.v[0];
    while (m < modes.size() || s < subs.size()) {
        const double t = std::min(m < modes.size() ? modes.t[m] : kNoEnd, s < subs.size() ? subs.t[s] : kNoEnd);
        while (m < modes.size() && modes.t[m] == t)
            mode = modes.v[m++];
        while (s < subs.size() && subs.t[s] == t)
            sub = subs.v[s++];
        // A change point that leaves the pair as it was does not split the phase.
        if (!phases.empty() && phases.back().washMode == mode && phases.back().subMode == sub)
            continue;
        if (!phases.empty())
            phases.back().end = t;
        Phase p;
        p.washMode = mode;
        p.subMode = sub;
        p.start = t;
        phases.push_back(p);
    }
    // There is at least one phase here: modes is not empty, and the loop's first pass adds one.
    phases.back().end = data.end();
    for (std::size_t i = 0; i < phases.size(); ++i)
        measure(phases[i], data, i + 1 < phases.size() ? phases[i + 1].start : kNoEnd);
    return phases;
}

}  // namespace vantor
