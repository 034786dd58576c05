#include "decoder.h"

#include <QRandomGenerator>
#include <QTest>

#include <random>
#include <string>
#include <vector>

using namespace vantor::core;

namespace {

QByteArray syncBytes(char fill = char(0xF0), char end = 'Z') { return QByteArray(17, fill) + end; }

// A body whose register bytes are distinct, so misplaced offsets show.
QByteArray body(std::uint8_t seed) {
    QByteArray body(kBodyLength, '\0');
    for (int i = 0; i < kBodyLength; ++i)
        body[i] = char(seed + i);
    return body;
}

RegisterImage seededImage(std::uint8_t seed) {
    RegisterImage image;
    image.portBytes = {std::uint8_t(seed + 1), std::uint8_t(seed + 2), std::uint8_t(seed + 3)};
    for (int i = 0; i < 14; ++i)
        image.regBytes[i] = std::uint8_t(seed * 7 + i * 13);
    assembleWords(image);
    return image;
}

// The plain statement of where a sync pattern is, one character at a time: the fast search
// must always agree with it.
std::ptrdiff_t bytewiseSearch(std::string_view data) {
    std::size_t run = 0;  // fill characters just before i
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if ((c | 0x20) == 0xF0) {
            ++run;
            continue;
        }
        if (run >= 17 && (c | 0x20) == 'z')
            return std::ptrdiff_t(i - 17);
        run = 0;
    }
    return -1;
}

struct Found {
    RegisterImage image;
    std::uint64_t offset;
    bool operator==(const Found&) const = default;
};

// Every packet of a whole stream by the plain search: each needs one character after its
// body, and its B13 character may begin the next.
std::vector<Found> referenceDecode(const std::string& s) {
    std::vector<Found> found;
    std::size_t pos = 0;
    for (;;) {
        const auto p = bytewiseSearch(std::string_view(s).substr(pos));
        if (p < 0)
            break;
        const std::size_t start = pos + std::size_t(p);
        if (s.size() < start + kPacketLength + 1)
            break;
        const auto body = [&](int position) { return std::uint8_t(s[start + kSyncLength + position - 1]); };
        RegisterImage r;
        r.portBytes = {body(kBodyDirs), body(kBodyPinsOut), body(kBodyPinsIn)};
        for (int i = 0; i < 14; ++i)
            r.regBytes[i] = body(kBodyB0 + i);
        assembleWords(r);
        found.push_back({r, start});
        pos = start + kPacketLength - 1;
    }
    return found;
}

// Streams made to trouble a search: noise rich in fill characters, runs of fills of every
// length around 17 in both cases, patterns cut short, packets whose bodies are all fill,
// and stretches of noise long enough for the buffer to trim.
std::string troubleStream(std::mt19937& rng, std::size_t length) {
    static const char kAlphabet[] = {char(0xF0), char(0xD0), 'Z', 'z', char(0xE0), 'a', '\0'};
    std::string s;
    while (s.size() < length) {
        switch (rng() % 6) {
        case 0:  // noise from a few characters
            for (int i = int(rng() % 200); i > 0; --i)
                s.push_back(kAlphabet[rng() % sizeof kAlphabet]);
            break;
        case 1:  // any characters, sometimes a long stretch
            for (int i = int(rng() % 2 ? rng() % 9000 : rng() % 100); i > 0; --i)
                s.push_back(char(rng()));
            break;
        case 2: {  // a run of fills and an end that may not be one
            for (int i = 12 + int(rng() % 12); i > 0; --i)
                s.push_back(rng() % 2 ? char(0xF0) : char(0xD0));
            s.push_back(kAlphabet[rng() % sizeof kAlphabet]);
            break;
        }
        default: {  // a packet, sometimes with fill bytes for a body or cut short
            RegisterImage r;
            for (auto& b : r.regBytes)
                b = rng() % 3 ? std::uint8_t(rng()) : std::uint8_t(0xF0);
            r.portBytes = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
            assembleWords(r);
            QByteArray packet = encodePacket(r);
            if (rng() % 4 == 0)
                packet[17] = 'z';
            if (rng() % 8 == 0)
                packet.truncate(qsizetype(rng() % kPacketLength));
            s.append(packet.constData(), std::size_t(packet.size()));
        }
        }
    }
    return s;
}

}  // namespace

