// The converter's arithmetic and number texts, without a window.
#include "conversions.h"

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// QCOMPARE on doubles is fuzzy; these routines are about the last bit.
bool sameDouble(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// Seventeen significant digits tell any two different doubles apart, so a failure message shows
// even a difference in the last bit.
QByteArray show(double v) { return QByteArray::number(v, 'g', 17); }

}  // namespace

// A slot with a matching _data slot runs once for each row that one adds, and fetches the row's
// values by column name. The slots share no state, so each can run alone.
class TestConversions : public QObject {
    Q_OBJECT

private slots:
    void binaryText_data();
    void binaryText();
    void binaryTextBeyondWidth_data();
    void binaryTextBeyondWidth();

    void composeWord_data();
    void composeWord();

    void filterDigitKey_data();
    void filterDigitKey();

    void leadingNumber_data();
    void leadingNumber();

    void roundByte_data();
    void roundByte();

    void wholeNumberText_data();
    void wholeNumberText();

    void multiplyBeforeDividing();

    void countText_data();
    void countText();

    void minutesText_data();
    void minutesText();

    void readPastedNumber_data();
    void readPastedNumber();
};

// The word flag chooses 16 digits over 8, and shorter values are padded with zeros on the left.
// These rows stay within the width; those beyond it are in binaryTextBeyondWidth_data.
void TestConversions::binaryText_data() {
    QTest::addColumn<double>("n");
    QTest::addColumn<bool>("word");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0 word") << 0.0 << true << "0000000000000000";
    QTest::newRow("0 byte") << 0.0 << false << "00000000";
    QTest::newRow("-0 byte") << -0.0 << false << "00000000";
    QTest::newRow("5") << 5.0 << false << "00000101";
    QTest::newRow("255") << 255.0 << false << "11111111";
    // 4660 is hexadecimal 1234, so each group of four digits spells one of 1, 2, 3 and 4. Swapped
    // bytes or reversed bits would show at once.
    QTest::newRow("4660") << 4660.0 << true << "0001001000110100";
    QTest::newRow("65535") << 65535.0 << true << "1111111111111111";
    QTest::newRow("255 as word") << 255.0 << true << "0000000011111111";
    QTest::newRow("256 as word") << 256.0 << true << "0000000100000000";
    // A half goes to the even neighbour: 2.5 to 2, but 3.5 to 4. Rounding halves upward would give
    // 3 for the first.
    QTest::newRow("2.5 to even") << 2.5 << false << "00000010";
    QTest::newRow("3.5 to even") << 3.5 << false << "00000100";
    QTest::newRow("0.5 to even") << 0.5 << false << "00000000";
    QTest::newRow("6.6") << 6.6 << false << "00000111";
    QTest::newRow("0.4") << 0.4 << false << "00000000";
    // The tie between 254 and 255 goes to the even 254, so the last digit is 0.
    QTest::newRow("254.5 stays in range") << 254.5 << false << "11111110";
    // The sign is dropped and the magnitude written. Two's complement would give 11111011 here.
    QTest::newRow("-5 magnitude") << -5.0 << false << "00000101";
    QTest::newRow("-2.5 to even") << -2.5 << false << "00000010";
    QTest::newRow("-4660 magnitude") << -4660.0 << true << "0001001000110100";
    // Converting NaN to an integer is undefined in C++, so it has to be dealt with before any
    // cast.
    QTest::newRow("NaN reads as nothing") << kNaN << true << "0000000000000000";
}

void TestConversions::binaryText() {
    QFETCH(double, n);
    QFETCH(bool, word);
    QFETCH(QString, expected);
    QCOMPARE(tovrin::binaryText(n, word), expected);
}

