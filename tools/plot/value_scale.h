// A lane's value range mapped onto its height.
#pragma once

#include <QRectF>

namespace vantor {

struct ValueScale {
    QRectF rect;
    double lo, hi;
    double yOf(double v) const;
};

}  // namespace vantor
