// Changes of the appliance's state from one packet to the next: what the logger's events
// file, the timeline's marks and a comparison of runs are all made of, so they agree.
#pragma once

#include "appliance_status.h"
#include "decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vantor::core {

// What can change. The heater is PINS-out bit 4 and is told as the heater, not as a pin.
enum class StateItem : std::uint8_t { WashMode, SubMode, Heater, Door, Flag, OutputPin };

struct StateEvent {
    StateItem item = StateItem::WashMode;
    std::int8_t bit = -1;  // of W0 for a flag, of PINS-out for an output pin; else -1
    // Wash mode: index into kWashModeNames, -1 when B6 names none. Sub-mode: B7, -1 while
    // the wash mode carries none ("WashSub=off"). Otherwise 0 or 1 (heater on, door open,
    // flag lit, pin high).
    std::int16_t from = 0;
    std::int16_t to = 0;
    bool operator==(const StateEvent&) const = default;
};

// Wash mode, sub-mode, heater, door, sixteen flags and seven pins, all in one packet.
inline constexpr int kMaxStateEvents = 27;

// Everything the events follow, packed into one word: two images with the same word make no
// event, so the usual packet costs one comparison. PINS-out, PINS-in, B0 and B1 lie side by
// side in the image, as do B6 and B7: two loads.
inline std::uint64_t stateWord(const RegisterImage& image) {
    static_assert(offsetof(RegisterImage, regBytes) == offsetof(RegisterImage, portBytes) + 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&image) + offsetof(RegisterImage, portBytes);
    std::uint32_t pinsAndFlags = 0;
    std::uint16_t modes = 0;
    std::memcpy(&pinsAndFlags, bytes + 1, sizeof pinsAndFlags);  // PINS-out, PINS-in, B0, B1
    std::memcpy(&modes, bytes + 3 + 6, sizeof modes);            // B6, B7
    // Of the inputs only the door makes events.
    std::uint32_t doorOnly = 0;
    const unsigned char mask[4] = {0xFF, 1u << kDoorBit, 0xFF, 0xFF};
    std::memcpy(&doorOnly, mask, sizeof doorOnly);
    return std::uint64_t(pinsAndFlags & doorOnly) | std::uint64_t(modes) << 32;
}

// The changes from one packet to the next, in a fixed order: wash mode, sub-mode, heater,
// door, the flags from bit 0, the other output pins from bit 0. Fixed room, so deriving
// them allocates nothing.
struct StateChanges {
    std::array<StateEvent, kMaxStateEvents> events;
    int count = 0;

    bool empty() const { return count == 0; }
    const StateEvent* begin() const { return events.data(); }
    const StateEvent* end() const { return events.data() + count; }
};

// Fills changes with what differs from before to after; returns how many there are.
int deriveStateChanges(const RegisterImage& before, const RegisterImage& after, StateChanges& changes);

// The same as a list, for a caller that keeps them.
std::vector<StateEvent> stateEvents(const RegisterImage& before, const RegisterImage& after);

// What changed, named as the logger's columns name it: "wash mode", "sub-mode", "heating",
// "door open", "flag0 Wrly" ... "flag15" ("flag9" for a flag without a name), and
// "PINS-out bit 0" ... for the pins.
std::string_view stateItemName(const StateEvent& event);

}  // namespace vantor::core
