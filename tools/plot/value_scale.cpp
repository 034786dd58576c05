/*
 * Maps a lane's value to a y coordinate, with larger values nearer the top.
 */
#include "value_scale.h"

#include <algorithm>

namespace vantor {

double ValueScale::yOf(double v) const {
    const double pad = std::min(6.0, rect.height() / 6);
    // A flat range gets span 1, which avoids dividing by zero.
    const double span = hi > lo ? hi - lo : 1;
    return rect.bottom() - pad - (v - lo) / span * (rect.height() - 2 * pad);
}

}  // namespace vantor