// Beyond the width the text saturates: still exactly the width, all ones.
void TestConversions::binaryTextBeyondWidth_data() {
    QTest::addColumn<double>("n");
    QTest::addColumn<bool>("word");

    // The low eight bits of 256 are all zero, so this row tells saturating from merely cutting off
    // the upper bits.
    QTest::newRow("256 byte") << 256.0 << false;
    // The width is judged after rounding: 255.5 is below 256 but ties to the even 256, which no
    // longer fits in a byte.
    QTest::newRow("255.5 rounds to 256") << 255.5 << false;
    QTest::newRow("999 byte (held key)") << 999.0 << false;
    QTest::newRow("65536 word") << 65536.0 << true;
    QTest::newRow("999999 word (held key)") << 999999.0 << true;
    QTest::newRow("-70000 word") << -70000.0 << true;
    // From here on the values do not fit a 32-bit signed integer, so the limit must be applied
    // while the number is still a double.
    QTest::newRow("2^31, past int32") << 2147483648.0 << true;
    QTest::newRow("-2^31 - 1") << -2147483649.0 << true;
    QTest::newRow("1e300") << 1e300 << false;
    QTest::newRow("DBL_MAX") << DBL_MAX << true;
    QTest::newRow("-DBL_MAX") << -DBL_MAX << false;
    QTest::newRow("+inf") << kInf << true;
    QTest::newRow("-inf") << -kInf << false;
}

void TestConversions::binaryTextBeyondWidth() {
    QFETCH(double, n);
    QFETCH(bool, word);
    QCOMPARE(tovrin::binaryText(n, word), QString(word ? 16 : 8, QLatin1Char('1')));
}

// The word is high * 256 + low: 13 * 256 + 5 = 3333, and 18 * 256 + 52 = 4660. The pairs 1, 0 and
// 0, 255 would expose swapped arguments.
void TestConversions::composeWord_data() {
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("expected");

    QTest::newRow("13, 5") << 13 << 5 << 3333;
    QTest::newRow("255, 255") << 255 << 255 << 65535;
    QTest::newRow("0, 0") << 0 << 0 << 0;
    QTest::newRow("1, 0") << 1 << 0 << 256;
    QTest::newRow("0, 255") << 0 << 255 << 255;
    QTest::newRow("18, 52") << 18 << 52 << 4660;
}

void TestConversions::composeWord() {
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(int, expected);
    // The result is compared as 32 bits signed, which holds 65535; a signed 16-bit value would
    // not.
    QCOMPARE(tovrin::composeWord(quint8(high), quint8(low)), qint32(expected));
}

// An accepted code comes back unchanged and a refused one becomes 0. Only the digits, 48 to 57,
// and backspace, 8, are accepted.
void TestConversions::filterDigitKey_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("expected");

    QTest::newRow("'0'") << 48 << 48;
    QTest::newRow("'5'") << 53 << 53;
    QTest::newRow("'9'") << 57 << 57;
    QTest::newRow("backspace") << 8 << 8;
    // 47 and 58 are the direct neighbours of the digit range, so a bound that is off by one fails
    // here.
    QTest::newRow("'/' below the digits") << 47 << 0;
    QTest::newRow("':' above the digits") << 58 << 0;
    QTest::newRow("'.'") << 46 << 0;
    QTest::newRow("'-'") << 45 << 0;
    QTest::newRow("','") << 44 << 0;
    QTest::newRow("blank") << 32 << 0;
    QTest::newRow("enter") << 13 << 0;
    QTest::newRow("tab") << 9 << 0;
    QTest::newRow("escape") << 27 << 0;
    QTest::newRow("ctrl+v") << 22 << 0;
    QTest::newRow("'A'") << 65 << 0;
    QTest::newRow("'e'") << 101 << 0;
    QTest::newRow("delete char") << 127 << 0;
    // The largest 16-bit code and a negative one must be refused as well, not wrapped into the
    // digit range.
    QTest::newRow("high code") << 32767 << 0;
    QTest::newRow("negative code") << -1 << 0;
}

void TestConversions::filterDigitKey() {
    QFETCH(int, code);
    QFETCH(int, expected);
    QCOMPARE(tovrin::filterDigitKey(qint16(code)), qint16(expected));
}

