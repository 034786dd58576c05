// Reading captures for the timeline: raw captures on line time, timed captures on the
// clock, the logger's CSV by its header names in older and newer column sets, its JSON
// Lines alike, and bad input of every kind.
#include "packet_log.h"
#include "plot_load.h"
#include "state_events.h"
#include "timed_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using vantor::PlotData;
using vantor::TimeKind;
using vantor::core::RegisterImage;

namespace {

// Builds a register image that follows from its arguments alone, so a test can build it again to
// compare. Heating is bit 0x10 of the second port byte and the open door bit 0x08 of the third,
// the same bits that the CSV rows below set through PINS-out 16 and PINS-in 8.
RegisterImage seededImage(int seed, bool heating = false, bool doorOpen = false) {
    RegisterImage r;
    r.portBytes = {std::uint8_t(0xF7), std::uint8_t(heating ? 0x10 : 0), std::uint8_t(doorOpen ? 0x08 : 0)};
    // The register bytes wrap modulo 256 through the cast: seed 9 and i 13 give 63 + 403 = 466,
    // stored as 210.
    for (int i = 0; i < 14; ++i)
        r.regBytes[i] = std::uint8_t(seed * 7 + i * 31);
    // Different values keep the temperature trace at one point per packet, since a trace records
    // only changes. They repeat once the seeds span more than 256 images, because 20 + seed wraps
    // in a byte.
    r.regBytes[4] = std::uint8_t(20 + seed);  // the temperature tells the images apart
    // Must come last: the words are put together from the bytes above, so a byte set later would
    // leave regWords out of step with regBytes.
    vantor::core::assembleWords(r);
    return r;
}

// One packet is 50 bytes long, and the cuts in the tests below count on it: 75 bytes of two
// packets leave 25 of the second, and substr(38) leaves 12.
std::string encodedPacket(const RegisterImage& r) { return vantor::core::encodePacket(r).toStdString(); }

// The result and the output arguments of one loadCapture call. The tests read error when ok is
// false and warnings when it is true.
struct Loaded {
    bool ok = false;
    PlotData data;
    QString error;
    QStringList warnings;
};

// Writes the bytes to a temporary file and loads that, so the tests go through the same entry
// point as a real capture. The directory is deleted on return, so what is checked afterwards can
// only come from the Loaded value.
Loaded loadBytes(const QByteArray& bytes) {
    QTemporaryDir dir;
    // The name has no extension, so nothing in it tells raw, timed, CSV and JSON Lines input
    // apart; the content has to.
    const QString path = dir.filePath(QStringLiteral("capture"));
    QFile file(path);
    // QVERIFY would need a void function, and this one returns a value. A failed or short write
    // therefore ends the program instead of letting a test run on a truncated capture.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the capture");
    // Closing flushes the buffered bytes; loadCapture opens the file anew by its path and could
    // otherwise see only part of them.
    file.close();
    Loaded l;
    l.ok = vantor::loadCapture(path, l.data, l.error, l.warnings);
    return l;
}

// The logger's own CSV for these images, one record every 250 ms from 08:59:00.
QByteArray loggerCsv(const std::vector<RegisterImage>& images) {
    vantor::RecordFormatter formatter(vantor::OutputFormat::Csv);
    vantor::RecordBuffer records;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The seconds field takes ms / 1000 without carrying into minutes, so at most 240 images
        // give valid stamps: index 239 is 59.750, index 240 would be written as second 60.
        const int ms = int(i) * 250;
        const std::string stamp = QStringLiteral("2024-03-05 08:59:%1.%2")
                                      .arg(ms / 1000, 2, 10, QLatin1Char('0'))
                                      .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                                      .toStdString();
        // The stamp is state of the formatter that the next append uses, so it has to be set
        // before the image is appended.
        formatter.setStamp(vantor::Stamp{stamp, {}});
        formatter.append(records, images[i]);
    }
    return QByteArray::fromStdString(vantor::header(vantor::OutputFormat::Csv) + std::string(records.view()));
}

// A run that began at 2024-03-01 12:00:00.000, 5 h 30 min east of UTC.
constexpr std::int64_t kStartUtcMicros = 1'709'274'600'000'000;
// Seconds east of UTC: 5 x 3600 + 30 x 60 = 19800.
constexpr int kStartOffset = 19800;
// The local wall clock counted as if it were UTC, in milliseconds, which is the form of
// PlotData::clockOriginMs. Here it stands for 12:00:00.000, while kStartUtcMicros stands for
// 06:30:00 of the same day.
constexpr qint64 kStartWallMs = kStartUtcMicros / 1000 + kStartOffset * 1000LL;

