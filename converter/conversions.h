// Arithmetic and number texts of the settings-word converter.
//
// The settings word is high byte * 256 + low byte; the low byte holds eight
// setting flags, the high byte a time count of 4.5 seconds per count.
// Everything here is a pure computation, so it can be used and tested
// without the window.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace tovrin {

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// NaN and infinities come back unchanged.
double roundHalfEven(double value);

// Binary text of n rounded half-to-even, most significant bit first:
// 16 characters when word is true, 8 otherwise. A negative n gives the digits
// of its magnitude. A magnitude too large for the width (or infinite) gives
// all "1", NaN gives all "0": the result always has exactly the width.
QString binaryText(double n, bool word);

// high * 256 + low.
qint32 composeWord(quint8 high, quint8 low);

// Typed-character filter: the digits (48..57) and backspace (8) come back
// unchanged, every other code comes back as 0, which discards the character.
qint16 filterDigitKey(qint16 code);

// The decimal number the text begins with: optional sign, digits, at most one
// ".". Anything after it is ignored; a text that does not begin with a number
// reads 0. A number beyond the range of a double reads as the largest
// finite double of its sign, so the result is always finite.
double leadingNumber(QStringView text);

// Nearest whole number, halves to even, clamped to 0..255 (NaN gives 0).
quint8 roundByte(double value);

// Decimal digits of a whole number, "0" for zero.
QString wholeNumberText(quint32 value);

// A count with a possible fraction: at most 15 significant digits (the 15th
// rounded to nearest), no trailing zeros, no point when whole, "-" in front
// of a negative value, never an exponent, no zero before the point of a
// value below 1 (".666666666666667"). NaN gives "0"; infinities are written
// as the largest finite double.
QString countText(double count);

// The value rounded to three decimals by the pattern "######.000": no
// leading zeros and nothing before the point when the whole part is 0
// (".075", "19.125"). A value exactly halfway between two three-decimal
// values goes to the even one. NaN gives ".000"; infinities are written as
// the largest finite double.
QString minutesText(double minutes);

// What a field makes of pasted text, read in the notations the monitor shows
// values in: "$F744" or "0xF744" (hex, either case), "%1111011101000100"
// (binary) or decimal digits; white space around it is ignored, nothing else
// is (no sign, no blank inside). With fraction, decimal digits may have one
// "." ("7.5", ".5", "7."). A number over largest is too large, however many
// digits it has.
struct PastedNumber {
    enum Verdict { Taken, NotANumber, TooLarge };
    Verdict verdict = NotANumber;
    QString decimal;  // when taken: decimal digits without leading zeros, a fraction as pasted
};
PastedNumber readPastedNumber(QStringView text, double largest, bool fraction);

// count * 4.5 / 60 and minutes * 60 / 4.5, multiplied first, then divided.
double countToMinutes(double count);
double minutesToCount(double minutes);

}  // namespace tovrin
