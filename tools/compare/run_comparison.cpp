#include "run_comparison.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vantor {

namespace {

double allowed(const Tolerance& t, double reference) { return t.percent ? std::abs(reference) * t.value / 100.0 : t.value; }

// A reading of loops is a position within the minute: 239 and 0 are a quarter second apart.
double loopsApart(double a, double b) {
    const double d = std::fmod(std::abs(a - b), kLoopsPerMinute);
    return std::min(d, kLoopsPerMinute - d);
}

template <typename T>
std::optional<double> asDouble(const std::optional<T>& v) {
    return v ? std::optional<double>(double(*v)) : std::nullopt;
}

QString phaseList(const std::vector<Phase>& phases, int from, int count) {
    QStringList names;
    for (int k = from; k < from + count; ++k)
        names << phaseName(phases[std::size_t(k)]);
    return names.join(QStringLiteral(", "));
}

QString number(double v) {
    return std::abs(v - std::round(v)) < 1e-9 ? QString::number(std::llround(v)) : QString::number(v, 'f', 1);
}

// The module's clock as minutes and loops read together, in seconds.
std::optional<double> clockSeconds(const std::optional<int>& minutes, const std::optional<int>& loops) {
    if (!minutes || !loops)
        return std::nullopt;
    return *minutes * 60.0 + *loops * 60.0 / kLoopsPerMinute;
}

// first: the first phase both runs have, where nothing earlier can have shifted the clock.
void addRows(ComparedStep& step, const Phase& a, const Phase& b, bool cut, bool first) {
    const bool whole = !cut;
    step.figures.reserve(24);  // every row below: the pointers to them stay valid
    const auto row =
        [&](QString name, QString unit, Figure figure, std::optional<double> x, std::optional<double> y, bool judged) {
        FigureRow r;
        r.name = std::move(name);
        r.unit = std::move(unit);
        r.figure = figure;
        r.reference = x;
        r.run = y;
        r.judged = judged;
        if (judged && x && y)
            r.apart = figure == Figure::Loops ? loopsApart(*x, *y) : std::abs(*x - *y);
        step.figures.push_back(r);
        return &step.figures.back();
    };
    row(QStringLiteral("duration"), QStringLiteral("s"), Figure::Duration, a.duration(), b.duration(), whole);
    row(QStringLiteral("temperature at start"), QStringLiteral("°C"), Figure::Temperature, asDouble(a.temperatureStart),
        asDouble(b.temperatureStart), true);
    row(QStringLiteral("temperature maximum"), QStringLiteral("°C"), Figure::Temperature, asDouble(a.temperatureMax),
        asDouble(b.temperatureMax), whole);
    row(QStringLiteral("temperature at end"), QStringLiteral("°C"), Figure::Temperature, asDouble(a.temperatureEnd),
        asDouble(b.temperatureEnd), whole);
    row(QStringLiteral("heater on"), QStringLiteral("s"), Figure::Heater, a.heaterSeconds, b.heaterSeconds, whole);
    for (int k = 0; k < kSwitchedFlags; ++k)
        row(QStringLiteral("%1 switchings").arg(QString::fromLatin1(vantor::core::kFlagNames[std::size_t(k)])), QString(),
            Figure::Switchings, asDouble(a.switchings[std::size_t(k)]), asDouble(b.switchings[std::size_t(k)]), whole);
    row(QStringLiteral("door openings"), QString(), Figure::Door, asDouble(a.doorOpenings), asDouble(b.doorOpenings), whole);
    // The clock's readings at a phase's start move with every earlier phase's length, so they
    // are judged in the first phase only; at its end, whether the clock kept pace with the
    // phase: its advance over the phase against the reference's, less the phase's own
    // difference in length.
    for (FigureRow* r : {row(QStringLiteral("minutes at start"), QStringLiteral("min"), Figure::Minutes,
                             asDouble(a.minutesStart), asDouble(b.minutesStart), true),
                         row(QStringLiteral("loops at start"), QString(), Figure::Loops, asDouble(a.loopsStart),
                             asDouble(b.loopsStart), true)})
        if (!first)
            r->apart.reset();
    FigureRow* minutesEnd = row(QStringLiteral("minutes at end"), QStringLiteral("min"), Figure::Minutes,
                                asDouble(a.minutesEnd), asDouble(b.minutesEnd), whole);
    minutesEnd->apart.reset();
    const auto startA = clockSeconds(a.minutesStart, a.loopsStart), endA = clockSeconds(a.minutesEnd, a.loopsEnd);
    const auto startB = clockSeconds(b.minutesStart, b.loopsStart), endB = clockSeconds(b.minutesEnd, b.loopsEnd);
    std::optional<double> lag;
    if (whole && startA && endA && startB && endB)
        lag = std::abs((*endB - *startB) - (*endA - *startA) - (b.duration() - a.duration()));
    if (lag)
        minutesEnd->apart = *lag / 60;
    FigureRow* loopsEnd = row(QStringLiteral("loops at end"), QString(), Figure::Loops, asDouble(a.loopsEnd),
                              asDouble(b.loopsEnd), whole);
    loopsEnd->apart.reset();
    if (lag)
        loopsEnd->apart = *lag * kLoopsPerMinute / 60;
}

void judge(RunComparison& c, int index, const Tolerances& tolerances, double spacing) {
    ComparedStep& step = c.steps[std::size_t(index)];
    const Phase& phase = c.reference[std::size_t(step.phases.reference)];
    for (FigureRow& r : step.figures) {
        if (!r.apart)
            continue;
        const Tolerance& t = tolerances[r.figure];
        // A phase's edges are known to a packet in each run.
        const double slack = r.figure == Figure::Duration || r.figure == Figure::Heater ? 2 * spacing : 0;
        r.beyond = *r.apart > allowed(t, *r.reference) + slack + 1e-9;
        if (!r.beyond)
            continue;
        const QString unit = r.unit.isEmpty() ? QString() : QStringLiteral(" ") + r.unit;
        QString change = QStringLiteral("%1%2 against %3%2").arg(number(*r.run), unit, number(*r.reference));
        if ((r.figure == Figure::Duration || r.figure == Figure::Heater) && *r.reference > 0)
            change += QStringLiteral(" (%1%2%)")
                          .arg(*r.run >= *r.reference ? QStringLiteral("+") : QString())
                          .arg(std::round((*r.run - *r.reference) / *r.reference * 100));
        if ((r.figure == Figure::Minutes || r.figure == Figure::Loops) && r.name.endsWith(QLatin1String("end")))
            change += QStringLiteral(", the clock %1 %2 off the phase's pace")
                          .arg(number(*r.apart), r.figure == Figure::Minutes ? QStringLiteral("min") : QStringLiteral("loops"));
        c.findings.push_back(
            {FindingKind::Figure, index, 1,
             QStringLiteral("%1: %2 %3 (tolerance %4)").arg(phaseName(phase), r.name, change, toleranceText(t))});
    }
}

}  // namespace