// A timed capture of these images, each packet in two records: its first 30 bytes at
// (k + 1) x 250 ms - 40 ms, the rest (so the packet's end) at (k + 1) x 250 ms.
std::string makeTimedCapture(const std::vector<RegisterImage>& images) {
    // The capture is built as a header followed by records, with the run's start and zone in the
    // header. For the first image the records are stamped 210 ms and 250 ms after the start; a
    // reader that took the time of a packet's first byte would be 40 ms early.
    std::string c = vantor::core::timedCaptureHeader({kStartUtcMicros, kStartOffset}, "test", "COM1");
    for (std::size_t k = 0; k < images.size(); ++k) {
        const std::string p = encodedPacket(images[k]);
        const std::int64_t end = kStartUtcMicros + std::int64_t(k + 1) * 250'000;
        vantor::core::appendTimedRecord(c, end - 40'000, p.substr(0, 30));
        vantor::core::appendTimedRecord(c, end, p.substr(30));
    }
    return c;
}

// What vantor-log writes for a timed capture, in either format.
QByteArray logOf(const std::string& capture, vantor::OutputFormat format) {
    // Replays the capture through the reader and the packet log in memory. The whole capture is
    // fed first, then the records are drained one by one, so the 30-byte and 20-byte halves of a
    // packet reach the log as separate calls and it has to join them.
    vantor::core::TimedCaptureReader reader;
    reader.feed(capture);
    vantor::PacketLog log(format, true);
    // The start and zone are passed in by hand and must be those that makeTimedCapture put in the
    // header, or the logs would show another clock than the capture they are compared with.
    log.setTimed(kStartUtcMicros, kStartOffset);
    vantor::RecordBuffer out;
    out.append(vantor::header(format));
    vantor::core::TimedCaptureReader::Record r;
    while (reader.next(r))
        log.feedTimed(r.bytes, r.utcMicros, out);
    // Comes before the output is copied, so that whatever the log still writes at its end is part
    // of the result.
    log.finish({}, out);
    return QByteArray(out.view().data(), qsizetype(out.size()));
}

// A trace holds change points, not one value per packet: five packets with the heater off, off,
// on, off, off give 0, 1, 0. These two helpers copy its values and times into Qt containers for
// QCOMPARE.
QVector<int> valuesOf(const vantor::Trace& trace) { return QVector<int>(trace.v.begin(), trace.v.end()); }
QVector<double> timesOf(const vantor::Trace& trace) { return QVector<double>(trace.t.begin(), trace.t.end()); }

}  // namespace

// Qt Test runs the private slots as tests, and a slot named like another with _data added fills
// the rows for it, running that test once per row. The two names have to stay in step.
class TestPlotLoad : public QObject {
    Q_OBJECT
private slots:
    void rawCaptureOnLineTime();
    void rawCaptureInAnyPieces();
    void badInput_data();
    void badInput();
    void loggerCsvReadsBack();
    void csvColumnSets_data();
    void csvColumnSets();
    void csvSplitAnywhere();
    void timestamps_data();
    void timestamps();
    void timedCaptureOnClockTime_data();
    void timedCaptureOnClockTime();
    void portGapsOfALog_data();
    void portGapsOfALog();
    void stateEventsFromColumns();
};

// A timed capture, and vantor-log's CSV and JSON Lines of it, all draw each packet at the
// arrival of its last byte, on the clock of the run's start.
void TestPlotLoad::timedCaptureOnClockTime_data() {
    // The same eight packets go in by several routes and one test body checks them, so the routes
    // have to agree with each other. The heater alternates, starting on, and the door opens at
    // packet 5.
    QTest::addColumn<QByteArray>("bytes");
    std::vector<RegisterImage> images;
    for (int k = 0; k < 8; ++k)
        images.push_back(seededImage(k, k % 2 == 0, k > 4));
    const std::string capture = makeTimedCapture(images);
    QTest::newRow("timed capture") << QByteArray::fromStdString(capture);
    QTest::newRow("its CSV") << logOf(capture, vantor::OutputFormat::Csv);
    QTest::newRow("its JSON Lines") << logOf(capture, vantor::OutputFormat::JsonLines);
    // vantor-log's port events among the records, first of all too, are no packets.
    QList<QByteArray> lines = logOf(capture, vantor::OutputFormat::JsonLines).split('\n');
    const QByteArray event =
        R"({"event":"gap","time":"2024-03-01 12:00:00.900","local time":"2024-03-01T12:00:00.900+01:00","port":"COM5",)"
        R"("device":"/dev/ttyUSB0","reason":"the device was disconnected"})";
    // The later position is filled first, so the insertion at the front does not disturb it. The
    // file then starts with an event, followed by three records, the second event and the other
    // records.
    lines.insert(3, event);
    lines.insert(0, event);
    QTest::newRow("its JSON Lines with port events") << lines.join('\n');
}

