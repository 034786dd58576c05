// Timed captures: what the writer writes reads back whole in pieces of any size, a capture
// cut anywhere reads up to its last whole record, and damage or other kinds of file are told.
#include "timed_capture.h"

#include <QTest>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Chunk {
    std::int64_t utcMicros;
    std::string bytes;
    bool operator==(const Chunk&) const = default;
};
using Chunks = std::vector<Chunk>;

std::string makeCapture(const vantor::core::CaptureStart& start, const Chunks& chunks) {
    std::string c = vantor::core::timedCaptureHeader(start, "test", "COM1 (/dev/null)");
    for (const Chunk& k : chunks)
        vantor::core::appendTimedRecord(c, k.utcMicros, k.bytes);
    return c;
}

// Reads bytes fed `piece` at a time.
Chunks readAll(const std::string& capture, std::size_t piece, vantor::core::TimedCaptureReader& reader) {
    Chunks got;
    for (std::size_t at = 0; at < capture.size(); at += piece) {
        reader.feed(std::string_view(capture).substr(at, piece));
        vantor::core::TimedCaptureReader::Record r;
        while (reader.next(r))
            got.push_back({r.utcMicros, std::string(r.bytes)});
    }
    return got;
}

std::string binary(std::initializer_list<unsigned> bytes) {
    std::string s;
    for (const unsigned b : bytes)
        s.push_back(char(b));
    return s;
}

}  // namespace

Q_DECLARE_METATYPE(Chunks)

