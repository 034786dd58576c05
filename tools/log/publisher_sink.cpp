#include "publisher_sink.h"

#include "live_rule_judge.h"

#include <algorithm>

namespace vantor {

namespace {

// How long the end of a published run waits for the broker to take what still waits.
constexpr int kPublishFinishMs = 3000;

}  // namespace

void PublisherSink::take(const PacketBatch& batch) {
    if (!batch.bytes.empty())
        publisher_->bytes(batch.bytes, batch.utcMicros);
    // One message per state's event, without its line end.
    const std::string_view lines = batch.stateEvents;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        publisher_->publishEvent(lines.substr(at, end - at));
        at = end + 1;
    }
    if (batch.violations)
        for (const RuleViolation& v : *batch.violations)
            publisher_->publishAlarm(v.alarm);
}

void PublisherSink::close() { publisher_->finish(kPublishFinishMs); }

}  // namespace vantor