void TestPlotLoad::timedCaptureOnClockTime() {
    QFETCH(QByteArray, bytes);
    const Loaded l = loadBytes(bytes);
    QVERIFY2(l.ok, qPrintable(l.error));
    QVERIFY2(l.warnings.isEmpty(), qPrintable(l.warnings.join(QLatin1Char('\n'))));
    QCOMPARE(l.data.timeKind, TimeKind::Clock);
    QCOMPARE(l.data.samples(), std::size_t(8));
    // The CSV's axis starts at its first record, the capture's at the run's start.
    const double first = 0.25;
    // Seconds from the run's start to the origin of the loaded axis: 0 when the axis starts at the
    // run's start, 0.25 when it starts at the first record. Subtracting it below lets one set of
    // expected times serve both.
    const double shift = double(l.data.clockOriginMs - kStartWallMs) / 1000.0;
    QVERIFY2(shift == 0 || shift == first, qPrintable(QString::number(shift)));
    QVector<double> expected;
    // Packet k ends 0.25 x (k + 1) s into the run. With shift 0 the times run from 0.25 to 2.0,
    // with shift 0.25 from 0 to 1.75.
    for (int k = 0; k < 8; ++k)
        expected << 0.25 * (k + 1) - shift;
    QCOMPARE(timesOf(l.data.temperature()), expected);
    QCOMPARE(valuesOf(l.data.temperature()), (QVector<int>{20, 21, 22, 23, 24, 25, 26, 27}));
    QCOMPARE(valuesOf(l.data.heating()), (QVector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
    // The door is shut for packets 0 to 4 and open from 5 on, so eight samples leave only two
    // change points.
    QCOMPARE(valuesOf(l.data.door()), (QVector<int>{0, 1}));
    // The state's events, from whichever input: those of the packets themselves, at their times.
    QStringList events, derived;
    // Turns an event into text so that a failed comparison of the lists prints something readable.
    // Three decimals are whole milliseconds, enough for times that are multiples of 250 ms.
    const auto text = [](double t, const vantor::core::StateEvent& e) {
        return QStringLiteral("%1 %2 %3->%4")
            .arg(t, 0, 'f', 3)
            .arg(QLatin1String(vantor::core::stateItemName(e)))
            .arg(e.from)
            .arg(e.to);
    };
    for (const vantor::TimedStateEvent& e : l.data.stateEvents())
        events << text(e.t, e.event);
    // Has to use the same seeds and conditions as the loop in the _data slot, since the expected
    // events are worked out from these images and not from the loaded data.
    const auto image = [](int k) { return seededImage(k, k % 2 == 0, k > 4); };  // as in the rows
    // An event belongs to the later of the two packets it lies between, so the change from packet
    // 0 to 1 is expected at 0.5 s of the run. The first packet has nothing before it and gives no
    // events.
    for (int k = 1; k < 8; ++k)
        for (const vantor::core::StateEvent& e : vantor::core::stateEvents(image(k - 1), image(k)))
            derived << text(0.25 * (k + 1) - shift, e);
    // Keeps the comparison from passing on two empty or nearly empty lists.
    QVERIFY(derived.size() > 20);
    QCOMPARE(events, derived);
}

// A CSV without the pins still tells the heater and the door, from their columns; registers
// it lacks make no events.
void TestPlotLoad::stateEventsFromColumns() {
    const Loaded l = loadBytes(QByteArray("time,B6,heating,door open\r\n2024-01-01 10:00:00.000,1,0,0\r\n"
                                          "2024-01-01 10:00:01.000,1,1,1\r\n2024-01-01 10:00:02.000,2,0,1\r\n"));
    QVERIFY2(l.ok, qPrintable(l.error));
    using I = vantor::core::StateItem;
    // Between the first two records heating and the door go from 0 to 1 while B6 stays 1; between
    // the last two B6 goes from 1 to 2 and heating back to 0. Events at one time are expected in
    // this order, the wash mode before the heater.
    const std::vector<std::pair<double, vantor::core::StateEvent>> expected = {
        {1, {I::Heater, -1, 0, 1}}, {1, {I::Door, -1, 0, 1}}, {2, {I::WashMode, -1, 1, 2}}, {2, {I::Heater, -1, 1, 0}}};
    QCOMPARE(l.data.stateEvents().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(l.data.stateEvents()[i].t, expected[i].first);
        QVERIFY(l.data.stateEvents()[i].event == expected[i].second);
    }
}

// Packets back to back with noise between: each packet's time is when its last character
// arrived on the 4800-baud line.
void TestPlotLoad::rawCaptureOnLineTime() {
    // The noise before packet k is 3k bytes long, so the packets end after 50, 103, 159, 218 and
    // 280 bytes. Unequal gaps show a reader that counts packets instead of bytes.
    std::string capture;
    std::vector<double> ends;
    for (int k = 0; k < 5; ++k) {
        capture += std::string(std::size_t(k * 3), 'x');
        capture += encodedPacket(seededImage(k, k == 2, k >= 3));
        // Taken after the packet is added, so the time includes the noise before it and its own
        // last byte.
        ends.push_back(double(capture.size()) * vantor::kByteSeconds);
    }
    const Loaded l = loadBytes(QByteArray::fromStdString(capture));
    QVERIFY2(l.ok, qPrintable(l.error));
    QVERIFY(l.warnings.isEmpty());
    QCOMPARE(l.data.timeKind, TimeKind::Line);
    QCOMPARE(l.data.samples(), std::size_t(5));
    QCOMPARE(timesOf(l.data.temperature()), QVector<double>(ends.begin(), ends.end()));
    QCOMPARE(valuesOf(l.data.temperature()), (QVector<int>{20, 21, 22, 23, 24}));
    // Heating only in packet 2, the door open from packet 3: change points at those times.
    QCOMPARE(valuesOf(l.data.heating()), (QVector<int>{0, 1, 0}));
    // The first point is the state at the first packet, not a change. After it come the switch on
    // at packet 2 and off at packet 3.
    QCOMPARE(timesOf(l.data.heating()), (QVector<double>{ends[0], ends[2], ends[3]}));
    QCOMPARE(valuesOf(l.data.door()), (QVector<int>{0, 1}));
    // Registers share one index: port bytes first, then the bytes from kB0, then the words from
    // kW0, so kW0 + 3 is regWords[3].
    QCOMPARE(l.data.registerTrace(vantor::reg::kW0 + 3).valueAt(ends[4]), seededImage(4).regWords[3]);
    // Flag k is bit k of the first word, checked at the time of the second packet.
    for (int k = 0; k < 16; ++k)
        QCOMPARE(*l.data.flag(k).valueAt(ends[1]), (seededImage(1).regWords[0] >> k) & 1);
}

void TestPlotLoad::rawCaptureInAnyPieces() {
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(11);
    std::string capture;
    for (int k = 0; k < 300; ++k) {
        capture += encodedPacket(seededImage(k));
        // Zero to four random bytes follow a packet, so some packets stay back to back and others
        // do not.
        for (int n = int(random() % 5); n > 0; --n)
            capture.push_back(char(random()));
    }
    // Feeds the capture in random pieces of 1 to maxPiece bytes and collects what the stream
    // delivers. The cuts are seeded anew in each call, so a run depends on maxPiece alone.
    const auto run = [&](std::size_t maxPiece) {
        std::vector<std::pair<double, RegisterImage>> out;
        vantor::RawStream stream([&](double t, const RegisterImage& image) { out.emplace_back(t, image); });
        std::mt19937 cut(5);
        for (std::size_t at = 0; at < capture.size();) {
            // The piece is at least one byte, so the loop moves on, and it is held to what is left
            // at the end of the capture.
            const std::size_t n = std::min(capture.size() - at, 1 + cut() % maxPiece);
            stream.feed(std::string_view(capture).substr(at, n));
            at += n;
        }
        stream.finish();
        return out;
    };
    const auto whole = run(capture.size());
    QCOMPARE(whole.size(), std::size_t(300));
    // With a limit of 1 the remainder is always 0, which feeds the stream byte by byte and splits
    // packets at each possible place. Times and images are compared with ==, so the times must not
    // depend on the pieces even by a rounding step.
    QVERIFY(run(1) == whole);
    QVERIFY(run(97) == whole);
}

void TestPlotLoad::badInput_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");  // part of the error, or of a warning
    QTest::addColumn<int>("samples");
    // Two packets of 50 bytes, 100 bytes in all, from which several rows are cut.
    const QByteArray two = QByteArray::fromStdString(encodedPacket(seededImage(1)) + encodedPacket(seededImage(2)));
    std::mt19937 random(2);
    QByteArray garbage;
    // The mask 0xBF clears bit 0x40, which 0xF0 has set.
    for (int i = 0; i < 5000; ++i)
        garbage.append(char(random() & 0xBF));  // never 0xF0, so never a sync pattern
    QTest::newRow("empty") << QByteArray() << false << QStringLiteral("is empty") << 0;
    QTest::newRow("garbage") << garbage << false << QStringLiteral("holds no DEBUG packet") << 0;
    QTest::newRow("sync pattern alone") << two.left(18) << false << QStringLiteral("holds no DEBUG packet") << 0;
    QTest::newRow("cut inside the second packet")
        << two.left(75) << true << QStringLiteral("a packet cut by the end of the capture (25 bytes) is left out") << 1;
    QTest::newRow("noise after the last packet") << two + "abc" << true << QStringLiteral("last 3 bytes") << 2;
    QTest::newRow("csv header only") << QByteArray::fromStdString(vantor::header(vantor::OutputFormat::Csv)) << false
                                     << QStringLiteral("no records") << 0;
    QTest::newRow("csv without registers") << QByteArray("time,colour\r\n2024-01-01 10:00:00.000,red\r\n") << false
                                           << QStringLiteral("no register columns") << 0;
    QTest::newRow("csv records without values")
        << QByteArray("time,B4\r\n2024-01-01 10:00:00.000,hot\r\n2024-01-01 10:00:01.000,\r\n") << false
        << QStringLiteral("none of the 2 CSV records") << 0;
    // The open quote turns line ends into field text, so the record cannot end. The 6 MiB of
    // filler then pass the 4 MiB at which the reader gives up instead of gathering the rest of the
    // file.
    QTest::newRow("csv with a quote never closed")
        << QByteArray("time,B4\r\n2024-01-01 10:00:00.000,\"40\r\n") + QByteArray(6 << 20, 'x') << false
        << QStringLiteral("runs on for more than 4 MiB") << 0;
    // The record of commas alone is dropped with a warning and the two around it are kept, hence
    // two samples and not three.
    QTest::newRow("csv with one bad record")
        << QByteArray("time,B4\r\n2024-01-01 10:00:00.000,40\r\n,,,\r\n2024-01-01 10:00:09.000,41\r\n") << true
        << QStringLiteral("1 CSV records without any register value") << 2;
    const std::string timed = makeTimedCapture({seededImage(1), seededImage(2)});
    // Ended by its run (--duration, Ctrl-C) between the two records of a packet: a clean end.
    const std::string three = makeTimedCapture({seededImage(1), seededImage(2), seededImage(3)});
    // The last record takes 52 bytes, 20 of them packet data, so this cut falls exactly between
    // records. What stays of the third packet is its first record with 30 bytes.
    QTest::newRow("timed capture ended by its run inside a packet")
        << QByteArray::fromStdString(three.substr(0, three.size() - 52)) << true
        << QStringLiteral("a packet cut by the end of the capture (30 bytes) is left out; 2 packets were read") << 2;
    std::string begunInside = vantor::core::timedCaptureHeader({kStartUtcMicros, kStartOffset}, "test", "COM1");
    // The last 12 of the packet's 50 bytes, as if the run had started while the packet was on the
    // line. They are to be reported as cut at the start, not as noise.
    vantor::core::appendTimedRecord(begunInside, kStartUtcMicros + 10'000, encodedPacket(seededImage(9)).substr(38));
    vantor::core::appendTimedRecord(begunInside, kStartUtcMicros + 250'000, encodedPacket(seededImage(1)));
    QTest::newRow("timed capture begun by its run inside a packet")
        << QByteArray::fromStdString(begunInside) << true
        << QStringLiteral("a packet cut by the start of the capture (12 bytes) is left out; 1 packets were read") << 1;
    // Taking 3 bytes off the last record of 52 leaves the 49 in the message. The record is lost,
    // and with it the end of the second packet, so one sample remains.
    QTest::newRow("timed capture cut short") << QByteArray::fromStdString(timed.substr(0, timed.size() - 3)) << true
                                             << QStringLiteral("last 49 bytes of the capture are a record cut short") << 1;
    QTest::newRow("timed capture of noise")
        << QByteArray::fromStdString(timed.substr(0, 120)) + QByteArray(200, '\0') << false
        << QStringLiteral("read as a timed capture: its 0 records hold no DEBUG packet") << 0;
    QTest::newRow("a text read as CSV") << QByteArray("hello\nworld\n") << false
                                        << QStringLiteral("read as CSV: no register columns") << 0;
    QTest::newRow("JSON Lines of no object")
        << QByteArray("{oops\n[1]\n") << false << QStringLiteral("read as JSON Lines: no line holds a JSON object (line 1: ")
        << 0;
    QTest::newRow("JSON Lines with a bad line")
        << QByteArray(
               "{\"B4\":40,\"time\":\"2024-01-01 10:00:00.000\"}\nnot json\n{\"B4\":41,\"time\":\"2024-01-01 10:00:09.000\"}\n")
        << true << QStringLiteral("1 lines that are no JSON object were skipped (first, line 2") << 2;
    QTest::newRow("JSON Lines without registers")
        << QByteArray("{\"colour\":\"red\"}\n") << false << QStringLiteral("read as JSON Lines: no register columns") << 0;
    // Both lines are proper objects with a known column, so this fails for want of a number,
    // unlike the row before, where the column itself is not known.
    QTest::newRow("JSON Lines records without values")
        << QByteArray("{\"B4\":null}\n{\"B4\":\"hot\"}\n") << false
        << QStringLiteral("none of the 2 JSON objects holds a register value") << 0;
}

void TestPlotLoad::badInput() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(int, samples);
    const Loaded l = loadBytes(bytes);
    QCOMPARE(l.ok, ok);
    // A failed load is judged by its error, a successful one by its warnings joined into one text,
    // since the expected words may be in any of them.
    const QString said = ok ? l.warnings.join(QLatin1Char('\n')) : l.error;
    QVERIFY2(said.contains(message), qPrintable(said));
    // The count is compared only after a successful load, so the 0 in the failing rows is just a
    // filler.
    if (ok)
        QCOMPARE(l.data.samples(), std::size_t(samples));
}

void TestPlotLoad::loggerCsvReadsBack() {
    std::vector<RegisterImage> images;
    for (int k = 0; k < 12; ++k)
        images.push_back(seededImage(k, k % 3 == 0, k > 8));
    const Loaded l = loadBytes(loggerCsv(images));
    QVERIFY2(l.ok, qPrintable(l.error));
    QCOMPARE(l.data.timeKind, TimeKind::Clock);
    QCOMPARE(l.data.samples(), images.size());
    // Day 19787 after 1970-01-01 is 2024-03-05; 8 hours and 59 minutes are added, then the sum is
    // turned into milliseconds. The stamps carry no zone, so the axis starts at the wall clock as
    // written.
    QCOMPARE(l.data.clockOriginMs, qint64((((19787LL * 24 + 8) * 60 + 59) * 60) * 1000));
    for (std::size_t k = 0; k < images.size(); ++k) {
        const double t = 0.25 * double(k);
        // Walks the shared register index and picks the matching array of the image by the bounds
        // kB0 and kW0, so port bytes, register bytes and words are all compared for each record.
        for (int r = 0; r < vantor::reg::kCount; ++r) {
            const auto& image = images[k];
            const int expected = r < vantor::reg::kB0   ? image.portBytes[r]
                                 : r < vantor::reg::kW0 ? image.regBytes[r - vantor::reg::kB0]
                                                        : image.regWords[r - vantor::reg::kW0];
            QCOMPARE(*l.data.registerTrace(r).valueAt(t), expected);
        }
        QCOMPARE(*l.data.heating().valueAt(t), k % 3 == 0 ? 1 : 0);
        QCOMPARE(*l.data.door().valueAt(t), k > 8 ? 1 : 0);
    }
}

void TestPlotLoad::csvColumnSets_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<QVector<int>>("temperatures");
    QTest::addColumn<QVector<int>>("doors");    // door open at each time; -1: no data
    QTest::addColumn<QVector<int>>("heating");  // heater on at each time; -1: no data
    QTest::addColumn<QString>("warning");       // part of a warning, or empty for none

    QTest::newRow("fewer columns: no pins")
        << QByteArray("time,B4,B6\r\n2024-01-01 10:00:00.000,40,3\r\n2024-01-01 10:00:02.500,41,3\r\n") << int(TimeKind::Clock)
        << QVector<double>{0, 2.5} << QVector<int>{40, 41} << QVector<int>{-1, -1} << QVector<int>{-1, -1} << QString();
    // The two timestamps are equal, so only the line time column can give 0.104 and 0.208. The
    // comments hold a comma and doubled quotes, which would shift or break the columns if quoting
    // were ignored.
    QTest::newRow("newer: line time preferred, typed columns, extra columns anywhere")
        << QByteArray("serial,time,DIRS,PINS-out,B4,W0,heating,door open,line time s,comment\r\n"
                      "1,2024-01-01 10:00:00.000,247,16,40,5,1,1,0.104,\"a, b\"\r\n"
                      "2,2024-01-01 10:00:00.000,247,0,41,5,0,0,0.208,\"say \"\"hi\"\"\"\r\n")
        << int(TimeKind::Line) << QVector<double>{0.104, 0.208} << QVector<int>{40, 41} << QVector<int>{1, 0}
        << QVector<int>{1, 0} << QString();
    // The temperature is the low byte of W2: 10280 is 40 x 256 + 40 and 10281 is 40 x 256 + 41.
    QTest::newRow("words without bytes, header in other case, LF line ends")
        << QByteArray("Time,w2\n2024-01-01T10:00:00Z,10280\n2024-01-01T10:00:01Z,10281\n") << int(TimeKind::Clock)
        << QVector<double>{0, 1} << QVector<int>{40, 41} << QVector<int>{-1, -1} << QVector<int>{-1, -1} << QString();
    // The three bytes are the UTF-8 byte order mark. Left in place they would become part of the
    // first column's name, and the times would no longer be found.
    QTest::newRow("saved by a spreadsheet: byte order mark")
        << QByteArray("\xEF\xBB\xBFtime,B4\r\n2024-01-01 10:00:00.000,40\r\n2024-01-01 10:00:04.000,41\r\n")
        << int(TimeKind::Clock) << QVector<double>{0, 4} << QVector<int>{40, 41} << QVector<int>{-1, -1} << QVector<int>{-1, -1}
        << QString();
    // 10:00:00 at +01:00 is 09:00:00 UTC, so the second record is 30 s later although its written
    // hour is earlier.
    QTest::newRow("zones: compared in UTC")
        << QByteArray("time,B4\n2024-01-01T10:00:00+01:00,40\n2024-01-01T09:00:30Z,41\n") << int(TimeKind::Clock)
        << QVector<double>{0, 30} << QVector<int>{40, 41} << QVector<int>{-1, -1} << QVector<int>{-1, -1} << QString();
    // Equal stamps cannot spread the records out, so record n is placed at n packet lengths,
    // counting from 1 because a time marks the end of a packet.
    QTest::newRow("one timestamp for all: a log of a capture file")
        << QByteArray("time,B4,PINS-in\r\n2024-01-01 10:00:00.000,40,8\r\n2024-01-01 10:00:00.000,41,0\r\n"
                      "2024-01-01 10:00:00.000,42,0\r\n")
        << int(TimeKind::Estimated)
        << QVector<double>{vantor::kPacketSeconds, 2 * vantor::kPacketSeconds, 3 * vantor::kPacketSeconds}
        << QVector<int>{40, 41, 42} << QVector<int>{1, 0, 0} << QVector<int>{-1, -1, -1}
        << QStringLiteral("estimated from the packet count");
    QTest::newRow("no time column") << QByteArray("B4\r\n40\r\n50\r\n") << int(TimeKind::Estimated)
                                    << QVector<double>{vantor::kPacketSeconds, 2 * vantor::kPacketSeconds}
                                    << QVector<int>{40, 50} << QVector<int>{-1, -1} << QVector<int>{-1, -1}
                                    << QStringLiteral("no usable time column");
    // 1e300 parses as a number and nan may too, yet neither is a usable time. Both records keep
    // their temperature and take over the last good time, 0.104.
    QTest::newRow("line times out of all reason")
        << QByteArray("line time s,B4\r\n0.104,40\r\n1e300,41\r\nnan,42\r\n0.312,43\r\n") << int(TimeKind::Line)
        << QVector<double>{0.104, 0.104, 0.104, 0.312} << QVector<int>{40, 41, 42, 43} << QVector<int>{-1, -1, -1, -1}
        << QVector<int>{-1, -1, -1, -1} << QStringLiteral("2 CSV records without a readable time");
    // The second record ends before PINS-in and its time cannot be read. It takes over the time 0
    // of the record before it, and the door stays open from there until the 0 at 5 s.
    QTest::newRow("short record and an unreadable time")
        << QByteArray("time,B4,PINS-in\r\n2024-01-01 10:00:00.000,40,8\r\nyesterday,41\r\n2024-01-01 10:00:05.000,42,0\r\n")
        << int(TimeKind::Clock) << QVector<double>{0, 0, 5} << QVector<int>{40, 41, 42} << QVector<int>{1, 1, 0}
        << QVector<int>{-1, -1, -1} << QStringLiteral("1 CSV records without a readable time");
}

void TestPlotLoad::csvColumnSets() {
    QFETCH(QByteArray, csv);
    QFETCH(int, kind);
    QFETCH(QVector<double>, times);
    QFETCH(QVector<int>, temperatures);
    QFETCH(QVector<int>, doors);
    QFETCH(QVector<int>, heating);
    QFETCH(QString, warning);
    const Loaded l = loadBytes(csv);
    QVERIFY2(l.ok, qPrintable(l.error));
    QCOMPARE(int(l.data.timeKind), kind);
    QCOMPARE(timesOf(l.data.temperature()), times);
    QCOMPARE(valuesOf(l.data.temperature()), temperatures);
    for (int i = 0; i < times.size(); ++i) {
        // A trace without data gives no value, which becomes the -1 of the rows; a plain 0 would
        // look like a shut door or a heater that is off.
        QCOMPARE(l.data.door().valueAt(times[i]).value_or(-1), doors[i]);
        QCOMPARE(l.data.heating().valueAt(times[i]).value_or(-1), heating[i]);
    }
    // A row without a warning demands silence, so a needless new warning fails the test as well.
    if (warning.isEmpty())
        QVERIFY2(l.warnings.isEmpty(), qPrintable(l.warnings.join(QLatin1Char('\n'))));
    else
        QVERIFY2(l.warnings.join(QLatin1Char('\n')).contains(warning), qPrintable(l.warnings.join(QLatin1Char('\n'))));
}

// The reader gets the file in pieces; a record split anywhere, inside quotes and between
// CR and LF included, reads the same.
void TestPlotLoad::csvSplitAnywhere() {
    // The first note holds a comma and a line end inside quotes, and the second is a single quote
    // character written as four. The last record has no line end, so only finish() can complete
    // it.
    const std::string csv =
        "\"B4\",time,\"note\"\r\n40,2024-01-01 10:00:00.000,\"x,\r\ny\"\r\n41,2024-01-01 10:00:01.000,\"\"\"\"\r\n"
        "42,2024-01-01 10:00:02.000,plain\r\n43,2024-01-01 10:00:03.000,";
    const auto read = [&](std::size_t piece) {
        vantor::CsvReader reader;
        for (std::size_t at = 0; at < csv.size(); at += piece)
            reader.feed(std::string_view(csv).substr(at, piece));
        PlotData data;
        QString error;
        QStringList warnings;
        // A failed read returns a list that cannot equal the expected one, so it shows up in the
        // comparison.
        if (!reader.finish(data, error, warnings))
            return QVector<int>{-1};
        // The end of the axis, in whole seconds, is added behind the temperatures, so one
        // comparison covers the times too: the last record is 3 s after the first.
        return valuesOf(data.temperature()) + QVector<int>(1, int(data.end()));
    };
    const QVector<int> expected{40, 41, 42, 43, 3};
    // Sizes from one byte up to the whole text put a cut at each position at least once, since the
    // piece of size n ends after byte n.
    for (std::size_t piece = 1; piece <= csv.size(); ++piece)
        QCOMPARE(read(piece), expected);
}

void TestPlotLoad::timestamps_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("wallMs");
    QTest::addColumn<int>("offset");                  // -99999: none
    // 19723 days after 1970-01-01. The rows add the time of day: 10:20:30 is 36000 + 1200 + 30 =
    // 37230 s.
    const qint64 day = (19723LL * 24 * 3600) * 1000;  // 2024-01-01
    QTest::newRow("logger") << "2024-01-01 10:20:30.456" << true << day + 37230456 << -99999;
    QTest::newRow("iso, no fraction") << "2024-01-01T10:20:30" << true << day + 37230000 << -99999;
    QTest::newRow("iso, zulu") << "2024-01-01T10:20:30.5Z" << true << day + 37230500 << 0;
    // The offset does not move the expected milliseconds: they stay the clock time as written, and
    // the zone comes back separately as -(5 x 3600 + 30 x 60) = -19800 s.
    QTest::newRow("iso, offset") << "2024-01-01T10:20:30.000-05:30" << true << day + 37230000 << -19800;
    QTest::newRow("iso, compact offset") << "2024-01-01T10:20:30+0200" << true << day + 37230000 << 7200;
    // January has 31 days and 28 of February pass before the 29th, which makes 59 days after 1
    // January.
    QTest::newRow("leap day") << "2024-02-29 00:00:00.000" << true << day + 59LL * 86400000 << -99999;
    QTest::newRow("no seconds") << "2024-01-01 10:20" << false << qint64(0) << -99999;
    QTest::newRow("month 13") << "2024-13-01 10:20:30.000" << false << qint64(0) << -99999;
    QTest::newRow("trailing text") << "2024-01-01 10:20:30.000 x" << false << qint64(0) << -99999;
    QTest::newRow("empty") << "" << false << qint64(0) << -99999;
}

