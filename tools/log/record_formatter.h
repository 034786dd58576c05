// One record per register image, as a CSV record (RFC 4180) or a JSON Lines object, with
// the fields the logger writes.
#pragma once

#include "decoder.h"
#include "record_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor {

enum class OutputFormat { Csv, JsonLines };

// A capture position as milliseconds of line time (its `line time s`), or -1 for none (-1).
std::int64_t lineMillisOf(std::int64_t lineOffset);

// When the records of one batch were decoded, read from the clock once per batch.
struct Stamp {
    std::string time;       // the `time` column: local time, "yyyy-MM-dd HH:mm:ss.zzz"
    std::string localTime;  // the `local time` column: ISO 8601 with the UTC offset; empty for none
};
// Writes records, one per register image.
class RecordFormatter {
public:
    explicit RecordFormatter(OutputFormat format = OutputFormat::Csv);

    // A stamp's field, quoted as the format needs, also in room of a fixed size: a record
    // copies it whole, in a few moves, unless it is longer.
    struct StampField {
        static constexpr std::size_t kSlot = 48;
        std::string text;
        char slot[kSlot] = {};
        void set(std::string value);
    };

    // Before the records of a batch.
    void setStamp(const Stamp& stamp);
    // One record, line end included. lineOffset is where the packet began in a capture (its
    // `line time s`), or -1 for none.
    void append(RecordBuffer& out, const lumaret::RegisterImage& image, std::int64_t lineOffset = -1);
    // The same with the `line time s` in milliseconds, or -1 for none.
    void appendAt(RecordBuffer& out, const lumaret::RegisterImage& image, std::int64_t lineMillis);

private:
    OutputFormat format_;
    StampField time_;
    StampField localTime_;
};

}  // namespace vantor
