/*
 * Turns register values into decimal, hexadecimal or binary text. The two fixed-width forms first
 * reduce the value modulo the range of their digits, so higher bits drop out and the width stays
 * constant; decimal text is neither reduced nor padded.
 */
#include "register_display.h"

namespace lumaret {

namespace {
// Values here are never negative, but a floor modulus keeps the digit count exact if one is.
std::int64_t FloorMod(std::int64_t value, std::int64_t modulus) {
    const auto r = value % modulus;
    // C++ gives the remainder the sign of the value: -1 % 256 is -1, and adding 256 makes it 255,
    // or "FF".
    return r < 0 ? r + modulus : r;
}
}  // namespace

QString HexDigits(std::int32_t value, std::uint8_t digits) {
    if (digits > 4)
        return QStringLiteral("?");
    // With two digits the modulus is 256, so 511 becomes 255 and shows as "FF".
    const auto v = FloorMod(value, std::int64_t(1) << (4 * digits));
    return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'), true);
}

QString BinDigits(std::int32_t value, std::uint8_t digits) {
    if (digits > 32)
        digits = 32;
    std::int64_t power = std::int64_t(1) << digits;
    auto v = FloorMod(value, power);
    QString text;
    text.reserve(digits);
    // Takes powers from the highest down. For 5 in four digits: 8 does not fit, 4 does and leaves
    // 1, 2 does not, 1 does, giving "0101".
    for (int i = 0; i < digits; ++i) {
        power /= 2;
        if (v >= power) {
            text += QLatin1Char('1');
            v -= power;
        } else {
            text += QLatin1Char('0');
        }
    }
    return text;
}

QString RadixText(std::int32_t value, std::uint8_t displayMode, bool word) {
    switch (displayMode) {
    case kDecimal:
        return DecimalText(value);
    case kHexadecimal:
        return QLatin1Char('$') + HexDigits(value, word ? 4 : 2);
    case kBinary:
        return QLatin1Char('%') + BinDigits(value, word ? 16 : 8);
    default:
        // An unknown mode shows as empty text.
        return {};
    }
}

QString DecimalText(std::int32_t value) { return QString::number(value); }

}  // namespace lumaret
