// Two runs' phase sequences lined up as sequences, so that a phase missing from one run,
// or one more in it, shows as such instead of shifting every later phase.
#pragma once

#include "run_phases.h"

#include <vector>

namespace vantor {

// One step of the alignment: a phase of both runs, or of one of them (-1 for the other).
struct AlignedPhase {
    int reference = -1;
    int run = -1;
};

// The alignment with the fewest phases left unmatched (an edit distance in which only
// phases of the same wash mode and sub-mode match), in the runs' order. Over phases, never
// packets: the work is that of a band of the phase table around its diagonal, as wide as
// the runs' difference in phase count plus kAlignmentBand.
inline constexpr int kAlignmentBand = 256;
// Cells of the phase table the alignment fills for runs of n and m phases; beyond
// kMaxAlignmentCells (a few hundred megabytes) the runs are refused rather than aligned:
// no programme has that many phases, only a garbled input.
std::size_t alignmentCells(std::size_t n, std::size_t m);
inline constexpr std::size_t kMaxAlignmentCells = 64u << 20;
std::vector<AlignedPhase> alignPhases(const std::vector<Phase>& reference, const std::vector<Phase>& run);

}  // namespace vantor
