// The state's events as the logger writes them: one JSON Lines record per change from one
// packet to the next, with the packet's time fields as its record carries them.
#pragma once

#include "record_formatter.h"
#include "state_events.h"

#include <cstdint>
#include <string>

namespace vantor {

// {"event":"wash mode","time":...,"local time":...,"line time s":...,"from":...,"to":...},
// line end included. `from` and `to`: the wash mode's name, the sub-mode's number (null for
// none), else true or false. lineMillis -1: no line time (null).
void appendStateEventRecord(std::string& out, const lumaret::StateEvent& event, const Stamp& stamp, std::int64_t lineMillis);

// Follows the packets of one run, across its gaps: a change during a gap is told at the first
// packet after it. The first packet of a run has nothing to change from.
class StateEventLog {
public:
    // A packet, in order. Inline: most packets change nothing, and cost one comparison.
    void packet(const lumaret::RegisterImage& image, const Stamp& stamp, std::int64_t lineMillis) {
        if (started_ && lumaret::stateWord(image) == word_)
            return;
        changed(image, stamp, lineMillis);
    }

    // The records made since the last take.
    std::string& records() { return records_; }
    bool empty() const { return records_.empty(); }
    std::uint64_t events() const { return events_; }

private:
    void changed(const lumaret::RegisterImage& image, const Stamp& stamp, std::int64_t lineMillis);

    // The image at the last change: the events depend only on what its word holds.
    lumaret::RegisterImage last_;
    std::uint64_t word_ = 0;
    bool started_ = false;
    std::uint64_t events_ = 0;
    std::string records_;
    std::string timeFields_;
    lumaret::StateChanges changes_;
};

}  // namespace vantor
