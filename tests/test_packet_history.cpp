// The kept packets: a day of them at most, the state's changes among them, the gaps of a
// resumed line, and finding a packet by its time.
#include "appliance_status.h"
#include "packet_history.h"

#include <QTest>

using namespace vantor::core;

namespace {

// B2 serves to tell packets apart without changing the state, while B6 and the door bit do change
// it. The words are assembled last because they are built from the register bytes.
RegisterImage imageWith(std::uint8_t b2, std::uint8_t b6 = 1, bool door = false) {
    RegisterImage image;
    image.portBytes = {0x1F, 0x00, std::uint8_t(door ? 1u << kDoorBit : 0)};
    image.regBytes[2] = b2;
    image.regBytes[6] = b6;
    image.regBytes[13] = 0xA5;
    assembleWords(image);
    return image;
}

}  // namespace

// Each test fills a fresh history with made-up times, so no test waits on a clock. A packet is
// known by its index among those kept and by its number since the start; the two differ by
// dropped().
class TestPacketHistory : public QObject {
    Q_OBJECT
private slots:
    void keepsTheImageAndTime();
    void changesFollowTheState();
    void stepsBetweenChanges_data();
    void stepsBetweenChanges();
    void aDayIsKept();
    void aFastStreamStaysBounded();
    void gapsAfterAResume();
    void timesNeverRunBackwards();
    void indexAtATime_data();
    void indexAtATime();
};

