// A trace read forward in time: the value in force at each of a rising run of times, in
// one pass over its points however many times are asked.
#pragma once

#include "plot_data.h"

namespace vantor {

class TraceCursor {
public:
    explicit TraceCursor(const Trace& trace) : trace_(&trace) {}

    // The value in force at t, 0 before the first point; t must not fall between calls.
    std::int32_t at(double t);

private:
    const Trace* trace_;
    std::size_t next_ = 0;
    std::int32_t value_ = 0;
};

}  // namespace vantor
