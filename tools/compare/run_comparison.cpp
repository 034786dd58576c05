#include "run_comparison.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantor {

namespace {

// A percentage is taken of the reference value: 5 percent of 200 allows 10. With a reference of 0
// it allows nothing, which leaves only the slack that judge adds.
double allowed(const Tolerance& t, double reference) { return t.percent ? std::abs(reference) * t.value / 100.0 : t.value; }

// Lets integer and floating readings share the row type while keeping absent ones absent.
template <typename T>
std::optional<double> asDouble(const std::optional<T>& v) {
    return v ? std::optional<double>(double(*v)) : std::nullopt;
}

// Names count consecutive phases starting at from. The range is not checked, so callers must pass
// one that lies within phases.
QString phaseList(const std::vector<Phase>& phases, int from, int count) {
    QStringList names;
    for (int k = from; k < from + count; ++k)
        names << phaseName(phases[std::size_t(k)]);
    return names.join(QStringLiteral(", "));
}

// Whole numbers print without decimals, others with one. Seconds stay plain numbers here, as the
// finding's sentence adds the unit itself.
QString number(double v) {
    return std::abs(v - std::round(v)) < 1e-9 ? QString::number(std::llround(v)) : QString::number(v, 'f', 1);
}

// The module's clock as minutes and loops read together, in seconds.
std::optional<double> clockSeconds(const std::optional<int>& minutes, const std::optional<int>& loops) {
    // One reading without the other gives no usable time. With 240 loops to the minute, 12 minutes
    // and 120 loops make 720 + 30 = 750 seconds.
    if (!minutes || !loops)
        return std::nullopt;
    return *minutes * 60.0 + *loops * 60.0 / kLoopsPerMinute;
}

// How far the module's clock ran ahead of the phase's own length over the phase, seconds.
std::optional<double> clockDrift(const Phase& p) {
    const auto start = clockSeconds(p.minutesStart, p.loopsStart), end = clockSeconds(p.minutesEnd, p.loopsEnd);
    if (!start || !end)
        return std::nullopt;
    return (*end - *start) - p.duration();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What a row is judged by, from a phase: the figure itself, or something read from it.
enum class Judged {
    Figure,      // the figure as shown
    Place,       // a reading of loops: a place within the minute, 239 and 0 a loop apart
    ClockPace,   // the clock's drift over the phase, in minutes
    ClockLoops,  // the same in loops
};

struct FigureKind {
    QString name, unit;
    Figure figure;
    std::optional<double> (*read)(const Phase&);
    bool needsEnd;  // needs the phase's end: not judged where a run was cut off in it
    Judged judged;
    bool firstOnly;  // judged in the first phase both have only
};

// The judged values of the references, and the new run's; the references' lowest and highest
// judged value and the run's.
struct Spread {
    double low = 0, high = 0, run = 0;
};

std::optional<Spread> spread(const FigureKind& kind, const std::vector<const Phase*>& refs, const Phase& b) {
    const auto judgedOf = [&](const Phase& p) -> std::optional<double> {
        switch (kind.judged) {
        case Judged::Figure:
        case Judged::Place:
            return kind.read(p);
        case Judged::ClockPace:
            return clockDrift(p) ? std::optional<double>(*clockDrift(p) / 60) : std::nullopt;
        case Judged::ClockLoops:
            return clockDrift(p) ? std::optional<double>(*clockDrift(p) * kLoopsPerMinute / 60) : std::nullopt;
        }
        return std::nullopt;
    };
    const auto y = judgedOf(b);
    if (!y)
        return std::nullopt;
    std::optional<Spread> s;
    for (const Phase* a : refs) {
        auto x = judgedOf(*a);
        if (!x)
            continue;
        // A place in the minute taken where it lies nearest the new run's.
        if (kind.judged == Judged::Place)
            *x = *y + std::remainder(*x - *y, double(kLoopsPerMinute));
        if (!s)
            s = Spread{*x, *x, *y};
        s->low = std::min(s->low, *x);
        s->high = std::max(s->high, *x);
    }
    return s;
}

std::optional<double> readDuration(const Phase& p) { return p.duration(); }
std::optional<double> readTemperatureStart(const Phase& p) { return asDouble(p.temperatureStart); }
std::optional<double> readTemperatureMax(const Phase& p) { return asDouble(p.temperatureMax); }
std::optional<double> readTemperatureEnd(const Phase& p) { return asDouble(p.temperatureEnd); }
std::optional<double> readHeater(const Phase& p) { return p.heaterSeconds; }
template <int k>
std::optional<double> readSwitchings(const Phase& p) {
    return asDouble(p.switchings[std::size_t(k)]);
}
std::optional<double> readDoor(const Phase& p) { return asDouble(p.doorOpenings); }
std::optional<double> readMinutesStart(const Phase& p) { return asDouble(p.minutesStart); }
std::optional<double> readLoopsStart(const Phase& p) { return asDouble(p.loopsStart); }
std::optional<double> readMinutesEnd(const Phase& p) { return asDouble(p.minutesEnd); }
std::optional<double> readLoopsEnd(const Phase& p) { return asDouble(p.loopsEnd); }

const std::vector<FigureKind>& figureKinds() {
    static const std::vector<FigureKind> kinds = [] {
        const QString s = QStringLiteral("s"), c = QStringLiteral("°C"), min = QStringLiteral("min");
        std::vector<FigureKind> v = {
            {QStringLiteral("duration"), s, Figure::Duration, readDuration, true, Judged::Figure, false},
            {QStringLiteral("temperature at start"), c, Figure::Temperature, readTemperatureStart, false, Judged::Figure,
             false},
            {QStringLiteral("temperature maximum"), c, Figure::Temperature, readTemperatureMax, true, Judged::Figure, false},
            {QStringLiteral("temperature at end"), c, Figure::Temperature, readTemperatureEnd, true, Judged::Figure, false},
            {QStringLiteral("heater on"), s, Figure::Heater, readHeater, true, Judged::Figure, false},
        };
        std::optional<double> (*const switchings[kSwitchedFlags])(const Phase&) = {
            readSwitchings<0>, readSwitchings<1>, readSwitchings<2>, readSwitchings<3>,
            readSwitchings<4>, readSwitchings<5>, readSwitchings<6>, readSwitchings<7>};
        for (int k = 0; k < kSwitchedFlags; ++k)
            v.push_back({QStringLiteral("%1 switchings").arg(QString::fromLatin1(vantor::core::kFlagNames[std::size_t(k)])),
                         QString(), Figure::Switchings, switchings[k], true, Judged::Figure, false});
        v.push_back({QStringLiteral("door openings"), QString(), Figure::Door, readDoor, true, Judged::Figure, false});
        // The clock's readings at a phase's start move with every earlier phase's length, so they
        // are judged in the first phase only; at its end, whether the clock kept pace with the
        // phase: its advance over the phase less the phase's length, against the references'.
        v.push_back({QStringLiteral("minutes at start"), min, Figure::Minutes, readMinutesStart, false, Judged::Figure, true});
        v.push_back({QStringLiteral("loops at start"), QString(), Figure::Loops, readLoopsStart, false, Judged::Place, true});
        v.push_back({QStringLiteral("minutes at end"), min, Figure::Minutes, readMinutesEnd, true, Judged::ClockPace, false});
        v.push_back({QStringLiteral("loops at end"), QString(), Figure::Loops, readLoopsEnd, true, Judged::ClockLoops, false});
        return v;
    }();
    return kinds;
}

// A phase's edges are known to a packet in each run.
double slackOf(Figure f, double spacing) { return f == Figure::Duration || f == Figure::Heater ? 2 * spacing : 0; }

// Judges a row whose apart is set: its margin and whether it is beyond.
void settle(FigureRow& r, double tolerance) {
    r.beyond = *r.apart > tolerance + 1e-9;
    if (tolerance > 0)
        r.margin = (tolerance - *r.apart) / tolerance;
}

QString ordinal(int n) {
    const int tens = n % 100, ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    return QString::number(n) + QLatin1String(suffix);
}

QString withUnit(double v, const QString& unit) {
    return number(v) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
}

struct StepContext {
    const Tolerances& tolerances;
    double spacing;
    bool many;
    QString phase;  // the phase's name
};

void addFinding(RunComparison& c, int index, const FigureRow& r, const Tolerance& t, const StepContext& x) {
    const QString unit = r.unit.isEmpty() ? QString() : QStringLiteral(" ") + r.unit;
    QString change;
    if (!r.referenceText.isEmpty() || !r.runText.isEmpty()) {
        change = QStringLiteral("differs from the %1 at the %2 switching: %3 against %4")
                     .arg(x.many ? QStringLiteral("closest reference's") : QStringLiteral("reference's"), r.note, r.runText,
                          r.referenceText);
        c.findings.push_back({FindingKind::Figure, index, 1, QStringLiteral("%1: %2 %3").arg(x.phase, r.name, change)});
        return;
    }
    if (r.name == QLatin1String("temperature curve")) {
        change = QStringLiteral("%1%2 from the %3 %4")
                     .arg(number(*r.run), unit,
                          x.many ? QStringLiteral("references' curves") : QStringLiteral("reference's curve"), r.note);
    } else if (!x.many) {
        change = QStringLiteral("%1%2 against %3%2").arg(number(*r.run), unit, number(*r.reference));
        if ((r.figure == Figure::Duration || r.figure == Figure::Heater) && *r.reference > 0)
            change += QStringLiteral(" (%1%2%)")
                          .arg(*r.run >= *r.reference ? QStringLiteral("+") : QString())
                          .arg(std::round((*r.run - *r.reference) / *r.reference * 100));
    } else {
        change = QStringLiteral("%1, outside %2 to %3 (the references %4 to %5%6)")
                     .arg(withUnit(*r.run, r.unit), number(*r.envelopeLow), withUnit(*r.envelopeHigh, r.unit), number(*r.low),
                          number(*r.high), unit);
    }
    if ((r.figure == Figure::Minutes || r.figure == Figure::Loops) && r.name.endsWith(QLatin1String("end")))
        change += QStringLiteral(", the clock %1 %2 off the phase's pace")
                      .arg(number(*r.apart), r.figure == Figure::Minutes ? QStringLiteral("min") : QStringLiteral("loops"));
    c.findings.push_back({FindingKind::Figure, index, 1,
                          QStringLiteral("%1: %2 %3 (tolerance %4)").arg(x.phase, r.name, change, toleranceText(t))});
}

// The temperature curves: the largest distance of the new run's curve outside the
// references' (with one reference, from its curve), each stretched to the phase's length.
void curveRow(ComparedStep& step, const std::vector<const Phase*>& refs, const Phase& b, bool whole, double tolerance) {
    std::vector<const Phase*> with;
    for (const Phase* a : refs)
        if (a->curve.size() == std::size_t(kCurvePoints))
            with.push_back(a);
    if (b.curve.size() != std::size_t(kCurvePoints) || with.empty())
        return;
    FigureRow r;
    r.name = QStringLiteral("temperature curve");
    r.unit = QStringLiteral("°C");
    r.figure = Figure::Temperature;
    r.judged = whole;
    double worst = -std::numeric_limits<double>::infinity();
    int at = 0;
    for (int k = 0; k < kCurvePoints; ++k) {
        double low = with.front()->curve[std::size_t(k)], high = low;
        for (const Phase* a : with) {
            low = std::min<double>(low, a->curve[std::size_t(k)]);
            high = std::max<double>(high, a->curve[std::size_t(k)]);
        }
        const double y = b.curve[std::size_t(k)];
        const double out = std::max(low - y, y - high);
        if (out > worst) {
            worst = out;
            at = k;
        }
    }
    r.run = std::max(0.0, worst);
    r.envelopeLow = 0;
    r.envelopeHigh = tolerance;
    r.note = QStringLiteral("at %1% of the phase").arg(std::lround(100.0 * at / (kCurvePoints - 1)));
    if (whole) {
        r.apart = worst;
        settle(r, tolerance);
    }
    step.figures.push_back(r);
}

// The order of the flags' switchings, judged where the counts agree: the new run's against
// the references' that switched each flag as often; another order is a finding naming the
// first place it differs from the closest of them.
void orderRow(ComparedStep& step, const std::vector<const Phase*>& refs, const Phase& b, bool whole) {
    if (!b.haveFlags)
        return;
    std::vector<const Phase*> like;
    bool any = false;
    for (const Phase* a : refs) {
        any |= a->haveFlags;
        if (a->haveFlags && a->switchings == b.switchings)
            like.push_back(a);
    }
    if (!any)
        return;
    FigureRow r;
    r.name = QStringLiteral("switching order");
    r.figure = Figure::Switchings;
    r.judged = whole;
    // As figures, the switchings in order: the new run's and the references' longest.
    r.run = double(b.switchOrder.size());
    for (const Phase* a : refs)
        r.high = std::max(r.high.value_or(0), double(a->switchOrder.size()));
    bool countsBeyond = false;
    for (const FigureRow& f : step.figures)
        countsBeyond |= f.figure == Figure::Switchings && f.beyond;
    if (whole && !countsBeyond && !like.empty()) {
        std::size_t best = 0;
        const Phase* closest = like.front();
        bool same = false;
        for (const Phase* a : like) {
            const auto [i, j] = std::mismatch(a->switchOrder.begin(), a->switchOrder.end(), b.switchOrder.begin(),
                                              b.switchOrder.end());
            if (i == a->switchOrder.end() && j == b.switchOrder.end()) {
                same = true;
                break;
            }
            if (std::size_t(i - a->switchOrder.begin()) >= best) {
                best = std::size_t(i - a->switchOrder.begin());
                closest = a;
            }
        }
        r.apart = same ? 0 : 1;
        r.beyond = !same;
        if (!same) {
            // The counts agree, so both orders are as long and differ before either ends.
            r.note = ordinal(int(best) + 1);
            r.referenceText = switchingText(closest->switchOrder[best]);
            r.runText = switchingText(b.switchOrder[best]);
        }
    }
    step.figures.push_back(r);
}

// first: the first phase the new run and the references have, where nothing earlier can
// have shifted the clock.
void addRows(RunComparison& c, int index, const std::vector<const Phase*>& refs, const Phase& b, bool cut, bool first,
             const StepContext& x) {
    ComparedStep& step = c.steps[std::size_t(index)];
    const bool whole = !cut;
    step.figures.reserve(figureKinds().size() + 2);
    for (const FigureKind& kind : figureKinds()) {
        FigureRow r;
        r.name = kind.name;
        r.unit = kind.unit;
        r.figure = kind.figure;
        r.judged = whole || !kind.needsEnd;
        std::vector<double> shown;
        for (const Phase* a : refs)
            if (const auto v = kind.read(*a))
                shown.push_back(*v);
        r.run = kind.read(b);
        if (!shown.empty()) {
            r.reference = median(shown);
            r.low = *std::min_element(shown.begin(), shown.end());
            r.high = *std::max_element(shown.begin(), shown.end());
        }
        const auto s = r.judged && r.reference && r.run && (first || !kind.firstOnly) ? spread(kind, refs, b) : std::nullopt;
        if (s) {
            const Tolerance& t = x.tolerances[r.figure];
            const double tolerance = allowed(t, *r.reference) + slackOf(r.figure, x.spacing);
            r.apart = std::max(s->low - s->run, s->run - s->high);
            settle(r, tolerance);
            // The envelope as the figure reads: where the new run's reading would lie at its edges.
            const double shift = *r.run - s->run;
            r.envelopeLow = s->low - tolerance + shift;
            r.envelopeHigh = s->high + tolerance + shift;
        }
        step.figures.push_back(r);
    }
    std::vector<double> peaks;
    for (const Phase* a : refs)
        if (a->temperatureMax)
            peaks.push_back(*a->temperatureMax);
    curveRow(step, refs, b, whole, allowed(x.tolerances[Figure::Temperature], peaks.empty() ? 0 : median(peaks)));
    orderRow(step, refs, b, whole);
    for (const FigureRow& r : step.figures)
        if (r.beyond)
            addFinding(c, index, r, x.tolerances[r.figure], x);
}

}  // namespace

// n samples have n - 1 gaps: 101 samples over 200 s give 2 s. With fewer than two samples the
// result is 0, which adds no slack in judge.
double packetSpacing(const PlotData& data) {
    return data.samples() > 1 ? (data.end() - data.start()) / double(data.samples() - 1) : 0;
}

CurveBand referenceCurves(const RunComparison& c, const ComparedStep& step) {
    CurveBand band;
    for (std::size_t i = 0; i < step.references.size() && i < c.references.size(); ++i) {
        if (step.references[i] < 0)
            continue;
        const Phase& p = c.references[i][std::size_t(step.references[i])];
        if (p.curve.size() != std::size_t(kCurvePoints))
            continue;
        if (band.low.empty()) {
            band.low = band.high = p.curve;
            continue;
        }
        for (std::size_t k = 0; k < p.curve.size(); ++k) {
            band.low[k] = std::min(band.low[k], p.curve[k]);
            band.high[k] = std::max(band.high[k], p.curve[k]);
        }
    }
    return band;
}

RunComparison compareRuns(std::vector<Phase> reference, std::vector<Phase> run, const Tolerances& tolerances, double spacing) {
    std::vector<std::vector<Phase>> references;
    references.push_back(std::move(reference));
    return compareRuns(std::move(references), std::move(run), tolerances, spacing);
}

RunComparison compareRuns(std::vector<std::vector<Phase>> references, std::vector<Phase> run, const Tolerances& tolerances,
                          double spacing) {
    RunComparison c;
    c.references = std::move(references);
    c.run = std::move(run);
    const std::size_t n = c.references.size();

    // The references lined up with each other in turn into one sequence of steps, each a
    // phase that one or more of them share; that sequence then lined up with the new run.
    std::vector<std::vector<int>> profile;  // per step, each reference's phase or -1
    std::vector<Phase> standing;            // the phase standing for each step
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<Phase>& theirs = c.references[i];
        std::vector<std::vector<int>> merged;
        std::vector<Phase> mergedStanding;
        for (const AlignedPhase& p : i == 0 ? alignPhases({}, theirs) : alignPhases(standing, theirs)) {
            if (p.reference >= 0) {
                merged.push_back(std::move(profile[std::size_t(p.reference)]));
                mergedStanding.push_back(standing[std::size_t(p.reference)]);
            } else {
                merged.push_back(std::vector<int>(n, -1));
                mergedStanding.push_back(theirs[std::size_t(p.run)]);
            }
            if (p.run >= 0)
                merged.back()[i] = p.run;
        }
        profile = std::move(merged);
        standing = std::move(mergedStanding);
    }
    for (const AlignedPhase& p : alignPhases(standing, c.run))
        c.steps.push_back({{-1, p.run},
                           p.reference >= 0 ? std::move(profile[std::size_t(p.reference)]) : std::vector<int>(n, -1),
                           {},
                           false});
    // Each step's count of references, and the phase standing for theirs.
    std::vector<int> having(c.steps.size(), 0);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        ComparedStep& s = c.steps[k];
        for (std::size_t i = 0; i < n; ++i)
            if (s.references[i] >= 0) {
                if (having[k]++ == 0) {
                    s.phases.reference = int(c.reference.size());
                    c.reference.push_back(c.references[i][std::size_t(s.references[i])]);
                }
            }
        s.optional = having[k] > 0 && having[k] < int(n);
    }
    const int steps = int(c.steps.size());
    const auto required = [&](int k) { return having[std::size_t(k)] == int(n); };
    const auto runOf = [&](int k) { return c.steps[std::size_t(k)].phases.run; };

    // A run that ends early leaves the references' last phases unmatched and its own last
    // phase cut short; one that goes on has phases of its own after the references end.
    int cutFrom = steps, goesFrom = steps;
    while (cutFrom > 0 && runOf(cutFrom - 1) < 0)
        --cutFrom;
    while (goesFrom > 0 && having[std::size_t(goesFrom) - 1] == 0)
        --goesFrom;
    bool cutOff = false;
    for (int k = cutFrom; k < steps; ++k)
        cutOff |= required(k);
    cutOff &= cutFrom > 0;
    const bool goesOn = goesFrom < steps && goesFrom > 0;
    int lastMatched = -1;
    for (int k = 0; k < steps; ++k)
        if (runOf(k) >= 0 && having[std::size_t(k)] > 0)
            lastMatched = k;

    bool first = true;
    for (int k = 0; k < steps; ++k) {
        const ComparedStep& s = c.steps[std::size_t(k)];
        if (s.phases.run < 0 || having[std::size_t(k)] == 0)
            continue;
        std::vector<const Phase*> refs;
        for (std::size_t i = 0; i < n; ++i)
            if (s.references[i] >= 0)
                refs.push_back(&c.references[i][std::size_t(s.references[i])]);
        const Phase& b = c.run[std::size_t(s.phases.run)];
        const bool cut = k == lastMatched && (cutOff || goesOn);
        addRows(c, k, refs, b, cut, first, {tolerances, spacing, n > 1, phaseName(b)});
        first = false;
    }

    // Unmatched phases in blocks: each block one finding. A phase only some references have
    // is no finding, whether the new run has it or not.
    const QString whose = n > 1 ? QStringLiteral("the references") : QStringLiteral("the reference");
    for (int k = 0; k < steps;) {
        const bool missing = runOf(k) < 0 && required(k), extra = having[std::size_t(k)] == 0;
        if (cutOff && k == cutFrom) {
            const Phase& last = c.run[std::size_t(runOf(lastMatched))];
            c.findings.push_back({FindingKind::CutOff, k, steps - k,
                                  QStringLiteral("the new run ends early, in %1; %2 go%3 on with %4")
                                      .arg(phaseName(last), whose, n > 1 ? QString() : QStringLiteral("es"),
                                           phaseList(c.reference, c.steps[std::size_t(k)].phases.reference, steps - k))});
            break;
        }
        if (!missing && !extra) {
            ++k;
            continue;
        }
        int end = k;
        while (end < steps && end != (cutOff ? cutFrom : -1) &&
               (missing ? runOf(end) < 0 && required(end) : having[std::size_t(end)] == 0))
            ++end;
        const int count = end - k;
        if (missing) {
            const QString names = phaseList(c.reference, c.steps[std::size_t(k)].phases.reference, count);
            c.findings.push_back(
                {FindingKind::Missing, k, count,
                 QStringLiteral("%1 of %2 missing: %3")
                     .arg(count == 1 ? QStringLiteral("a phase") : QStringLiteral("%1 phases").arg(count),
                          n > 1 ? QStringLiteral("every reference") : QStringLiteral("the reference"), names)});
        } else {
            const int firstRun = runOf(k);
            const QString names = phaseList(c.run, firstRun, count);
            // The same phases just before or just after: the block is a repetition.
            const auto same = [&](int from) {
                if (from < 0 || from + count > int(c.run.size()))
                    return false;
                for (int i = 0; i < count; ++i)
                    if (!c.run[std::size_t(from + i)].sameStep(c.run[std::size_t(firstRun + i)]))
                        return false;
                return true;
            };
            if (goesOn && k == goesFrom) {
                c.findings.push_back({FindingKind::GoesOn, k, count,
                                      QStringLiteral("the new run goes on after %1 end%2: %3")
                                          .arg(whose, n > 1 ? QString() : QStringLiteral("s"), names)});
            } else if (same(firstRun - count) || same(firstRun + count)) {
                c.findings.push_back(
                    {FindingKind::Repeated, k, count,
                     QStringLiteral("%1 repeated in the new run: %2")
                         .arg(count == 1 ? QStringLiteral("a phase") : QStringLiteral("%1 phases").arg(count), names)});
            } else {
                c.findings.push_back(
                    {FindingKind::Extra, k, count,
                     QStringLiteral("%1 not in %2: %3")
                         .arg(count == 1 ? QStringLiteral("a phase") : QStringLiteral("%1 phases").arg(count),
                              n > 1 ? QStringLiteral("any reference") : QStringLiteral("the reference"), names)});
            }
        }
        k = end;
    }
    std::stable_sort(c.findings.begin(), c.findings.end(), [](const Finding& a, const Finding& b) { return a.step < b.step; });
    return c;
}

}  // namespace vantor
