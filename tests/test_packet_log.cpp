// The packet logger: CSV fields and records, decoding of crafted captures, and the
// vantor-log program itself on captures (read back with a CSV and a JSON reader), timed
// captures, standard input, a closed pipe and bad arguments; the state's events from one
// packet to the next, and the events file of crafted captures.
#include "appliance_status.h"
#include "packet_log.h"
#include "state_events.h"
#include "timed_capture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

using vantor::core::RegisterImage;

namespace {

// The path comes from the build as a string literal, which QStringLiteral requires.
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang

// Gives images that differ by seed and are the same on each run. Seed 1 has PINS-out 3, PINS-in 5,
// B0 17 and B1 46; sums above 255 wrap. B12 and B13 are written after the loop so that they
// replace its values, and the words are assembled last, from the final bytes.
RegisterImage seededImage(int seed) {
    RegisterImage r;
    r.portBytes = {std::uint8_t(0xF7), std::uint8_t(seed * 3), std::uint8_t(seed * 5)};
    for (int i = 0; i < 14; ++i)
        r.regBytes[i] = std::uint8_t(seed * 17 + i * 29);
    r.regBytes[13] = std::uint8_t(seed >> 8);  // W6 tells images apart up to 65535
    r.regBytes[12] = std::uint8_t(seed);
    vantor::core::assembleWords(r);
    return r;
}

// A std::string carries its length, so the NUL bytes a packet may hold survive in it.
std::string encodedPacket(const RegisterImage& r) { return vantor::core::encodePacket(r).toStdString(); }

// A packet of a capture and where its sync pattern begins.
struct Placed {
    RegisterImage image;
    // Counted in bytes from the start of the capture, noise included. The line time expected for
    // the packet is worked out from it.
    std::int64_t offset = 0;
};
using PlacedList = std::vector<Placed>;

// The records these packets give, without their time column.
QStringList records(const PlacedList& packets) {
    // The wanted rows come from the program's own formatter, so comparing with them checks which
    // packets were found and where, not how a field is written. The fields are checked by record()
    // and by the two tests that read the output back.
    QStringList rows;
    vantor::RecordFormatter formatter;
    formatter.setStamp({"t", ""});
    for (const auto& p : packets) {
        vantor::RecordBuffer row;
        formatter.append(row, p.image, p.offset);
        // Cuts the two characters "t," in front and the CR LF behind, which leaves the row from
        // DIRS to the line time.
        rows << QString::fromLatin1(row.view()).mid(2).chopped(2);
    }
    return rows;
}

// Splits output into records, checks and drops the header and the time column, which is
// empty: these logs are of plain bytes, which hold no clock.
QStringList recordsOf(const QByteArray& csv) {
    // On a malformed log the list returned holds a text in angle brackets instead of the records,
    // so the comparison in the calling test fails and its message shows what was wrong.
    QStringList lines = QString::fromLatin1(csv).split(QStringLiteral("\r\n"));
    if (lines.isEmpty() ||
        QString::fromStdString(vantor::header(vantor::OutputFormat::Csv)) != lines.first() + QStringLiteral("\r\n"))
        return {QStringLiteral("<no header>")};
    lines.removeFirst();
    // Output that ends in CR LF splits into a last, empty piece. When that piece is not empty, the
    // final record was cut off before its line end.
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {QStringLiteral("<last line unterminated>")};
    lines.removeLast();
    for (QString& line : lines) {
        // An empty first field leaves the line starting with its comma. Only that comma is
        // removed, so the rest lines up with what records() gives.
        if (!line.startsWith(QLatin1Char(',')))
            return {QStringLiteral("<a time where none is known> ") + line};
        line.remove(0, 1);
    }
    return lines;
}

// Builds a capture piece by piece, noting where each packet starts.
struct Capture {
    std::string bytes;
    PlacedList decoded;  // what the monitor's decoder reads from it

    // Returns the capture itself, as packet() and raw() do, so that a whole capture can be written
    // as one chain of calls in stream order.
    Capture& noise(const std::string& text) {
        bytes += text;
        return *this;
    }
    Capture& packet(const RegisterImage& r, bool decodes = true) { return raw(encodedPacket(r), r, decodes); }
    // Takes the bytes apart from the image they should decode to, so a packet can be altered or
    // cut on purpose. With decodes false the bytes go in but no packet is expected.
    Capture& raw(const std::string& packetBytes, const RegisterImage& r, bool decodes = true) {
        // The offset is the length so far, so it must be noted before the bytes are appended;
        // afterwards it would point past the packet's end.
        if (decodes)
            decoded.push_back({r, std::int64_t(bytes.size())});
        bytes += packetBytes;
        return *this;
    }
};

// Works on a copy and leaves the words as they were. B6 is part of W3, so the caller must call
// assembleWords once its own register changes are made too.
RegisterImage withPins(RegisterImage r, int pinsOut, int pinsIn, int mode) {
    r.portBytes[1] = std::uint8_t(pinsOut);
    r.portBytes[2] = std::uint8_t(pinsIn);
    r.regBytes[6] = std::uint8_t(mode);
    return r;
}

// Crafted captures and the packets in them.
std::vector<std::pair<const char*, Capture>> captures() {
    // One list serves the tests of the decoder, of both formats, of the raw copy and of standard
    // input, so a capture added here is run through them all.
    std::vector<std::pair<const char*, Capture>> list;
    const auto a = seededImage(1), b = seededImage(2), c = seededImage(3);

    list.push_back({"back to back", Capture().packet(a).packet(b).packet(c)});
    // The noise holds pieces that look like the start of a packet: two 0xF0 bytes and a Z, and a
    // lone 0xD0 right before a real sync pattern. The first noise is 12 bytes and the second 5, so
    // the packets sit at 12 and 67.
    list.push_back(
        {"noise between", Capture().noise("\x01\xF0\xF0Z garbage").packet(a).noise("\xF0zzz\xD0").packet(b).noise("tail")});

    // Replaces the sync pattern's 17 lead bytes with 0xD0 and the letter after them with a small
    // z. The body is left alone, and the packet is still expected to decode to the same image.
    std::string lower = encodedPacket(b);
    for (int i = 0; i < 17; ++i)
        lower[i] = char(0xD0);
    lower[17] = 'z';
    list.push_back({"lower-case sync", Capture().packet(a).raw(lower, b)});

    // One byte short of a full packet, which is the longest piece that must still give no record,
    // even when the stream ends there.
    const std::string cut = encodedPacket(c).substr(0, vantor::core::kPacketLength - 1);
    list.push_back({"truncated last packet", Capture().packet(a).packet(b).raw(cut, c, false)});

    // Code that treated the body as a C string would stop at the first NUL. The packet of zeros
    // comes both first and last, so it is also tried at the very end of the stream.
    RegisterImage zeros;  // a body of NUL bytes
    RegisterImage someNul = a;
    someNul.regBytes[3] = someNul.regBytes[13] = 0;
    someNul.portBytes[2] = 0;
    vantor::core::assembleWords(someNul);
    list.push_back({"NUL bytes in bodies", Capture().packet(zeros).packet(someNul).packet(zeros)});

    // Every flag lit, heater on, door open, then none of them, and a B6 that names no mode.
    RegisterImage all = withPins(seededImage(4), 0xFF, 0xFF, 4);
    all.regBytes[0] = all.regBytes[1] = 0xFF;
    vantor::core::assembleWords(all);
    // The pin bytes are the exact opposite of the bits looked for: 0xEF is all outputs but the
    // heater's 0x10, and 0xF7 all inputs but the door's 0x08. A test of the wrong bit would report
    // the heater on or the door open.
    RegisterImage none = withPins(seededImage(5), 0xEF, 0xF7, 200);
    none.regBytes[0] = none.regBytes[1] = 0;
    vantor::core::assembleWords(none);
    // Here the heater and door bits stand alone, with B6 at 0, the lowest mode. B0 = 0x81 lights
    // flags 0 and 7, and B1 = 0x09 lights flags 8 and 11.
    RegisterImage named = withPins(seededImage(6), 0x10, 0x08, 0);
    named.regBytes[0] = 0x81;  // Wrly, Hrly
    named.regBytes[1] = 0x09;  // ButCMD mode, cLED memory
    vantor::core::assembleWords(named);
    // The 700 bytes of noise move the first packet to offset 700, which at 480 bytes a second is a
    // line time of 1.458. The other two follow at 751 and 801.
    list.push_back(
        {"flags, heater and door", Capture().noise(std::string(700, 'n')).packet(all).noise("x").packet(none).packet(named)});

    // Thousands of lead bytes that never lead to a packet: the decoder has to keep looking without
    // giving a record. The run has bytes but no packet, so it is expected to end with status 1.
    list.push_back({"only noise", Capture().noise(std::string(5000, '\xF0') + "no packet here")});
    // No bytes at all, which is not a failure: the expected status is 0 and the log is empty.
    list.push_back({"empty", Capture()});
    return list;
}

// The size is passed along, since a QByteArray made from the pointer alone would end at the first
// NUL byte.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// What each column holds for a packet, worked out here from the registers; the status texts
// are the monitor's own.
struct Expected {
    QStringList names;       // as columnNames, in order
    QList<QVariant> values;  // int, bool, QString, double, or an invalid QVariant for none
};

// Builds the record a second time from the registers, in column order, for the tests that read the
// program's output back. It comes to 51 fields, and the order of the add calls is itself checked
// against the header.
Expected expectedRecord(const Placed& p) {
    const RegisterImage& r = p.image;
    const auto status = vantor::core::deriveStatus(r);
    Expected e;
    const auto add = [&](const QString& name, const QVariant& value) {
        e.names << name;
        e.values << value;
    };
    // An invalid value holds the place of the time at index 0, so that names and values keep the
    // same indexes as the columns. The loops over the fields therefore start at 1.
    add(QStringLiteral("time"), QVariant());  // checked apart
    add(QStringLiteral("DIRS"), int(r.dirs()));
    add(QStringLiteral("PINS-out"), int(r.pinsOut()));
    add(QStringLiteral("PINS-in"), int(r.pinsIn()));
    for (int i = 0; i < 14; ++i)
        add(QStringLiteral("B%1").arg(i), int(r.regBytes[i]));
    // The even register is the low byte: with B6 = 3 and B7 = 7, W3 is 7 * 256 + 3 = 1795.
    for (int j = 0; j < 7; ++j)
        add(QStringLiteral("W%1").arg(j), r.regBytes[2 * j + 1] * 256 + r.regBytes[2 * j]);
    // The names of the lit flags go in bit order with a space between. A W0 of 265 has bits 0, 3
    // and 8 set and gives "Wrly Wled ButCMD mode".
    QStringList lit;
    for (int k = 0; k < 16; ++k)
        if ((r.regWords[0] >> k) & 1)
            lit << QString::fromLatin1(vantor::core::kFlagNames[k]);
    add(QStringLiteral("flags"), lit.join(QLatin1Char(' ')));
    // B6 from 0 to 4 names a mode. For any other value there is none, which shows as an empty
    // field in CSV and as null in JSON.
    add(QStringLiteral("wash mode"), r.regBytes[6] < 5 ? QVariant(status.washModeName()) : QVariant());
    add(QStringLiteral("sub-mode"), status.subMode);
    add(QStringLiteral("minutes:loops"), status.minutesAndLoops);
    add(QStringLiteral("temperature"), status.temperature);
    add(QStringLiteral("door"), status.door);
    // Written out here rather than taken from the program's column names, so that a changed header
    // fails the test instead of changing on both sides.
    static const char* const kFlagHeaders[16] = {"flag0 Wrly", "flag1 Frly", "flag2 Drly",
                                                 "flag3 Wled", "flag4 Dled", "flag5 Cled",
                                                 "flag6 Srly", "flag7 Hrly", "flag8 ButCMD mode",
                                                 "flag9",      "flag10",     "flag11 cLED memory",
                                                 "flag12",     "flag13",     "flag14",
                                                 "flag15"};
    for (int k = 0; k < 16; ++k)
        add(QString::fromLatin1(kFlagHeaders[k]), bool((r.regWords[0] >> k) & 1));
    // The same bits stand behind the status texts: 0x10 is output bit 4, the heater, and 0x08 is
    // input bit 3, the door.
    add(QStringLiteral("heating"), bool(r.pinsOut() & 0x10));
    add(QStringLiteral("door open"), bool(r.pinsIn() & 0x08));
    add(QStringLiteral("local time"), QVariant());
    // Line time is the position in the stream at 480 bytes a second, taken where the sync pattern
    // begins. A packet at offset 50 is at 50 / 480, about 0.104 s.
    add(QStringLiteral("line time s"), double(p.offset) / 480.0);
    return e;
}

// The same texts a CSV reader gets.
QString csvText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'f', 3);
    default:
        return v.toString();  // an invalid QVariant gives the empty field
    }
}

