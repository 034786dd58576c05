// Lengths of time as a user types them on a command line: "90" or "90s", "500ms", "15m", "8h",
// "1.5h", "2d".
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vantor {

// Milliseconds, or none for a text that is not a positive length of time (or one of more than
// a year, which no run is).
std::optional<std::int64_t> durationMillis(const QString& text);

}  // namespace vantor
