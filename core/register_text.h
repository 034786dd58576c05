// Text forms of the register captions.
#pragma once

#include "decoder.h"

#include <QString>

#include <cstdint>

namespace lumaret {

enum DisplayMode : std::uint8_t { kDecimal = 0, kHexadecimal = 1, kBinary = 2 };

// Upper-case hexadecimal digits of value mod 16^digits, zero-filled; "?" beyond 4 digits.
QString hexDigits(std::int32_t value, std::uint8_t digits);
// Binary digits of value mod 2^digits, most significant first.
QString binDigits(std::int32_t value, std::uint8_t digits);

// A radix caption: decimal, "$" and 2/4 hex digits, or "%" and 8/16 binary digits.
// A mode other than 0 to 2 gives empty text.
QString radixText(std::int32_t value, std::uint8_t displayMode, bool word);
QString decimalText(std::int32_t value);

// PORT, shown beside the port bytes.
inline std::int32_t portWord(const RegisterImage& image) { return image.dirs() * 256 + image.pinsOut(); }

}  // namespace lumaret
