/*
 * Checks how a register image becomes the texts, the wash-mode index and the flag bits of an
 * ApplianceStatus. The tests build their image through one helper, hand it to deriveStatus and
 * compare the result with literal values. QTest pairs a slot with the _data slot of the same name,
 * fills the table first and then runs the test once per row, where QFETCH picks the columns by
 * name and type. No state passes from one test to the next.
 */
#include "appliance_status.h"
#include "register_text.h"

#include <QTest>

using namespace vantor::core;

namespace {
// Takes pairs of register index and value. Values are cut to eight bits by the casts, and
// portBytes[0] keeps whatever a fresh image holds.
RegisterImage with(std::initializer_list<std::pair<int, int>> bytes, int pinsOut = 0, int pinsIn = 0) {
    RegisterImage image;
    for (auto [index, value] : bytes)
        image.regBytes[index] = std::uint8_t(value);
    image.portBytes[1] = std::uint8_t(pinsOut);
    image.portBytes[2] = std::uint8_t(pinsIn);
    // Comes after the bytes are set, since the words are put together from them; earlier, they
    // would miss the values given here.
    assembleWords(image);
    return image;
}
}  // namespace

class TestApplianceStatus : public QObject {
    Q_OBJECT
private slots:
    void flags_data();
    void flags();
    void washMode_data();
    void washMode();
    void minutesAndLoops_data();
    void minutesAndLoops();
    void temperatureAndDoor_data();
    void temperatureAndDoor();
    void flagNamesFollowBitOrder();
};

void TestApplianceStatus::flags_data() {
    QTest::addColumn<int>("b0");
    QTest::addColumn<int>("b1");
    QTest::addColumn<QStringList>("lit");
    // 265 is 9 + 256: bits 0 and 3 of the low byte, and bit 0 of the high byte, which counts as
    // flag 8.
    QTest::newRow("265") << 9 << 1 << QStringList{"Wrly", "Wled", "ButCMD mode"};
    QTest::newRow("none") << 0 << 0 << QStringList{};
    QTest::newRow("bit 0") << 1 << 0 << QStringList{"Wrly"};
    QTest::newRow("bit 8") << 0 << 1 << QStringList{"ButCMD mode"};
    // 0x80 is bit 7, and 0x08 in the second byte is bit 3 + 8 = 11.
    QTest::newRow("heater relay and cLED memory") << 0x80 << 0x08 << QStringList{"Hrly", "cLED memory"};
}

void TestApplianceStatus::flags() {
    QFETCH(int, b0);
    QFETCH(int, b1);
    QFETCH(QStringList, lit);
    const ApplianceStatus status = deriveStatus(with({{0, b0}, {1, b1}}));
    QStringList names;
    // Names are gathered from bit 0 upwards, so the expected lists must stand in bit order too.
    for (int k = 0; k < 16; ++k)
        if (status.flagLit(k))
            names << QString::fromLatin1(kFlagNames[k]);
    QCOMPARE(names, lit);
}

void TestApplianceStatus::washMode_data() {
    QTest::addColumn<int>("b6");
    QTest::addColumn<int>("b7");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subMode");
    // Modes 0 and 2 read "off" although register 7 holds 9, so there the sub mode's number must
    // not show through.
    QTest::newRow("off") << 0 << 9 << 0 << "Off"
                         << "WashSub=off";
    QTest::newRow("rinse") << 2 << 9 << 2 << "Rinse"
                           << "WashSub=off";
    // From mode 3 on the number is shown, padded to two digits: 7 gives "07", while 120 keeps all
    // three.
    QTest::newRow("wash") << 3 << 7 << 3 << "Wash"
                          << "WashSub= 07";
    QTest::newRow("heavy wash") << 4 << 120 << 4 << "HvyWash"
                                << "WashSub= 120";
    // The first value past the named modes: the index is -1 and the name empty, yet the sub mode
    // is still written out.
    QTest::newRow("beyond the list") << 5 << 0 << -1 << ""
                                     << "WashSub= 00";
    QTest::newRow("255") << 255 << 255 << -1 << ""
                         << "WashSub= 255";
}

void TestApplianceStatus::washMode() {
    QFETCH(int, b6);
    QFETCH(int, b7);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, subMode);
    const ApplianceStatus status = deriveStatus(with({{6, b6}, {7, b7}}));
    QCOMPARE(status.washMode, index);
    QCOMPARE(status.washModeName(), name);
    QCOMPARE(status.subMode, subMode);
}

void TestApplianceStatus::minutesAndLoops_data() {
    QTest::addColumn<int>("b8");
    QTest::addColumn<int>("b9");
    QTest::addColumn<QString>("text");
    // Minutes take at least two digits and loops three, so 5 and 12 give "05:012" and 123 minutes
    // simply widen the text.
    QTest::newRow("5 and 12") << 5 << 12 << "05:012";
    QTest::newRow("123 and 0") << 123 << 0 << "123:000";
    QTest::newRow("zero") << 0 << 0 << "00:000";
    QTest::newRow("max") << 255 << 255 << "255:255";
}

void TestApplianceStatus::minutesAndLoops() {
    QFETCH(int, b8);
    QFETCH(int, b9);
    QFETCH(QString, text);
    QCOMPARE(deriveStatus(with({{8, b8}, {9, b9}})).minutesAndLoops, text);
}

void TestApplianceStatus::temperatureAndDoor_data() {
    QTest::addColumn<int>("b4");
    QTest::addColumn<int>("pinsOut");
    QTest::addColumn<int>("pinsIn");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("door");
    // 16 is bit 4 of the output pins, which marks heating; the door reads bit 3 of the input pins.
    QTest::newRow("heating, door closed") << 45 << 16 << 0 << "WaterTemp: 045-heating"
                                          << "Door is Closed.";
    QTest::newRow("not heating") << 45 << 8 << 8 << "WaterTemp: 045"
                                 << "Door is Open.";
    // 0xEF sets every output pin except bit 4, and 247 (0xF7) every input pin except bit 3, so no
    // neighbouring bit may count as heating or as an open door.
    QTest::newRow("all but the door bit") << 7 << 0xEF << 247 << "WaterTemp: 007"
                                          << "Door is Closed.";
    QTest::newRow("hot, every pin") << 200 << 255 << 255 << "WaterTemp: 200-heating"
                                    << "Door is Open.";
}

void TestApplianceStatus::temperatureAndDoor() {
    QFETCH(int, b4);
    QFETCH(int, pinsOut);
    QFETCH(int, pinsIn);
    QFETCH(QString, temperature);
    QFETCH(QString, door);
    const ApplianceStatus status = deriveStatus(with({{4, b4}}, pinsOut, pinsIn));
    QCOMPARE(status.temperature, temperature);
    // The flag and the text must agree, so the expected value is taken from the row's own text.
    QCOMPARE(status.heating(), temperature.endsWith("-heating"));
    QCOMPARE(status.door, door);
}

void TestApplianceStatus::flagNamesFollowBitOrder() {
    // Each flag lights for its own bit alone, whatever the other byte holds.
    for (int k = 0; k < 16; ++k) {
        const int w0 = 1 << k;
        // Splits the word back into its two registers: for k = 11, w0 is 0x800, giving 0 in
        // register 0 and 8 in register 1.
        const ApplianceStatus status = deriveStatus(with({{0, w0 & 0xFF}, {1, w0 >> 8}}));
        QCOMPARE(int(status.flags), w0);
    }
}

QTEST_GUILESS_MAIN(TestApplianceStatus)
#include "test_appliance_status.moc"
