/*
 * Compares two register images and reports each difference as a StateEvent, then gives those
 * events their display names. deriveStateChanges does the comparison into the caller's fixed
 * buffer, and stateEvents copies that buffer into a vector. stateItemName hands out views into a
 * table built once and kept until the program ends.
 */
#include "state_events.h"

#include <string>

namespace vantor::core {

namespace {

constexpr int kB6WashMode = 6, kB7SubMode = 7;
constexpr int kFirstWashingMode = 3;  // as writeSubMode: Wash and above carry a sub-mode
constexpr int kFlagCount = 16, kPinCount = 8;

// -1 lies outside the byte range, so going from mode 2 to 3 with B7 at 0 is an event from -1 to 0,
// while a change of B7 below mode 3 makes none.
int subModeOf(const RegisterImage& image) {
    return image.regBytes[kB6WashMode] >= kFirstWashingMode ? image.regBytes[kB7SubMode] : -1;
}

struct Names {
    std::array<std::string, kFlagCount> flags;
    std::array<std::string, kPinCount> pins;
    Names() {
        // As the log's flag columns: the bit, and the name where the flag has one.
        for (int k = 0; k < kFlagCount; ++k) {
            const std::string_view name = kFlagNames[std::size_t(k)];
            flags[std::size_t(k)] = "flag" + std::to_string(k) + (name == "n/a" ? "" : " " + std::string(name));
        }
        for (int k = 0; k < kPinCount; ++k)
            pins[std::size_t(k)] = "PINS-out bit " + std::to_string(k);
    }
};

const Names& names() {
    static const Names made;
    return made;
}

}  // namespace

int deriveStateChanges(const RegisterImage& before, const RegisterImage& after, StateChanges& changes) {
    changes.count = 0;
    // Whatever is compared below must also be part of stateWord, or its changes are lost here.
    if (stateWord(before) == stateWord(after))
        return 0;
    // There is no bounds test: 4 single items, 16 flags and 7 pins exactly fill the 27 places, so
    // a new item needs a larger kMaxStateEvents.
    const auto add = [&](StateItem item, int bit, int from, int to) {
        if (from != to)
            changes.events[std::size_t(changes.count++)] = StateEvent{item, std::int8_t(bit), std::int16_t(from),
                                                                      std::int16_t(to)};
    };
    add(StateItem::WashMode, -1, washModeIndex(before), washModeIndex(after));
    add(StateItem::SubMode, -1, subModeOf(before), subModeOf(after));
    add(StateItem::Heater, -1, heaterOn(before), heaterOn(after));
    add(StateItem::Door, -1, doorOpen(before), doorOpen(after));
    const auto edges = [&](StateItem item, unsigned from, unsigned to, int bits, int skip) {
        // Only the bits that moved are visited.
        for (unsigned moved = from ^ to; moved != 0; moved &= moved - 1) {
            // From 0101 to 0110 the moved bits are 0011: bit 0 is told as 1 to 0, then bit 1 as 0
            // to 1.
            const int bit = __builtin_ctz(moved);
            if (bit < bits && bit != skip)
                add(item, bit, int(from >> bit) & 1, int(to >> bit) & 1);
        }
    };
    // B1 forms the upper half, so its bit 0 is flag 8.
    edges(StateItem::Flag, unsigned(before.regBytes[0]) | unsigned(before.regBytes[1]) << 8,
          unsigned(after.regBytes[0]) | unsigned(after.regBytes[1]) << 8, kFlagCount, -1);
    // The heater bit is skipped because it was already added as StateItem::Heater.
    edges(StateItem::OutputPin, before.pinsOut(), after.pinsOut(), kPinCount, kHeaterBit);
    return changes.count;
}

std::vector<StateEvent> stateEvents(const RegisterImage& before, const RegisterImage& after) {
    StateChanges changes;
    deriveStateChanges(before, after, changes);
    return {changes.begin(), changes.end()};
}

std::string_view stateItemName(const StateEvent& event) {
    switch (event.item) {
    case StateItem::WashMode:
        return "wash mode";
    case StateItem::SubMode:
        return "sub-mode";
    case StateItem::Heater:
        return "heating";
    case StateItem::Door:
        return "door open";
    case StateItem::Flag:
        // A bit out of range, such as the default -1, gets the bare word instead of an index past
        // the table.
        return event.bit >= 0 && event.bit < kFlagCount ? std::string_view(names().flags[std::size_t(event.bit)])
                                                        : std::string_view("flag");
    case StateItem::OutputPin:
        return event.bit >= 0 && event.bit < kPinCount ? std::string_view(names().pins[std::size_t(event.bit)])
                                                       : std::string_view("PINS-out");
    }
    return {};
}

}  // namespace vantor::core