// The number is the longest beginning that reads as an optional sign, digits and at most one
// point. Whatever follows is ignored, and a text without such a beginning gives 0, so there is no
// separate error result.
void TestConversions::leadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("13.") << "13." << 13.0;
    QTest::newRow("1.2.3") << "1.2.3" << 1.2;
    QTest::newRow("007") << "007" << 7.0;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("6.6") << "6.6" << 6.6;
    QTest::newRow(".5") << ".5" << 0.5;
    QTest::newRow("19.125") << "19.125" << 19.125;
    QTest::newRow("999999") << "999999" << 999999.0;
    QTest::newRow("-5") << "-5" << -5.0;
    QTest::newRow("+5") << "+5" << 5.0;
    QTest::newRow("-.5") << "-.5" << -0.5;
    // The comparison looks at the sign bit too, so a result of -0.0 would fail this row although
    // it equals 0.
    QTest::newRow("-0 reads plain 0") << "-0" << 0.0;
    QTest::newRow("lone sign") << "-" << 0.0;
    QTest::newRow("two signs") << "--5" << 0.0;
    QTest::newRow("sign, point") << "+." << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("digits then letters") << "12abc" << 12.0;
    // The letter ends the number, so the result is 1 and not 100000.
    QTest::newRow("no exponent") << "1e5" << 1.0;
    QTest::newRow("comma ends it") << "1,5" << 1.0;
    // Leading white space is not skipped: the text has to begin with the number itself.
    QTest::newRow("leading blank") << " 5" << 0.0;
    QTest::newRow("leading newline") << "\n5" << 0.0;
    // Unicode classes these characters as digits too, but only 0 to 9 count here.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << 0.0;
    QTest::newRow("full-width digit after") << QString::fromUtf8("3\uFF15") << 3.0;
    QTest::newRow("10000 leading zeros") << QString(10000, QLatin1Char('0')) + "42" << 42.0;
    QTest::newRow("long fraction") << "0." + QString(5000, QLatin1Char('3')) << 0.33333333333333331;
    // The largest double is about 1.8e308, so 400 nines would become infinity in a plain
    // conversion. The result has to stay finite and keep its sign.
    QTest::newRow("400 nines saturate") << QString(400, QLatin1Char('9')) << DBL_MAX;
    QTest::newRow("-400 nines saturate") << "-" + QString(400, QLatin1Char('9')) << -DBL_MAX;
    QTest::newRow("309 nines, just past DBL_MAX") << QString(309, QLatin1Char('9')) << DBL_MAX;
    // The value is 1e-501, far below the smallest positive double of about 4.9e-324.
    QTest::newRow("underflow reads 0") << "0." + QString(500, QLatin1Char('0')) + "1" << 0.0;
    // The last digit adds only 1e-1202, much less than half a bit of 0.5, so dropping it cannot
    // change the result.
    QTest::newRow("tail past the kept fraction") << "0.5" + QString(1200, QLatin1Char('0')) + "1" << 0.5;
}

void TestConversions::leadingNumber() {
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double actual = tovrin::leadingNumber(text);
    QVERIFY2(sameDouble(actual, expected), show(actual) + " != " + show(expected));
}

// Ties go to the even number and the result is held within 0 to 255, with NaN giving 0. Unlike in
// binaryText, a negative value becomes 0 and does not lose its sign: -7 gives 0, not 7.
void TestConversions::roundByte_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("13") << 13.0 << 13;
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("6.6") << 6.6 << 7;
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1.5") << 1.5 << 2;
    // This is the largest double below 0.5. Adding 0.5 to it gives exactly 1.0 in floating point,
    // so rounding by adding a half and cutting off would return 1.
    QTest::newRow("0.49999999999999994") << 0.49999999999999994 << 0;
    QTest::newRow("254.5") << 254.5 << 254;
    QTest::newRow("255") << 255.0 << 255;
    QTest::newRow("255.5 clamps") << 255.5 << 255;
    QTest::newRow("300 clamps") << 300.0 << 255;
    QTest::newRow("999 clamps") << 999.0 << 255;
    QTest::newRow("-0.5") << -0.5 << 0;
    QTest::newRow("-7 clamps") << -7.0 << 0;
    QTest::newRow("1e300") << 1e300 << 255;
    QTest::newRow("-DBL_MAX") << -DBL_MAX << 0;
    QTest::newRow("+inf") << kInf << 255;
    QTest::newRow("-inf") << -kInf << 0;
    QTest::newRow("NaN") << kNaN << 0;
}

void TestConversions::roundByte() {
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(int(tovrin::roundByte(value)), expected);
}

// The text is plain decimal digits: no group separator in 3333, and a single digit for 0 rather
// than an empty text.
void TestConversions::wholeNumberText_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0") << 0u << "0";
    QTest::newRow("7") << 7u << "7";
    QTest::newRow("129") << 129u << "129";
    QTest::newRow("3333") << 3333u << "3333";
    QTest::newRow("65535") << 65535u << "65535";
}

