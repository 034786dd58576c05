// What the lab collector decides without a broker: each record's place by its run and
// sequence number (a duplicate, a late earlier run, a hole, a new run, numbers no rig could
// have sent yet), the file names rigs get, and the state it goes on from after a kill.
#include "record_sequence.h"
#include "rig_file_name.h"
#include "rig_state_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <limits>
#include <optional>

using vantor::RecordSequence;
using vantor::RigFileName;
using vantor::RigStateFile;

namespace {

// Both are counts of microseconds, since a run is measured against the present time. kRun lies 926
// seconds before kNow, so it is believable, and the fixed kNow keeps the verdicts the same
// whenever the tests run.
constexpr qint64 kNow = 1798872926010167;  // 2027-01-02 06:55:26 UTC
constexpr quint64 kRun = 1798872000000000;

// The data rows name verdicts in words, so that a failed comparison prints the words and not two
// numbers. The switch has no default, which lets the compiler warn when a new verdict has no word
// here.
QString verdictName(RecordSequence::Verdict verdict) {
    switch (verdict) {
    case RecordSequence::Verdict::Write:
        return QStringLiteral("write");
    case RecordSequence::Verdict::Duplicate:
        return QStringLiteral("duplicate");
    case RecordSequence::Verdict::EarlierRun:
        return QStringLiteral("earlier run");
    case RecordSequence::Verdict::RunAhead:
        return QStringLiteral("run ahead");
    case RecordSequence::Verdict::SequenceLeap:
        return QStringLiteral("leap");
    }
    // Reached only by a value outside the enumeration. The empty string matches no row, so the
    // comparison fails.
    return {};
}

// A file that cannot be opened reads as empty, the same as a file with nothing in it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates first, so a shorter text leaves nothing of a longer one behind. The file closes on
// return, and its size on disk is then the text's.
void writeAll(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

}  // namespace

// Qt Test runs the private slots in the order declared and pairs each one with the slot of the
// same name ending in _data, once per row. A renamed test needs its data slot renamed with it.
class TestCollectorDecisions : public QObject {
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
    void quarantineMovesNothing();
    void names_data();
    void names();
    void namesNeverMeet();
    void shortened_data();
    void shortened();
    void stateText_data();
    void stateText();
    void stateAfterAKill_data();
    void stateAfterAKill();
};

// known: the rig was seen (at lastRun, lastSeq); the record (run, seq) at kNow; the verdict
// and the hole before it (0, 0: none).
void TestCollectorDecisions::sequence_data() {
    QTest::addColumn<bool>("known");
    QTest::addColumn<quint64>("lastRun");
    QTest::addColumn<quint64>("lastSeq");
    QTest::addColumn<quint64>("run");
    QTest::addColumn<quint64>("seq");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<quint64>("firstMissing");
    QTest::addColumn<quint64>("lastMissing");
    // The last run still believed at kNow. This limit and the leap are taken from the class's own
    // constants, so the rows on either side of a limit stay there when a constant changes.
    const quint64 ahead = quint64(kNow) + quint64(RecordSequence::kRunAheadMicros);
    const quint64 leap = quint64(RecordSequence::kLongestLeap);
    // The largest value shows up arithmetic that wraps: a limit checked by adding to it could come
    // out small and let the record through.
    const quint64 top = std::numeric_limits<quint64>::max();
    QTest::newRow("the next one") << true << kRun << quint64(3) << kRun << quint64(4) << "write" << quint64(0) << quint64(0);
    QTest::newRow("a duplicate") << true << kRun << quint64(3) << kRun << quint64(3) << "duplicate" << quint64(0) << quint64(0);
    QTest::newRow("an older duplicate") << true << kRun << quint64(3) << kRun << quint64(1) << "duplicate" << quint64(0)
                                        << quint64(0);
    // The run is judged before the sequence number. By its number alone, 9 after 3 would be a
    // write with a hole from 4 to 8.
    QTest::newRow("a late earlier run") << true << kRun << quint64(3) << kRun - 1 << quint64(9) << "earlier run" << quint64(0)
                                        << quint64(0);
    // After 3 comes 6, so the hole is 4 to 5, both ends included: two records.
    QTest::newRow("a hole") << true << kRun << quint64(3) << kRun << quint64(6) << "write" << quint64(4) << quint64(5);
    QTest::newRow("a new run from 1") << true << kRun << quint64(50) << kRun + 1 << quint64(1) << "write" << quint64(0)
                                      << quint64(0);
    // A new run counts from 1 whatever the old one reached, so a first record numbered 3 leaves 1
    // and 2 missing.
    QTest::newRow("a new run above 1") << true << kRun << quint64(50) << kRun + 1 << quint64(3) << "write" << quint64(1)
                                       << quint64(2);
    // 20 is below the old run's 50 and still no duplicate, because numbers are compared only
    // within one run. The hole is 1 to 19.
    QTest::newRow("a new run below the old one's last")
        << true << kRun << quint64(50) << kRun + 1 << quint64(20) << "write" << quint64(1) << quint64(19);
    // With no earlier record there is nothing to measure a hole from, so even 5000000 is written
    // with none reported.
    QTest::newRow("a rig never seen, far into its run")
        << false << quint64(0) << quint64(0) << kRun << quint64(5000000) << "write" << quint64(0) << quint64(0);
    // The leap is the distance from the last number: from 3 to 3 + leap is just allowed, and leap
    // - 1 records are missing between them. One further, in the next row, is refused and reports
    // no hole.
    QTest::newRow("the longest leap in a run")
        << true << kRun << quint64(3) << kRun << 3 + leap << "write" << quint64(4) << quint64(2 + leap);
    QTest::newRow("a leap in a run") << true << kRun << quint64(3) << kRun << 4 + leap << "leap" << quint64(0) << quint64(0);
    // Into a new run the leap is measured from 0, not from the old run's 3, so the limit is the
    // number leap itself.
    QTest::newRow("the longest leap into a new run")
        << true << kRun << quint64(3) << kRun + 1 << leap << "write" << quint64(1) << leap - 1;
    QTest::newRow("a leap into a new run") << true << kRun << quint64(3) << kRun + 1 << leap + 1 << "leap" << quint64(0)
                                           << quint64(0);
    QTest::newRow("the largest sequence number")
        << true << kRun << quint64(3) << kRun << top << "leap" << quint64(0) << quint64(0);
    // The limit itself is still believed; the next row is one microsecond past it.
    QTest::newRow("a run an hour ahead") << true << kRun << quint64(3) << ahead << quint64(1) << "write" << quint64(0)
                                         << quint64(0);
    QTest::newRow("a run more than an hour ahead")
        << true << kRun << quint64(3) << ahead + 1 << quint64(1) << "run ahead" << quint64(0) << quint64(0);
    QTest::newRow("the largest run") << true << kRun << quint64(3) << top << quint64(1) << "run ahead" << quint64(0)
                                     << quint64(0);
    // The limit on the run holds for a first record too. Otherwise a rig's very first record could
    // set a run that makes its real ones look earlier.
    QTest::newRow("the largest run, a rig never seen")
        << false << quint64(0) << quint64(0) << top << quint64(1) << "run ahead" << quint64(0) << quint64(0);
}

void TestCollectorDecisions::sequence() {
    QFETCH(bool, known);
    QFETCH(quint64, lastRun);
    QFETCH(quint64, lastSeq);
    QFETCH(quint64, run);
    QFETCH(quint64, seq);
    QFETCH(QString, verdict);
    QFETCH(quint64, firstMissing);
    QFETCH(quint64, lastMissing);
    // For an unknown rig lastRun and lastSeq are not used; the zeros in those rows only fill the
    // columns. The object is const, so decide cannot move the sequence.
    const RecordSequence sequence = known ? RecordSequence(lastRun, lastSeq) : RecordSequence();
    const RecordSequence::Decision decision = sequence.decide(run, seq, kNow);
    QCOMPARE(verdictName(decision.verdict), verdict);
    QCOMPARE(quint64(decision.firstMissing), firstMissing);
    QCOMPARE(quint64(decision.lastMissing), lastMissing);
    // Both ends count, so 4 to 5 gives 2. The case of no hole is set apart because 0 - 0 + 1 would
    // expect one missing record.
    QCOMPARE(quint64(decision.missing()), firstMissing ? lastMissing - firstMissing + 1 : 0);
}

// The real rig goes on after a forged record: the collector takes only what it writes, and
// a record set aside leaves the sequence where it was.
void TestCollectorDecisions::quarantineMovesNothing() {
    RecordSequence sequence(kRun, 7);
    const auto forged = sequence.decide(std::numeric_limits<quint64>::max(), 1, kNow);
    QCOMPARE(verdictName(forged.verdict), QStringLiteral("run ahead"));
    QCOMPARE(sequence.run(), kRun);
    QCOMPARE(sequence.lastSeq(), quint64(7));
    // Had the refused record moved the run to the largest value, this real one would now be an
    // earlier run.
    const auto next = sequence.decide(kRun, 8, kNow);
    QCOMPARE(verdictName(next.verdict), QStringLiteral("write"));
    QCOMPARE(next.missing(), quint64(0));
    // Deciding alone records nothing; accept is what moves the sequence. The same record, a write
    // just above, is a duplicate after it.
    sequence.accept(kRun, 8);
    QCOMPARE(verdictName(sequence.decide(kRun, 8, kNow).verdict), QStringLiteral("duplicate"));
    QVERIFY(!RecordSequence::isBelievable(std::numeric_limits<quint64>::max(), kNow));
    QVERIFY(RecordSequence::isBelievable(kRun, kNow));
}

// Escapes are a percent sign and two capital hex digits for each UTF-8 byte. The percent sign is
// escaped as well, so a level that already reads "c%20d" does not get the name of "c d".
void TestCollectorDecisions::names_data() {
    QTest::addColumn<QStringList>("levels");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringList{"rig7"} << "rig7";
    QTest::newRow("dots, dashes and underscores stay") << QStringList{"rig-7_a.b"} << "rig-7_a.b";
    QTest::newRow("a blank") << QStringList{"c d"} << "c%20d";
    QTest::newRow("an underscore") << QStringList{"c_d"} << "c_d";
    QTest::newRow("a percent sign") << QStringList{"c%20d"} << "c%2520d";
    QTest::newRow("quotes") << QStringList{"rig \"7\""} << "rig%20%227%22";
    QTest::newRow("beyond ASCII, byte for byte") << QStringList{QString::fromUtf8("ri\xc3\xa9")} << "ri%C3%A9";
    QTest::newRow("a control character") << QStringList{QStringLiteral("a\nb")} << "a%0Ab";
    // The tilde is escaped because a shortened name uses it to set off its hash.
    QTest::newRow("a tilde") << QStringList{"a~b"} << "a%7Eb";
    QTest::newRow("dot") << QStringList{"."} << "%2E";
    // Only the first dot is escaped. That is enough to keep the name from being the parent folder
    // or a hidden file.
    QTest::newRow("dot dot") << QStringList{".."} << "%2E.";
    QTest::newRow("a leading dot") << QStringList{".hidden"} << "%2Ehidden";
    QTest::newRow("a dot inside") << QStringList{"a.seq"} << "a.seq";
    // A lone percent sign stands for the empty level. No escape can give it, since two digits
    // follow the sign there.
    QTest::newRow("empty") << QStringList{""} << "%";
    QTest::newRow("two levels") << QStringList{"hall1", "rig7"} << "hall1-rig7";
    // The dash joins levels, so with two of them a dash inside one is escaped. Left alone, this
    // row and the next would both be "a-b-c". A single level keeps its dashes.
    QTest::newRow("two levels, a dash inside one") << QStringList{"a-b", "c"} << "a%2Db-c";
    QTest::newRow("two levels, the dash in the other") << QStringList{"a", "b-c"} << "a-b%2Dc";
    QTest::newRow("two levels, one empty") << QStringList{"", "c"} << "-c";
}

void TestCollectorDecisions::names() {
    QFETCH(QStringList, levels);
    QFETCH(QString, name);
    QCOMPARE(RigFileName::of(levels), name);
}

// Rigs whose levels differ get names that differ, whatever the levels hold.
void TestCollectorDecisions::namesNeverMeet() {
    // The parts set characters beside their own escapes, such as "." and "%2E" or "%" and "%25",
    // where a careless scheme would give one name to two rigs.
    const QStringList parts{"", ".", "..", "-", "_", "%", "%2E", "%25", "a", "a-b", " ", "~", QString::fromUtf8("\xc3\xa9")};
    QHash<QString, QStringList> seen;
    for (const QString& a : parts) {
        const QString one = RigFileName::of({a});
        QVERIFY2(!seen.contains(one), qPrintable(one));
        seen.insert(one, {a});
        QVERIFY(!one.isEmpty() && !one.startsWith(QLatin1Char('.')) && !one.contains(QLatin1Char('/')));
    }
    // Names are compared among rigs with the same number of levels. A single level "a-b" keeps its
    // dash and reads like the levels "a" and "b" joined.
    seen.clear();
    for (const QString& a : parts)
        for (const QString& b : parts) {
            const QString two = RigFileName::of({a, b});
            QVERIFY2(!seen.contains(two), qPrintable(two + QStringLiteral(" from ") + a + QLatin1Char('|') + b));
            seen.insert(two, {a, b});
            QVERIFY(!two.startsWith(QLatin1Char('.')) && !two.contains(QLatin1Char('/')));
        }
}

// A name longer than a file name may be is cut, never inside an escape, and told apart from
// every other by the hash of all of it.
void TestCollectorDecisions::shortened_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("longest");
    QTest::addColumn<QString>("start");  // what the shortened name starts with; empty: kept whole
    QTest::newRow("short enough") << QString(40, QLatin1Char('a')) << 40 << QString();
    // The limit of 40 leaves 23 characters for the start, after the tilde and 16 characters of
    // hash.
    QTest::newRow("one too long") << QString(41, QLatin1Char('a')) << 40 << QString(23, QLatin1Char('a'));
    // A cut after 23 characters would keep the percent sign alone, so the start goes back to 22.
    // In the next row it would keep "%2" and goes back to 21.
    QTest::newRow("an escape at the cut") << QString(22, QLatin1Char('a')) + QStringLiteral("%20bbbbbbbbbbbbbbbbbbbbbbbbbbbb")
                                          << 40 << QString(22, QLatin1Char('a'));
    QTest::newRow("an escape's last digit at the cut")
        << QString(21, QLatin1Char('a')) + QStringLiteral("%20bbbbbbbbbbbbbbbbbbbbbbbbbbbb") << 40
        << QString(21, QLatin1Char('a'));
}

