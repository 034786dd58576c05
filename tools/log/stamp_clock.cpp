/*
 * Makes the time texts when at() cannot reuse the second it holds. atNewSecond() splits the time
 * into local second and milliseconds, has formatSecond() renew the texts and then writes the
 * milliseconds into both. The texts, the positions of their milliseconds and the second's start
 * are shared with at(), so they have to change together.
 */
#include "stamp_clock.h"

#include "packet_log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vantor {

namespace {

// Floor division: a time before 1970 still falls in its own millisecond and second.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Where "HH:mm:ss" begins in "yyyy-MM-dd HH:mm:ss.zzz" and "yyyy-MM-ddTHH:mm:ss.zzz+hh:mm".
constexpr std::size_t kClockAt = 11;

// Fills from the right with leading zeros, 7 in two digits giving "07", and returns the place
// after them.
char* digits(char* to, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        to[i] = char('0' + value % 10);
        value /= 10;
    }
    return to + count;
}

}  // namespace

const Stamp& StampClock::atNewSecond(std::int64_t utcMicros, int utcOffsetSeconds) {
    const std::int64_t localMillis = floorDiv(utcMicros, 1000) + std::int64_t(utcOffsetSeconds) * 1000;
    const std::int64_t second = floorDiv(localMillis, 1000);
    // Floored, this is never negative: one microsecond before 1970 is second -1 and millisecond
    // 999.
    millis_ = int(localMillis - second * 1000);
    millisOnly_ = valid_ && second == localSecond_ && utcOffsetSeconds == offset_;
    if (!millisOnly_)
        formatSecond(second, utcMicros, utcOffsetSeconds);
    // Back in UTC, so that at() can compare utcMicros directly: local second 3600 at offset 3600
    // starts at 0.
    secondStartMicros_ = (second - utcOffsetSeconds) * 1'000'000;
    putMillis(stamp_.time, timeMillisAt_, millis_);
    putMillis(stamp_.localTime, localMillisAt_, millis_);
    return stamp_;
}

void StampClock::formatSecond(std::int64_t localSecond, std::int64_t utcMicros, int utcOffsetSeconds) {
    using namespace std::chrono;
    // Taken before offset_ is overwritten; a new offset changes the end of localTime, so the whole
    // text is made again.
    const bool sameOffset = valid_ && offset_ == utcOffsetSeconds;
    valid_ = true;
    localSecond_ = localSecond;
    offset_ = utcOffsetSeconds;
    const std::int64_t day = floorDiv(localSecond, 86400);
    const auto inDay = unsigned(localSecond - day * 86400);
    if (dayWritten_ && sameOffset && day == day_) {
        // "HH:mm:ss" at the same place in both texts.
        char clock[8];
        digits(clock, inDay / 3600, 2);
        clock[2] = ':';
        digits(clock + 3, inDay / 60 % 60, 2);
        clock[5] = ':';
        digits(clock + 6, inDay % 60, 2);
        std::memcpy(stamp_.time.data() + kClockAt, clock, sizeof clock);
        std::memcpy(stamp_.localTime.data() + kClockAt, clock, sizeof clock);
        return;
    }
    // Stays false if the branch below returns, so the next second is not patched at kClockAt into
    // a text of another layout.
    dayWritten_ = false;
    const year_month_day date{sys_days{days{day}}};
    const int year = int(date.year());
    if (year < 1 || year > 9999 || std::abs(utcOffsetSeconds) >= 100 * 3600) {
        // Outside four-digit years and two-digit hours QDateTime has its own forms: taken
        // from it as they are.
        stamp_ = stampAt(utcMicros, utcOffsetSeconds);
        const auto lastDot = [](const std::string& text) {
            const auto dot = text.rfind('.');
            // Three characters must follow the dot; otherwise -1 makes putMillis() leave the text
            // alone.
            return dot == std::string::npos || dot + 4 > text.size() ? -1 : int(dot + 1);
        };
        timeMillisAt_ = lastDot(stamp_.time);
        localMillisAt_ = lastDot(stamp_.localTime);
        return;
    }
    // "yyyy-MM-dd HH:mm:ss.zzz", then "yyyy-MM-ddTHH:mm:ss.zzz+hh:mm".
    char text[32];
    char* to = digits(text, unsigned(year), 4);
    *to++ = '-';
    to = digits(to, unsigned(date.month()), 2);
    *to++ = '-';
    to = digits(to, unsigned(date.day()), 2);
    *to++ = ' ';
    to = digits(to, inDay / 3600, 2);
    *to++ = ':';
    to = digits(to, inDay / 60 % 60, 2);
    *to++ = ':';
    to = digits(to, inDay % 60, 2);
    *to++ = '.';
    timeMillisAt_ = int(to - text);
    // Only holds the place: atNewSecond() writes the real milliseconds over it.
    to = digits(to, 0, 3);
    stamp_.time.assign(text, std::size_t(to - text));
    // The second text reuses the first up to its milliseconds; just the 'T' differs, and the
    // offset is added behind.
    text[10] = 'T';
    // The sign is written apart from the size: -12600 seconds are 210 minutes, so "-03:30".
    const int minutes = std::abs(utcOffsetSeconds) / 60;
    *to++ = utcOffsetSeconds < 0 ? '-' : '+';
    to = digits(to, unsigned(minutes / 60), 2);
    *to++ = ':';
    to = digits(to, unsigned(minutes % 60), 2);
    stamp_.localTime.assign(text, std::size_t(to - text));
    localMillisAt_ = timeMillisAt_;
    dayWritten_ = true;
    day_ = day;
}

}  // namespace vantor
