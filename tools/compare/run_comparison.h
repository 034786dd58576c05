// Two runs of one programme compared phase by phase: what each phase's figures were in both,
// and where they differ beyond the tolerances.
#pragma once

#include "phase_alignment.h"
#include "run_phases.h"
#include "tolerances.h"

#include <QString>

#include <optional>
#include <vector>

namespace vantor {

// One figure of one aligned phase in both runs.
struct FigureRow {
    QString name;  // "duration", "temperature at start", "Frly switchings"
    QString unit;  // "s", "°C", ""
    Figure figure = Figure::Duration;
    std::optional<double> reference, run;
    bool judged = true;           // false where a run was cut off inside the phase
    std::optional<double> apart;  // how far apart the runs are in what is judged; empty: not judged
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
    AlignedPhase phases;
    std::vector<FigureRow> figures;  // empty unless both runs have the phase
};

struct RunComparison {
    std::vector<Phase> reference, run;
    std::vector<ComparedStep> steps;
    std::vector<Finding> findings;
    bool agree() const { return findings.empty(); }
};

// packetSpacing: the larger of the runs' typical times between packets, the precision with
// which a phase's start and end are known; times differ by that much without a finding.
RunComparison compareRuns(std::vector<Phase> reference, std::vector<Phase> run, const Tolerances& tolerances,
                          double packetSpacing);

// The time between a run's packets, on average.
double packetSpacing(const PlotData& data);

}  // namespace vantor