void TestCollectorDecisions::shortened() {
    QFETCH(QString, name);
    QFETCH(int, longest);
    QFETCH(QString, start);
    const QString got = RigFileName::shortened(name, longest);
    if (start.isEmpty()) {
        QCOMPARE(got, name);
        return;
    }
    // Not always equal: a start moved back before an escape gives 22 + 17 = 39 or 21 + 17 = 38
    // characters.
    QVERIFY(got.size() <= longest);
    QCOMPARE(got.left(got.indexOf(QLatin1Char('~'))), start);
    QCOMPARE(got.size() - got.indexOf(QLatin1Char('~')), 17);
    // The added letter lies beyond the cut and leaves the start as it was, so only the hash can
    // tell the two apart. The same name must give the same result again, or a rig would lose its
    // file.
    QVERIFY(RigFileName::shortened(name + QLatin1Char('x'), longest) != got);
    QCOMPARE(RigFileName::shortened(name, longest), got);
}

// text: a state file; sizeNow: its records file now (-1: gone); the numbers to go on from
// ("" when the text is no state) and the size the file is cut back to.
void TestCollectorDecisions::stateText_data() {
    // A settled state is a run and a sequence number. A pending one adds the numbers of the record
    // about to be written, the records file's size before and after it, and the file's name.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("sizeNow");
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<qint64>("cutTo");
    QTest::newRow("settled") << QByteArray("10 7\n") << qint64(-1) << "10 7" << qint64(-1);
    QTest::newRow("settled, padded") << QByteArray("10 7            \n") << qint64(-1) << "10 7" << qint64(-1);
    // The size decides: at 120 or more the record is in the file and its number stands, at 100
    // nothing of it is, and at 110 a part is, which is cut back to 100 while the number stays 7.
    QTest::newRow("the record written") << QByteArray("10 7 10 8 100 120 r.csv\n") << qint64(120) << "10 8" << qint64(-1);
    QTest::newRow("more after it") << QByteArray("10 7 10 8 100 120 r.csv\n") << qint64(150) << "10 8" << qint64(-1);
    QTest::newRow("the record not written") << QByteArray("10 7 10 8 100 120 r.csv\n") << qint64(100) << "10 7" << qint64(-1);
    QTest::newRow("the record in part") << QByteArray("10 7 10 8 100 120 r.csv\n") << qint64(110) << "10 7" << qint64(100);
    // With the file gone there is no size to judge by, and the record counts as written.
    QTest::newRow("the file moved away") << QByteArray("10 7 10 8 100 120 r.csv\n") << qint64(-1) << "10 8" << qint64(-1);
    QTest::newRow("a new run") << QByteArray("10 7 11 1 100 120 r.csv\n") << qint64(100) << "10 7" << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1) << "" << qint64(-1);
    QTest::newRow("one number") << QByteArray("10\n") << qint64(-1) << "" << qint64(-1);
    QTest::newRow("not a number") << QByteArray("10 x\n") << qint64(-1) << "" << qint64(-1);
    QTest::newRow("negative") << QByteArray("10 -7\n") << qint64(-1) << "" << qint64(-1);
    // A pending part that makes no sense voids the whole state; it does not fall back to the 10 7
    // before it.
    QTest::newRow("sizes the wrong way") << QByteArray("10 7 10 8 120 100 r.csv\n") << qint64(100) << "" << qint64(-1);
    // The name must be a plain one, because recovery may cut the file it names and must stay in
    // the rig's folder.
    QTest::newRow("a path for a file") << QByteArray("10 7 10 8 100 120 ../r.csv\n") << qint64(100) << "" << qint64(-1);
}

