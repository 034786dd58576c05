// The names of a rotation's files.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vantor {

// --rotate: a new file once one holds this many bytes, or has run this long.
struct RotationLimits {
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> millis;
    bool any() const { return bytes || millis; }
};

// The file of a rotation that starts at utcMicros: its local time before the extension,
// to the millisecond, so that the names sort by time: night.csv -> night-20240301-031209.514.csv.
QString rotatedName(const QString& name, std::int64_t utcMicros);

// The next file of a rotation of name, due at utcMicros: never before the current file's
// start (currentStart), and named after the current file (current, empty for none), a
// millisecond on while the clock has not moved on. *at: when the next file starts.
QString nextRotatedName(const QString& name, std::int64_t utcMicros, std::int64_t currentStart, const QString& current,
                        std::int64_t* at);

}  // namespace vantor
