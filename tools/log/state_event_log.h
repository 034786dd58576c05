// The state's events as the logger writes them: one JSON Lines record per change from one
// packet to the next, with the packet's time fields as its record carries them.
#pragma once

#include "record_formatter.h"
#include "state_events.h"

#include <cstdint>
#include <string>

namespace vantor {

// Follows the packets of one run, across its gaps: a change during a gap is told at the first
// packet after it. The first packet of a run has nothing to change from. Each change is one
// record, line end included:
// {"event":"wash mode","time":...,"local time":...,"line time s":...,"from":...,"to":...}
// with the packet's time fields as its record has them (null for an empty one); `from` and
// `to` the wash mode's name, the sub-mode's number (null for none), else true or false.
class StateEventLog {
public:
    // A packet, in order. Inline: most packets change nothing, and cost one comparison.
    void packet(const vantor::core::RegisterImage& image, const Stamp& stamp, std::int64_t lineMillis) {
        if (started_ && vantor::core::stateWord(image) == word_)
            return;
        changed(image, stamp, lineMillis);
    }

    // The records made since the caller last emptied them.
    std::string& records() { return records_; }
    bool empty() const { return records_.empty(); }

private:
    void changed(const vantor::core::RegisterImage& image, const Stamp& stamp, std::int64_t lineMillis);

    // The image at the last change: the events depend only on what its word holds.
    vantor::core::RegisterImage last_;
    std::uint64_t word_ = 0;
    bool started_ = false;
    std::string records_;
    std::string timeFields_;
    vantor::core::StateChanges changes_;
};

}  // namespace vantor
