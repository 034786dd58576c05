#include "conversions.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace tovrin {

namespace {

// Whole-part digits beyond this cannot be a finite double (DBL_MAX has 309).
constexpr qsizetype kMaxWholeDigits = 309;
// Fraction digits kept for the conversion; a dropped non-zero tail is kept
// as one sticky digit so that the correctly rounded result is unchanged.
constexpr qsizetype kMaxFractionDigits = 1100;

// A finite non-zero double as its 15 significant decimal digits:
// value = d1.d2d3... * 10^exponent, trailing zeros removed.
struct Significant {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Significant significantDigits(double value) {
    // to_chars is locale-independent and rounds correctly to nearest.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string text(buffer, result.ptr);

    Significant s;
    std::size_t pos = 0;
    if (text[pos] == '-') {
        s.negative = true;
        ++pos;
    }
    const std::size_t e = text.find('e', pos);
    for (std::size_t i = pos; i < e; ++i) {
        if (text[i] != '.')
            s.digits.push_back(text[i]);
    }
    s.exponent = std::stoi(text.substr(e + 1));
    while (s.digits.size() > 1 && s.digits.back() == '0')
        s.digits.pop_back();
    return s;
}

// Splits the digits into whole part (no leading zeros, empty below 1) and
// fraction (no trailing zeros beyond those of the digits).
void fixedPoint(const Significant& s, std::string& whole, std::string& fraction) {
    const int wholeLength = s.exponent + 1;
    if (wholeLength > 0) {
        whole = s.digits.substr(0, std::min<std::size_t>(s.digits.size(), wholeLength));
        whole.append(wholeLength - whole.size(), '0');
        fraction = s.digits.size() > std::size_t(wholeLength) ? s.digits.substr(wholeLength) : std::string();
    } else {
        whole.clear();
        fraction = std::string(-wholeLength, '0') + s.digits;
    }
}

double finiteOrLargest(double value) {
    if (std::isinf(value))
        return std::copysign(DBL_MAX, value);
    return value;
}

}  // namespace

double roundHalfEven(double value) {
    if (!std::isfinite(value))
        return value;
    // value - trunc(value) is exact, so a tie is recognised exactly.
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

QString binaryText(double n, bool word) {
    const int width = word ? 16 : 8;
    const double largest = word ? 65535.0 : 255.0;

    const double rounded = roundHalfEven(n);
    if (std::isnan(rounded))
        return QString(width, QLatin1Char('0'));
    // Checked before the conversion to an integer, which could not hold it.
    if (std::fabs(rounded) > largest)
        return QString(width, QLatin1Char('1'));

    qint32 r = static_cast<qint32>(rounded);
    QString digits;
    while (r != 0) {
        // Truncating halving and a non-zero remainder for odd negatives make
        // a negative value give the digits of its magnitude.
        digits.prepend(r % 2 != 0 ? QLatin1Char('1') : QLatin1Char('0'));
        r /= 2;
    }
    return QString(width - digits.size(), QLatin1Char('0')) + digits;
}

qint32 composeWord(quint8 high, quint8 low) { return qint32(high) * 256 + qint32(low); }

qint16 filterDigitKey(qint16 code) {
    if ((code >= 48 && code <= 57) || code == 8)
        return code;
    return 0;
}

double leadingNumber(QStringView text) {
    const qsizetype length = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < length && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    auto isDigit = [&](qsizetype at) { return at < length && text[at] >= u'0' && text[at] <= u'9'; };

    std::string whole;
    qsizetype wholeDigits = 0;
    bool anyDigit = false;
    for (; isDigit(i); ++i) {
        anyDigit = true;
        if (whole.empty() && text[i] == u'0')
            continue;  // leading zero
        ++wholeDigits;
        if (wholeDigits <= kMaxWholeDigits + 1)
            whole.push_back(char(text[i].unicode()));
    }

    std::string fraction;
    if (i < length && text[i] == u'.') {
        ++i;
        bool droppedNonZero = false;
        for (; isDigit(i); ++i) {
            anyDigit = true;
            if (qsizetype(fraction.size()) < kMaxFractionDigits)
                fraction.push_back(char(text[i].unicode()));
            else if (text[i] != u'0')
                droppedNonZero = true;
        }
        if (droppedNonZero)
            fraction.push_back('1');
    }

    if (!anyDigit)
        return 0.0;
    if (wholeDigits > kMaxWholeDigits)
        return negative ? -DBL_MAX : DBL_MAX;

    std::string number = whole.empty() ? std::string("0") : whole;
    if (!fraction.empty())
        number += '.' + fraction;

    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range)
        value = whole.empty() ? 0.0 : DBL_MAX;  // underflow or overflow
    else if (result.ec != std::errc())
        value = 0.0;

    if (value == 0.0)
        return 0.0;  // no "-0" anywhere downstream
    return negative ? -value : value;
}

quint8 roundByte(double value) {
    const double rounded = roundHalfEven(value);
    if (std::isnan(rounded) || rounded <= 0.0)
        return 0;
    if (rounded >= 255.0)
        return 255;
    return static_cast<quint8>(rounded);
}

QString wholeNumberText(quint32 value) { return QString::number(value); }

QString countText(double count) {
    if (std::isnan(count) || count == 0.0)
        return QStringLiteral("0");
    const Significant s = significantDigits(finiteOrLargest(count));
    std::string whole, fraction;
    fixedPoint(s, whole, fraction);

    std::string text = s.negative ? "-" : "";
    text += whole;
    if (!fraction.empty())
        text += '.' + fraction;
    return QString::fromStdString(text);
}

QString minutesText(double minutes) {
    if (std::isnan(minutes) || minutes == 0.0)
        return QStringLiteral(".000");

    // Rounding the 15 significant digits, not the binary value, lets a value
    // such as 0.1125 (1.5 counts) count as the half-way case it stands for.
    const Significant s = significantDigits(finiteOrLargest(minutes));
    std::string whole, fraction;
    fixedPoint(s, whole, fraction);
    if (fraction.size() < 3)
        fraction.append(3 - fraction.size(), '0');

    std::string kept = whole + fraction.substr(0, 3);
    const std::string rest = fraction.substr(3);
    bool up = false;
    if (!rest.empty()) {
        if (rest[0] > '5')
            up = true;
        else if (rest[0] == '5')
            up = rest.find_first_not_of('0', 1) != std::string::npos || (kept.back() - '0') % 2 != 0;
    }
    if (up) {
        std::size_t at = kept.size();
        while (at > 0) {
            --at;
            if (kept[at] == '9') {
                kept[at] = '0';
            } else {
                ++kept[at];
                break;
            }
            if (at == 0)
                kept.insert(kept.begin(), '1');
        }
    }

    std::string wholePart = kept.substr(0, kept.size() - 3);
    const std::string decimals = kept.substr(kept.size() - 3);
    wholePart.erase(0, wholePart.find_first_not_of('0') == std::string::npos ? wholePart.size()
                                                                             : wholePart.find_first_not_of('0'));
    const bool isZero = wholePart.empty() && decimals == "000";

    std::string text = (s.negative && !isZero) ? "-" : "";
    text += wholePart + '.' + decimals;
    return QString::fromStdString(text);
}

PastedNumber readPastedNumber(QStringView text, double largest, bool fraction) {
    const QStringView t = text.trimmed();
    int base = 10;
    qsizetype i = 0;
    if (t.startsWith(u'$')) {
        base = 16;
        i = 1;
    } else if (t.startsWith(u'%')) {
        base = 2;
        i = 1;
    } else if (t.startsWith(u"0x") || t.startsWith(u"0X")) {
        base = 16;
        i = 2;
    }
    // Only ASCII digits and letters: digits of other scripts are no digits here.
    auto digitValue = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (u >= u'a' && u <= u'f')
            return int(u - u'a' + 10);
        if (u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        return 99;
    };

    // Past this the number is too large for any field; the sum stops growing, so that
    // thousands of digits cannot overflow it.
    constexpr double kBeyondAnyField = 1e15;
    double whole = 0.0;
    qsizetype wholeDigits = 0;
    for (; i < t.size() && digitValue(t[i]) < base; ++i, ++wholeDigits)
        whole = std::min(whole * base + digitValue(t[i]), kBeyondAnyField);

    QString fractionDigits;
    bool point = false;
    if (fraction && base == 10 && i < t.size() && t[i] == u'.') {
        point = true;
        for (++i; i < t.size() && digitValue(t[i]) < 10; ++i)
            fractionDigits += t[i];
    }
    if (i != t.size() || wholeDigits + fractionDigits.size() == 0)
        return {};

    const double value = whole + (fractionDigits.isEmpty() ? 0.0 : leadingNumber(QStringLiteral("0.") + fractionDigits));
    if (value > largest)
        return {PastedNumber::TooLarge, {}};
    QString decimal = QString::number(qulonglong(whole));
    if (point)
        decimal += QLatin1Char('.') + fractionDigits;
    return {PastedNumber::Taken, decimal};
}

double countToMinutes(double count) { return count * 4.5 / 60.0; }

double minutesToCount(double minutes) { return minutes * 60.0 / 4.5; }

}  // namespace tovrin