void TestCollectorDecisions::stateText() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, sizeNow);
    QFETCH(QString, numbers);
    QFETCH(qint64, cutTo);
    const std::optional<RigStateFile::Contents> contents = RigStateFile::parse(text);
    // An empty numbers column means the text must be refused, and then there is nothing to
    // recover.
    QCOMPARE(contents.has_value(), !numbers.isEmpty());
    if (!contents)
        return;
    const RigStateFile::Recovery recovery = RigStateFile::recover(*contents, sizeNow);
    QCOMPARE(QStringLiteral("%1 %2").arg(recovery.numbers.run).arg(recovery.numbers.seq), numbers);
    QCOMPARE(recovery.cutTo, cutTo);
}

// A collector killed at each point of writing a record: the state opened again agrees with
// the file, and a record half written is cut off.
void TestCollectorDecisions::stateAfterAKill_data() {
    QTest::addColumn<int>("written");  // bytes of the 20-byte record that reached the file
    QTest::addColumn<quint64>("seq");
    QTest::addColumn<int>("size");
    // The file holds 100 bytes before the record. With 9 of its 20 bytes it reaches 109, and
    // opening the state must bring it back to 100.
    QTest::newRow("before the record") << 0 << quint64(7) << 100;
    QTest::newRow("in the middle of it") << 9 << quint64(7) << 100;
    QTest::newRow("after it") << 20 << quint64(8) << 120;
}