void TestConversions::wholeNumberText() {
    QFETCH(uint, value);
    QFETCH(QString, expected);
    QCOMPARE(tovrin::wholeNumberText(value), expected);
}

// Dividing first would make 8.325 minutes exactly 111 counts and hide the
// case the count text has to round away.
void TestConversions::multiplyBeforeDividing() {
    // A count is .075 minutes, so the exact answer is 111. The expected result is the double just
    // below it, which is why the test compares bits and not with a tolerance.
    const double count = tovrin::minutesToCount(8.325);
    QVERIFY2(sameDouble(count, 110.99999999999999), show(count));
    QVERIFY(sameDouble(tovrin::minutesToCount(19.125), 255.0));
    QVERIFY(sameDouble(tovrin::countToMinutes(255.0), 19.125));
    QVERIFY(sameDouble(tovrin::countToMinutes(14.0), 1.05));
    // Values where either other order (or a folded factor) lands one bit off.
    QVERIFY(sameDouble(tovrin::minutesToCount(0.009), 0.11999999999999998));
    QVERIFY(sameDouble(tovrin::countToMinutes(0.07), 0.005250000000000001));
}

// The text has at most 15 significant digits, no trailing zeros in the fraction and no zero before
// the point. Several rows take their input from minutesToCount, so they also carry its rounding
// errors into the text.
void TestConversions::countText_data() {
    QTest::addColumn<double>("count");
    QTest::addColumn<QString>("expected");

    // Two digits before the point leave 13 after it; the next row has one before and 14 after,
    // with the last one rounded up.
    QTest::newRow("1 minute") << tovrin::minutesToCount(1.0) << "13.3333333333333";
    QTest::newRow("0.5 minutes") << tovrin::minutesToCount(0.5) << "6.66666666666667";
    // The input is 110.99999999999999. Rounded to 15 digits it is 111.000000000000, and the zeros
    // and the point are dropped.
    QTest::newRow("8.325 minutes") << tovrin::minutesToCount(8.325) << "111";
    QTest::newRow("19.125 minutes") << tovrin::minutesToCount(19.125) << "255";
    QTest::newRow("10 minutes") << tovrin::minutesToCount(10.0) << "133.333333333333";
    QTest::newRow("0 minutes") << tovrin::minutesToCount(0.0) << "0";
    QTest::newRow("-0") << -0.0 << "0";
    QTest::newRow("2.5") << 2.5 << "2.5";
    QTest::newRow("100") << 100.0 << "100";
    QTest::newRow("negative") << -13.5 << "-13.5";
    // Below 1 there is no zero before the point (0.05 minutes).
    QTest::newRow("0.05 minutes") << tovrin::minutesToCount(0.05) << ".666666666666667";
    QTest::newRow("-0.25") << -0.25 << "-.25";
    // Never an exponent: tiny and huge counts are written out in full.
    QTest::newRow("tiny") << 1.5e-20 << ".000000000000000000015";
    // This is more than a 64-bit integer can hold, so the digits cannot come from an integer cast.
    QTest::newRow("1e20") << 1e20 << "100000000000000000000";
    // The limit applies to whole digits too: the last two, 56, are rounded to 60, and the zero
    // keeps the number's size.
    QTest::newRow("16 digits rounded") << 1234567890123456.0 << "1234567890123460";
    // Fifteen digits and 294 zeros make the 309 places of the largest double.
    QTest::newRow("DBL_MAX") << DBL_MAX << "179769313486232" + QString(294, QLatin1Char('0'));
    QTest::newRow("+inf as DBL_MAX") << kInf << "179769313486232" + QString(294, QLatin1Char('0'));
    QTest::newRow("NaN") << kNaN << "0";
}

void TestConversions::countText() {
    QFETCH(double, count);
    QFETCH(QString, expected);
    QCOMPARE(tovrin::countText(count), expected);
}