void TestPacketHistory::keepsTheImageAndTime() {
    PacketHistory history;
    RegisterImage image = imageWith(7);
    image.portBytes = {1, 2, 3};
    // Gives the fourteen registers different values, 0x03, 0x13 up to 0xD3, so a swapped or lost
    // byte shows. The words must be assembled again, since imageWith built them from the old
    // bytes.
    for (int i = 0; i < 14; ++i)
        image.regBytes[i] = std::uint8_t(0x10 * i + 3);
    assembleWords(image);
    history.append(1'000, image);
    QCOMPARE(history.size(), std::size_t(1));
    QVERIFY(history.image(0) == image);
    QCOMPARE(history.timeMs(0), std::int64_t(1'000));
    // The first packet has nothing before it to differ from, so it is no change.
    QVERIFY(!history.changesState(0));
    history.clear();
    QVERIFY(history.empty());
    QCOMPARE(history.dropped(), std::uint64_t(0));
}

void TestPacketHistory::changesFollowTheState() {
    PacketHistory history;
    history.append(0, imageWith(1));           // 0
    history.append(1, imageWith(2));           // 1: B2 is no state
    history.append(2, imageWith(2, 1, true));  // 2: door
    history.append(3, imageWith(3, 1, true));  // 3
    history.append(4, imageWith(3, 4, true));  // 4: wash mode
    history.append(5, imageWith(3, 4, true));  // 5
    // These are packet numbers; nothing has been dropped, so they equal the indexes.
    const std::deque<std::uint64_t> expected{2, 4};
    QCOMPARE(history.changes(), expected);
    for (std::size_t i = 0; i < history.size(); ++i)
        QCOMPARE(history.changesState(i), i == 2 || i == 4);
}

void TestPacketHistory::stepsBetweenChanges_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("previous");  // -1: none
    QTest::addColumn<int>("next");
    QTest::newRow("first") << 0 << -1 << 2;
    QTest::newRow("before the first change") << 1 << -1 << 2;
    // The search leaves out the packet it starts from: from 2, itself a change, there is none
    // before and the next is 4.
    QTest::newRow("on a change") << 2 << -1 << 4;
    QTest::newRow("between") << 3 << 2 << 4;
    QTest::newRow("on the last change") << 4 << 2 << -1;
    QTest::newRow("after") << 5 << 4 << -1;
}

void TestPacketHistory::stepsBetweenChanges() {
    QFETCH(int, from);
    QFETCH(int, previous);
    QFETCH(int, next);
    PacketHistory history;
    const RegisterImage images[] = {imageWith(1),          imageWith(2),          imageWith(2, 1, true),
                                    imageWith(3, 1, true), imageWith(3, 4, true), imageWith(3, 4, true)};
    // All at time 0, so the steps must follow the order of arrival and not the times.
    for (const RegisterImage& image : images)
        history.append(0, image);
    const auto p = history.previousChange(std::size_t(from));
    const auto n = history.nextChange(std::size_t(from));
    QCOMPARE(p ? int(*p) : -1, previous);
    QCOMPARE(n ? int(*n) : -1, next);
}

void TestPacketHistory::aDayIsKept() {
    PacketHistory history;
    // One packet a minute, for 25 hours; every tenth a wash mode step.
    const std::int64_t minute = 60'000;
    // Packets 0 to 1500 are appended, with B6 at k / 10. The day before the newest begins at
    // packet 60, so 60 are dropped and 1441 kept, the first of them with B6 at 6.
    for (std::int64_t k = 0; k <= 25 * 60; ++k)
        history.append(k * minute, imageWith(std::uint8_t(k), std::uint8_t(k / 10)));
    const std::int64_t newest = 25 * 60 * minute;
    QCOMPARE(history.timeMs(history.size() - 1), newest);
    // Exactly the last day: nothing older, and the packet a day before the newest kept.
    QCOMPARE(history.timeMs(0), newest - PacketHistory::kKeepMs);
    QCOMPARE(history.size(), std::size_t(24 * 60 + 1));
    QCOMPARE(history.dropped(), std::uint64_t(60));
    QVERIFY(history.image(0) == imageWith(60, 6));
    // The changes still kept are those after the first kept packet, as packet numbers.
    QVERIFY(!history.changes().empty());
    QVERIFY(history.changes().front() > history.dropped());
    // Packet 60 was a change when it came, B6 going from 5 to 6. With packet 59 gone it is the
    // first kept and no longer counts as one.
    QVERIFY(!history.changesState(0));
    // A change's number less the count of dropped packets is its index: 70 - 60 = 10.
    for (std::uint64_t number : history.changes())
        QVERIFY(history.changesState(std::size_t(number - history.dropped())));
    const auto first = history.nextChange(0);
    QVERIFY(first);
    // The first change still kept is packet 70, where B6 goes from 6 to 7.
    QCOMPARE(history.image(*first).regBytes[6], std::uint8_t(7));
}

void TestPacketHistory::aFastStreamStaysBounded() {
    PacketHistory history;
    // All at the same millisecond: only the ceiling lets any go.
    const std::size_t more = 1000;
    for (std::size_t k = 0; k < PacketHistory::kMaxPackets + more; ++k)
        history.append(5, imageWith(std::uint8_t(k)));
    QCOMPARE(history.size(), PacketHistory::kMaxPackets);
    QCOMPARE(history.dropped(), std::uint64_t(more));
    // The 1000 oldest went, so the first kept is k = 1000, whose B2 is 1000 modulo 256, or 232.
    QCOMPARE(history.image(0).regBytes[2], std::uint8_t(more));
}

void TestPacketHistory::gapsAfterAResume() {
    PacketHistory history;
    history.markGap();  // nothing kept yet: no gap to tell
    history.append(0, imageWith(1));
    history.append(1, imageWith(1));
    // The mark falls on the next packet appended, number 2, and on that one alone: packet 3
    // follows without a gap.
    history.markGap();
    history.append(50, imageWith(1));
    history.append(51, imageWith(1));
    QVERIFY(!history.followsGap(0));
    QVERIFY(!history.followsGap(1));
    QVERIFY(history.followsGap(2));
    QVERIFY(!history.followsGap(3));
    QCOMPARE(history.gaps(), std::deque<std::uint64_t>{2});
}

void TestPacketHistory::timesNeverRunBackwards() {
    PacketHistory history;
    history.append(100, imageWith(1));
    history.append(40, imageWith(2));  // the clock was set back
    history.append(120, imageWith(3));
    // The time 40 is raised to the 100 before it, giving 100, 100, 120. The last packet at or
    // before 110 is then index 1.
    QCOMPARE(history.timeMs(1), std::int64_t(100));
    QCOMPARE(history.indexAt(110), std::size_t(1));
}

// The rule is the last packet at or before the time, or the first packet when the time is before
// them all. Against 10, 20, 30, 30, 40, the time 25 gives index 1 and 30 gives the later of its
// two, index 3.
void TestPacketHistory::indexAtATime_data() {
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("index");
    QTest::newRow("before all") << qint64(0) << 0;
    QTest::newRow("the first") << qint64(10) << 0;
    QTest::newRow("between") << qint64(25) << 1;
    QTest::newRow("the same time twice") << qint64(30) << 3;
    QTest::newRow("after all") << qint64(1000) << 4;
}

void TestPacketHistory::indexAtATime() {
    QFETCH(qint64, time);
    QFETCH(int, index);
    PacketHistory history;
    for (std::int64_t t : {10, 20, 30, 30, 40})
        history.append(t, imageWith(1));
    QCOMPARE(int(history.indexAt(time)), index);
}

// Nothing here needs an application object: no events, no processes.
QTEST_APPLESS_MAIN(TestPacketHistory)
#include "test_packet_history.moc"
