#include "state_event_log.h"

#include "appliance_status.h"
#include "packet_log.h"

#include <array>
#include <charconv>
#include <string_view>

namespace vantor {

namespace {

// What every record is made of that does not depend on the packet, written once: a stream
// whose every packet changes gives a record per change, so each is a few copies.
struct Pieces {
    // `{"event":"flag0 Wrly"` for each item and bit, see leadIndex.
    std::array<std::string, 4 + 16 + 8> leads;
    // `"Off"` and so on, and `null` for a mode without a name (last).
    std::array<std::string, vantor::core::kWashModeNames.size() + 1> modes;
    Pieces() {
        for (int i = 0; i < int(leads.size()); ++i) {
            vantor::core::StateEvent e;
            e.item = i < 4    ? vantor::core::StateItem(i)
                     : i < 20 ? vantor::core::StateItem::Flag
                              : vantor::core::StateItem::OutputPin;
            e.bit = std::int8_t(i < 4 ? -1 : i < 20 ? i - 4 : i - 20);
            leads[std::size_t(i)] = "{\"event\":";
            appendJsonString(leads[std::size_t(i)], vantor::core::stateItemName(e));
        }
        for (std::size_t m = 0; m < vantor::core::kWashModeNames.size(); ++m)
            appendJsonString(modes[m], vantor::core::kWashModeNames[m]);
        modes.back() = "null";
    }
    static std::size_t leadIndex(const vantor::core::StateEvent& e) {
        switch (e.item) {
        case vantor::core::StateItem::Flag:
            return 4 + std::size_t(e.bit & 15);
        case vantor::core::StateItem::OutputPin:
            return 20 + std::size_t(e.bit & 7);
        default:
            return std::size_t(e.item);
        }
    }
};
const Pieces& pieces() {
    static const Pieces made;
    return made;
}
// Made as the program loads, so a record reads them without a guard.
const Pieces& kPieces = pieces();

void appendValue(std::string& out, const vantor::core::StateEvent& event, int value) {
    switch (event.item) {
    case vantor::core::StateItem::WashMode:
        out +=
            kPieces.modes[value >= 0 && value < int(vantor::core::kWashModeNames.size()) ? std::size_t(value)
                                                                                         : vantor::core::kWashModeNames.size()];
        return;
    case vantor::core::StateItem::SubMode:
        if (value < 0) {
            out += "null";
        } else {
            char digits[8];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        }
        return;
    default:
        out += value ? std::string_view("true") : std::string_view("false");
    }
}

void appendStampText(std::string& out, const std::string& text) {
    if (text.empty())
        out += "null";
    else
        appendJsonString(out, text);
}

// `,"time":...,"local time":...,"line time s":...`: the same for every event of a packet.
void appendTimeFields(std::string& out, const Stamp& stamp, std::int64_t lineMillis) {
    out += ",\"time\":";
    appendStampText(out, stamp.time);
    out += ",\"local time\":";
    appendStampText(out, stamp.localTime);
    out += ",\"line time s\":";
    if (lineMillis < 0) {
        out += "null";
        return;
    }
    char seconds[32];
    char* end = std::to_chars(seconds, seconds + 24, lineMillis / 1000).ptr;
    const int frac = static_cast<int>(lineMillis % 1000);
    *end++ = '.';
    *end++ = char('0' + frac / 100);
    *end++ = char('0' + frac / 10 % 10);
    *end++ = char('0' + frac % 10);
    out.append(seconds, end);
}

void appendRecord(std::string& out, const vantor::core::StateEvent& event, std::string_view timeFields) {
    // A flag's, a pin's, the heater's or the door's edge has one of two endings.
    static constexpr std::string_view kRises = ",\"from\":false,\"to\":true}\n";
    static constexpr std::string_view kFalls = ",\"from\":true,\"to\":false}\n";
    out += kPieces.leads[Pieces::leadIndex(event)];
    out += timeFields;
    if (event.item != vantor::core::StateItem::WashMode && event.item != vantor::core::StateItem::SubMode) {
        out += event.to ? kRises : kFalls;
        return;
    }
    out += ",\"from\":";
    appendValue(out, event, event.from);
    out += ",\"to\":";
    appendValue(out, event, event.to);
    out += "}\n";
}

}  // namespace

void StateEventLog::changed(const vantor::core::RegisterImage& image, const Stamp& stamp, std::int64_t lineMillis) {
    const std::uint64_t word = vantor::core::stateWord(image);
    if (started_) {
        vantor::core::deriveStateChanges(last_, image, changes_);
        if (!changes_.empty()) {
            timeFields_.clear();
            appendTimeFields(timeFields_, stamp, lineMillis);
        }
        for (const vantor::core::StateEvent& event : changes_)
            appendRecord(records_, event, timeFields_);
    }
    last_ = image;
    word_ = word;
    started_ = true;
}

}  // namespace vantor
