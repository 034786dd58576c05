// The converter's number texts against the C library: the number a typed text begins with
// (strtod on the same characters), and the count and minutes texts read back with strtod.
#include "check.h"
#include "conversions.h"

#include <QString>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool asciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Sign, digits, one point and digits, in ASCII, handed to strtod; beyond a double's range it
// reads as the largest finite double of its sign.
double referenceLeading(const QString& text) {
    std::string number;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number.push_back(char(text[i++].unicode()));
    bool anyDigit = false;
    for (; i < text.size() && asciiDigit(text[i]); ++i, anyDigit = true)
        number.push_back(char(text[i].unicode()));
    if (i < text.size() && text[i] == u'.') {
        number.push_back('.');
        for (++i; i < text.size() && asciiDigit(text[i]); ++i, anyDigit = true)
            number.push_back(char(text[i].unicode()));
    }
    if (!anyDigit)
        return 0.0;
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isinf(value) ? std::copysign(DBL_MAX, value) : value;
}

double read(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The value rounded to 15 significant digits, by the C library.
double fifteenDigits(double value) {
    if (std::isinf(value))
        value = std::copysign(DBL_MAX, value);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    return read(buffer);
}

std::size_t significantDigits(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    return digits.find_last_not_of('0') - first + 1;
}

void checkCount(double value) {
    const std::string text = tovrin::countText(value).toStdString();
    FUZZ_CHECK(!text.empty());
    std::size_t i = text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(i, point == std::string::npos ? std::string::npos : point - i);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    FUZZ_CHECK(whole.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(fraction.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(whole.size() + fraction.size() > 0);
    FUZZ_CHECK(text == "0" || whole.empty() || whole[0] != '0');  // no zero before the point
    FUZZ_CHECK(point == std::string::npos || (!fraction.empty() && fraction.back() != '0'));
    FUZZ_CHECK(significantDigits(whole + fraction) <= 15);
    FUZZ_CHECK(text.find_first_of("eE") == std::string::npos);
    const double expected = std::isnan(value) ? 0.0 : fifteenDigits(value);
    FUZZ_CHECK(read(text) == expected);
    FUZZ_CHECK(tovrin::countText(read(text)).toStdString() == text || std::isinf(expected));
}

void checkMinutes(double value) {
    const std::string text = tovrin::minutesText(value).toStdString();
    const std::size_t sign = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    FUZZ_CHECK(point != std::string::npos && point + 4 == text.size());
    const std::string whole = text.substr(sign, point - sign);
    FUZZ_CHECK(whole.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(whole.empty() || whole[0] != '0');
    FUZZ_CHECK(text.find_first_not_of("0123456789", point + 1) == std::string::npos);
    FUZZ_CHECK(text != "-.000");
    if (std::isnan(value)) {
        FUZZ_CHECK(text == ".000");
        return;
    }
    // Within half a thousandth of the 15 digits it stands for, as a double reads back.
    const double expected = fifteenDigits(value);
    const double got = read(text);
    if (std::isinf(expected)) {
        FUZZ_CHECK(std::isinf(got) && std::signbit(got) == std::signbit(expected));
        return;
    }
    FUZZ_CHECK(std::fabs(got - expected) <= 0.0005 * (1 + 1e-9) + std::fabs(expected) * 4e-16);
    // Rounded once is rounded for good.
    FUZZ_CHECK(tovrin::minutesText(got).toStdString() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As typed into the converter.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const double number = tovrin::leadingNumber(text);
    const double expected = referenceLeading(text);
    FUZZ_CHECK(std::isfinite(number));
    // Below the smallest normal double the converter may read 0; nothing it shows is that small.
    FUZZ_CHECK(number == expected || (number == 0.0 && std::fabs(expected) < DBL_MIN));
    checkCount(number);
    checkMinutes(number);
    checkMinutes(tovrin::countToMinutes(number));
    checkCount(tovrin::minutesToCount(number));

    // Any double at all, NaN, infinities and subnormals included.
    if (size >= sizeof(double)) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        checkCount(raw);
        checkMinutes(raw);
    }
    return 0;
}