// The pattern is anchored at both ends, so it takes a date and time with exactly three decimals
// and nothing around them. Being static, it is compiled once.
const QRegularExpression& timeColumn() {
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    return time;
}

// A timed capture's chunk: milliseconds after the run's start, and its bytes.
struct TimedChunk {
    // Counted from kStartUtcMicros, so 250 stands for 12:00:00.250 on the capture's own clock.
    int ms;
    std::string bytes;
};
using TimedChunks = std::vector<TimedChunk>;

// The run began at 2024-03-01 12:00:00.000 local time, 5 h 30 min east of UTC.
constexpr std::int64_t kStartUtcMicros = 1'709'274'600'000'000;
// In seconds: 5.5 * 3600 = 19800, which the log writes as +05:30.
constexpr int kStartOffset = 19800;

// Writes the header and then one record a chunk with the functions of timed_capture.h. Arrival
// times are in microseconds, so a chunk at 250 ms is stamped 250,000 after the start. A chunk with
// no bytes still becomes a record.
std::string makeTimedCapture(const TimedChunks& chunks) {
    std::string c = vantor::core::timedCaptureHeader({kStartUtcMicros, kStartOffset}, "test", "COM1");
    for (const TimedChunk& k : chunks)
        vantor::core::appendTimedRecord(c, kStartUtcMicros + std::int64_t(k.ms) * 1000, k.bytes);
    return c;
}

// Bytes without a packet are a failure of the run; no bytes at all are an empty log.
int statusOf(const QByteArray& capture, const PlacedList& packets) { return packets.empty() && !capture.isEmpty() ? 1 : 0; }

// Reads a CSV file with Python's csv module: its header and its rows, as JSON.
QJsonObject readWithPythonCsv(const QString& file) {
    QProcess python;
    // Reading as latin-1 accepts any byte, so a stray one shows as a wrong field rather than an
    // error. With newline='' the csv module sees the line ends as they are in the file.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import csv, json, sys\n"
                                                            "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                                                            "    r = csv.reader(f)\n"
                                                            "    header = next(r)\n"
                                                            "    rows = list(r)\n"
                                                            "json.dump({'header': header, 'rows': rows}, sys.stdout)\n"),
                                             file});
    if (!python.waitForFinished(kWaitMs) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

using vantor::core::StateEvent;
using vantor::core::StateItem;
using StateEvents = std::vector<StateEvent>;

// A packet of the events' captures: wash mode (B6), sub-mode (B7), W0, PINS-out, PINS-in.
RegisterImage stateImage(int mode, int subMode, int flags, int pinsOut, int pinsIn) {
    RegisterImage r;
    r.portBytes = {0xF7, std::uint8_t(pinsOut), std::uint8_t(pinsIn)};
    r.regBytes[0] = std::uint8_t(flags);
    r.regBytes[1] = std::uint8_t(flags >> 8);
    r.regBytes[4] = 40;
    r.regBytes[6] = std::uint8_t(mode);
    r.regBytes[7] = std::uint8_t(subMode);
    vantor::core::assembleWords(r);
    return r;
}

// The packets of the events file's captures, each with the events it brings, by line time
// in whole seconds (k); a noise burst of two seconds' bytes before packet 5.
struct StatePacket {
    RegisterImage image;
    // Seconds must rise through the list, with room for a packet between two of them, because
    // plainStateCapture turns them into positions.
    int second;
};
// The values are chosen bit by bit. PINS-out 0x14 is the heater's bit 4 and plain bit 2; PINS-in
// 0x08 is the door alone, while 0x01 sets another input with the door shut. The last packet keeps
// all but its mode, so it brings a single event.
std::vector<StatePacket> statePackets() {
    return {
        {stateImage(0, 0, 0, 0, 0), 0},               // the first: nothing to change from
        {stateImage(0, 0, 0, 0, 0), 1},               // no change
        {stateImage(1, 0, 0, 0, 0), 2},               // Off -> Drain
        {stateImage(1, 0, 0x0201, 0x14, 0x08), 3},    // heater, door, Wrly, flag9, pin 2
        {stateImage(3, 5, 0x0201, 0x14, 0x08), 4},    // Drain -> Wash, sub-mode 5
        {stateImage(3, 6, 0x0201, 0x14, 0x01), 7},    // after the noise: sub-mode, door shut
        {stateImage(200, 6, 0x0201, 0x14, 0x01), 8},  // a B6 that names no mode
    };
}
// A plain capture with packet k at k seconds of line time (480 bytes a second).
std::string plainStateCapture() {
    std::string c;
    for (const StatePacket& p : statePackets()) {
        // Fills with x up to the packet's offset. The packet for second 2 starts at 960, with 430
        // filler bytes after the one before it. A second that did not rise would make resize cut
        // off bytes already written.
        c.resize(std::size_t(p.second) * 480, 'x');
        c += encodedPacket(p.image);
    }
    return c;
}
// The events of statePackets: second, what, from, to (as JSON).
struct ExpectedEvent {
    int second;
    // The name as it stands in the events file, which is also what stateItemName gives.
    const char* what;
    // JSON text, quotes included, so eventsFile can put it into the expected line unchanged; null
    // stands for no named mode or no sub-mode.
    const char* from;
    const char* to;
};
// Within one second the order is part of what is checked: mode, sub-mode, heating, door, flags by
// bit, then the output pins. At second 4 the sub-mode starts from null because Drain has none. At
// second 8 the mode becomes null, but the sub-mode stays 6 and gives no event.
const std::vector<ExpectedEvent>& expectedStateEvents() {
    static const std::vector<ExpectedEvent> events = {
        {2, "wash mode", "\"Off\"", "\"Drain\""},  {3, "heating", "false", "true"},      {3, "door open", "false", "true"},
        {3, "flag0 Wrly", "false", "true"},        {3, "flag9", "false", "true"},        {3, "PINS-out bit 2", "false", "true"},
        {4, "wash mode", "\"Drain\"", "\"Wash\""}, {4, "sub-mode", "null", "5"},         {7, "sub-mode", "5", "6"},
        {7, "door open", "true", "false"},         {8, "wash mode", "\"Wash\"", "null"},
    };
    return events;
}

}  // namespace