class TestDecoder : public QObject {
    Q_OBJECT
private slots:
    void bodyPositionsAndWords();
    void threshold_data();
    void threshold();
    void backToBackPackets();
    void textBeforePatternIsDropped();
    void syncVariants_data();
    void syncVariants();
    void partialPacketCompletedLater();
    void encodeRoundTrip();
    void garbageFloodKeepsMemoryFlat();
    void trimNeverLosesAPacket();
    void trimKeepsTheThresholdOfNewestCharacters_data();
    void trimKeepsTheThresholdOfNewestCharacters();
    void bodyMayContainSyncBytes();
    void patternCutBeforeALongArrival();
    void searchMatchesBytewise();
    void chunkedDecodingMatchesReference();
    void packetOffsetsCountFromTheFirstCharacter();
    void charactersShortOfPacket_data();
    void charactersShortOfPacket();
    void charactersShortNeverOverstates();
};

void TestDecoder::bodyPositionsAndWords() {
    PacketDecoder decoder;
    RegisterImage image;
    QCOMPARE(image, RegisterImage{});  // all zero before the first packet

    QByteArray body(kBodyLength, '\0');
    body[7 - 1] = char(0x08);   // PINS-in
    body[17 - 1] = char(0x10);  // PINS-out
    body[18 - 1] = char(0xFF);  // DIRS
    body[19 - 1] = char(52);    // B0
    body[20 - 1] = char(18);    // B1
    body[31 - 1] = char(0);     // B12
    body[32 - 1] = char(255);   // B13
    decoder.append(syncBytes() + body + "x");
    QVERIFY(decoder.parsePacket(image));

    QCOMPARE(image.dirs(), std::uint8_t(0xFF));
    QCOMPARE(image.pinsOut(), std::uint8_t(0x10));
    QCOMPARE(image.pinsIn(), std::uint8_t(0x08));
    QCOMPARE(image.regBytes[0], std::uint8_t(52));
    QCOMPARE(image.regWords[0], 4660);
    QCOMPARE(image.regWords[6], 65280);
    for (int j = 0; j < 7; ++j)
        QCOMPARE(image.regWords[j], image.regBytes[2 * j + 1] * 256 + image.regBytes[2 * j]);
    // The B13 character stays as the buffer's first character.
    QCOMPARE(decoder.toByteArray(), QByteArray("\xFF"
                                               "x"));
}

void TestDecoder::threshold_data() {
    QTest::addColumn<int>("prefix");
    QTest::addColumn<int>("after");  // characters after the sync pattern
    QTest::addColumn<bool>("decoded");
    QTest::newRow("pattern first, 32 after") << 0 << 32 << false;
    QTest::newRow("pattern first, 33 after") << 0 << 33 << true;
    QTest::newRow("pattern at 10, 32 after") << 9 << 32 << false;
    QTest::newRow("pattern at 10, 33 after") << 9 << 33 << true;
    QTest::newRow("pattern only") << 0 << 0 << false;
}

void TestDecoder::threshold() {
    QFETCH(int, prefix);
    QFETCH(int, after);
    QFETCH(bool, decoded);
    PacketDecoder decoder;
    const QByteArray stream = QByteArray(prefix, 'n') + syncBytes() + body(1).left(after) +
                              QByteArray(std::max(0, after - 32), 'y');
    decoder.append(stream);
    RegisterImage image;
    QCOMPARE(decoder.parsePacket(image), decoded);
    // Positions 1 to p + 48 are consumed; nothing at all when not decoded.
    QCOMPARE(decoder.size(), decoded ? std::size_t(stream.size() - (prefix + 49)) : std::size_t(stream.size()));
    if (!decoded)
        QCOMPARE(image, RegisterImage{});
}

void TestDecoder::backToBackPackets() {
    PacketDecoder decoder;
    QByteArray stream;
    for (std::uint8_t seed : {10, 20, 30})
        stream += encodePacket(seededImage(seed));
    QCOMPARE(stream.size(), 150);
    decoder.append(stream);

    RegisterImage image;
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, seededImage(10));
    QCOMPARE(decoder.size(), std::size_t(101));
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, seededImage(20));
    QCOMPARE(decoder.size(), std::size_t(51));
    // The third has no character after its body yet.
    QVERIFY(!decoder.parsePacket(image));
    QCOMPARE(image, seededImage(20));
    decoder.append(QByteArray(1, 'x'));
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, seededImage(30));
}

