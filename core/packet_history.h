// The packets received since a port was opened, each with its arrival time, for looking back
// and stepping through them. Kept compactly (the 17 bytes the registers are made of, not the
// words or any text) and for a day at most: older packets are let go from the front.
#pragma once

#include "decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace vantor::core {

class PacketHistory {
public:
    // How long packets are kept, measured back from the newest.
    static constexpr std::int64_t kKeepMs = 24 * 3600 * 1000;
    // A ceiling of twice a day at line rate, so that a stream faster than the module's line
    // (a pseudo-terminal, a forged clock) cannot grow memory without end.
    static constexpr std::size_t kMaxPackets = 2 * 829'440;

    // Forgets everything, as a new Open Port does.
    void clear();
    // The next packet follows a gap in the line (the same port opened again after a loss).
    void markGap() { gapPending_ = !packets_.empty(); }
    // Keeps a packet that arrived at timeMs (milliseconds since the epoch). A time before
    // the newest kept one is taken as the newest's, so the times never run backwards.
    void append(std::int64_t timeMs, const RegisterImage& image);

    std::size_t size() const { return packets_.size(); }
    bool empty() const { return packets_.empty(); }
    // Packets let go from the front since the clear: index i is packet number dropped() + i.
    std::uint64_t dropped() const { return dropped_; }

    RegisterImage image(std::size_t index) const;
    std::int64_t timeMs(std::size_t index) const { return packets_[index].timeMs; }
    // True when the line was closed between this packet and the one before.
    bool followsGap(std::size_t index) const { return packets_[index].marks & kGapMark; }
    // True when the state the events follow (stateWord) differs from the packet before.
    bool changesState(std::size_t index) const { return packets_[index].marks & kChangeMark; }

    // The nearest packet before or after index that changes the state; none when there is none.
    std::optional<std::size_t> previousChange(std::size_t index) const;
    std::optional<std::size_t> nextChange(std::size_t index) const;
    // The indexes of the packets that change the state, oldest first, as packet numbers
    // (subtract dropped() for an index).
    const std::deque<std::uint64_t>& changes() const { return changes_; }
    // The packets that follow a gap, the same way.
    const std::deque<std::uint64_t>& gaps() const { return gaps_; }

    // The last packet that arrived at or before timeMs; the first when all came later.
    std::size_t indexAt(std::int64_t timeMs) const;

private:
    static constexpr std::uint8_t kGapMark = 1;
    static constexpr std::uint8_t kChangeMark = 2;
    struct Kept {
        std::int64_t timeMs;
        std::array<std::uint8_t, 17> bytes;  // DIRS, PINS-out, PINS-in, then B0..B13
        std::uint8_t marks;
    };
    void letGoOld();

    std::deque<Kept> packets_;
    std::deque<std::uint64_t> changes_;
    std::deque<std::uint64_t> gaps_;
    std::uint64_t dropped_ = 0;
    std::uint64_t lastState_ = 0;
    bool gapPending_ = false;
};

}  // namespace vantor::core
