// The payload of a rig's raw topic: both versions read back, each read with its own time;
// what is neither (short, unknown, cut) refused; no version 0 payload mistaken for version 1.
#include "raw_chunk.h"

#include <QTest>

#include <limits>

using vantor::RawChunk;
using vantor::RawChunkBuilder;

namespace {

// Writes the low size bytes of value, most significant first, so rows spell out the wire layout by
// hand instead of trusting an encoder. bigEndian(20833, 4) gives 00 00 51 61.
QByteArray bigEndian(quint64 value, int size) {
    QByteArray out;
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
    return out;
}

constexpr qint64 kT = 1767225600123456;  // 2026-01-01 00:00:00.123456 UTC

}  // namespace

using Times = QList<qint64>;
using Reads = QList<QByteArray>;

class TestRawChunk : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot once per row of the slot with the same name plus _data.
    void reads_data();
    void reads();
    void refused_data();
    void refused();
    void builderKeepsEachRead();
    void longReadCut();
    void noVersion0LooksLikeVersion1();
};

void TestRawChunk::reads_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("version");
    QTest::addColumn<quint64>("sequence");
    QTest::addColumn<quint64>("run");
    QTest::addColumn<Times>("times");
    QTest::addColumn<Reads>("reads");

    // A version 0 header is 24 bytes: sequence, run and time, eight each. All that follows is a
    // single read, which takes the header's time.
    const QByteArray header0 = bigEndian(7, 8) + bigEndian(42, 8) + bigEndian(kT, 8);
    QTest::newRow("version 0, one byte") << header0 + "\xfe" << 0 << quint64(7) << quint64(42) << Times{kT} << Reads{"\xfe"};
    // The data starts with the same two bytes that mark version 1. Only the front of the payload
    // may decide the version, and there the sequence puts a 0.
    QTest::newRow("version 0, a byte 0xff") << header0 + QByteArray("\xff\x01", 2) << 0 << quint64(7) << quint64(42)
                                            << Times{kT} << Reads{QByteArray("\xff\x01", 2)};
    // The largest sequence whose top byte is still 0: the payload starts 00 ff, one byte away from
    // looking marked.
    QTest::newRow("version 0, a high sequence number")
        << bigEndian(0x00ffffffffffffffULL, 8) + bigEndian(1, 8) + bigEndian(kT, 8) + "ab" << 0
        << quint64(0x00ffffffffffffffULL) << quint64(1) << Times{kT} << Reads{"ab"};
    // A version 1 header is 26 bytes: the mark ff 01, then sequence, run and first time. Each read
    // adds a four-byte offset in microseconds, a two-byte length and its bytes.
    const QByteArray header1 = QByteArray("\xff\x01", 2) + bigEndian(9, 8) + bigEndian(42, 8) + bigEndian(kT, 8);
    QTest::newRow("version 1, one read") << header1 + bigEndian(0, 4) + bigEndian(3, 2) + "abc" << 1 << quint64(9)
                                         << quint64(42) << Times{kT} << Reads{"abc"};
    // Offsets count from the header's time, not from the read before: the third read is at kT +
    // 99999, not kT + 20833 + 99999.
    QTest::newRow("version 1, three reads")
        << header1 + bigEndian(0, 4) + bigEndian(1, 2) + "a" + bigEndian(20833, 4) + bigEndian(2, 2) + "bc" +
               bigEndian(99999, 4) + bigEndian(1, 2) + "\xff"
        << 1 << quint64(9) << quint64(42) << Times{kT, kT + 20833, kT + 99999} << Reads{"a", "bc", "\xff"};
    // A forged first time at the end of the range: the offset wraps, with no overflow.
    QTest::newRow("version 1, a first time at the end of the range")
        << QByteArray("\xff\x01", 2) + bigEndian(9, 8) + bigEndian(42, 8) + bigEndian(0x7fffffffffffffffULL, 8) +
               bigEndian(2, 4) + bigEndian(1, 2) + "a"
        << 1 << quint64(9) << quint64(42) << Times{std::numeric_limits<qint64>::min() + 1} << Reads{"a"};
}

void TestRawChunk::reads() {
    QFETCH(QByteArray, payload);
    QFETCH(int, version);
    QFETCH(quint64, sequence);
    QFETCH(quint64, run);
    QFETCH(Times, times);
    QFETCH(Reads, reads);
    RawChunk chunk;
    QVERIFY(vantor::decodeRawChunk(payload, &chunk));
    QCOMPARE(chunk.version, version);
    QCOMPARE(chunk.sequence, sequence);
    QCOMPARE(chunk.run, run);
    // QCOMPARE leaves the function on a mismatch, so the loop below cannot index past the decoded
    // reads.
    QCOMPARE(chunk.reads.size(), reads.size());
    for (qsizetype i = 0; i < reads.size(); ++i) {
        QCOMPARE(chunk.reads[i].utcMicros, times[i]);
        QCOMPARE(chunk.reads[i].bytes, reads[i]);
    }
    // bytes() is the data alone, without offsets or lengths: "a", "bc" and ff come back as four
    // bytes in order.
    QCOMPARE(chunk.bytes(), reads.join());
}

