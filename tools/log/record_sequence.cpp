/*
 * Judges a record's run and sequence number against the last accepted pair; deciding changes
 * nothing, so the position moves only through accept.
 */
#include "record_sequence.h"

namespace vantor {

bool RecordSequence::isBelievable(std::uint64_t run, std::int64_t nowMicros) {
    // A negative clock value skips the check, so every run passes.
    return nowMicros < 0 || run <= std::uint64_t(nowMicros) + std::uint64_t(kRunAheadMicros);
}

RecordSequence::Decision RecordSequence::decide(std::uint64_t run, std::uint64_t seq, std::int64_t nowMicros) const {
    Decision decision;
    if (!isBelievable(run, nowMicros)) {
        decision.verdict = Verdict::RunAhead;
        return decision;
    }
    if (!known_)
        return decision;
    if (run < run_) {
        decision.verdict = Verdict::EarlierRun;
        return decision;
    }
    if (run == run_ && seq <= lastSeq_) {
        decision.verdict = Verdict::Duplicate;
        return decision;
    }
    // A new run counts from its own start, not from where the last one stopped.
    const std::uint64_t last = run == run_ ? lastSeq_ : 0;
    // Cannot wrap: within the same run seq is already above last, and for a new run last is 0.
    if (seq - last > kLongestLeap) {
        decision.verdict = Verdict::SequenceLeap;
        return decision;
    }
    // With last 7, seq 10 reports 8..9 missing, and seq 8 reports none.
    if (seq > last + 1) {
        decision.firstMissing = last + 1;
        decision.lastMissing = seq - 1;
    }
    return decision;
}

// Stores the pair unchecked, so an older one would move the position back.
void RecordSequence::accept(std::uint64_t run, std::uint64_t seq) {
    known_ = true;
    run_ = run;
    lastSeq_ = seq;
}

}  // namespace vantor