// Three decimals are written even when they are zeros, but a zero before the point is left out.
// Counts are turned to minutes at .075 each, so 13 counts give .975 and 14 give 1.050.
void TestConversions::minutesText_data() {
    QTest::addColumn<double>("minutes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0 counts") << tovrin::countToMinutes(0.0) << ".000";
    QTest::newRow("1 count") << tovrin::countToMinutes(1.0) << ".075";
    QTest::newRow("13 counts") << tovrin::countToMinutes(13.0) << ".975";
    QTest::newRow("14 counts") << tovrin::countToMinutes(14.0) << "1.050";
    QTest::newRow("18 counts") << tovrin::countToMinutes(18.0) << "1.350";
    QTest::newRow("255 counts") << tovrin::countToMinutes(255.0) << "19.125";
    QTest::newRow("6.6 counts") << tovrin::countToMinutes(6.6) << ".495";
    QTest::newRow("0.0004") << 0.0004 << ".000";
    QTest::newRow("0.0006") << 0.0006 << ".001";
    // Rounding the thousandths carries through all the nines and adds a digit before the point.
    QTest::newRow("9.9996 carries") << 9.9996 << "10.000";
    QTest::newRow("123456.789") << 123456.789 << "123456.789";
    QTest::newRow("wider than the pattern") << 1234567.0 << "1234567.000";
    QTest::newRow("negative") << -1.05 << "-1.050";
    QTest::newRow("negative below 1") << -0.5 << "-.500";
    // The sign has to be decided after rounding; taken from the input it would give -.000.
    QTest::newRow("tiny negative is zero") << -0.0001 << ".000";
    // Exactly half-way between two three-decimal values: to the even one.
    QTest::newRow("1.5 counts, .1125") << tovrin::countToMinutes(1.5) << ".112";
    // This lies between .113 and .114, and 114 is even. As 0.1135 has no exact binary form, the
    // tie is judged on the decimal value, not on the stored bits.
    QTest::newRow(".1135 up to even") << 0.1135 << ".114";
    QTest::newRow("0.0625 exact half") << 0.0625 << ".062";
    // The tie is between 999 and 1000 thousandths. The even one is 1000, which brings a digit
    // before the point.
    QTest::newRow(".9995 up to 1") << 0.9995 << "1.000";
    QTest::newRow("1e20") << 1e20 << "100000000000000000000.000";
    QTest::newRow("+inf as DBL_MAX") << kInf << "179769313486232" + QString(294, QLatin1Char('0')) + ".000";
    QTest::newRow("NaN") << kNaN << ".000";
}

void TestConversions::minutesText() {
    QFETCH(double, minutes);
    QFETCH(QString, expected);
    QCOMPARE(tovrin::minutesText(minutes), expected);
}

