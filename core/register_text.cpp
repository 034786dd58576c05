#include "register_text.h"

#include <algorithm>

namespace vantor::core {

namespace {
// Values here are never negative, but a floor modulus keeps the digit count exact if one is.
std::int64_t floorMod(std::int64_t value, std::int64_t modulus) {
    const auto r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// The prefix (none when 0) and the low digits of value in base 2^bits, most significant
// first, made in one string: a tick makes some forty of them.
QString paddedDigits(char prefix, std::int32_t value, int digits, int bits) {
    static constexpr char kDigit[] = "0123456789ABCDEF";
    auto v = std::uint64_t(floorMod(value, std::int64_t(1) << (bits * digits)));
    const int lead = prefix ? 1 : 0;
    QString text(lead + digits, Qt::Uninitialized);
    QChar* out = text.data();
    if (prefix)
        out[0] = QLatin1Char(prefix);
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    for (int i = lead + digits - 1; i >= lead; --i, v >>= bits)
        out[i] = QLatin1Char(kDigit[v & mask]);
    return text;
}
}  // namespace

QString hexDigits(std::int32_t value, std::uint8_t digits) {
    if (digits > 4)
        return QStringLiteral("?");
    return paddedDigits(0, value, digits, 4);
}

QString binDigits(std::int32_t value, std::uint8_t digits) { return paddedDigits(0, value, std::min<int>(digits, 32), 1); }

QString radixText(std::int32_t value, std::uint8_t displayMode, bool word) {
    switch (displayMode) {
    case kDecimal:
        return decimalText(value);
    case kHexadecimal:
        return paddedDigits('$', value, word ? 4 : 2, 4);
    case kBinary:
        return paddedDigits('%', value, word ? 16 : 8, 1);
    default:
        return {};
    }
}

QString decimalText(std::int32_t value) { return QString::number(value); }

QString spokenRegister(const QString& name, const QString& radixShown, const QString& decimalShown) {
    QString spoken = name;
    QString decimal = decimalShown.trimmed();
    const QString radix = radixShown.trimmed();
    bool known = false;
    if (radix.startsWith(QLatin1Char('%')) || radix.startsWith(QLatin1Char('$'))) {
        const bool binary = radix.startsWith(QLatin1Char('%'));
        const QString digits = radix.mid(1);
        spoken += (binary ? QStringLiteral(", binary ") : QStringLiteral(", hexadecimal ")) + digits;
        const qulonglong value = digits.toULongLong(&known, binary ? 2 : 16);
        if (decimal.isEmpty() && known)
            decimal = QString::number(value);
    } else if (!radix.isEmpty() && decimal.isEmpty()) {
        decimal = radix;  // the decimal radix is its own decimal
    }
    if (!decimal.isEmpty()) {
        // Zero-filled in the box ("000012"), said as a number.
        const qulonglong value = decimal.toULongLong(&known, 10);
        spoken += QStringLiteral(", decimal ") + (known ? QString::number(value) : decimal);
    }
    return spoken;
}

}  // namespace vantor::core
