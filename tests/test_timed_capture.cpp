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

    void notACapture() {
        vantor::core::TimedCaptureReader reader;
        QVERIFY(readAll("time,DIRS\r\n1,2\r\n", 4, reader).empty());
        QVERIFY(QString::fromStdString(reader.error()).contains(QStringLiteral("section header")));
    }
};

QTEST_GUILESS_MAIN(TestTimedCapture)
#include "test_timed_capture.moc"