// The whole text must be a number, unlike for leadingNumber, which stops at the first unfit
// character. The decimal text is filled only for a Taken verdict and is empty for the other two.
void TestConversions::readPastedNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("largest");
    QTest::addColumn<bool>("fraction");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("decimal");
    // The verdicts are kept as int to match the column's type.
    const int taken = tovrin::PastedNumber::Taken, none = tovrin::PastedNumber::NotANumber,
              large = tovrin::PastedNumber::TooLarge;

    // F744 is 15 * 4096 + 7 * 256 + 4 * 16 + 4 = 63300, the same value as the binary row below.
    // Whatever the notation, the result is decimal.
    QTest::newRow("$ hex") << "$F744" << 65535.0 << false << taken << "63300";
    QTest::newRow("$ lower case") << "$ff" << 255.0 << false << taken << "255";
    QTest::newRow("0x hex") << "0x12AB" << 65535.0 << false << taken << "4779";
    QTest::newRow("0X hex") << "0XaB" << 255.0 << false << taken << "171";
    QTest::newRow("% binary") << "%1111011101000100" << 65535.0 << false << taken << "63300";
    QTest::newRow("decimal") << "4660" << 65535.0 << false << taken << "4660";
    QTest::newRow("leading zeros") << "0007" << 255.0 << false << taken << "7";
    QTest::newRow("$ leading zeros") << "$00FF" << 255.0 << false << taken << "255";
    QTest::newRow("zero") << "0" << 255.0 << false << taken << "0";
    QTest::newRow("white space around") << "\t $12 \r\n" << 255.0 << false << taken << "18";
    // The limit itself is still accepted; the next row is one more and is refused.
    QTest::newRow("the largest") << "65535" << 65535.0 << false << taken << "65535";
    QTest::newRow("one over") << "65536" << 65535.0 << false << large << "";
    QTest::newRow("$ one over") << "$100" << 255.0 << false << large << "";
    // Such a text is a proper number, so the verdict is TooLarge. Adding up its digits in an
    // integer without a check would overflow and might end within the range.
    QTest::newRow("thousands of digits") << QString(5000, QLatin1Char('9')) << 65535.0 << false << large << "";
    QTest::newRow("thousands of hex digits") << "$" + QString(5000, QLatin1Char('F')) << 65535.0 << false << large << "";
    // Size is judged by value and not by length, so 5000 zeros in front do no harm.
    QTest::newRow("many leading zeros") << QString(5000, QLatin1Char('0')) + "1" << 255.0 << false << taken << "1";
    QTest::newRow("empty") << "" << 255.0 << false << none << "";
    QTest::newRow("blank") << " \n" << 255.0 << false << none << "";
    QTest::newRow("$ alone") << "$" << 255.0 << false << none << "";
    QTest::newRow("% alone") << "%" << 255.0 << false << none << "";
    QTest::newRow("0x alone") << "0x" << 255.0 << false << none << "";
    // After $ only hex digits may follow, and x is not one.
    QTest::newRow("two prefixes") << "$0x12" << 65535.0 << false << none << "";
    QTest::newRow("% with a 2") << "%102" << 255.0 << false << none << "";
    // Without a prefix the text is decimal, so a hex digit spoils it; it is not taken as hex by
    // guess.
    QTest::newRow("decimal with a hex digit") << "12A" << 65535.0 << false << none << "";
    QTest::newRow("$ with a G") << "$1G" << 65535.0 << false << none << "";
    QTest::newRow("minus") << "-1" << 255.0 << false << none << "";
    QTest::newRow("plus") << "+1" << 255.0 << false << none << "";
    QTest::newRow("blank inside") << "1 2" << 255.0 << false << none << "";
    QTest::newRow("two lines") << "1\n2" << 255.0 << false << none << "";
    QTest::newRow("other script digits") << QStringLiteral("\u0661") << 255.0 << false << none << "";
    QTest::newRow("full-width digits") << QStringLiteral("\uFF11") << 255.0 << false << none << "";
    QTest::newRow("exponent") << "1e3" << 65535.0 << false << none << "";
    // A fraction is refused here, not rounded or cut to 1.
    QTest::newRow("fraction where none is taken") << "1.5" << 255.0 << false << none << "";
    // With a fraction allowed the text is kept as written, trailing zero or point included. Only a
    // missing zero before the point is added, so .5 becomes 0.5.
    QTest::newRow("fraction") << "7.50" << 19.125 << true << taken << "7.50";
    QTest::newRow("point first") << ".5" << 19.125 << true << taken << "0.5";
    QTest::newRow("point last") << "7." << 19.125 << true << taken << "7.";
    QTest::newRow("fraction at the largest") << "19.125" << 19.125 << true << taken << "19.125";
    // It is over the limit by only .0001, so the fraction has to take part in the comparison.
    QTest::newRow("fraction just over") << "19.1251" << 19.125 << true << large << "";
    QTest::newRow("whole over, fraction taken") << "20" << 19.125 << true << large << "";
    QTest::newRow("point alone") << "." << 19.125 << true << none << "";
    QTest::newRow("two points") << "1.2.3" << 19.125 << true << none << "";
    QTest::newRow("$ with a fraction") << "$1.8" << 19.125 << true << none << "";
    QTest::newRow("$ where a fraction is taken") << "$A" << 19.125 << true << taken << "10";
}

void TestConversions::readPastedNumber() {
    QFETCH(QString, text);
    QFETCH(double, largest);
    QFETCH(bool, fraction);
    const tovrin::PastedNumber read = tovrin::readPastedNumber(text, largest, fraction);
    // QTEST compares with the named column of the current row, so these two columns need no
    // QFETCH.
    QTEST(int(read.verdict), "verdict");
    QTEST(read.decimal, "decimal");
}

// No application object is created, so the functions tested here must work without one.
QTEST_APPLESS_MAIN(TestConversions)
#include "test_conversions.moc"
