#include "state_event_log.h"

#include "appliance_status.h"
#include "packet_log.h"

#include <charconv>

namespace vantor {

namespace {

void appendValue(std::string& out, const lumaret::StateEvent& event, int value) {
    switch (event.item) {
    case lumaret::StateItem::WashMode:
        if (value < 0)
            out += "null";
        else
            appendJsonString(out, lumaret::kWashModeNames[std::size_t(value)]);
        return;
    case lumaret::StateItem::SubMode:
        out += value < 0 ? std::string("null") : std::to_string(value);
        return;
    default:
        out += value ? "true" : "false";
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

void appendRecord(std::string& out, const lumaret::StateEvent& event, std::string_view timeFields) {
    out += "{\"event\":";
    appendJsonString(out, lumaret::stateItemName(event));
    out += timeFields;
    out += ",\"from\":";
    appendValue(out, event, event.from);
    out += ",\"to\":";
    appendValue(out, event, event.to);
    out += "}\n";
}

}  // namespace

void appendStateEventRecord(std::string& out, const lumaret::StateEvent& event, const Stamp& stamp, std::int64_t lineMillis) {
    std::string timeFields;
    appendTimeFields(timeFields, stamp, lineMillis);
    appendRecord(out, event, timeFields);
}

void StateEventLog::changed(const lumaret::RegisterImage& image, const Stamp& stamp, std::int64_t lineMillis) {
    const std::uint64_t word = lumaret::stateWord(image);
    if (started_) {
        lumaret::deriveStateChanges(last_, image, changes_);
        if (!changes_.empty()) {
            timeFields_.clear();
            appendTimeFields(timeFields_, stamp, lineMillis);
        }
        for (const lumaret::StateEvent& event : changes_)
            appendRecord(records_, event, timeFields_);
        events_ += static_cast<std::uint64_t>(changes_.count);
    }
    last_ = image;
    word_ = word;
    started_ = true;
}

}  // namespace vantor
