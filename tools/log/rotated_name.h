// The names of a rotation's files.
#pragma once

#include <QString>

#include <cstdint>

namespace vantor {

// The file of a rotation that starts at utcMicros: its local time before the extension,
// to the millisecond, so that the names sort by time: night.csv -> night-20240301-031209.514.csv.
QString rotatedName(const QString& name, std::int64_t utcMicros);

}  // namespace vantor
