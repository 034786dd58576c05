// A log vantor-log wrote, CSV (RFC 4180, a header row) or JSON Lines, back as the register
// images it recorded, each at the record's local time.
#pragma once

#include "decoder.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantor::core {

struct LoggedPacket {
    std::int64_t timeMs = 0;  // ms since the epoch, UTC
    RegisterImage image;
    bool followsGap = false;  // a gap event came before it
};

// Whether text that is no timed capture reads as a log: a JSON object first, or a first
// line of text naming the register columns.
bool looksLikeRecordLog(std::string_view head);

// The records of a whole log into packets (cleared first). Columns are found by name:
// DIRS, PINS-out, PINS-in, B0..B13 and "local time" ("time", the zone's own, when that is
// empty). JSON Lines events among the records hold no registers: a gap or resume marks the
// next record as following a gap, any other event is skipped. False, with why (its line),
// on a record that lacks a register or its time, a value out of a byte's range, or a row of
// the wrong length.
bool readRecordLog(std::string_view text, std::vector<LoggedPacket>& packets, QString& why);

}  // namespace vantor::core