void TestDecoder::textBeforePatternIsDropped() {
    PacketDecoder decoder;
    decoder.append(QByteArray("noise, and the tail of a cut packet ") + QByteArray(5, char(0xF0)) + "Z" +
                   encodePacket(seededImage(3)) + "x");
    RegisterImage image;
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, seededImage(3));
    QCOMPARE(decoder.toByteArray(), QByteArray(1, char(seededImage(3).regBytes[13])) + "x");
}

void TestDecoder::syncVariants_data() {
    QTest::addColumn<QByteArray>("sync");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exact") << syncBytes() << true;
    QTest::newRow("208 and z") << syncBytes(char(0xD0), 'z') << true;
    QTest::newRow("mixed fill") << QByteArray(8, char(0xF0)) + QByteArray(9, char(0xD0)) + "Z" << true;
    QTest::newRow("longer run") << QByteArray(25, char(0xF0)) + "Z" << true;
    QTest::newRow("16 fill") << QByteArray(16, char(0xF0)) + "Z" << false;
    QTest::newRow("other end") << syncBytes(char(0xF0), 'Y') << false;
    QTest::newRow("other fill") << syncBytes(char(0xE0), 'Z') << false;
    QTest::newRow("interrupted") << QByteArray(9, char(0xF0)) + "a" + QByteArray(8, char(0xF0)) + "Z" << false;
}

void TestDecoder::syncVariants() {
    QFETCH(QByteArray, sync);
    QFETCH(bool, accepted);
    PacketDecoder decoder;
    decoder.append(sync + body(40) + "x" + QByteArray(60, 'p'));
    RegisterImage image;
    QCOMPARE(decoder.parsePacket(image), accepted);
    if (accepted)
        QCOMPARE(image.regBytes[0], std::uint8_t(40 + 18));
}

void TestDecoder::partialPacketCompletedLater() {
    PacketDecoder decoder;
    const QByteArray stream = QByteArray("junk") + encodePacket(seededImage(5)) + "x";
    RegisterImage image;
    // Fed a byte at a time, the packet decodes exactly when its last character arrives.
    for (int i = 0; i < stream.size(); ++i) {
        decoder.append(stream.mid(i, 1));
        QCOMPARE(decoder.parsePacket(image), i == stream.size() - 1);
    }
    QCOMPARE(image, seededImage(5));
}

void TestDecoder::encodeRoundTrip() {
    for (std::uint8_t seed : {0, 1, 77, 255}) {
        PacketDecoder decoder;
        decoder.append(encodePacket(seededImage(seed)) + "x");
        RegisterImage image;
        QVERIFY(decoder.parsePacket(image));
        QCOMPARE(image, seededImage(seed));
    }
}

void TestDecoder::garbageFloodKeepsMemoryFlat() {
    PacketDecoder decoder;
    RegisterImage image;
    auto* rng = QRandomGenerator::global();
    QByteArray chunk(997, '\0');
    for (int round = 0; round < 5000; ++round) {  // about 5 MB with no sync pattern
        for (auto& c : chunk)
            c = char(rng->bounded(0, 0xD0));
        decoder.append(chunk);
        QVERIFY(!decoder.parsePacket(image));
        QVERIFY2(decoder.size() <= PacketDecoder::kTrimThreshold + std::size_t(chunk.size()),
                 qPrintable(QString::number(decoder.size())));
    }
    // Still decodes once a packet arrives.
    decoder.append(encodePacket(seededImage(9)) + "x");
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, seededImage(9));
}

void TestDecoder::trimNeverLosesAPacket() {
    // A pattern straddling the trim point, a packet after a long run of noise, and a backlog
    // of complete packets longer than the trim threshold all survive.
    PacketDecoder decoder;
    const QByteArray packet = encodePacket(seededImage(12));
    decoder.append(QByteArray(int(PacketDecoder::kTrimThreshold) - 5, 'n') + packet.left(10));
    decoder.append(packet.mid(10) + "x");
    RegisterImage image;
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, seededImage(12));

    PacketDecoder backlog;
    QByteArray many;
    for (int i = 0; i < 400; ++i)  // 20 000 characters, all decodable
        many += encodePacket(seededImage(std::uint8_t(i)));
    backlog.append(many + "x");
    for (int i = 0; i < 400; ++i) {
        QVERIFY2(backlog.parsePacket(image), qPrintable(QString::number(i)));
        QCOMPARE(image, seededImage(std::uint8_t(i)));
    }
    QVERIFY(!backlog.parsePacket(image));
}

