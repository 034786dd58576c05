// What one read makes on its way from the source to the sinks: the bytes as they arrived,
// the records of the packets they completed and the state's changes in those packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vantor {

struct RuleViolation;

struct PacketBatch {
    std::string_view bytes;        // as read from a live line; empty from a capture and at the end
    std::int64_t utcMicros = 0;    // when bytes arrived
    std::string_view records;      // one record per packet completed, in the log's format
    std::string_view stateEvents;  // their state's events, when a sink asked for them
    std::size_t packets = 0;
    // Where in bytes the last packet completed ends: a cut there splits no packet.
    std::size_t cut = 0;
    // With --rules: the violations that ended with these packets (or at the gap or the end).
    const std::vector<RuleViolation>* violations = nullptr;
};

}  // namespace vantor
