// The virtual module's sleeps: until a time comes, cut short by a stop signal, and by a
// request (the port to drop) where one is given.
#pragma once

#include "line_clock.h"
#include "signal_pipe.h"

#include <csignal>

namespace vantor {

class Waiter {
public:
    using Clock = LineClock::Clock;

    // wake, when given, ends a wait early (true) while it is non-zero.
    explicit Waiter(vantor::core::SignalPipe& stop, const volatile std::sig_atomic_t* wake = nullptr)
        : stop_(stop), wake_(wake) {}

    // Sleeps until the time comes; false as soon as a stop signal arrives.
    bool until(Clock::time_point when);
    bool waitFor(Clock::duration d) { return until(Clock::now() + d); }
    // True while a wake request is pending.
    bool woken() const { return wake_ != nullptr && *wake_ != 0; }

private:
    vantor::core::SignalPipe& stop_;
    const volatile std::sig_atomic_t* wake_;
};

}  // namespace vantor