class TestTimedCapture : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<int>("offset");  // the start's UTC offset, seconds
        QTest::addColumn<Chunks>("chunks");
        const std::int64_t t = 1'735'000'000'000'000;  // December 2024
        QTest::newRow("none") << 3600 << Chunks{};
        QTest::newRow("one byte") << 0 << Chunks{{t, "a"}};
        QTest::newRow("every padding") << -19800
                                       << Chunks{{t, ""}, {t + 1, "ab"}, {t + 2, "abc"}, {t + 3, "abcd"}, {t + 4, "abcde"}};
        QTest::newRow("NULs and a sync pattern") << 7200 << Chunks{{t, std::string(17, '\xF0') + "Z" + std::string(32, '\0')}};
        QTest::newRow("large") << 3600 << Chunks{{t, std::string(100000, 'x')}, {t + 250000, std::string(3, 'y')}};
        QTest::newRow("1970 and far ahead") << 0 << Chunks{{0, "1970"}, {4'102'444'800'000'000, "2100"}};
        QTest::newRow("the clock set back") << 0 << Chunks{{t, "a"}, {t - 1000, "b"}};
    }
    void roundTrip() {
        QFETCH(int, offset);
        QFETCH(Chunks, chunks);
        const vantor::core::CaptureStart start{1'735'000'000'123'000, offset};
        const std::string capture = makeCapture(start, chunks);
        QCOMPARE(vantor::core::sniffCapture(capture, true), vantor::core::CaptureKind::Timed);
        for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(64), capture.size()}) {
            vantor::core::TimedCaptureReader reader;
            QCOMPARE(readAll(capture, piece, reader), chunks);
            QVERIFY(reader.error().empty());
            QCOMPARE(reader.pendingBytes(), std::size_t(0));
            QVERIFY(reader.start());
            // The start is kept to the millisecond, with its zone.
            QCOMPARE(reader.start()->utcMicros, start.utcMicros);
            QCOMPARE(reader.start()->utcOffsetSeconds, offset);
        }
    }

    // A kill or a full disk leaves any prefix: every record before the cut one reads, the
    // cut one is pending, and nothing is an error.
    void cutAtEveryByteOfTheLastRecord_data() {
        QTest::addColumn<Chunks>("chunks");
        QTest::newRow("packet-sized") << Chunks{{10, "first"}, {20, std::string(50, 'p')}, {30, std::string(50, 'q')}};
        QTest::newRow("only one record") << Chunks{{10, "only"}};
        QTest::newRow("an empty last record") << Chunks{{10, "x"}, {20, ""}};
    }
    void cutAtEveryByteOfTheLastRecord() {
        QFETCH(Chunks, chunks);
        const vantor::core::CaptureStart start{1'000'000, 0};
        const std::string whole = makeCapture(start, chunks);
        const std::size_t lastStart = makeCapture(start, Chunks(chunks.begin(), chunks.end() - 1)).size();
        const Chunks before(chunks.begin(), chunks.end() - 1);
        for (std::size_t cut = lastStart; cut < whole.size(); ++cut) {
            vantor::core::TimedCaptureReader reader;
            QCOMPARE(readAll(whole.substr(0, cut), 5, reader), before);
            QVERIFY2(reader.error().empty(), reader.error().c_str());
            QCOMPARE(reader.pendingBytes(), cut - lastStart);
        }
        // A header cut short reads as nothing yet, not as damage.
        for (std::size_t cut = 0; cut < lastStart && chunks.size() == 1; ++cut) {
            vantor::core::TimedCaptureReader reader;
            QVERIFY(readAll(whole.substr(0, cut), 3, reader).empty());
            QVERIFY(reader.error().empty());
        }
    }

    // Zeros where a crash left the last writes unfinished end the capture; they are no damage.
    void zerosAtTheEndAreAnEnd() {
        const Chunks chunks{{10, "a"}, {20, "b"}};
        const std::string capture = makeCapture({0, 0}, chunks) + std::string(4096, '\0');
        vantor::core::TimedCaptureReader reader;
        QCOMPARE(readAll(capture, 100, reader), chunks);
        QVERIFY(reader.error().empty());
        QCOMPARE(reader.pendingBytes(), std::size_t(4096));
    }

    void damageIsTold_data() {
        QTest::addColumn<int>("at");  // offset in the last record changed
        QTest::addColumn<char>("to");
        QTest::addColumn<QString>("message");
        // The last record's block starts at its type; its length follows.
        QTest::newRow("lengths differ") << -4 << '\x7F' << "two lengths differ";
        QTest::newRow("impossible length") << 4 << '\x03' << "impossible length";
        QTest::newRow("record longer than its block") << 20 << '\x7F' << "longer than its block";
    }
    void damageIsTold() {
        QFETCH(int, at);
        QFETCH(char, to);
        QFETCH(QString, message);
        const Chunks chunks{{10, "first"}, {20, "second"}};
        std::string capture = makeCapture({0, 0}, chunks);
        const std::size_t last = makeCapture({0, 0}, {chunks[0]}).size();
        capture[at < 0 ? capture.size() + std::size_t(-at) - 8 : last + std::size_t(at)] = to;
        vantor::core::TimedCaptureReader reader;
        QCOMPARE(readAll(capture, capture.size(), reader), Chunks{chunks[0]});
        QVERIFY2(QString::fromStdString(reader.error()).contains(message), reader.error().c_str());
    }

    // The first bytes tell a timed capture from what the tools read otherwise.
    void sniff_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("kind");
        const QByteArray header = QByteArray::fromStdString(vantor::core::timedCaptureHeader({0, 0}, "", ""));
        QTest::newRow("a header") << header << false << int(vantor::core::CaptureKind::Timed);
        QTest::newRow("its first bytes") << header.left(9) << false << int(vantor::core::CaptureKind::Undecided);
        QTest::newRow("its first bytes at the end") << header.left(9) << true << int(vantor::core::CaptureKind::Plain);
        QTest::newRow("nothing yet") << QByteArray() << false << int(vantor::core::CaptureKind::Undecided);
        QTest::newRow("the magic, no byte-order mark")
            << header.left(8) + QByteArray(8, 'x') << false << int(vantor::core::CaptureKind::Plain);
        QTest::newRow("a sync pattern") << QByteArray(17, '\xF0') + "Z" << false << int(vantor::core::CaptureKind::Plain);
        QTest::newRow("a CSV") << QByteArray("time,DIRS\r\n") << false << int(vantor::core::CaptureKind::Plain);
        QTest::newRow("a line feed first") << QByteArray("\n\r\rx") << false << int(vantor::core::CaptureKind::Plain);
    }
    void sniff() {
        QFETCH(QByteArray, head);
        QFETCH(bool, atEnd);
        QFETCH(int, kind);
        QCOMPARE(int(vantor::core::sniffCapture(std::string_view(head.constData(), std::size_t(head.size())), atEnd)), kind);
    }

    // Written by another program: the other byte order, a millisecond interface, and an
    // interface of another link type whose records are not ours.
    void otherWriters() {
        // Big-endian: section (no options), interfaces of link type 1 and 147 (if_tsresol 3),
        // a record on each.
        const std::string capture = binary({0x0A, 0x0D, 0x0D, 0x0A, 0,    0,    0,    28,   0x1A, 0x2B, 0x3C, 0x4D, 0, 1,
                                            0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0, 28}) +
                                    binary({0, 0, 0, 1, 0, 0, 0, 20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20}) +
                                    binary({0, 0, 0, 1, 0, 0, 0, 28, 0, 147, 0, 0, 0, 0,
                                            0, 0, 0, 9, 0, 1, 3, 0,  0, 0,   0, 0, 0, 28}) +
                                    binary({0, 0, 0, 6, 0, 0, 0, 36, 0, 0, 0,   0,   0,   0,   0, 0, 0, 0,
                                            0, 5, 0, 0, 0, 4, 0, 0,  0, 4, 'n', 'o', 'p', 'e', 0, 0, 0, 36}) +
                                    binary({0, 0, 0, 6, 0, 0, 0, 36, 0, 0, 0,   1,   0,   0, 0, 0, 0, 0,
                                            0, 7, 0, 0, 0, 3, 0, 0,  0, 3, 'y', 'e', 's', 0, 0, 0, 0, 36});
        QCOMPARE(vantor::core::sniffCapture(capture, false), vantor::core::CaptureKind::Timed);
        vantor::core::TimedCaptureReader reader;
        QCOMPARE(readAll(capture, 1, reader), (Chunks{{7000, "yes"}}));
        QVERIFY(reader.error().empty());
        QVERIFY(!reader.start());
    }

    // An interface block too short for its fields still takes its number: the records of
    // the next interface stay that one's.
    void aShortInterfaceKeepsTheNumbering() {
        std::string capture = vantor::core::timedCaptureHeader({0, 0}, "", "");
        std::uint32_t sectionEnd = 0;  // the section header's length, in this machine's order
        std::memcpy(&sectionEnd, capture.data() + 4, 4);
        // A 16-byte interface block before the real one: the real one becomes interface 1.
        const std::string shortBlock = binary({1, 0, 0, 0, 16, 0, 0, 0, 147, 0, 0, 0, 16, 0, 0, 0});
        std::string record;
        vantor::core::appendTimedRecord(record, 7, "x");
        record[8] = 1;  // on interface 1
        const std::string withShort = capture.substr(0, sectionEnd) + shortBlock + capture.substr(sectionEnd) + record;
        vantor::core::TimedCaptureReader reader;
        QCOMPARE(readAll(withShort, 64, reader), (Chunks{{7, "x"}}));
        QVERIFY(reader.error().empty());
    }

    // Units other than the microsecond, as other writers choose them: decimal (10^-n s) and
    // binary (high bit set: 2^-n s), coarser and finer, all read as microseconds.
    void timeUnits_data() {
        QTest::addColumn<int>("resolution");  // the if_tsresol byte
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<qint64>("micros");  // -1: the interface is not read as ours
        QTest::newRow("microseconds") << 6 << qint64(1'735'000'000'123'456) << qint64(1'735'000'000'123'456);
        QTest::newRow("seconds") << 0 << qint64(7) << qint64(7'000'000);
        QTest::newRow("milliseconds") << 3 << qint64(1'735'000'000'123) << qint64(1'735'000'000'123'000);
        QTest::newRow("nanoseconds") << 9 << qint64(1'735'000'000'123'456'789) << qint64(1'735'000'000'123'456);
        QTest::newRow("tenths of a microsecond") << 7 << qint64(17'350'000'001'234'567) << qint64(1'735'000'000'123'456);
        QTest::newRow("picoseconds") << 12 << qint64(1'700'000'123'456'789'012) << qint64(1'700'000'123'456);
        QTest::newRow("2^-10 s") << 0x8A << qint64(3 * 1024 + 512) << qint64(3'500'000);
        QTest::newRow("2^-20 s") << 0x94 << qint64((qint64(1'735'000'000) << 20) + (1 << 18)) << qint64(1'735'000'000'250'000);
        QTest::newRow("2^0 s") << 0x80 << qint64(9) << qint64(9'000'000);
        QTest::newRow("finer than 10^-18 s") << 19 << qint64(5) << qint64(-1);
        QTest::newRow("finer than 2^-60 s") << 0x80 + 61 << qint64(5) << qint64(-1);
    }
    void timeUnits() {
        QFETCH(int, resolution);
        QFETCH(qint64, ticks);
        QFETCH(qint64, micros);
        std::string capture = vantor::core::timedCaptureHeader({0, 0}, "", "");
        // The writer's interface says microseconds (option 9, length 1, value 6): another unit here.
        const std::string option = binary({9, 0, 1, 0, 6});
        const std::size_t at = capture.find(option);
        QVERIFY(at != std::string::npos);
        capture[at + 4] = char(resolution);
        vantor::core::appendTimedRecord(capture, ticks, "bytes");  // the ticks as they are
        vantor::core::TimedCaptureReader reader;
        const Chunks read = readAll(capture, capture.size(), reader);
        QVERIFY(reader.error().empty());
        QCOMPARE(read, micros < 0 ? Chunks{} : (Chunks{{micros, "bytes"}}));
    }

    // A record byte for byte: type 6, its length, interface 0, the time's high and low words,
    // the lengths captured and sent, the bytes padded with zeros to 4, the length again.
    void recordBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("padding");
        QTest::newRow("none") << QByteArray() << QByteArray();
        QTest::newRow("one") << QByteArray("a") << QByteArray(3, '\0');
        QTest::newRow("three") << QByteArray("abc") << QByteArray(1, '\0');
        QTest::newRow("four") << QByteArray("abcd") << QByteArray();
        QTest::newRow("five") << QByteArray("ab\0de", 5) << QByteArray(3, '\0');
    }
    void recordBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, padding);
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("the expected bytes are written in little-endian order");
        std::string record;
        vantor::core::appendTimedRecord(record, 0x0102030405060708,
                                        std::string_view(bytes.constData(), std::size_t(bytes.size())));
        const auto length = char(32 + bytes.size() + padding.size());
        const auto size = char(bytes.size());
        const std::string expected = binary({6, 0, 0, 0}) + std::string{length, 0, 0, 0} + binary({0, 0, 0, 0}) +
                                     binary({4, 3, 2, 1}) + binary({8, 7, 6, 5}) + std::string{size, 0, 0, 0} +
                                     std::string{size, 0, 0, 0} + bytes.toStdString() + padding.toStdString() +
                                     std::string{length, 0, 0, 0};
        QCOMPARE(QByteArray::fromStdString(record).toHex(' '), QByteArray::fromStdString(expected).toHex(' '));
    }

    void notACapture() {
        vantor::core::TimedCaptureReader reader;
        QVERIFY(readAll("time,DIRS\r\n1,2\r\n", 4, reader).empty());
        QVERIFY(QString::fromStdString(reader.error()).contains(QStringLiteral("section header")));
    }
};

QTEST_GUILESS_MAIN(TestTimedCapture)
#include "test_timed_capture.moc"