void TestPlotLoad::timestamps() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, wallMs);
    QFETCH(int, offset);
    const std::string s = text.toStdString();
    qint64 ms = 0;
    std::optional<int> zone;
    QCOMPARE(vantor::parseTimestamp(s, ms, zone), ok);
    // The outputs are not looked at after a refusal, so the 0 in those rows promises nothing about
    // them.
    if (!ok)
        return;
    QCOMPARE(ms, wallMs);
    // No zone and a zone of 0 must stay apart: text without one gives -99999 here, a Z gives 0.
    QCOMPARE(zone.value_or(-99999), offset);
}

namespace {

// A port event as vantor-log writes it, at a local time of the run's day with its zone.
QByteArray portEvent(const char* what, const char* localTime) {
    const QString local = QString::fromLatin1(localTime);
    // The first 23 characters are the date and time down to the milliseconds, so the plain time
    // field loses the zone and gets a space for the T, while the local time field keeps both.
    return QStringLiteral(R"({"event":"%1","time":"%2","local time":"%3","port":"COM5","device":"/dev/ttyUSB0"})")
        .arg(QLatin1String(what), local.left(23).replace(QLatin1Char('T'), QLatin1Char(' ')), local)
        .toUtf8();
}

}  // namespace

// A log's gaps and resumes become gaps on its clock axis, from the JSON Lines records or the
// events file beside a CSV (a rotated one's too), whatever zone they were written in; a gap
// without its resume, or beyond the records, is none.
void TestPlotLoad::portGapsOfALog_data() {
    QTest::addColumn<QString>("logName");  // .jsonl: the events among the records
    QTest::addColumn<QString>("eventsName");
    QTest::addColumn<QByteArrayList>("events");
    QTest::addColumn<QVector<double>>("gaps");  // from, to, ... on the axis (0 = the first record)
    // The first record is at 12:00:00.250, which is 0 on the axis, so a gap from 1.100 to 1.600 s
    // past noon runs from 0.85 to 1.35.
    const QByteArrayList one{portEvent("gap", "2024-03-01T12:00:01.100+05:30"),
                             portEvent("resume", "2024-03-01T12:00:01.600+05:30")};
    QTest::newRow("JSON Lines") << "run.jsonl"
                                << "" << one << QVector<double>{0.85, 1.35};
    QTest::newRow("CSV and its events") << "run.csv"
                                        << "run.events.jsonl" << one << QVector<double>{0.85, 1.35};
    // The log's name carries a date and time between the run's name and the extension, yet the
    // events file bears only the run's name, so the loader has to find it without that part.
    QTest::newRow("a rotated CSV and the run's events") << "run-20240301-120000.250.csv"
                                                        << "run.events.jsonl" << one << QVector<double>{0.85, 1.35};
    // 07:30:01.100 at +01:00 is 06:30:01.100 UTC, the same moment as 12:00:01.100 at +05:30, so
    // the expected gap does not change.
    QTest::newRow("events of another zone") << "run.csv"
                                            << "run.events.jsonl"
                                            << QByteArrayList{portEvent("gap", "2024-03-01T07:30:01.100+01:00"),
                                                              portEvent("resume", "2024-03-01T07:30:01.600+01:00")}
                                            << QVector<double>{0.85, 1.35};
    // The event of another kind lies inside the first gap and must neither end it nor start a new
    // one.
    QTest::newRow("two gaps, other events between")
        << "run.jsonl"
        << ""
        << QByteArrayList{portEvent("gap", "2024-03-01T12:00:00.600+05:30"),
                          portEvent("other device", "2024-03-01T12:00:00.700+05:30"),
                          portEvent("resume", "2024-03-01T12:00:00.800+05:30"),
                          portEvent("gap", "2024-03-01T12:00:01.300+05:30"),
                          portEvent("resume", "2024-03-01T12:00:01.400+05:30")}
        << QVector<double>{0.35, 0.55, 1.05, 1.15};
    QTest::newRow("a gap without its resume") << "run.jsonl"
                                              << "" << QByteArrayList{one.first()} << QVector<double>{};
    // The eighth and last record is at 12:00:02.000, so a gap from 5 to 6 s past noon lies wholly
    // outside the axis.
    QTest::newRow("a gap after the records") << "run.csv"
                                             << "run.events.jsonl"
                                             << QByteArrayList{portEvent("gap", "2024-03-01T12:00:05.000+05:30"),
                                                               portEvent("resume", "2024-03-01T12:00:06.000+05:30")}
                                             << QVector<double>{};
    QTest::newRow("events beside another name") << "run.csv"
                                                << "other.events.jsonl" << one << QVector<double>{};
}