void TestCollectorDecisions::stateAfterAKill() {
    QFETCH(int, written);
    QFETCH(quint64, seq);
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString records = dir.filePath(QStringLiteral("r.csv"));
    const QString state = dir.filePath(QStringLiteral(".r.seq"));
    writeAll(records, QByteArray(100, 'x'));
    {
        // Leaving this scope stands for the kill: the state is neither settled nor closed by a
        // call, and its last line still announces the record. The scope's end also gives up the
        // hold, so the state can be opened again.
        RigStateFile file;
        std::optional<RigStateFile::Numbers> numbers;
        QString error;
        QVERIFY2(file.open(state, dir.path(), &numbers, &error), qPrintable(error));
        QVERIFY(!numbers);
        // A long line first, so that the shorter one after it must cover it.
        QVERIFY(file.willWrite({10, 7}, {10, 6}, QStringLiteral("a-much-longer-name-than-the-next.csv"), 80, 100));
        // Announced before any byte is written, as the collector must do it: the sizes 100 and 120
        // are what later tells a whole record from a part.
        QVERIFY(file.willWrite({10, 8}, {10, 7}, QStringLiteral("r.csv"), 100, 120));
        QFile out(records);
        QVERIFY(out.open(QIODevice::Append));
        out.write(QByteArray(written, 'y'));
    }
    RigStateFile again;
    std::optional<RigStateFile::Numbers> numbers;
    QString error;
    QVERIFY2(again.open(state, dir.path(), &numbers, &error), qPrintable(error));
    QVERIFY(numbers);
    QCOMPARE(numbers->run, quint64(10));
    QCOMPARE(numbers->seq, seq);
    // Opening the state did the cutting itself; no other call has touched the records file since.
    QCOMPARE(QFileInfo(records).size(), qint64(size));
    // Settled at a clean end: the numbers alone, whatever the file does after.
    QVERIFY(again.settle(*numbers));
    // Closing also gives up the hold, without which the next open would be refused.
    again.close();
    QCOMPARE(RigStateFile::parse(readAll(state))->pending.has_value(), false);
    RigStateFile held;
    QVERIFY(held.open(state, dir.path(), &numbers, &error));
    RigStateFile second;
    QVERIFY(!second.open(state, dir.path(), &numbers, &error));  // one collector per rig
    QVERIFY2(error.contains(QLatin1String("held by")), qPrintable(error));
}

// Needs no display, as nothing here draws. The moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCollectorDecisions)
#include "test_collector_decisions.moc"