// QTest keeps the columns of a data row as QVariants, so the types of this file need these
// declarations before addColumn or QFETCH uses them. They have to stand outside any namespace.
Q_DECLARE_METATYPE(PlacedList)
Q_DECLARE_METATYPE(TimedChunks)
Q_DECLARE_METATYPE(RegisterImage)
Q_DECLARE_METATYPE(StateEvents)

class TestPacketLog : public QObject {
    Q_OBJECT

    void addCaptureRows() {
        // The columns shared by the tests that run over captures(). The function stands above the
        // private slots, so QTest does not take it for a test; the _data slots call it.
        QTest::addColumn<QByteArray>("capture");
        QTest::addColumn<PlacedList>("packets");
        for (const auto& [name, capture] : captures())
            QTest::newRow(name) << bytesOf(capture.bytes) << capture.decoded;
    }

    // One folder serves all tests of the class and goes away with the object. File names are
    // reused from row to row, so a test that must see a fresh output file has to remove the old
    // one first.
    QTemporaryDir dir_;

    // Replaces a file of the same name. The QFile closes when the function returns, so the bytes
    // are on file before a program is started on it. On failure the name returned is empty.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return f.fileName();
    }

    // Runs vantor-log to completion; its standard output.
    QByteArray Run(const QStringList& arguments, int expectedStatus = 0) {
        // A program that does not finish, crashes or ends with another status than expected is
        // reported with its standard error. Nothing is thrown and no check fails here: the caller
        // notices through the text returned.
        QProcess p;
        p.start(kLogProgram, arguments);
        // Gives the program the end of its input at once, so a run that reads standard input ends
        // instead of waiting for the guard.
        p.closeWriteChannel();
        if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != expectedStatus) {
            qWarning("vantor-log %s: status %d, %s", qPrintable(arguments.join(' ')), p.exitCode(),
                     p.readAllStandardError().constData());
            // Neither empty nor a log, so it fails both the checks for empty output and the
            // comparisons of records.
            return "<failed>";
        }
        return p.readAllStandardOutput();
    }

