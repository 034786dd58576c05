#include "phase_alignment.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace vantor {

std::size_t alignmentCells(std::size_t n, std::size_t m) {
    const std::size_t width = (n > m ? n - m : m - n) + kAlignmentBand;
    return (n + 1) * (std::min(m, 2 * width) + 1);
}

std::vector<AlignedPhase> alignPhases(const std::vector<Phase>& reference, const std::vector<Phase>& run) {
    const int n = int(reference.size()), m = int(run.size());
    // Row i holds the columns j of the band: |j - i * m / n| <= width.
    const int width = std::abs(n - m) + kAlignmentBand;
    const auto centre = [&](int i) { return n == 0 ? 0 : int((std::int64_t(i) * m) / n); };
    const auto lo = [&](int i) { return std::max(0, centre(i) - width); };
    const auto hi = [&](int i) { return std::min(m, centre(i) + width); };
    constexpr std::uint32_t kFar = std::numeric_limits<std::uint32_t>::max() / 2;

    // cost[i][j]: phases unmatched in aligning the first i with the first j; step how it was reached.
    enum Step : std::uint8_t { kMatch, kMissing, kExtra };
    std::vector<std::size_t> rowStart(std::size_t(n) + 2);
    for (int i = 0; i <= n; ++i)
        rowStart[std::size_t(i) + 1] = rowStart[std::size_t(i)] + std::size_t(hi(i) - lo(i) + 1);
    std::vector<std::uint32_t> cost(rowStart[std::size_t(n) + 1], kFar);
    std::vector<std::uint8_t> step(cost.size(), kExtra);
    const auto at = [&](int i, int j) -> std::size_t { return rowStart[std::size_t(i)] + std::size_t(j - lo(i)); };
    const auto get = [&](int i, int j) { return j < lo(i) || j > hi(i) ? kFar : cost[at(i, j)]; };

    for (int i = 0; i <= n; ++i) {
        for (int j = lo(i); j <= hi(i); ++j) {
            // On a tie a phase is left unmatched rather than matched, and one of the new run
            // rather than one of the reference: traced back from the end, the earlier of two
            // like phases is matched, so a repetition shows after what it repeats.
            std::uint32_t best = i == 0 && j == 0 ? 0 : kFar;
            std::uint8_t how = kExtra;
            if (j > 0 && get(i, j - 1) + 1 < best)
                best = get(i, j - 1) + 1;
            if (i > 0 && get(i - 1, j) + 1 < best) {
                best = get(i - 1, j) + 1;
                how = kMissing;
            }
            if (i > 0 && j > 0 && reference[std::size_t(i - 1)].sameStep(run[std::size_t(j - 1)]) && get(i - 1, j - 1) < best) {
                best = get(i - 1, j - 1);
                how = kMatch;
            }
            cost[at(i, j)] = best;
            step[at(i, j)] = how;
        }
    }

    std::vector<AlignedPhase> path;
    int i = n, j = m;
    while (i > 0 || j > 0) {
        const std::uint8_t how = step[at(i, j)];
        if (how == kMatch)
            path.push_back({--i, --j});
        else if (how == kMissing)
            path.push_back({--i, -1});
        else
            path.push_back({-1, --j});
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace vantor
