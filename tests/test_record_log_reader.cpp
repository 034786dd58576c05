// vantor-log's CSV and JSON Lines logs read back as packets: the registers by column name,
// each at its record's local time, JSON Lines gap events as gaps, a malformed row refused.
#include "record_log_reader.h"

#include <QtTest>

using namespace vantor::core;

namespace {

// 21 columns: four, then B0 to B13, then W0, the quoted flags and the local time. Of the words
// only W0 is logged.
const char* const kCsvHeader = "time,DIRS,PINS-out,PINS-in,B0,B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,W0,"
                               "\"flags\",local time\r\n";

}  // namespace

class TestRecordLogReader : public QObject {
    Q_OBJECT
private slots:
    void readsALog_data();
    void readsALog();
};

void TestRecordLogReader::readsALog_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lastPinsIn");
    QTest::addColumn<int>("lastB13");
    QTest::addColumn<qint64>("lastTimeMs");
    QTest::addColumn<int>("gapBefore");  // index of the packet after a gap, -1 for none
    QTest::addColumn<QString>("why");

    // The flags fields hold a comma inside quotes and doubled quotes, which must not shift the
    // local time after them. The second row's 07:00:00.250+01:00 is 06:00:00.250 UTC, so it comes
    // 250 ms after the first, not an hour.
    const QByteArray csv = QByteArray(kCsvHeader) +
                           "2027-01-04 06:00:00.000,16,17,1,5,128,0,0,0,0,2,1,0,0,0,0,0,7,32773,\"door, heater\","
                           "2027-01-04T06:00:00.000+00:00\r\n"
                           "2027-01-04 07:00:00.250,16,17,3,5,128,0,0,0,0,2,1,0,0,0,0,0,255,32773,\"a \"\"b\"\"\","
                           "2027-01-04T07:00:00.250+01:00\r\n";
    QTest::newRow("csv") << csv << true << 2 << 3 << 255 << qint64(1799042400250) << -1 << QString();

    QByteArray json;
    for (int k = 0; k < 3; ++k) {
        // "time" holds no time at all, so these rows pass only if the packet's time is taken from
        // "local time". PINS-in is k and B13 is 10 + k, so the last packet has 2 and 12.
        json += QByteArrayLiteral("{\"time\":\"x\",\"DIRS\":16,\"PINS-out\":17,\"PINS-in\":") + QByteArray::number(k);
        for (int b = 0; b < 14; ++b)
            json += ",\"B" + QByteArray::number(b) + "\":" + QByteArray::number(b == 13 ? 10 + k : b);
        json += ",\"local time\":\"2027-01-04T06:00:0" + QByteArray::number(k) + ".000Z\"}\n";
    }
    QTest::newRow("json lines") << json << true << 3 << 2 << 12 << qint64(1799042402000) << -1 << QString();

    const QList<QByteArray> lines = json.split('\n');
    // Between the second and third records stand a gap, a port and a resume event and a blank
    // line. None of them counts as a packet, and only the third packet, index 2, is marked as
    // following a gap.
    const QByteArray withGap = lines[0] + "\n" + lines[1] +
                               "\n{\"event\":\"gap\",\"time\":\"x\"}\n{\"event\":\"port\"}\n"
                               "{\"event\":\"resume\",\"time\":\"y\"}\n\n" +
                               lines[2] + "\n";
    QTest::newRow("json lines with a gap") << withGap << true << 3 << 2 << 12 << qint64(1799042402000) << 2 << QString();

    QByteArray badByte = csv;
    badByte.replace(",255,", ",256,");
    QTest::newRow("csv byte out of range") << badByte << false << 0 << 0 << 0 << qint64(0) << -1
                                           << QStringLiteral("read as CSV: line 3: B13 is no byte value");
    QTest::newRow("csv short row") << QByteArray(kCsvHeader) + "1,2,3\r\n"
                                   << false << 0 << 0 << 0 << qint64(0) << -1
                                   << QStringLiteral("read as CSV: line 2: 3 fields where the header has 21");
    QTest::newRow("csv open quote") << csv + "\"x,1\r\n"
                                    << false << 0 << 0 << 0 << qint64(0) << -1
                                    << QStringLiteral("read as CSV: line 4: a quote never closes");
    // DIRS is there, so the first register column missed is PINS-out.
    QTest::newRow("csv no register column")
        << QByteArray("time,DIRS,local time\r\n1,2,3\r\n") << false << 0 << 0 << 0 << qint64(0) << -1
        << QStringLiteral("read as CSV: its header has no column PINS-out");
    QByteArray badTime = json;
    badTime.replace("06:00:01.000Z", "yesterday");
    QTest::newRow("json lines bad time") << badTime << false << 0 << 0 << 0 << qint64(0) << -1
                                         << QStringLiteral("read as JSON Lines: line 2: no time it can read");
    // No exact message is asked for here, only that there is one.
    QTest::newRow("json lines broken object") << json + "{\"DIRS\":1,\n"
                                              << false << 0 << 0 << 0 << qint64(0) << -1 << QString();
    QByteArray missing = json;
    // B4 is 4 in all three records, so it vanishes from each and the first is reported. A missing
    // register gets the same message as one out of range.
    missing.replace("\"B4\":4,", "");
    QTest::newRow("json lines missing register") << missing << false << 0 << 0 << 0 << qint64(0) << -1
                                                 << QStringLiteral("read as JSON Lines: line 1: B4 is no byte value");
}

void TestRecordLogReader::readsALog() {
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    QFETCH(int, count);
    QFETCH(int, lastPinsIn);
    QFETCH(int, lastB13);
    QFETCH(qint64, lastTimeMs);
    QFETCH(int, gapBefore);
    QFETCH(QString, why);
    const std::string_view bytes(text.constData(), std::size_t(text.size()));
    // Rows that fail to read must pass this too: recognising a log does not promise that it can be
    // read.
    QVERIFY(looksLikeRecordLog(bytes));
    // Starts with one packet already in it: a failed read has to clear the list, and a good one
    // has to replace what was there, or the count would be one too high.
    std::vector<LoggedPacket> packets{LoggedPacket{}};
    QString problem;
    QCOMPARE(readRecordLog(bytes, packets, problem), readable);
    if (!readable) {
        QVERIFY(packets.empty());
        QVERIFY(!problem.isEmpty());
        if (!why.isEmpty())
            QCOMPARE(problem, why);
        // packets is empty here, and back() below needs at least one.
        return;
    }
    QCOMPARE(int(packets.size()), count);
    const LoggedPacket& last = packets.back();
    QCOMPARE(int(last.image.pinsIn()), lastPinsIn);
    QCOMPARE(int(last.image.regBytes[13]), lastB13);
    QCOMPARE(last.image.dirs(), std::uint8_t(16));
    // Words are built from byte pairs with the odd register as the high byte: B1 = 128 and B0 = 5
    // give 128 * 256 + 5 = 32773. The JSON rows log no words, so theirs can only come from the
    // bytes.
    QCOMPARE(last.image.regWords[0], int(last.image.regBytes[1]) * 256 + last.image.regBytes[0]);
    QCOMPARE(last.image.regWords[6], int(last.image.regBytes[13]) * 256 + last.image.regBytes[12]);
    QCOMPARE(qint64(last.timeMs), lastTimeMs);
    // With gapBefore at -1 no index matches, so no packet may be marked.
    for (int k = 0; k < count; ++k)
        QCOMPARE(packets[std::size_t(k)].followsGap, k == gapBefore);
}

QTEST_GUILESS_MAIN(TestRecordLogReader)
#include "test_record_log_reader.moc"
