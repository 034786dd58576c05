/*
 * Checks how register values are turned into text: as hex digits, as binary digits, and in the
 * display mode's radix with its prefix. The digit functions fill with zeros to the width asked for
 * and keep only the low digits of a larger value. Each test compares one call per table row with
 * the exact text.
 */
#include "register_text.h"

#include <QTest>

using namespace vantor::core;

class TestRegisterText : public QObject {
    Q_OBJECT
private slots:
    void hexDigits_data();
    void hexDigits();
    void binDigits_data();
    void binDigits();
    void radixText_data();
    void radixText();
};

void TestRegisterText::hexDigits_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << 2 << "00";
    QTest::newRow("byte max") << 255 << 2 << "FF";
    // 300 is 0x12C: the low two digits stay and the 1 is dropped.
    QTest::newRow("cut to two digits") << 300 << 2 << "2C";
    QTest::newRow("word") << 4660 << 4 << "1234";
    QTest::newRow("word zero-filled") << 10 << 4 << "000A";
    QTest::newRow("word max") << 65535 << 4 << "FFFF";
    // Four digits is the widest row that gives a number; five gives a question mark, and zero
    // below gives an empty text.
    QTest::newRow("too many digits") << 7 << 5 << "?";
    QTest::newRow("negative wraps") << -1 << 2 << "FF";
    QTest::newRow("no digits") << 7 << 0 << "";
}

void TestRegisterText::hexDigits() {
    QFETCH(int, value);
    QFETCH(int, digits);
    QFETCH(QString, text);
    // Qualified because inside the class the plain name would find the test slot, which hides the
    // function.
    QCOMPARE(vantor::core::hexDigits(value, std::uint8_t(digits)), text);
}

void TestRegisterText::binDigits_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::newRow("five") << 5 << 8 << "00000101";
    QTest::newRow("cut to eight digits") << 256 << 8 << "00000000";
    QTest::newRow("all ones") << 65535 << 16 << "1111111111111111";
    QTest::newRow("msb first") << 0x8001 << 16 << "1000000000000001";
    QTest::newRow("byte 128") << 128 << 8 << "10000000";
    // -2 has every bit set but the lowest, and the low eight are kept.
    QTest::newRow("negative wraps") << -2 << 8 << "11111110";
    // Unlike hexDigits, too large a width is cut down to 32 digits, not refused.
    QTest::newRow("capped at 32 digits") << -1 << 40 << QString(32, QLatin1Char('1'));
}

void TestRegisterText::binDigits() {
    QFETCH(int, value);
    QFETCH(int, digits);
    QFETCH(QString, text);
    QCOMPARE(vantor::core::binDigits(value, std::uint8_t(digits)), text);
}

void TestRegisterText::radixText_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("word");
    QTest::addColumn<QString>("text");
    // Mode 0 is decimal, 1 hex with $, 2 binary with %. word doubles the hex and binary widths,
    // from 2 to 4 and from 8 to 16 digits; decimals are not filled.
    QTest::newRow("decimal byte") << 7 << 0 << false << "7";
    QTest::newRow("decimal word") << 4660 << 0 << true << "4660";
    QTest::newRow("decimal zero") << 0 << 0 << true << "0";
    QTest::newRow("hex byte") << 255 << 1 << false << "$FF";
    QTest::newRow("hex byte zero") << 0 << 1 << false << "$00";
    QTest::newRow("hex word") << 0xFF00 << 1 << true << "$FF00";
    QTest::newRow("binary byte") << 5 << 2 << false << "%00000101";
    // 265 is 256 + 8 + 1, so bits 8, 3 and 0 are set.
    QTest::newRow("binary word") << 265 << 2 << true << "%0000000100001001";
    QTest::newRow("mode 3 is empty") << 5 << 3 << false << "";
    // 255 is the largest mode that the cast to std::uint8_t in radixText() leaves unchanged.
    QTest::newRow("mode 255 is empty") << 5 << 255 << true << "";
}

void TestRegisterText::radixText() {
    QFETCH(int, value);
    QFETCH(int, mode);
    QFETCH(bool, word);
    QFETCH(QString, text);
    QCOMPARE(vantor::core::radixText(value, std::uint8_t(mode), word), text);
}

QTEST_GUILESS_MAIN(TestRegisterText)
#include "test_register_text.moc"