void TestRawChunk::refused_data() {
    QTest::addColumn<QByteArray>("payload");
    const QByteArray header1 = QByteArray("\xff\x01", 2) + bigEndian(9, 8) + bigEndian(42, 8) + bigEndian(kT, 8);
    QTest::newRow("empty") << QByteArray();
    // A whole header with no data byte after it is refused too.
    QTest::newRow("version 0, header only") << bigEndian(1, 8) + bigEndian(2, 8) + bigEndian(kT, 8);
    QTest::newRow("version 0, short") << bigEndian(1, 8);
    // At 41 bytes it is long enough for either version, so only its first byte, neither 00 nor ff,
    // can be the reason.
    QTest::newRow("neither mark") << QByteArray("\x01") + QByteArray(40, 'x');
    // mid(2) drops the version 1 mark. The rest is well formed, which leaves the version byte as
    // the one thing wrong.
    QTest::newRow("version 2") << QByteArray("\xff\x02", 2) + header1.mid(2) + bigEndian(0, 4) + bigEndian(1, 2) + "a";
    QTest::newRow("version 1, no read") << header1;
    // 20 of 26 bytes: the cut falls two bytes into the first time.
    QTest::newRow("version 1, header cut") << header1.left(20);
    QTest::newRow("version 1, read header cut") << header1 + bigEndian(0, 4) + "\x00";
    QTest::newRow("version 1, read longer than the payload") << header1 + bigEndian(0, 4) + bigEndian(5, 2) + "abcd";
    QTest::newRow("version 1, an empty read") << header1 + bigEndian(0, 4) + bigEndian(0, 2);
    // One bad read refuses the whole payload, although the read before it is complete: the second
    // claims 65535 bytes and has one.
    QTest::newRow("version 1, a good read then a cut one")
        << header1 + bigEndian(0, 4) + bigEndian(1, 2) + "a" + bigEndian(5, 4) + bigEndian(65535, 2) + "b";
}

void TestRawChunk::refused() {
    QFETCH(QByteArray, payload);
    RawChunk chunk;
    QVERIFY(!vantor::decodeRawChunk(payload, &chunk));
}

// Reads put in a batch come back each with its time and bytes, however many.
void TestRawChunk::builderKeepsEachRead() {
    RawChunkBuilder builder;
    builder.begin(5, 77, kT);
    QVERIFY(builder.empty());
    Times times;
    Reads reads;
    for (int i = 0; i < 40; ++i) {
        // Uneven steps, so a decoder that assumed a fixed spacing would fail: the offsets run 0,
        // 2501, 5002, 7500.
        times.append(kT + i * 2500 + (i % 3));
        // Lengths go from 1 to 5 and bytes from f0 to ff, so a lost boundary shows up. Read 15 is
        // a lone ff.
        reads.append(QByteArray(1 + i % 5, char(0xf0 + i % 16)));
        builder.add(reads.last().toStdString(), times.last());
    }
    // Counted before take(), which hands over the payload and leaves the builder empty.
    QCOMPARE(builder.reads(), 40);
    RawChunk chunk;
    const QByteArray payload = builder.take();
    QVERIFY(builder.empty());
    // Both sides are cast because a plain char may be signed, and ff would then compare as -1.
    QCOMPARE(quint8(payload[0]), quint8(0xff));
    QVERIFY(vantor::decodeRawChunk(payload, &chunk));
    QCOMPARE(chunk.version, 1);
    QCOMPARE(chunk.sequence, quint64(5));
    QCOMPARE(chunk.run, quint64(77));
    QCOMPARE(chunk.reads.size(), 40);
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(chunk.reads[i].utcMicros, times[i]);
        QCOMPARE(chunk.reads[i].bytes, reads[i]);
    }
}

// A read longer than a length can say goes as several, each with its time; a clock set back
// gives the first read's time, not one before it.
void TestRawChunk::longReadCut() {
    RawChunkBuilder builder;
    builder.begin(1, 1, kT);
    // Different first and last bytes make a lost or swapped end visible in the joined bytes below.
    QByteArray big(10000, 'z');
    big[0] = 'a';
    big[9999] = 'b';
    builder.add(big.toStdString(), kT + 10);
    // This time lies 5000 microseconds before the one given to begin(), so it comes back as kT.
    // That is still earlier than the read before it, so times within a chunk need not rise.
    builder.add("c", kT - 5000);
    RawChunk chunk;
    QVERIFY(vantor::decodeRawChunk(builder.take(), &chunk));
    // Three pieces of the long read and the "c". The pieces are filled to the limit first and the
    // last takes what is left.
    QCOMPARE(chunk.reads.size(), 4);
    QCOMPARE(chunk.reads[0].bytes.size(), qsizetype(vantor::kRawLongestRead));
    QCOMPARE(chunk.reads[2].bytes.size(), 10000 - 2 * qsizetype(vantor::kRawLongestRead));
    QCOMPARE(chunk.reads[2].utcMicros, kT + 10);
    QCOMPARE(chunk.reads[3].utcMicros, kT);
    QCOMPARE(chunk.bytes(), big + "c");
}

// A version 0 payload, as today's loggers build it, reads as version 0 whatever its bytes.
void TestRawChunk::noVersion0LooksLikeVersion1() {
    // Each of these leaves the top byte 0: 0xff01 puts the mark's bytes at the end of the
    // sequence, and 1 << 55 sets the highest bit of the second byte.
    for (const quint64 sequence : {quint64(1), quint64(255), quint64(0xff01), quint64(1) << 55}) {
        // Run, time and data are filled with ff, so only the sequence's first byte keeps the
        // payload from being taken for version 1.
        const QByteArray payload = vantor::encodeRawChunkV0(sequence, 0xffffffffffffffffULL, -1, "\xff\x01\xff");
        RawChunk chunk;
        QVERIFY(vantor::decodeRawChunk(payload, &chunk));
        QCOMPARE(chunk.version, 0);
        QCOMPARE(chunk.sequence, sequence);
        QCOMPARE(chunk.reads.size(), 1);
        QCOMPARE(chunk.reads[0].bytes, QByteArray("\xff\x01\xff"));
    }
}

QTEST_APPLESS_MAIN(TestRawChunk)
#include "test_raw_chunk.moc"
