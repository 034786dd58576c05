// Lengths of time and sizes as a user types them on a command line: "90" or "90s", "500ms",
// "15m", "8h", "1.5h", "2d"; "4096", "512B", "64K", "100M", "2G".
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vantor {

// Milliseconds, or none for a text that is not a positive length of time (or one of more than
// a year, which no run is).
std::optional<std::int64_t> durationMillis(const QString& text);

// Bytes, or none for a text that is not a positive size: a number with B, K, M or G (or KiB,
// MiB, GiB; powers of 1024, upper case, so that "100M" is never taken for minutes), or a bare
// number of bytes.
std::optional<std::int64_t> sizeBytes(const QString& text);

// Whether text is a number with no unit after it ("10", " 1.5 "): where both a size and a
// length of time are taken, such a number says neither.
bool isBareNumber(const QString& text);

}  // namespace vantor
