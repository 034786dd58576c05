// What a rig's sequence numbers say about the next record that comes: something new (perhaps
// after a hole), a duplicate (QoS 1 delivers at least once), a late one of an earlier run, or
// a number no real rig could have sent yet, which is kept aside and never moves the rig on.
// Run ids are the logger's start in microseconds since 1970 UTC; seq counts 1, 2, 3 ... in
// each run.
#pragma once

#include <cstdint>

namespace vantor {

class RecordSequence {
public:
    // A run that starts further ahead of this collector's clock, or a sequence number that
    // jumps further past the rig's last, is no record of a real rig.
    static constexpr std::int64_t kRunAheadMicros = 3600LL * 1000 * 1000;
    static constexpr std::uint64_t kLongestLeap = 1000000;

    enum class Verdict { Write, Duplicate, EarlierRun, RunAhead, SequenceLeap };
    struct Decision {
        Verdict verdict = Verdict::Write;
        std::uint64_t firstMissing = 0;  // a hole before this record: firstMissing..lastMissing
        std::uint64_t lastMissing = 0;
        std::uint64_t missing() const {
            return lastMissing >= firstMissing && firstMissing > 0 ? lastMissing - firstMissing + 1 : 0;
        }
    };

    RecordSequence() = default;  // a rig never seen: its first record tells nothing of before it
    RecordSequence(std::uint64_t run, std::uint64_t lastSeq) : known_(true), run_(run), lastSeq_(lastSeq) {}

    // What the record (run, seq) is, at nowMicros on this collector's clock; seq is 1 or more.
    Decision decide(std::uint64_t run, std::uint64_t seq, std::int64_t nowMicros) const;
    // The record was written: the rig is at it now.
    void accept(std::uint64_t run, std::uint64_t seq);

    // A run id that can be a real one at nowMicros (not further ahead than kRunAheadMicros).
    static bool isBelievable(std::uint64_t run, std::int64_t nowMicros);

    bool isKnown() const { return known_; }
    std::uint64_t run() const { return run_; }
    std::uint64_t lastSeq() const { return lastSeq_; }

private:
    bool known_ = false;
    std::uint64_t run_ = 0;
    std::uint64_t lastSeq_ = 0;
};

}  // namespace vantor
