// The time fields of records whose times come in order, many to a second: the date, the
// time to the second and the UTC offset are formatted once per second (or when the offset
// changes), the milliseconds written as digits into the text already there. The text is
// what QDateTime gives for the same time, byte for byte.
#pragma once

#include "stamp.h"

#include <cstdint>

namespace vantor {

class StampClock {
public:
    // The stamp of a packet that arrived at utcMicros, in the zone utcOffsetSeconds east of
    // UTC (as stampAt gives it); valid until the next call.
    // Inlined for the common case, a time within the second of the last one.
    [[gnu::always_inline]] const Stamp& at(std::int64_t utcMicros, int utcOffsetSeconds) {
        if (valid_ && utcOffsetSeconds == offset_ && utcMicros >= secondStartMicros_ &&
            utcMicros - secondStartMicros_ < 1'000'000) {
            millisOnly_ = true;
            millis_ = int((utcMicros - secondStartMicros_) / 1000);
            putMillis(stamp_.time, timeMillisAt_, millis_);
            putMillis(stamp_.localTime, localMillisAt_, millis_);
            return stamp_;
        }
        return atNewSecond(utcMicros, utcOffsetSeconds);
    }
    // Whether the last at() changed only the milliseconds of the one before.
    bool millisOnly() const { return millisOnly_; }
    // The milliseconds of the last at(), 0 to 999.
    int millis() const { return millis_; }
    // Where the milliseconds' three digits begin in the stamp's time and local time; -1 for
    // none.
    int timeMillisAt() const { return timeMillisAt_; }
    int localMillisAt() const { return localMillisAt_; }

private:
    static void putMillis(std::string& text, int at, int millis) {
        if (at < 0)
            return;
        char* to = text.data() + at;
        to[0] = char('0' + millis / 100);
        to[1] = char('0' + millis / 10 % 10);
        to[2] = char('0' + millis % 10);
    }
    const Stamp& atNewSecond(std::int64_t utcMicros, int utcOffsetSeconds);
    void formatSecond(std::int64_t localSecond, std::int64_t utcMicros, int utcOffsetSeconds);

    Stamp stamp_;
    bool valid_ = false;
    bool millisOnly_ = false;
    std::int64_t localSecond_ = 0;
    std::int64_t secondStartMicros_ = 0;  // UTC, when that second began
    int offset_ = 0;
    int millis_ = 0;
    // Where the milliseconds' three digits begin in each text; -1 when they have none there.
    int timeMillisAt_ = -1;
    int localMillisAt_ = -1;
};

}  // namespace vantor