void TestPlotLoad::portGapsOfALog() {
    QFETCH(QString, logName);
    QFETCH(QString, eventsName);
    QFETCH(QByteArrayList, events);
    QFETCH(QVector<double>, gaps);
    std::vector<RegisterImage> images;
    for (int k = 0; k < 8; ++k)
        images.push_back(seededImage(k));
    const bool json = logName.endsWith(QLatin1String(".jsonl"));
    QByteArray log = logOf(makeTimedCapture(images), json ? vantor::OutputFormat::JsonLines : vantor::OutputFormat::Csv);
    if (json) {
        // Among the records where they fell: after the fourth one (at 1 s), or at the end.
        QList<QByteArray> lines = log.split('\n');
        // Going backwards keeps events that share an insertion point in their own order, and fills
        // the later point before lines are added ahead of it.
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            lines.insert(events[i].contains("12:00:00.") ? 3 : 5, events[i]);
        log = lines.join('\n');
    }
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        // The file is closed when the lambda returns, so its bytes are on disk before loadCapture
        // reads them.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    write(logName, log);
    // Written before the load, which is given only the log's path and has to find the events file
    // beside it.
    if (!eventsName.isEmpty())
        write(eventsName, events.join('\n') + '\n');
    PlotData data;
    QString error;
    QStringList warnings;
    QVERIFY2(vantor::loadCapture(dir.filePath(logName), data, error, warnings), qPrintable(error));
    QCOMPARE(data.samples(), std::size_t(8));
    QCOMPARE(data.timeKind, TimeKind::Clock);
    QVector<double> got;
    for (const vantor::PortGap& gap : data.gaps())
        got << gap.from << gap.to;
    // Checked before the loop, which indexes the expected list by the length of the one read.
    QCOMPARE(got.size(), gaps.size());
    // Values such as 0.85 have no exact binary form, so the bounds are compared within a
    // microsecond.
    for (qsizetype i = 0; i < got.size(); ++i)
        QVERIFY2(std::abs(got[i] - gaps[i]) < 1e-6, qPrintable(QStringLiteral("%1 against %2").arg(got[i]).arg(gaps[i])));
}

// Runs the tests with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestPlotLoad)
#include "test_plot_load.moc"
