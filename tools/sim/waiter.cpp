/*
 * Sleeps in slices of at most a second until the deadline or a wake request, both giving true, or
 * until a stop is caught, giving false.
 */
#include "waiter.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <time.h>

namespace vantor {

bool Waiter::until(Clock::time_point when) {
    while (!stop_.wasCaught()) {
        // True may therefore come before the deadline; callers tell the cases apart by woken() or
        // the clock.
        if (woken())
            return true;
        const auto now = Clock::now();
        if (now >= when)
            return true;
        // A signal ends ppoll early, so a wake request is seen at once.
        const auto rest = std::min<Clock::duration>(when - now, std::chrono::seconds(1));
        // ppoll rejects nanoseconds of a full second or more: 250 ms becomes 0 s and 250000000 ns.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd p{stop_.readFd(), POLLIN, 0};
        ::ppoll(&p, 1, &timeout, nullptr);
        if (p.revents & POLLIN)
            stop_.drain();
    }
    return false;
}

}  // namespace vantor