double packetSpacing(const PlotData& data) {
    return data.samples() > 1 ? (data.end() - data.start()) / double(data.samples() - 1) : 0;
}

RunComparison compareRuns(std::vector<Phase> reference, std::vector<Phase> run, const Tolerances& tolerances, double spacing) {
    RunComparison c;
    c.reference = std::move(reference);
    c.run = std::move(run);
    const std::vector<AlignedPhase> path = alignPhases(c.reference, c.run);
    c.steps.reserve(path.size());
    for (const AlignedPhase& p : path)
        c.steps.push_back({p, {}});

    // A run that ends early leaves the reference's last phases unmatched and its own last
    // phase cut short; one that goes on has phases of its own after the reference's end.
    const auto trailing = [&](bool missing) {
        int k = int(path.size());
        while (k > 0 && (missing ? path[std::size_t(k) - 1].run < 0 : path[std::size_t(k) - 1].reference < 0))
            --k;
        return k;
    };
    const int cutFrom = trailing(true), goesFrom = trailing(false);
    const bool cutOff = cutFrom < int(path.size()) && cutFrom > 0;
    const bool goesOn = goesFrom < int(path.size()) && goesFrom > 0;
    int lastMatched = -1;
    for (int k = 0; k < int(path.size()); ++k)
        if (path[std::size_t(k)].reference >= 0 && path[std::size_t(k)].run >= 0)
            lastMatched = k;

    bool first = true;
    for (int k = 0; k < int(path.size()); ++k) {
        const AlignedPhase& p = path[std::size_t(k)];
        if (p.reference < 0 || p.run < 0)
            continue;
        const bool cut = k == lastMatched && (cutOff || goesOn);
        addRows(c.steps[std::size_t(k)], c.reference[std::size_t(p.reference)], c.run[std::size_t(p.run)], cut, first);
        first = false;
        judge(c, k, tolerances, spacing);
    }

    // Unmatched phases in blocks: each block one finding.
    for (int k = 0; k < int(path.size());) {
        const bool missing = path[std::size_t(k)].run < 0, extra = path[std::size_t(k)].reference < 0;
        if (!missing && !extra) {
            ++k;
            continue;
        }
        int end = k;
        while (end < int(path.size()) && (missing ? path[std::size_t(end)].run < 0 : path[std::size_t(end)].reference < 0))
            ++end;
        const int count = end - k;
        if (missing) {
            const int first = path[std::size_t(k)].reference;
            const QString names = phaseList(c.reference, first, count);
            if (cutOff && k == cutFrom) {
                const Phase& last = c.run[std::size_t(path[std::size_t(lastMatched)].run)];
                c.findings.push_back({FindingKind::CutOff, k, count,
                                      QStringLiteral("the new run ends early, in %1; the reference goes on with %2")
                                          .arg(phaseName(last), names)});
            } else {
                c.findings.push_back(
                    {FindingKind::Missing, k, count,
                     QStringLiteral("%1 of the reference missing: %2")
                         .arg(count == 1 ? QStringLiteral("a phase") : QStringLiteral("%1 phases").arg(count), names)});
            }
        } else {
            const int first = path[std::size_t(k)].run;
            const QString names = phaseList(c.run, first, count);
            // The same phases just before or just after: the block is a repetition.
            const auto same = [&](int from) {
                if (from < 0 || from + count > int(c.run.size()))
                    return false;
                for (int i = 0; i < count; ++i)
                    if (!c.run[std::size_t(from + i)].sameStep(c.run[std::size_t(first + i)]))
                        return false;
                return true;
            };
            if (goesOn && k == goesFrom) {
                c.findings.push_back({FindingKind::GoesOn, k, count,
                                      QStringLiteral("the new run goes on after the reference ends: %1").arg(names)});
            } else if (same(first - count) || same(first + count)) {
                c.findings.push_back(
                    {FindingKind::Repeated, k, count,
                     QStringLiteral("%1 repeated in the new run: %2")
                         .arg(count == 1 ? QStringLiteral("a phase") : QStringLiteral("%1 phases").arg(count), names)});
            } else {
                c.findings.push_back(
                    {FindingKind::Extra, k, count,
                     QStringLiteral("%1 not in the reference: %2")
                         .arg(count == 1 ? QStringLiteral("a phase") : QStringLiteral("%1 phases").arg(count), names)});
            }
        }
        k = end;
    }
    std::stable_sort(c.findings.begin(), c.findings.end(), [](const Finding& a, const Finding& b) { return a.step < b.step; });
    return c;
}

}  // namespace vantor
