// One record per register image, as a CSV record (RFC 4180) or a JSON Lines object, with
// the fields the logger writes.
#pragma once

#include "decoder.h"
#include "record_buffer.h"
#include "stamp.h"
#include "stamp_clock.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor {

enum class OutputFormat { Csv, JsonLines };

// Characters per second on the module's 4800-baud 8N1 line: what a capture's positions
// are converted to seconds with.
inline constexpr int kLineBytesPerSecond = 480;

// A capture position as milliseconds of line time (its `line time s`), rounded: one character
// lasts 2.083 ms, so each position keeps its own value. -1 for none (-1). Inline: it runs for
// every record.
inline std::int64_t lineMillisOf(std::int64_t lineOffset) {
    if (lineOffset < 0)
        return -1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(lineOffset) * 1000 + kLineBytesPerSecond / 2) /
                                     kLineBytesPerSecond);
}

// Writes records, one per register image.
class RecordFormatter {
public:
    explicit RecordFormatter(OutputFormat format = OutputFormat::Csv);

    // A stamp's field, quoted as the format needs, also in room of a fixed size: a record
    // copies it whole, in a few moves, unless it is longer. The slot alone is written to
    // when it holds the field (setStampAt's milliseconds).
    struct StampField {
        static constexpr std::size_t kSlot = 48;
        std::string text;
        char slot[kSlot] = {};
        void set(std::string value);
    };

    // Before the records of a batch.
    void setStamp(const Stamp& stamp);
    // Before a record that arrived at utcMicros, in the zone utcOffsetSeconds east of UTC:
    // its stamp as stampAt gives it, formatted whole only when its second differs from the
    // last one's. Returns the stamp, valid until the next call.
    const Stamp& setStampAt(std::int64_t utcMicros, int utcOffsetSeconds);
    // One record, line end included. lineOffset is where the packet began in a capture (its
    // `line time s`), or -1 for none.
    void append(RecordBuffer& out, const vantor::core::RegisterImage& image, std::int64_t lineOffset = -1);
    // The same with the `line time s` in milliseconds, or -1 for none.
    void appendAt(RecordBuffer& out, const vantor::core::RegisterImage& image, std::int64_t lineMillis);

private:
    OutputFormat format_;
    StampField time_;
    StampField localTime_;
    StampClock clock_;
    bool stampFromClock_ = false;  // the fields hold the clock's last stamp
};

}  // namespace vantor
