/*
 * Prints the message of each violation in a batch, one line each, keeping no state.
 */
#include "rule_sink.h"

#include <cstdio>

namespace vantor {

void RuleSink::take(const PacketBatch& batch) {
    if (!batch.violations)
        return;
    for (const RuleViolation& v : *batch.violations)
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(v.message));
}

}  // namespace vantor
