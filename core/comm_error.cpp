/*
 * Builds the error, copying detail as UTF-8 for what() before moving it away.
 */
#include "comm_error.h"

#include <utility>

namespace vantor::core {

CommError::CommError(Kind kind, QString device, QString detail)
    : std::runtime_error(detail.toStdString()), kind_(kind), device_(std::move(device)), detail_(std::move(detail)) {}

}  // namespace vantor::core
