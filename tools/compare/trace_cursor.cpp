/*
 * Steps forward through a trace, keeping the last value passed.
 */
#include "trace_cursor.h"

namespace vantor {

std::int32_t TraceCursor::at(double t) {
    while (next_ < trace_->size() && trace_->t[next_] <= t)
        value_ = trace_->v[next_++];
    return value_;
}

}  // namespace vantor
