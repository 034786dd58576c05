#include "state_event_log.h"

#include "appliance_status.h"
#include "packet_log.h"

#include <cstdio>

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

}  // namespace

void appendStateEventRecord(std::string& out, const lumaret::StateEvent& event, const Stamp& stamp, std::int64_t lineMillis) {
    out += "{\"event\":";
    appendJsonString(out, lumaret::stateItemName(event));
    out += ",\"time\":";
    appendStampText(out, stamp.time);
    out += ",\"local time\":";
    appendStampText(out, stamp.localTime);
    out += ",\"line time s\":";
    if (lineMillis < 0) {
        out += "null";
    } else {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%lld.%03d", static_cast<long long>(lineMillis / 1000),
                      static_cast<int>(lineMillis % 1000));
        out += seconds;
    }
    out += ",\"from\":";
    appendValue(out, event, event.from);
    out += ",\"to\":";
    appendValue(out, event, event.to);
    out += "}\n";
}

void StateEventLog::changed(const lumaret::RegisterImage& image, const Stamp& stamp, std::int64_t lineMillis) {
    const std::uint64_t word = lumaret::stateWord(image);
    if (started_) {
        lumaret::deriveStateChanges(last_, image, changes_);
        for (const lumaret::StateEvent& event : changes_)
            appendStateEventRecord(records_, event, stamp, lineMillis);
        events_ += static_cast<std::uint64_t>(changes_.count);
    }
    last_ = image;
    word_ = word;
    started_ = true;
}

}  // namespace vantor
