// Text forms of the register captions.
#pragma once

#include "decoder.h"

#include <QString>

#include <cstdint>

namespace vantor::core {

enum DisplayMode : std::uint8_t { kDecimal = 0, kHexadecimal = 1, kBinary = 2 };

// Upper-case hexadecimal digits of value mod 16^digits, zero-filled; "?" beyond 4 digits.
QString hexDigits(std::int32_t value, std::uint8_t digits);
// Binary digits of value mod 2^digits, most significant first.
QString binDigits(std::int32_t value, std::uint8_t digits);

// A radix caption: decimal, "$" and 2/4 hex digits, or "%" and 8/16 binary digits.
// A mode other than 0 to 2 gives empty text.
QString radixText(std::int32_t value, std::uint8_t displayMode, bool word);
QString decimalText(std::int32_t value);

// A register as a screen reader says it, from the captions a sighted user reads: its name,
// the radix caption in words and the decimal caption ("W0, binary 0000000000001100, decimal
// 12"). Without a decimal caption (PORT, DIRS, the pins) the decimal comes from the radix
// caption; a blank caption (the port closed) is left out.
QString spokenRegister(const QString& name, const QString& radixShown, const QString& decimalShown = QString());

// PORT, shown beside the port bytes.
inline std::int32_t portWord(const RegisterImage& image) { return image.dirs() * 256 + image.pinsOut(); }

}  // namespace vantor::core
