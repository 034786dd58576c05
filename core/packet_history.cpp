/*
 * Holds packets in one deque and, in two more, the numbers of those that change the state or
 * follow a gap. A number counts from the last clear and stays the same when the front is trimmed;
 * number minus dropped_ is the index. append marks, stores and trims in one go, and the lookups
 * are binary searches over these sorted lists.
 */
#include "packet_history.h"

#include "state_events.h"

#include <algorithm>
#include <cstring>

namespace vantor::core {

void PacketHistory::clear() {
    packets_.clear();
    changes_.clear();
    gaps_.clear();
    dropped_ = 0;
    lastState_ = 0;
    gapPending_ = false;
}

void PacketHistory::append(std::int64_t timeMs, const RegisterImage& image) {
    Kept kept;
    // Keeps the deque sorted by time, which the binary search in indexAt depends on.
    kept.timeMs = packets_.empty() ? timeMs : std::max(timeMs, packets_.back().timeMs);
    std::memcpy(kept.bytes.data(), image.portBytes.data(), 3);
    std::memcpy(kept.bytes.data() + 3, image.regBytes.data(), 14);
    kept.marks = 0;
    const std::uint64_t state = stateWord(image);
    if (!packets_.empty()) {
        if (gapPending_) {
            kept.marks |= kGapMark;
            // The number this packet is about to get, so it must be taken before push_back: with 5
            // let go and 10 kept it is 15.
            gaps_.push_back(dropped_ + packets_.size());
        }
        if (state != lastState_) {
            kept.marks |= kChangeMark;
            changes_.push_back(dropped_ + packets_.size());
        }
    }
    gapPending_ = false;
    lastState_ = state;
    packets_.push_back(kept);
    letGoOld();
}

void PacketHistory::letGoOld() {
    // Runs right after a push_back, so back() exists. The newest packet is never too old itself,
    // so one is left for the front() calls below.
    const std::int64_t oldest = packets_.back().timeMs - kKeepMs;
    while (!packets_.empty() && (packets_.front().timeMs < oldest || packets_.size() > kMaxPackets)) {
        packets_.pop_front();
        ++dropped_;
    }
    while (!changes_.empty() && changes_.front() < dropped_)
        changes_.pop_front();
    while (!gaps_.empty() && gaps_.front() <= dropped_)
        gaps_.pop_front();
    // The first kept packet has nothing before it to change from.
    if (!changes_.empty() && changes_.front() == dropped_) {
        changes_.pop_front();
        packets_.front().marks &= std::uint8_t(~kChangeMark);
    }
    packets_.front().marks &= std::uint8_t(~kGapMark);
}

RegisterImage PacketHistory::image(std::size_t index) const {
    RegisterImage image;
    const Kept& kept = packets_[index];
    std::memcpy(image.portBytes.data(), kept.bytes.data(), 3);
    std::memcpy(image.regBytes.data(), kept.bytes.data() + 3, 14);
    assembleWords(image);
    return image;
}

std::optional<std::size_t> PacketHistory::previousChange(std::size_t index) const {
    const std::uint64_t number = dropped_ + index;
    // Strictly before: with changes 12 and 20 and dropped_ 10, index 10 is number 20, so the
    // answer is 12, index 2.
    auto it = std::lower_bound(changes_.begin(), changes_.end(), number);
    if (it == changes_.begin())
        return std::nullopt;
    return std::size_t(*std::prev(it) - dropped_);
}

std::optional<std::size_t> PacketHistory::nextChange(std::size_t index) const {
    const std::uint64_t number = dropped_ + index;
    auto it = std::upper_bound(changes_.begin(), changes_.end(), number);
    if (it == changes_.end())
        return std::nullopt;
    return std::size_t(*it - dropped_);
}

std::size_t PacketHistory::indexAt(std::int64_t timeMs) const {
    // One step back from the first later packet, so among equal times the last one wins. An empty
    // history gives 0 as well, which is no valid index.
    auto it = std::upper_bound(packets_.begin(), packets_.end(), timeMs,
                               [](std::int64_t t, const Kept& kept) { return t < kept.timeMs; });
    return it == packets_.begin() ? 0 : std::size_t(it - packets_.begin() - 1);
}

}  // namespace vantor::core