void TestDecoder::trimKeepsTheThresholdOfNewestCharacters_data() {
    QTest::addColumn<int>("piece");
    // Small pieces are trimmed once stored; one of the threshold or more is trimmed as it comes.
    for (const int piece : {1, 10, kReceiveThreshold - 1, kReceiveThreshold, 200, 5000})
        QTest::newRow(qPrintable(QStringLiteral("pieces of %1").arg(piece))) << piece;
}

// Noise that holds no pattern is dropped down to exactly the tick's threshold, the newest
// characters, each time the buffer passes the trim threshold: never fewer.
void TestDecoder::trimKeepsTheThresholdOfNewestCharacters() {
    QFETCH(int, piece);
    PacketDecoder decoder;
    std::string fed;
    int trims = 0;
    for (int i = 0; fed.size() < 3 * PacketDecoder::kTrimThreshold + 5000 && i < 100000; ++i) {
        std::string noise(std::size_t(piece), 'n');
        for (std::size_t k = 0; k < noise.size(); ++k)
            noise[k] = char('a' + (fed.size() + k) % 26);
        const std::size_t before = decoder.size();
        decoder.append(noise);
        fed += noise;
        if (before + noise.size() <= PacketDecoder::kTrimThreshold) {
            QCOMPARE(decoder.size(), before + noise.size());  // nothing dropped below it
            continue;
        }
        ++trims;
        QCOMPARE(decoder.size(), std::size_t(kReceiveThreshold));
        QVERIFY(decoder.contents() == std::string_view(fed).substr(fed.size() - kReceiveThreshold));
    }
    QVERIFY(trims > 0);
}

void TestDecoder::bodyMayContainSyncBytes() {
    // A body full of 0xF0 is data, not a new pattern: the decoder consumes it whole.
    RegisterImage full;
    full.portBytes = {0xF0, 0xF0, 0xF0};
    full.regBytes.fill(0xF0);
    assembleWords(full);
    PacketDecoder decoder;
    decoder.append(encodePacket(full) + encodePacket(seededImage(2)) + "x");
    RegisterImage image;
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, full);
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(image, seededImage(2));
}

// A long arrival after a buffer full of noise is searched where it lies; a pattern that the
// buffer began is found wherever the cut fell.
void TestDecoder::patternCutBeforeALongArrival() {
    const QByteArray packet = QByteArray(3, char(0xD0)) + encodePacket(seededImage(8));  // a longer fill run
    for (int cut = 0; cut <= packet.size(); ++cut) {
        PacketDecoder decoder;
        decoder.append(QByteArray(4000, 'n') + packet.left(cut));
        decoder.append(packet.mid(cut) + QByteArray(600, 'm'));
        RegisterImage image;
        QVERIFY2(decoder.parsePacket(image), qPrintable(QString::number(cut)));
        QCOMPARE(image, seededImage(8));
        QCOMPARE(decoder.lastPacketOffset(), std::uint64_t(4003));
        QVERIFY(!decoder.parsePacket(image));
    }
}

void TestDecoder::searchMatchesBytewise() {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const std::string s = troubleStream(rng, rng() % 400);
        for (std::size_t from = 0; from < s.size(); from += 1 + rng() % 40) {
            const std::string_view view = std::string_view(s).substr(from);
            QCOMPARE(findSyncPattern(view), bytewiseSearch(view));
        }
    }
}

// However the stream is cut, the decoder finds exactly the packets of the plain search,
// at the same places, trims and all.
void TestDecoder::chunkedDecodingMatchesReference() {
    std::mt19937 rng(12);
    for (int round = 0; round < 60; ++round) {
        const std::string stream = troubleStream(rng, 2000 + rng() % 40000);
        const std::vector<Found> expected = referenceDecode(stream);
        for (int cutting = 0; cutting < 4; ++cutting) {
            const std::size_t largest = std::size_t(1) << (2 + 3 * cutting);  // 4 to 2048 characters, and more
            PacketDecoder decoder;
            std::vector<Found> found;
            RegisterImage image;
            for (std::size_t at = 0; at < stream.size();) {
                const std::size_t n = std::min(stream.size() - at, 1 + rng() % (cutting == 3 ? 9000 : largest));
                decoder.append(std::string_view(stream).substr(at, n));
                at += n;
                while (decoder.parsePacket(image))
                    found.push_back({image, decoder.lastPacketOffset()});
                QVERIFY(decoder.size() <= std::max<std::size_t>(PacketDecoder::kTrimThreshold, n + kReceiveThreshold));
            }
            QVERIFY2(found == expected, qPrintable(QStringLiteral("round %1, cutting %2: %3 packets, expected %4")
                                                       .arg(round)
                                                       .arg(cutting)
                                                       .arg(found.size())
                                                       .arg(expected.size())));
        }
    }
}