private slots:
    // Quotes are put on only when the field holds a comma, a quote, CR or LF, and a quote inside
    // is doubled. A field that is a single quote thus becomes four: the outer pair and the doubled
    // one.
    void csvField_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QByteArray("Door is Open.") << QByteArray("Door is Open.");
        QTest::newRow("spaces") << QByteArray("Wrly ButCMD mode") << QByteArray("Wrly ButCMD mode");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("comma") << QByteArray("a,b") << QByteArray("\"a,b\"");
        QTest::newRow("quote") << QByteArray("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("CR") << QByteArray("a\rb") << QByteArray("\"a\rb\"");
        QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("\"a\nb\"");
        QTest::newRow("only a quote") << QByteArray("\"") << QByteArray("\"\"\"\"");
    }
    void csvField() {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, written);
        // Starts with text already in place, since the field must be added to the row and not
        // replace it.
        std::string out = "x,";
        vantor::appendCsvField(out, field.toStdString());
        QCOMPARE(QByteArray::fromStdString(out), "x," + written);
    }

    // A JSON reader gets back any text, control characters included.
    void jsonString() {
        // Runs from 1 to 127, which takes in the control characters, the quote and the backslash.
        // In this range Latin-1 and UTF-8 agree, so the text read back can be compared through
        // fromLatin1.
        std::string text;
        for (int c = 1; c < 128; ++c)
            text.push_back(char(c));
        // QJsonDocument wants an array or an object at the top, so the string is wrapped in an
        // array of one.
        std::string out = "[";
        vantor::appendJsonString(out, text);
        out += "]";
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.array().at(0).toString(), QString::fromLatin1(text));
    }

    // The whole line is fixed here, since readers of the log find columns by name or by position.
    // JSON lines need no header, as each object carries its own names.
    void header() {
        QCOMPARE(QByteArray::fromStdString(vantor::header(vantor::OutputFormat::Csv)),
                 QByteArray("time,DIRS,PINS-out,PINS-in,B0,B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,"
                            "W0,W1,W2,W3,W4,W5,W6,flags,wash mode,sub-mode,minutes:loops,temperature,door,"
                            "flag0 Wrly,flag1 Frly,flag2 Drly,flag3 Wled,flag4 Dled,flag5 Cled,flag6 Srly,"
                            "flag7 Hrly,flag8 ButCMD mode,flag9,flag10,flag11 cLED memory,flag12,flag13,"
                            "flag14,flag15,heating,door open,local time,line time s\r\n"));
        QVERIFY(vantor::header(vantor::OutputFormat::JsonLines).empty());
    }

    void record_data() {
        QTest::addColumn<int>("b6");
        QTest::addColumn<int>("pinsOut");
        QTest::addColumn<int>("pinsIn");
        // Five neighbouring columns in one text, wash mode to door, spliced into the expected row
        // as they are.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("typed");  // heating, door open
        QTest::newRow("wash, heating, closed")
            << 3 << 16 << 0 << QByteArray("Wash,WashSub= 07,05:012,WaterTemp: 045-heating,Door is Closed.")
            << QByteArray("1,0");
        // Both pin bytes are 8. As an input that is the open door; as an output it is not the
        // heater's bit, so the temperature has no "-heating" after it.
        QTest::newRow("rinse, open") << 2 << 8 << 8 << QByteArray("Rinse,WashSub=off,05:012,WaterTemp: 045,Door is Open.")
                                     << QByteArray("0,1");
        // B6 = 9 leaves the wash mode empty while the sub-mode is still written. PINS-in 247 has
        // all bits set but the door's, so the door is closed.
        QTest::newRow("no such mode") << 9 << 0 << 247 << QByteArray(",WashSub= 07,05:012,WaterTemp: 045,Door is Closed.")
                                      << QByteArray("0,0");
    }
    void record() {
        QFETCH(int, b6);
        QFETCH(int, pinsOut);
        QFETCH(int, pinsIn);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, typed);
        RegisterImage r;
        r.portBytes = {std::uint8_t(247), std::uint8_t(pinsOut), std::uint8_t(pinsIn)};
        // The expected words follow from these bytes: W0 = 1 * 256 + 9 = 265, W4 = 12 * 256 + 5 =
        // 3077 and W6 = 255 * 256 = 65280. B8 and B9 also give the 05:012 of minutes and loops,
        // and B4 the temperature 045.
        r.regBytes = {9, 1, 0, 0, 45, 0, std::uint8_t(b6), 7, 5, 12, 0, 0, 0, 255};
        vantor::core::assembleWords(r);
        vantor::RecordFormatter formatter;
        // The first text goes into the time column and the second into local time, near the row's
        // end.
        formatter.setStamp({"2024-03-01 12:00:00.250", "2024-03-01T12:00:00.250+01:00"});
        vantor::RecordBuffer out;
        // Without an offset there is no line time, so the expected row ends in an empty field.
        formatter.append(out, r);
        const QByteArray registers = "247," + QByteArray::number(pinsOut) + "," + QByteArray::number(pinsIn) +
                                     ",9,1,0,0,45,0," + QByteArray::number(b6) + ",7,5,12,0,0,0,255,265,0,45," +
                                     QByteArray::number(7 * 256 + b6) + ",3077,0,65280,";
        // W0 = 265: bits 0, 3 and 8.
        const QByteArray flags = "1,0,0,1,0,0,0,0,1,0,0,0,0,0,0,0,";
        QCOMPARE(QByteArray(out.view().data(), qsizetype(out.size())), "2024-03-01 12:00:00.250," + registers +
                                                                           "Wrly Wled ButCMD mode," + status + "," + flags +
                                                                           typed + ",2024-03-01T12:00:00.250+01:00,\r\n");
        // A capture's packet has a line time instead: 4801 characters in, at 480 a second.
        out.clear();
        formatter.setStamp({"a,b", ""});
        formatter.append(out, r, 4801);
        QVERIFY2(out.view().starts_with("\"a,b\",247,"), out.view().data());  // the time is a field like any other
        // Local time is empty with this stamp, hence the two commas. 4801 / 480 is 10.00208,
        // written as 10.002.
        QVERIFY2(out.view().ends_with("," + typed.toStdString() + ",,10.002\r\n"), out.view().data());
    }

    // Every way of cutting the stream gives the same records, the last complete one included,
    // each with its packet's position in the stream.
    void feed_data() { addCaptureRows(); }
    // Pieces of 49 and 51 bytes lie one either side of the packet length, so the cut moves by a
    // byte from packet to packet; 50 keeps it in step, and 1 splits everything.
    void feed() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        for (const int piece : {1, 7, 49, 50, 51, 4096}) {
            vantor::PacketLog log(vantor::OutputFormat::Csv, true);
            vantor::RecordBuffer out;
            const vantor::Stamp stamp{"t", ""};
            for (qsizetype at = 0; at < capture.size(); at += piece)
                log.feed(std::string_view(capture.constData() + at, std::min<qsizetype>(piece, capture.size() - at)), stamp,
                         out);
            // A packet comes out only when the byte after it arrives. When a packet ends the
            // stream no such byte comes, and finish is what brings its record out.
            log.finish(stamp, out);
            QStringList rows = QString::fromLatin1(out.view()).split(QStringLiteral("\r\n"));
            QCOMPARE(rows.takeLast(), QString());
            // Removes the stamp "t," as records() does on its side.
            for (QString& row : rows)
                row.remove(0, 2);
            QCOMPARE(rows, records(packets));
            QCOMPARE(log.packets(), packets.size());
        }
    }

    // Read back with Python's csv module, every field of every record is what the packet holds.
    void csvReadsBack_data() { addCaptureRows(); }
    void csvReadsBack() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        const QString input = writeFile(QStringLiteral("capture.bin"), capture);
        const QString output = dir_.filePath(QStringLiteral("out.csv"));
        // A new file each time: a run without a packet leaves the one before it as it was.
        QFile::remove(output);
        // The records go to the file, so standard output must stay empty. Comparing with empty
        // also catches the text Run returns on failure.
        QVERIFY(
            Run({QStringLiteral("--input"), input, QStringLiteral("--output"), output}, statusOf(capture, packets)).isEmpty());
        const QJsonObject csv = readWithPythonCsv(output);
        QVERIFY2(!csv.isEmpty(), "python3 could not read the CSV");

        QStringList header;
        for (const auto& name : csv.value(QStringLiteral("header")).toArray())
            header << name.toString();
        const QJsonArray rows = csv.value(QStringLiteral("rows")).toArray();
        // Checked before the loop, which uses the row number as an index into the packets.
        QCOMPARE(rows.size(), qsizetype(packets.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Expected e = expectedRecord(packets[std::size_t(i)]);
            QCOMPARE(header, e.names);
            const QJsonArray fields = rows[i].toArray();
            QCOMPARE(fields.size(), e.names.size());
            QCOMPARE(fields[0].toString(), QString());  // plain bytes hold no clock
            for (qsizetype f = 1; f < fields.size(); ++f)
                QVERIFY2(fields[f].toString() == csvText(e.values[f]),
                         qPrintable(QStringLiteral("record %1, %2: %3, expected %4")
                                        .arg(i)
                                        .arg(e.names[f], fields[f].toString(), csvText(e.values[f]))));
        }
    }

    // The same fields, typed, one JSON object per line.
    void jsonLinesReadBack_data() { addCaptureRows(); }
    // Reads the output with Qt's JSON parser, one document a line, and checks the type of each
    // value as well as its content.
    void jsonLinesReadBack() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        const QString input = writeFile(QStringLiteral("capture.bin"), capture);
        const QByteArray out = Run({QStringLiteral("--input"), input, QStringLiteral("--format"), QStringLiteral("jsonl")},
                                   statusOf(capture, packets));
        QList<QByteArray> lines = out.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());  // every line ends
        QCOMPARE(lines.size(), qsizetype(packets.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
            const Expected e = expectedRecord(packets[std::size_t(i)]);
            // The same number of keys, and below each expected name with its value: together this
            // shows that no field is missing and none is extra.
            QCOMPARE(o.keys().size(), e.names.size());
            QVERIFY(o.value(QStringLiteral("time")).isNull());
            for (qsizetype f = 1; f < e.names.size(); ++f) {
                const QJsonValue v = o.value(e.names[f]);
                const QVariant& want = e.values[f];
                const QString where = QStringLiteral("record %1, %2").arg(i).arg(e.names[f]);
                // The type of the expected value picks the check. JSON has one kind of number, so
                // whole numbers are seen as doubles too, while a flag has to be true or false and
                // not 1 or 0.
                switch (want.typeId()) {
                case QMetaType::Int:
                    QVERIFY2(v.isDouble() && v.toInt() == want.toInt(), qPrintable(where));
                    break;
                case QMetaType::Bool:
                    QVERIFY2(v.isBool() && v.toBool() == want.toBool(), qPrintable(where));
                    break;
                case QMetaType::Double:
                    // Three decimals are off by at most 0.0005 from the exact quotient; the limit
                    // leaves a little over that for the arithmetic.
                    QVERIFY2(v.isDouble() && std::abs(v.toDouble() - want.toDouble()) < 0.0006, qPrintable(where));
                    break;
                case QMetaType::QString:
                    QVERIFY2(v.isString() && v.toString() == want.toString(), qPrintable(where));
                    break;
                default:
                    QVERIFY2(v.isNull(), qPrintable(where));
                }
            }
        }
    }

    void programOnFileWithRawCopy_data() { addCaptureRows(); }
    // Runs the program twice on the same file, first to standard output and then with --output and
    // --raw. The records must not depend on where they go.
    void programOnFileWithRawCopy() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        const QString input = writeFile(QStringLiteral("capture.bin"), capture);
        QVERIFY(!input.isEmpty());
        const QString output = dir_.filePath(QStringLiteral("out.csv"));
        const QString raw = dir_.filePath(QStringLiteral("copy.bin"));
        // New files each time: a run without a packet leaves the ones before it as they were.
        QFile::remove(output);
        QFile::remove(raw);

        const int status = statusOf(capture, packets);
        QCOMPARE(recordsOf(Run({QStringLiteral("--input"), input}, status)), records(packets));
        QVERIFY(
            Run({QStringLiteral("--input"), input, QStringLiteral("--output"), output, QStringLiteral("--raw"), raw}, status)
                .isEmpty());
        QFile out(output), copy(raw);
        QVERIFY(out.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        QCOMPARE(recordsOf(out.readAll()), records(packets));
        // The raw copy is the input byte for byte, with noise and cut packets, not just the bytes
        // that decoded.
        QCOMPARE(copy.readAll(), capture);
    }

    // Standard input in pieces: a packet split across writes still decodes, and its line
    // time counts from the first byte read.
    void programOnStandardInput_data() { addCaptureRows(); }
    void programOnStandardInput() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), QStringLiteral("-")});
        QVERIFY(p.waitForStarted(kWaitMs));
        // 23 does not divide the packet length of 50, so the cuts fall at different places in
        // successive packets. An empty capture skips the loop, and the program then sees only the
        // end of its input.
        for (qsizetype at = 0; at < capture.size(); at += 23) {
            p.write(capture.mid(at, 23));
            // Waits until the piece has left this process before the next is queued, so that the
            // pieces are not handed over as one.
            QVERIFY(p.waitForBytesWritten(kWaitMs));
        }
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), statusOf(capture, packets));
        QCOMPARE(recordsOf(p.readAllStandardOutput()), records(packets));
    }

    // A record is written as soon as its packet is decodable, and Ctrl-C keeps the last one.
    void recordsFlowAndInterruptLosesNothing() {
        const auto a = seededImage(4), b = seededImage(5);
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), QStringLiteral("-")});
        QVERIFY(p.waitForStarted(kWaitMs));
        p.write(bytesOf(encodedPacket(a) + encodedPacket(b)));
        // Collects until two line ends have come, the header's and the first record's. If nothing
        // more arrives in time the loop stops, and the comparison below fails on what was seen.
        QByteArray seen;
        while (seen.count("\r\n") < 2 && p.waitForReadyRead(kWaitMs))
            seen += p.readAllStandardOutput();
        // Only the first packet can be there: the second is complete, but no byte has followed it
        // yet.
        QCOMPARE(recordsOf(seen), records({{a, 0}}));
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // The interrupt counts as a normal end of the run, not as a death by signal.
        QCOMPARE(p.exitCode(), 0);
        // The second packet comes out as the program shuts down. It began right after the first,
        // so its offset is one packet length.
        QCOMPARE(recordsOf(seen + p.readAllStandardOutput()), records({{a, 0}, {b, vantor::core::kPacketLength}}));
    }

    // `vantor-log ... | head`: the reader leaves after a few rows; the log ends quietly.
    void closedPipeEndsQuietly_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << QStringLiteral("csv");
        QTest::newRow("jsonl") << QStringLiteral("jsonl");
    }
    void closedPipeEndsQuietly() {
        QFETCH(QString, format);
        std::string capture;
        // A million bytes of packets. The log is still writing when head leaves, so it really does
        // meet the closed pipe.
        for (int k = 0; k < 20000; ++k)  // far more records than a pipe holds
            capture += encodedPacket(seededImage(k));
        const QString input = writeFile(QStringLiteral("big.bin"), bytesOf(capture));
        // A real pipe into head: the log's own status comes back through pipefail.
        QProcess p;
        // The program is passed as $0 and its arguments as "$@", so paths with spaces need no
        // quoting in the script. With pipefail a log killed by SIGPIPE would show here as a status
        // other than 0.
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("set -o pipefail; \"$0\" \"$@\" | head -n 3 > /dev/null"), kLogProgram,
                 QStringLiteral("--input"), input, QStringLiteral("--format"), format});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Neither an error about the pipe nor any other message may reach the terminal.
        QCOMPARE(p.readAllStandardError(), QByteArray());
        QCOMPARE(p.exitCode(), 0);
    }

    // The status tells two kinds apart: 2 for arguments that make no sense, found before any work,
    // and 1 for a sensible request that could not be carried out, such as a missing file or port.
    void badUse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus" << 2;
        QTest::newRow("port not a number") << QStringList{"--port", "two"} << "--port" << 2;
        QTest::newRow("port zero") << QStringList{"--port", "0"} << "--port" << 2;
        QTest::newRow("port and input") << QStringList{"--port", "1", "--input", "-"} << "exclude" << 2;
        QTest::newRow("stray argument") << QStringList{"capture.bin"} << "capture.bin" << 2;
        QTest::newRow("missing value") << QStringList{"--input"} << "input" << 2;
        QTest::newRow("empty ports folder") << QStringList{"--ports-dir", ""} << "--ports-dir needs a folder" << 2;
        QTest::newRow("unknown format") << QStringList{"--input", "-", "--format", "xml"} << "--format" << 2;
        // The tee option belongs to a run on a port and is refused together with --input.
        QTest::newRow("tee on a capture") << QStringList{"--input", "-", "--tee", "5"} << "--tee" << 2;
        QTest::newRow("tee number too high") << QStringList{"--tee", "100"} << "--tee" << 2;
        QTest::newRow("missing file") << QStringList{"--input", "/nonexistent/capture.bin"} << "/nonexistent/capture.bin" << 1;
        QTest::newRow("folder as input") << QStringList{"--input", "/"} << "folder" << 1;
        QTest::newRow("unwritable output") << QStringList{"--input", "-", "--output", "/nonexistent/out.csv"}
                                           << "/nonexistent/out.csv" << 1;
        // The ports folder does not exist, so the result does not depend on the devices of the
        // test machine. The message names the port as COM98.
        QTest::newRow("no such port") << QStringList{"--port", "98", "--ports-dir", "/nonexistent"} << "COM98" << 1;
        // Records go to standard output unless --output is given, so events sent there too would
        // mix with them.
        QTest::newRow("events and records on standard output")
            << QStringList{"--input", "-", "--events", "-"} << "--events -" << 2;
        QTest::newRow("unwritable events") << QStringList{"--input", "-", "--events", "/nonexistent/run.events.jsonl"}
                                           << "/nonexistent/run.events.jsonl" << 1;
    }
    void badUse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(int, status);
        QProcess p;
        p.start(kLogProgram, arguments);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("vantor-log: ")) && err.contains(message), qPrintable(err));
        // A bad argument says where the usage is, and does not bury the message in it.
        QCOMPARE(err.endsWith(QStringLiteral("\nTry 'vantor-log --help' for more information.\n")), status == 2);
        QVERIFY2(!err.contains(QStringLiteral("--output <file>")), qPrintable(err));
        // A message is one line; with status 2 the pointer to --help is the second.
        QCOMPARE(err.count(QLatin1Char('\n')), status == 2 ? 2 : 1);
        // Nothing goes to standard output, so a file it is redirected to does not start with a
        // message or a header.
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    // Any two of input, output and raw naming one file would corrupt it: refused with the
    // usage, and the file is left as it was.
    void sameFileRefused_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("other");  // the third option, or empty
        QTest::newRow("output and raw") << "--output"
                                        << "--raw"
                                        << "--input";
        QTest::newRow("input and output") << "--input"
                                          << "--output" << QString();
        QTest::newRow("input and raw") << "--input"
                                       << "--raw" << QString();
    }
    // Tries each pair of options with several ways of naming one file. Comparing the names as text
    // would catch only the first of them.
    void sameFileRefused() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, other);
        const QByteArray capture = bytesOf(encodedPacket(seededImage(6)) + encodedPacket(seededImage(7)));
        const QString file = writeFile(QStringLiteral("keep.bin"), capture);
        const QString hardLink = dir_.filePath(QStringLiteral("hard.bin"));
        const QString symLink = dir_.filePath(QStringLiteral("soft.bin"));
        QFile::remove(hardLink);
        QFile::remove(symLink);
        // A hard link has a path of its own and nothing in it that leads to the other name. Only
        // the identity of the file itself shows that they are the same.
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(hardLink).constData()), 0);
        QVERIFY(QFile::link(file, symLink));
        // Holds the same bytes as keep.bin but is another file, so it may stand as the input
        // beside the pair under test.
        const QString otherFile = writeFile(QStringLiteral("other.bin"), capture);
        const QString notYet = dir_.filePath(QStringLiteral("new.csv"));
        const QString notYetOtherWay = dir_.filePath(QStringLiteral("sub/../new.csv"));
        // The folder has to exist for the path through sub/.. to lead anywhere.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("sub")));

        const std::pair<QString, QString> names[] = {{file, file},
                                                     {file, hardLink},
                                                     {symLink, file},
                                                     {file, dir_.filePath(QStringLiteral("./keep.bin"))},
                                                     {notYet, notYetOtherWay}};
        for (const auto& [a, b] : names) {
            if (first == QLatin1String("--input") && a == notYet)
                continue;  // an input that is not there fails on its own
            QStringList arguments{first, a, second, b};
            if (!other.isEmpty())
                arguments << other << otherFile;
            QProcess p;
            p.start(kLogProgram, arguments);
            p.closeWriteChannel();
            QVERIFY(p.waitForFinished(kWaitMs));
            QCOMPARE(p.exitCode(), 2);
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QVERIFY2(err.contains(QStringLiteral("name the same file")) &&
                         err.contains(QStringLiteral("Try 'vantor-log --help'")),
                     qPrintable(err));
            // The file is read again after each refusal, because opening it for output would
            // already have emptied it. Nor may a new file have been created.
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), capture);
            QVERIFY(!QFile::exists(notYet));
        }
    }

    // A name of thousands of characters keeps its start and end in the message.
    void longNamesShortened() {
        // More than 3000 characters in all, in a folder that does not exist, so opening it fails
        // and the message has to name it.
        const QString name = QStringLiteral("/nonexistent/") + QString(3000, QLatin1Char('a')) + QStringLiteral("/capture.bin");
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), name});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The limit covers the whole message, so the name in it must have been cut to well under
        // its real length.
        QVERIFY2(err.size() < 400, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("/nonexistent/aaa")) && err.contains(QStringLiteral("...")) &&
                     err.contains(QStringLiteral("aaa/capture.bin")),
                 qPrintable(err));
    }

    // A timed capture's packets carry the arrival of their last byte, in the zone it was
    // recorded in: `time`, `local time`, and `line time s` from the run's start.
    void timedCapture_data() {
        QTest::addColumn<TimedChunks>("chunks");
        QTest::addColumn<QList<int>>("packetMs");  // each packet's time, ms after the start
        const std::string a = encodedPacket(seededImage(1)), b = encodedPacket(seededImage(2)),
                          c = encodedPacket(seededImage(3));
        QTest::newRow("one a record, 250 ms apart") << TimedChunks{{250, a}, {500, b}, {750, c}} << QList<int>{250, 500, 750};
        // One record has one arrival time, so the packets inside it share it.
        QTest::newRow("three in one record") << TimedChunks{{1000, a + b + c}} << QList<int>{1000, 1000, 1000};
        // The decoder gives a packet out only with the next byte: the packet is still timed
        // by its own last byte, not by that one.
        QTest::newRow("in pieces of 8") << [&] {
            // Two packets make 100 bytes in 13 records, 17 ms apart. The first packet's last byte
            // is number 49, in record 49 / 8 = 6, at 102 ms; the second's is number 99, in record
            // 12, at 204 ms.
            TimedChunks k;
            const std::string all = a + b;
            for (std::size_t at = 0; at < all.size(); at += 8)
                k.push_back({int(at / 8) * 17, all.substr(at, 8)});
            return k;
        }() << QList<int>{6 * 17, 12 * 17};
        // The last byte comes two seconds after the other 49, together with the next byte, and its
        // time is the packet's: 2100. The y at 4000 belongs to no packet and moves nothing.
        QTest::newRow("a packet's last byte alone")
            << TimedChunks{{100, a.substr(0, 49)}, {2100, a.substr(49) + "x"}, {4000, "y"}} << QList<int>{2100};
        // A record without bytes must not end the reading or shift a time. Nor do 90 seconds of
        // silence and the tail after it change the packet's time of 30 ms.
        QTest::newRow("noise and an empty record")
            << TimedChunks{{10, "noise"}, {20, ""}, {30, a}, {90000, "tail"}} << QList<int>{30};
    }
    void timedCapture() {
        QFETCH(TimedChunks, chunks);
        QFETCH(QList<int>, packetMs);
        const QString input = writeFile(QStringLiteral("timed.pcapng"), bytesOf(makeTimedCapture(chunks)));
        for (const QString& format : {QStringLiteral("csv"), QStringLiteral("jsonl")}) {
            QProcess p;
            p.start(kLogProgram, {QStringLiteral("--input"), input, QStringLiteral("--format"), format});
            QVERIFY(p.waitForFinished(kWaitMs));
            QCOMPARE(p.exitCode(), 0);
            QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
            QCOMPARE(lines.takeLast(), QByteArray());
            if (format == QLatin1String("csv"))
                lines.removeFirst();
            QCOMPARE(lines.size(), packetMs.size());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const int ms = packetMs[i];
                // Built by hand from the milliseconds: 2100 gives 12:00:02.100, with zeros in
                // front where a part is short.
                const QString clock = QStringLiteral("12:%1:%2.%3")
                                          .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                                          .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                                          .arg(ms % 1000, 3, 10, QLatin1Char('0'));
                const QString time = QStringLiteral("2024-03-01 ") + clock;
                const QString local = QStringLiteral("2024-03-01T") + clock + QStringLiteral("+05:30");
                // Line time runs from the start of the capture here and not by position: 2100 ms
                // gives 2.100 whatever the number of bytes before.
                const QString line = QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
                if (format == QLatin1String("csv")) {
                    // Lines were split at LF, so the CR is still at the end and is cut off first.
                    // Splitting at plain commas is enough, as no field of these packets needs
                    // quotes.
                    const QStringList f = QString::fromLatin1(lines[i]).chopped(1).split(QLatin1Char(','));
                    QCOMPARE(f.size(), 51);
                    QVERIFY(timeColumn().match(f[0]).hasMatch());
                    QCOMPARE(f[0], time);
                    // Columns 49 and 50 are the last two of 51, local time and line time.
                    QCOMPARE(f[49], local);
                    QCOMPARE(f[50], line);
                } else {
                    const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
                    QCOMPARE(o.value(QStringLiteral("time")).toString(), time);
                    QCOMPARE(o.value(QStringLiteral("local time")).toString(), local);
                    QCOMPARE(o.value(QStringLiteral("line time s")).toDouble(), line.toDouble());
                }
            }
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QVERIFY2(err.contains(QStringLiteral("vantor-log: %1 packets from ").arg(packetMs.size())) &&
                         err.contains(QStringLiteral("of a timed capture")),
                     qPrintable(err));
        }
    }

    // A capture cut at any byte of its last record (a kill, a full disk) reads up to the record
    // before, says how much was cut, and the run succeeds.
    void timedCaptureCutAnywhere() {
        // The last record holds a packet and one byte more, so a cut can fall inside the packet,
        // right after it, or in whatever closes the record.
        const TimedChunks chunks{{250, encodedPacket(seededImage(1))},
                                 {500, encodedPacket(seededImage(2))},
                                 {750, encodedPacket(seededImage(3)) + "x"}};
        const std::string whole = makeTimedCapture(chunks);
        // The length of the same capture without its third chunk, which is where the last record
        // begins.
        const std::size_t lastStart = makeTimedCapture({chunks[0], chunks[1]}).size();
        const QStringList two = records({{seededImage(1), 0}, {seededImage(2), 0}});
        // The first cut falls exactly between two records, where nothing shows that more was
        // written, so no message about a cut is asked for there. The last cut takes a single byte
        // off the end.
        for (std::size_t cut = lastStart; cut < whole.size(); ++cut) {
            const QString input = writeFile(QStringLiteral("cut.pcapng"), bytesOf(whole.substr(0, cut)));
            QProcess p;
            p.start(kLogProgram, {QStringLiteral("--input"), input});
            QVERIFY(p.waitForFinished(kWaitMs));
            QCOMPARE(p.exitCode(), 0);
            QStringList rows = QString::fromLatin1(p.readAllStandardOutput()).split(QStringLiteral("\r\n"));
            QCOMPARE(rows.size(), 4);  // header, two records, the empty end
            // The second packet is the last in the file and has no byte after it, yet it must come
            // out, with its own arrival of 500 ms.
            QVERIFY2(rows[2].contains(QStringLiteral(",2024-03-01T12:00:00.500+05:30,0.500")), qPrintable(rows[2]));
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QVERIFY2(err.contains(QStringLiteral("2 packets")) &&
                         (cut == lastStart ||
                          err.contains(QStringLiteral("last %1 bytes are a record cut short").arg(cut - lastStart))),
                     qPrintable(err));
        }
    }

    // Bytes that hold no packet (a log given back as input, a text file) fail the run, with
    // the summary and a message; the summary goes unless --quiet.
    void noPacketFails_data() {
        // An empty summary means that none is expected. The status column decides whether the
        // failure message is expected as well.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        const QByteArray csv = QByteArray::fromStdString(vantor::header(vantor::OutputFormat::Csv)) +
                               ",247,0,8,0,1,0,0,22,0,0,0,0,2,0,0,0,0,256,0,22,0,512,0,0\r\n";
        // Both places in the text are the same number, since not one byte of the log became part
        // of a packet.
        QTest::newRow("a CSV") << csv << false << 1
                               << QStringLiteral("0 packets from %1 bytes; %1 bytes made no packet").arg(csv.size());
        QTest::newRow("a CSV, quiet") << csv << true << 1 << QString();
        QTest::newRow("a text") << QByteArray("hello\n") << false << 1
                                << QStringLiteral("0 packets from 6 bytes; 6 bytes made no packet");
        // The bytes counted are those carried in the records, 5 here, not the size of the capture
        // file around them.
        QTest::newRow("a timed capture of noise")
            << bytesOf(makeTimedCapture({{5, "noise"}})) << false << 1
            << QStringLiteral("0 packets from 5 bytes of a timed capture; 5 bytes made no packet");
        QTest::newRow("packets and noise") << bytesOf(encodedPacket(seededImage(1)) + "abc") << false << 0
                                           << QStringLiteral("1 packets from 53 bytes; 3 bytes made no packet");
        QTest::newRow("packets, quiet") << bytesOf(encodedPacket(seededImage(1))) << true << 0 << QString();
        // A run begun and ended inside packets: its own cuts, told as such, not as damage.
        const std::string p1 = encodedPacket(seededImage(1)), p2 = encodedPacket(seededImage(2)),
                          p3 = encodedPacket(seededImage(3));
        // The first piece is the last 12 bytes of a packet and the last piece the first 30 of
        // another: 12 + 50 + 30 = 92 bytes, of which 42 made no packet.
        QTest::newRow("a timed capture cut by its run at both ends")
            << bytesOf(makeTimedCapture({{100, p1.substr(38)}, {200, p2}, {300, p3.substr(0, 30)}})) << false << 0
            << QStringLiteral("1 packets from 92 bytes of a timed capture; 42 bytes made no packet: a packet cut by the "
                              "start of the capture (12 bytes) and one cut by its end (30 bytes)");
        // Four bytes that are no part of any packet here are still counted as the cut at the
        // start: 4 + 50 + 49 = 103, and 4 + 49 = 53 made no packet.
        QTest::newRow("a timed capture begun 4 bytes before a packet's end")
            << bytesOf(makeTimedCapture({{100, "abcd"}, {200, p2}, {300, p3.substr(0, 49)}})) << false << 0
            << QStringLiteral("1 packets from 103 bytes of a timed capture; 53 bytes made no packet: a packet cut by the "
                              "start of the capture (4 bytes) and one cut by its end (49 bytes)");
        // Of the 23 bytes left over, 20 are a packet begun at the end and 3 are noise between
        // packets. The summary has to tell the two apart: 50 + 3 + 50 + 20 = 123.
        QTest::newRow("raw bytes cut by the end, noise between")
            << bytesOf(p1 + "xyz" + p2 + p3.substr(0, 20)) << false << 0
            << QStringLiteral("2 packets from 123 bytes; 23 bytes made no packet: a packet cut by the end of the capture "
                              "(20 bytes), and 3 other bytes");
        // Three bytes are taken from a record that is 64 long, leaving the 61 of the message. The
        // 30 bytes it carried are not counted, so the total is the 50 of the first packet.
        const std::string torn = makeTimedCapture({{100, p1}, {200, p2.substr(0, 30)}});
        QTest::newRow("a timed capture torn inside its last record")
            << bytesOf(torn.substr(0, torn.size() - 3)) << false << 0
            << QStringLiteral("1 packets from 50 bytes of a timed capture; 0 bytes made no packet; its last 61 bytes are "
                              "a record cut short");
        // No input at all is no failure, but the summary is still written.
        QTest::newRow("nothing") << QByteArray() << false << 0
                                 << QStringLiteral("0 packets from 0 bytes; 0 bytes made no packet");
    }
    void noPacketFails() {
        QFETCH(QByteArray, input);
        QFETCH(bool, quiet);
        QFETCH(int, status);
        QFETCH(QString, summary);
        const QString file = writeFile(QStringLiteral("given.txt"), input);
        QStringList arguments{QStringLiteral("--input"), file};
        if (quiet)
            arguments << QStringLiteral("--quiet");
        QProcess p;
        p.start(kLogProgram, arguments);
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), status);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QStringList lines = err.split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());
        // One line for the summary if there is one, and one for the failure. Quiet takes away the
        // first and never the second.
        QCOMPARE(lines.size(), int(!summary.isEmpty()) + int(status != 0));
        if (!summary.isEmpty())
            QVERIFY2(lines.first() == QStringLiteral("vantor-log: ") + summary, qPrintable(err));
        if (status != 0)
            QVERIFY2(lines.last() == QStringLiteral("vantor-log: %1 holds no DEBUG packet: --input reads what vantor-log --raw "
                                                    "records, or the raw bytes of a port, not a log")
                                         .arg(file),
                     qPrintable(err));
    }

    // The derivation itself: each kind of change, several at once, none, and what is no event.
    void stateChanges_data() {
        // An event is written as item, bit, from, to. The bit is -1 for items that have none, and
        // a from or to of -1 means that there is no named mode or no sub-mode.
        QTest::addColumn<RegisterImage>("before");
        QTest::addColumn<RegisterImage>("after");
        QTest::addColumn<StateEvents>("events");
        const RegisterImage off = stateImage(0, 0, 0, 0, 0);
        using I = StateItem;
        QTest::newRow("no change") << off << off << StateEvents{};
        // Changes temperature, minutes, W6's high byte, DIRS and all inputs but the door at once,
        // and still no event may come of it.
        RegisterImage others = off;  // registers no event follows
        others.regBytes[4] = 90;
        others.regBytes[8] = 7;
        others.regBytes[13] = 1;
        others.portBytes[0] = 0x12;
        others.portBytes[2] = 0xF7;  // every input but the door
        vantor::core::assembleWords(others);
        QTest::newRow("temperature, minutes, inputs, DIRS") << off << others << StateEvents{};
        QTest::newRow("wash mode") << off << stateImage(2, 0, 0, 0, 0) << StateEvents{{I::WashMode, -1, 0, 2}};
        // B7 is 9 in both packets, but Rinse has no sub-mode. Entering mode 4 therefore gives a
        // second event, from none to 9, without any change in the register.
        QTest::newRow("into a washing mode") << stateImage(2, 9, 0, 0, 0) << stateImage(4, 9, 0, 0, 0)
                                             << StateEvents{{I::WashMode, -1, 2, 4}, {I::SubMode, -1, -1, 9}};
        QTest::newRow("sub-mode step") << stateImage(3, 1, 0, 0, 0) << stateImage(3, 2, 0, 0, 0)
                                       << StateEvents{{I::SubMode, -1, 1, 2}};
        QTest::newRow("B7 outside a washing mode") << off << stateImage(0, 4, 0, 0, 0) << StateEvents{};
        // The mode goes from 4 to none. The sub-mode is 3 before and after, so it brings no event.
        QTest::newRow("a mode without a name")
            << stateImage(4, 3, 0, 0, 0) << stateImage(9, 3, 0, 0, 0) << StateEvents{{I::WashMode, -1, 4, -1}};
        // B6 goes from 9 to 77, but both count as no named mode, so nothing has changed for a
        // reader of the events.
        QTest::newRow("between modes without a name")
            << stateImage(9, 3, 0, 0, 0) << stateImage(77, 3, 0, 0, 0) << StateEvents{};
        // The heater is output bit 4 but has an item of its own; there is no second event for the
        // pin.
        QTest::newRow("heater on") << off << stateImage(0, 0, 0, 0x10, 0) << StateEvents{{I::Heater, -1, 0, 1}};
        QTest::newRow("heater off") << stateImage(0, 0, 0, 0x10, 0) << off << StateEvents{{I::Heater, -1, 1, 0}};
        QTest::newRow("door opened") << off << stateImage(0, 0, 0, 0, 0x08) << StateEvents{{I::Door, -1, 0, 1}};
        QTest::newRow("door closed") << stateImage(0, 0, 0, 0, 0xFF) << stateImage(0, 0, 0, 0, 0xF7)
                                     << StateEvents{{I::Door, -1, 1, 0}};
        QTest::newRow("flag 15 lit, flag 0 dark") << stateImage(0, 0, 0x0001, 0, 0) << stateImage(0, 0, 0x8000, 0, 0)
                                                  << StateEvents{{I::Flag, 0, 1, 0}, {I::Flag, 15, 0, 1}};
        QTest::newRow("pins 0 and 7") << stateImage(0, 0, 0, 0x01, 0) << stateImage(0, 0, 0, 0x80, 0)
                                      << StateEvents{{I::OutputPin, 0, 1, 0}, {I::OutputPin, 7, 0, 1}};
        // The largest set: 4 single items, 16 flags and 7 output pins, the heater's being left
        // out, make 27 events. The order here is the order they must come in.
        StateEvents everything{{I::WashMode, -1, 0, 3}, {I::SubMode, -1, -1, 255}, {I::Heater, -1, 0, 1}, {I::Door, -1, 0, 1}};
        for (int k = 0; k < 16; ++k)
            everything.push_back({I::Flag, std::int8_t(k), 0, 1});
        for (int k = 0; k < 8; ++k)
            if (k != vantor::core::kHeaterBit)
                everything.push_back({I::OutputPin, std::int8_t(k), 0, 1});
        QTest::newRow("everything at once") << off << stateImage(3, 255, 0xFFFF, 0xFF, 0xFF) << everything;
    }
    void stateChanges() {
        QFETCH(RegisterImage, before);
        QFETCH(RegisterImage, after);
        QFETCH(StateEvents, events);
        QCOMPARE(vantor::core::stateEvents(before, after), events);
        // One comparison tells most packets apart from a change; a few changes of registers
        // make no event all the same.
        const bool noEventAnyway = QTest::currentDataTag() == QLatin1String("B7 outside a washing mode") ||
                                   QTest::currentDataTag() == QLatin1String("between modes without a name");
        // Equal state words must mean that there is no event, so a caller may skip the derivation.
        // Different words may still bring none, which is what the two named rows show.
        QCOMPARE(vantor::core::stateWord(before) == vantor::core::stateWord(after), events.empty() && !noEventAnyway);
        // The room a caller keeps is filled anew each time, the other way round too.
        vantor::core::StateChanges changes;
        // One object is used for three calls in turn. The last one goes from after to before, so
        // what it holds is compared below with from and to exchanged.
        QCOMPARE(vantor::core::deriveStateChanges(after, before, changes), int(events.size()));
        QCOMPARE(vantor::core::deriveStateChanges(before, after, changes), int(events.size()));
        QCOMPARE(vantor::core::deriveStateChanges(after, before, changes), int(events.size()));
        for (std::size_t i = 0; i < events.size(); ++i) {
            QCOMPARE(changes.events[i].item, events[i].item);
            QCOMPARE(changes.events[i].bit, events[i].bit);
            QCOMPARE(changes.events[i].from, events[i].to);
            QCOMPARE(changes.events[i].to, events[i].from);
        }
    }

    // The bit becomes part of the name for flags and output pins; the other items pass -1 there.
    void stateItemNames() {
        using I = StateItem;
        const std::pair<StateEvent, const char*> names[] = {{{I::WashMode, -1, 0, 1}, "wash mode"},
                                                            {{I::SubMode, -1, 0, 1}, "sub-mode"},
                                                            {{I::Heater, -1, 0, 1}, "heating"},
                                                            {{I::Door, -1, 0, 1}, "door open"},
                                                            {{I::Flag, 0, 0, 1}, "flag0 Wrly"},
                                                            {{I::Flag, 8, 0, 1}, "flag8 ButCMD mode"},
                                                            {{I::Flag, 9, 0, 1}, "flag9"},
                                                            {{I::Flag, 15, 0, 1}, "flag15"},
                                                            {{I::OutputPin, 2, 0, 1}, "PINS-out bit 2"}};
        for (const auto& [event, name] : names)
            QCOMPARE(QString::fromLatin1(vantor::core::stateItemName(event)), QString::fromLatin1(name));
        // The flags are named as the log's columns are.
        for (int k = 0; k < 16; ++k)
            QVERIFY(std::find(vantor::columnNames().begin(), vantor::columnNames().end(),
                              std::string(vantor::core::stateItemName({I::Flag, std::int8_t(k), 0, 1}))) !=
                    vantor::columnNames().end());
    }

    // The events file of a crafted capture, byte for byte: plain bytes (no clock, line time by
    // position) and a timed capture (each packet 250 ms into its second), to a file and to
    // standard output; the records are as without --events.
    void eventsFile_data() {
        QTest::addColumn<bool>("timed");
        QTest::addColumn<QString>("format");
        QTest::newRow("plain, csv") << false << "csv";
        QTest::newRow("plain, jsonl") << false << "jsonl";
        QTest::newRow("timed, csv") << true << "csv";
        QTest::newRow("timed, jsonl") << true << "jsonl";
    }
    void eventsFile() {
        QFETCH(bool, timed);
        QFETCH(QString, format);
        TimedChunks chunks;
        // Arrival is 250 ms into the second, so a timed capture cannot be mistaken for a plain
        // one, whose line times here end in .000.
        for (const StatePacket& p : statePackets())
            chunks.push_back({p.second * 1000 + 250, encodedPacket(p.image)});
        // A byte after the last packet, in a record of its own at 9 seconds. The packet before it
        // must keep its own time of 8.250.
        chunks.push_back({9000, "x"});
        const QString input = writeFile(QStringLiteral("states.bin"),
                                        bytesOf(timed ? makeTimedCapture(chunks) : plainStateCapture()));
        QByteArray expected;
        for (const ExpectedEvent& e : expectedStateEvents()) {
            const QString clock = QStringLiteral("12:00:%1.250").arg(e.second, 2, 10, QLatin1Char('0'));
            const QString time = timed ? QStringLiteral("\"2024-03-01 %1\"").arg(clock) : QStringLiteral("null");
            const QString local = timed ? QStringLiteral("\"2024-03-01T%1+05:30\"").arg(clock) : QStringLiteral("null");
            // The file is compared as text, so the order of keys and the three decimals count too.
            // The first event of the plain capture reads from "Off" to "Drain" at line time 2.000,
            // with null for both clock times.
            expected += QStringLiteral("{\"event\":\"%1\",\"time\":%2,\"local time\":%3,\"line time s\":%4.%5,"
                                       "\"from\":%6,\"to\":%7}\n")
                            .arg(QString::fromLatin1(e.what), time, local)
                            .arg(e.second)
                            .arg(timed ? QStringLiteral("250") : QStringLiteral("000"))
                            .arg(QString::fromLatin1(e.from), QString::fromLatin1(e.to))
                            .toUtf8();
        }
        const QString events = dir_.filePath(QStringLiteral("states.events.jsonl"));
        const QString records = dir_.filePath(QStringLiteral("states.log"));
        const QStringList common{QStringLiteral("--quiet"), QStringLiteral("--input"), input, QStringLiteral("--format"),
                                 format};
        // The run without --events is the standard for the records: both runs below must give the
        // same bytes, one on standard output and one in a file.
        const QByteArray without = Run(common);
        QCOMPARE(Run(common + QStringList{QStringLiteral("--events"), events}), without);
        QFile file(events);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QString::fromUtf8(expected));
        // With the events on standard output the records have to go elsewhere, here to a file
        // through --output.
        QCOMPARE(
            Run(common + QStringList{QStringLiteral("--events"), QStringLiteral("-"), QStringLiteral("--output"), records}),
            expected);
        QFile log(records);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), without);
        // Seven packets give seven lines, and CSV adds its header. This makes sure that the
        // outputs compared above were not both empty or cut short.
        QCOMPARE(without.count('\n'), qsizetype(statePackets().size()) + (format == QLatin1String("csv") ? 1 : 0));
    }

    // Looks for single words, so the help can be reworded freely as long as it still tells of the
    // options, the columns, the form of the local time and the 480 bytes a second.
    void help() {
        const QByteArray text = Run({QStringLiteral("--help")});
        for (const char* word : {"--input", "--port", "--raw", "--format", "--tee", "flag0 Wrly", "flag15", "heating",
                                 "door open", "local time", "line time s", "ISO 8601", "480"})
            QVERIFY2(text.contains(word), word);
    }
};

// The tests start programs and parse text but open no window, so a QCoreApplication is enough and
// they run without a display.
QTEST_GUILESS_MAIN(TestPacketLog)
#include "test_packet_log.moc"
