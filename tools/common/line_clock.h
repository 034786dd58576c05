// When each character goes out on the module's 4800-baud line. The clock is absolute: a
// character's time is counted from the first character of its burst, never from when the
// previous write happened, so rounded sleeps and late wake-ups do not add up over a run.
#pragma once

#include <chrono>
#include <cstdint>

namespace vantor {

class LineClock {
public:
    using Clock = std::chrono::steady_clock;
    // Start, 8 data and stop bits at 4800 baud: 480 characters a second.
    static constexpr std::chrono::nanoseconds duration(std::uint64_t characters) {
        return std::chrono::nanoseconds(static_cast<std::int64_t>(characters * 6'250'000 / 3));
    }
    // Behind by more than this (the process was stopped, the machine suspended), the clock
    // starts over rather than send the missed time's characters in a rush.
    static constexpr auto kMaxLag = std::chrono::seconds(1);

    explicit LineClock(Clock::time_point start = Clock::now()) : burst_(start) {}

    // Characters are ready to go at `when`: a line idle by then starts a new burst there.
    void ready(Clock::time_point when) {
        if (when > due())
            restart(when);
    }
    // When the next character may go out.
    Clock::time_point due() const { return burst_ + duration(sent_); }
    void markSent(std::uint64_t characters) { sent_ += characters; }
    // Called when the next character is about to go out at `now`.
    void catchUp(Clock::time_point now) {
        if (now - due() > kMaxLag)
            restart(now);
    }

private:
    void restart(Clock::time_point at) {
        burst_ = at;
        sent_ = 0;
    }

    Clock::time_point burst_;
    std::uint64_t sent_ = 0;
};

}  // namespace vantor
