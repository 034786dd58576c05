// A new run of one programme compared phase by phase with one reference run or several:
// what each phase's figures were, and where the new run strays beyond the tolerances (with
// several references, beyond their range widened by the tolerance: the envelope).
#pragma once

#include "phase_alignment.h"
#include "run_phases.h"
#include "tolerances.h"

#include <QString>

#include <optional>
#include <vector>

namespace vantor {

// One figure of one aligned phase in the references and the new run.
struct FigureRow {
    QString name;  // "duration", "temperature at start", "Frly switchings"
    QString unit;  // "s", "°C", ""
    Figure figure = Figure::Duration;
    std::optional<double> reference, run;  // reference: the references' median (with one, its figure)
    std::optional<double> low, high;       // the references' lowest and highest
    bool judged = true;                    // false where a run was cut off inside the phase
    // How far the new run lies outside the references' range in what is judged (with one
    // reference: how far apart the runs are), negative inside it; empty: not judged.
    std::optional<double> apart;
    std::optional<double> envelopeLow, envelopeHigh;  // the range widened by the tolerance, as the figure reads
    // (tolerance - apart) / tolerance: 1 at the references' range, 0 at the envelope's edge,
    // negative outside; empty when not judged or the tolerance is 0.
    std::optional<double> margin;
    QString note;                    // where a curve or an order differs: "at 40% of the phase", "#3: Frly on"
    QString referenceText, runText;  // for a figure that is no number: the switching order
    bool beyond = false;
};

enum class FindingKind {
    Figure,    // a figure beyond its tolerance
    Missing,   // phases of the reference the new run does not have
    Extra,     // phases of the new run the reference does not have
    Repeated,  // extra phases that repeat the phases beside them
    CutOff,    // the new run ends before the reference does
    GoesOn,    // the new run goes on after the reference ends
};

struct Finding {
    FindingKind kind = FindingKind::Figure;
    int step = 0;   // index into RunComparison::steps, where it happens
    int count = 1;  // phases, for the kinds about phases
    QString text;   // one sentence
};

struct ComparedStep {
    AlignedPhase phases;             // reference: into RunComparison::reference
    std::vector<int> references;     // per reference run, its phase here or -1
    std::vector<FigureRow> figures;  // empty unless the new run and a reference have the phase
    // Only some of the references have the phase: the new run may have it or not.
    bool optional = false;
};

struct RunComparison {
    // reference: per step that a reference has, the phase of the first reference that has
    // it (with one reference, its phases); references: every reference's phases.
    std::vector<Phase> reference, run;
    std::vector<std::vector<Phase>> references;
    std::vector<ComparedStep> steps;
    std::vector<Finding> findings;
    bool agree() const { return findings.empty(); }
    bool manyReferences() const { return references.size() > 1; }
};

// packetSpacing: the largest of the runs' typical times between packets, the precision with
// which a phase's start and end are known; times differ by that much without a finding.
RunComparison compareRuns(std::vector<std::vector<Phase>> references, std::vector<Phase> run, const Tolerances& tolerances,
                          double packetSpacing);
RunComparison compareRuns(std::vector<Phase> reference, std::vector<Phase> run, const Tolerances& tolerances,
                          double packetSpacing);

// The envelope of the references' curves over a step: per curve point the lowest and the
// highest; empty when no reference of the step has a curve.
struct CurveBand {
    std::vector<float> low, high;
};
CurveBand referenceCurves(const RunComparison& comparison, const ComparedStep& step);

// The time between a run's packets, on average.
double packetSpacing(const PlotData& data);

}  // namespace vantor