void TestDecoder::packetOffsetsCountFromTheFirstCharacter() {
    PacketDecoder decoder;
    RegisterImage image;
    decoder.append(QByteArray(5000, 'n') + encodePacket(seededImage(1)) + "x");  // trimmed on arrival
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(decoder.lastPacketOffset(), std::uint64_t(5000));
    decoder.clear();  // what was buffered still counts
    decoder.append(QByteArray("ab") + encodePacket(seededImage(2)) + encodePacket(seededImage(3)) + "x");
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(decoder.lastPacketOffset(), std::uint64_t(5000 + 50 + 1 + 2));
    QVERIFY(decoder.parsePacket(image));
    QCOMPARE(decoder.lastPacketOffset(), std::uint64_t(5000 + 50 + 1 + 2 + 50));
}

void TestDecoder::charactersShortOfPacket_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("expected");
    const QByteArray packet = encodePacket(seededImage(3));
    QTest::newRow("empty") << QByteArray() << kPacketLength;
    QTest::newRow("noise") << QByteArray("abc\x10") << kPacketLength;
    QTest::newRow("five fills") << QByteArray("ab") + QByteArray(5, char(0xF0)) << kPacketLength - 5;
    QTest::newRow("a long run of fills") << QByteArray(30, char(0xD0)) << kBodyLength + 1;
    QTest::newRow("pattern") << syncBytes() << kBodyLength;
    QTest::newRow("pattern, other case") << syncBytes(char(0xD0), 'z') << kBodyLength;
    QTest::newRow("pattern and ten body characters") << "xy" + syncBytes() + body(1).left(10) << kBodyLength - 10;
    QTest::newRow("one short") << packet.chopped(1) << 1;
    QTest::newRow("whole") << QByteArray("x") + packet << 0;
    QTest::newRow("sixteen fills then the end") << QByteArray(16, char(0xF0)) + 'Z' << kPacketLength;
    QTest::newRow("end of a pattern ahead of fills")
        << syncBytes() + body(2).left(3) + QByteArray(4, char(0xF0)) << kBodyLength - 7;
}

// What the monitor waits for on a resting line: never more than a packet still needs.
void TestDecoder::charactersShortOfPacket() {
    QFETCH(QByteArray, buffer);
    QFETCH(int, expected);
    PacketDecoder decoder;
    decoder.append(buffer);
    QCOMPARE(decoder.charactersShortOfPacket(), expected);
    QCOMPARE(decoder.holdsWholePacket(), expected == 0);
}

// Over a stream of packets, fills and noise fed a character at a time, each packet is
// whole no sooner than the count said.
void TestDecoder::charactersShortNeverOverstates() {
    std::mt19937 rng(7);
    QByteArray stream;
    for (int k = 0; k < 200; ++k) {
        const int noise = int(rng() % 12);
        for (int i = 0; i < noise; ++i)
            stream += rng() % 3 == 0 ? char(0xF0) : char(rng() % 256);
        stream += encodePacket(seededImage(std::uint8_t(k)));
    }
    PacketDecoder decoder;
    RegisterImage image;
    std::vector<int> shortAt;
    std::vector<std::size_t> wholeAt;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        shortAt.push_back(decoder.charactersShortOfPacket());
        decoder.append(stream.mid(i, 1));
        if (decoder.holdsWholePacket()) {
            wholeAt.push_back(std::size_t(i + 1));
            while (decoder.parseWholePacket(image)) {
            }
        }
    }
    QCOMPARE(wholeAt.size(), std::size_t(200));
    std::size_t next = 0;
    for (std::size_t at = 0; at < shortAt.size(); ++at) {
        while (next < wholeAt.size() && wholeAt[next] <= at)
            ++next;
        if (next == wholeAt.size())
            break;
        QVERIFY2(wholeAt[next] - at >= std::size_t(shortAt[at]), qPrintable(QString::number(at)));
    }
}

QTEST_GUILESS_MAIN(TestDecoder)
#include "test_decoder.moc"
