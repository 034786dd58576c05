// The time fields of records whose times come in order, many to a second: the date, the
// time to the second and the UTC offset are formatted once per second (or when the offset
// changes), the milliseconds written as digits into the text already there. The text is
// what QDateTime gives for the same time, byte for byte.
#pragma once

#include "stamp.h"

#include <cstdint>
#include <cstring>

namespace vantor {

namespace detail {
// "000" to "999", each in four bytes: a record's milliseconds copied, not divided out.
struct MillisDigits {
    char text[1000][4];
};
inline constexpr MillisDigits kMillisDigits = [] {
    MillisDigits d{};
    for (int v = 0; v < 1000; ++v) {
        d.text[v][0] = char('0' + v / 100);
        d.text[v][1] = char('0' + v / 10 % 10);
        d.text[v][2] = char('0' + v % 10);
    }
    return d;
}();
}  // namespace detail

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
        std::memcpy(text.data() + at, detail::kMillisDigits.text[millis], 3);
    }
    const Stamp& atNewSecond(std::int64_t utcMicros, int utcOffsetSeconds);
    void formatSecond(std::int64_t localSecond, std::int64_t utcMicros, int utcOffsetSeconds);

    Stamp stamp_;
    bool valid_ = false;
    bool millisOnly_ = false;
    std::int64_t localSecond_ = 0;
    std::int64_t secondStartMicros_ = 0;  // UTC, when that second began
    int offset_ = 0;
    // The local day the texts hold, when formatSecond wrote them itself: within it only the
    // time of day is written again.
    bool dayWritten_ = false;
    std::int64_t day_ = 0;
    int millis_ = 0;
    // Where the milliseconds' three digits begin in each text; -1 when they have none there.
    int timeMillisAt_ = -1;
    int localMillisAt_ = -1;
};

}  // namespace vantor
