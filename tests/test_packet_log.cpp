// The packet logger: CSV fields and records, decoding of crafted captures, and the
// vantor-log program itself on captures (read back with a CSV and a JSON reader), standard
// input, a closed pipe and bad arguments.
#include "appliance_status.h"
#include "packet_log.h"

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

using lumaret::RegisterImage;

namespace {

// The path comes in as a macro from the build, so the tests run the program that was built with
// them.
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang

// Gives a repeatable image for a seed, with values cut to 8 bits, so B0 for seed 20 is 340 - 256 =
// 84. B12 and B13 are then overwritten with the seed's low and high byte: seed 300 gives B12 = 44,
// B13 = 1 and W6 = 1 * 256 + 44 = 300. The words are assembled last, since they are derived from
// the bytes.
RegisterImage seededImage(int seed) {
    RegisterImage r;
    r.portBytes = {std::uint8_t(0xF7), std::uint8_t(seed * 3), std::uint8_t(seed * 5)};
    for (int i = 0; i < 14; ++i)
        r.regBytes[i] = std::uint8_t(seed * 17 + i * 29);
    r.regBytes[13] = std::uint8_t(seed >> 8);  // W6 tells images apart up to 65535
    r.regBytes[12] = std::uint8_t(seed);
    lumaret::assembleWords(r);
    return r;
}

std::string encodedPacket(const RegisterImage& r) { return lumaret::encodePacket(r).toStdString(); }

// A packet of a capture and where its sync pattern begins.
struct Placed {
    RegisterImage image;
    std::int64_t offset = 0;
};
using PlacedList = std::vector<Placed>;

// The records these packets give, without their time column.
QStringList records(const PlacedList& packets) {
    QStringList rows;
    vantor::RecordFormatter formatter;
    formatter.setStamp({"t", ""});
    for (const auto& p : packets) {
        vantor::RecordBuffer row;
        formatter.append(row, p.image, p.offset);
        // The stamp "t" makes a row begin with "t," and it ends in CR LF, so two characters go
        // from either end.
        rows << QString::fromLatin1(row.view()).mid(2).chopped(2);
    }
    return rows;
}

// Splits output into records, checks and drops the header and the time column.
QStringList recordsOf(const QByteArray& csv) {
    QStringList lines = QString::fromLatin1(csv).split(QStringLiteral("\r\n"));
    // The split has taken the CR LF off the first line, while header() includes it, so it is added
    // back for the comparison.
    if (lines.isEmpty() ||
        QString::fromStdString(vantor::header(vantor::OutputFormat::Csv)) != lines.first() + QStringLiteral("\r\n"))
        return {QStringLiteral("<no header>")};
    lines.removeFirst();
    // Output that ends in CR LF leaves an empty last element after the split. Anything else there
    // is a record that was cut short.
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {QStringLiteral("<last line unterminated>")};
    lines.removeLast();
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},"));
    for (QString& line : lines) {
        const auto m = stamp.match(line);
        if (!m.hasMatch())
            return {QStringLiteral("<bad timestamp> ") + line};
        line.remove(0, m.capturedLength());
    }
    return lines;
}

// Builds a capture piece by piece, noting where each packet starts.
struct Capture {
    // May contain NUL bytes, so it has to be handled by its size and not as a C string.
    std::string bytes;
    PlacedList decoded;  // what the monitor's decoder reads from it

    Capture& noise(const std::string& text) {
        bytes += text;
        return *this;
    }
    // The defaults describe an intact packet. Passing false adds the bytes without expecting a
    // record for them.
    Capture& packet(const RegisterImage& r, bool decodes = true) { return raw(encodedPacket(r), r, decodes); }
    // The offset is taken before the bytes are appended, otherwise it would point past the packet.
    // The image is given separately because the bytes may have been altered from what the encoder
    // wrote. Returning the object lets a capture be built in one chained expression.
    Capture& raw(const std::string& packetBytes, const RegisterImage& r, bool decodes = true) {
        if (decodes)
            decoded.push_back({r, std::int64_t(bytes.size())});
        bytes += packetBytes;
        return *this;
    }
};

// Works on its own copy and leaves the words as they were. B6 is the low byte of W3, so the
// callers run assembleWords afterwards, once their other bytes are set too.
RegisterImage withPins(RegisterImage r, int pinsOut, int pinsIn, int mode) {
    r.portBytes[1] = std::uint8_t(pinsOut);
    r.portBytes[2] = std::uint8_t(pinsIn);
    r.regBytes[6] = std::uint8_t(mode);
    return r;
}

// Crafted captures and the packets in them.
std::vector<std::pair<const char*, Capture>> captures() {
    std::vector<std::pair<const char*, Capture>> list;
    const auto a = seededImage(1), b = seededImage(2), c = seededImage(3);

    list.push_back({"back to back", Capture().packet(a).packet(b).packet(c)});
    // The noise has bytes of 0xF0 and 0xD0 in it, next to real packets. The first piece is 12
    // bytes long, so packet a is expected at offset 12 and b at 12 plus one packet plus 5.
    list.push_back(
        {"noise between", Capture().noise("\x01\xF0\xF0Z garbage").packet(a).noise("\xF0zzz\xD0").packet(b).noise("tail")});

    // The first 18 bytes are replaced by seventeen 0xD0 and a "z", and the packet must still
    // decode to b's registers.
    std::string lower = encodedPacket(b);
    for (int i = 0; i < 17; ++i)
        lower[i] = char(0xD0);
    lower[17] = 'z';
    list.push_back({"lower-case sync", Capture().packet(a).raw(lower, b)});

    // One byte short of a whole packet: it must give no record, and the two before it must not be
    // lost.
    const std::string cut = encodedPacket(c).substr(0, lumaret::kPacketLength - 1);
    list.push_back({"truncated last packet", Capture().packet(a).packet(b).raw(cut, c, false)});

    // Every byte is zero here, so code that took a NUL for the end of the text would lose the
    // body.
    RegisterImage zeros;  // a body of NUL bytes
    RegisterImage someNul = a;
    someNul.regBytes[3] = someNul.regBytes[13] = 0;
    someNul.portBytes[2] = 0;
    lumaret::assembleWords(someNul);
    list.push_back({"NUL bytes in bodies", Capture().packet(zeros).packet(someNul).packet(zeros)});

    // Every flag lit, heater on, door open, then none of them, and a B6 that names no mode.
    RegisterImage all = withPins(seededImage(4), 0xFF, 0xFF, 4);
    all.regBytes[0] = all.regBytes[1] = 0xFF;
    lumaret::assembleWords(all);
    // 0xEF is every output pin but 0x10, the heater, and 0xF7 is every input pin but 0x08, the
    // door. A test of the wrong bit would therefore read as on.
    RegisterImage none = withPins(seededImage(5), 0xEF, 0xF7, 200);
    none.regBytes[0] = none.regBytes[1] = 0;
    lumaret::assembleWords(none);
    // The reverse of the image before: the heater and door bits stand alone. W0 becomes 0x09 * 256
    // + 0x81 = 0x0981, which is bits 0, 7, 8 and 11.
    RegisterImage named = withPins(seededImage(6), 0x10, 0x08, 0);
    named.regBytes[0] = 0x81;  // Wrly, Hrly
    named.regBytes[1] = 0x09;  // ButCMD mode, cLED memory
    lumaret::assembleWords(named);
    // The 700 bytes of noise put the first packet at offset 700, so its line time is 700 / 480 =
    // 1.458 and not zero.
    list.push_back(
        {"flags, heater and door", Capture().noise(std::string(700, 'n')).packet(all).noise("x").packet(none).packet(named)});

    // A long run of one repeated byte with no packet after it must give no record. The expected
    // list stays empty, as it does for the empty capture.
    list.push_back({"only noise", Capture().noise(std::string(5000, '\xF0') + "no packet here")});
    list.push_back({"empty", Capture()});
    return list;
}

// The size is passed along, since building from a bare pointer would stop at the first NUL.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// What each column holds for a packet, worked out here from the registers; the status texts
// are the monitor's own.
struct Expected {
    QStringList names;       // as columnNames, in order
    QList<QVariant> values;  // int, bool, QString, double, or an invalid QVariant for none
};

// Works out a record by a second route, so that a mistake in the formatter does not also end up in
// the expectation. The order of the add calls is the column order, because the names are compared
// with the CSV header as a list.
Expected expectedRecord(const Placed& p) {
    const RegisterImage& r = p.image;
    const auto status = lumaret::deriveStatus(r);
    Expected e;
    // Name and value go in together, which keeps the two lists the same length and lets one index
    // serve both.
    const auto add = [&](const QString& name, const QVariant& value) {
        e.names << name;
        e.values << value;
    };
    add(QStringLiteral("time"), QVariant());  // checked apart
    add(QStringLiteral("DIRS"), int(r.dirs()));
    add(QStringLiteral("PINS-out"), int(r.pinsOut()));
    add(QStringLiteral("PINS-in"), int(r.pinsIn()));
    for (int i = 0; i < 14; ++i)
        add(QStringLiteral("B%1").arg(i), int(r.regBytes[i]));
    // Computed from the bytes and not read from regWords, so the assembling of the words is
    // checked as well. For B2 = 5 and B3 = 12, W1 is 12 * 256 + 5 = 3077.
    for (int j = 0; j < 7; ++j)
        add(QStringLiteral("W%1").arg(j), r.regBytes[2 * j + 1] * 256 + r.regBytes[2 * j]);
    // With no flag lit the join gives an empty string, which is still a string: JSON must then
    // hold "" and not null.
    QStringList lit;
    for (int k = 0; k < 16; ++k)
        if ((r.regWords[0] >> k) & 1)
            lit << QString::fromLatin1(lumaret::kFlagNames[k]);
    add(QStringLiteral("flags"), lit.join(QLatin1Char(' ')));
    // B6 from 0 to 4 names a mode. Any other value is an invalid QVariant, expected as an empty
    // CSV field and as null in JSON.
    add(QStringLiteral("wash mode"), r.regBytes[6] < 5 ? QVariant(status.washModeName()) : QVariant());
    add(QStringLiteral("sub-mode"), status.subMode);
    add(QStringLiteral("minutes:loops"), status.minutesAndLoops);
    add(QStringLiteral("temperature"), status.temperature);
    add(QStringLiteral("door"), status.door);
    // The column names are written out here instead of being taken from kFlagNames, so a change to
    // that table does not silently change the expected header.
    static const char* const kFlagHeaders[16] = {"flag0 Wrly", "flag1 Frly", "flag2 Drly",
                                                 "flag3 Wled", "flag4 Dled", "flag5 Cled",
                                                 "flag6 Srly", "flag7 Hrly", "flag8 ButCMD mode",
                                                 "flag9",      "flag10",     "flag11 cLED memory",
                                                 "flag12",     "flag13",     "flag14",
                                                 "flag15"};
    for (int k = 0; k < 16; ++k)
        add(QString::fromLatin1(kFlagHeaders[k]), bool((r.regWords[0] >> k) & 1));
    add(QStringLiteral("heating"), bool(r.pinsOut() & 0x10));
    add(QStringLiteral("door open"), bool(r.pinsIn() & 0x08));
    // Packets from a capture have no local time, but they do have a line time. A live packet is
    // the other way round, as record shows.
    add(QStringLiteral("local time"), QVariant());
    // At 480 characters a second, offset 4800 is 10 seconds into the capture.
    add(QStringLiteral("line time s"), double(p.offset) / 480.0);
    return e;
}

// The same texts a CSV reader gets.
QString csvText(const QVariant& v) {
    // The type kept in the QVariant picks the spelling: true becomes "1", and a double gets three
    // decimals, so 700 / 480 becomes "1.458".
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'f', 3);
    default:
        return v.toString();  // an invalid QVariant gives the empty field
    }
}

// Anchored at both ends because it is matched against a field already separated from its row. The
// pattern in recordsOf runs on to the comma, since it has to cut the column off.
const QRegularExpression& timeColumn() {
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    return time;
}

// Reads a CSV file with Python's csv module: its header and its rows, as JSON.
QJsonObject readWithPythonCsv(const QString& file) {
    QProcess python;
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

}  // namespace

// Lets the list travel as a test data column through QVariant. It has to stand outside the unnamed
// namespace, as the macro specialises a Qt template.
Q_DECLARE_METATYPE(PlacedList)

class TestPacketLog : public QObject {
    Q_OBJECT

    void addCaptureRows() {
        QTest::addColumn<QByteArray>("capture");
        QTest::addColumn<PlacedList>("packets");
        for (const auto& [name, capture] : captures())
            QTest::newRow(name) << bytesOf(capture.bytes) << capture.decoded;
    }

    // Shared by the tests of this object and deleted with it. The files keep their names from row
    // to row, so a later row overwrites those of an earlier one.
    QTemporaryDir dir_;

    // Returns the full path, or an empty string if opening or writing fails. The file is closed on
    // return, so the bytes are on disk before a program is started on it.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return f.fileName();
    }

    // Runs vantor-log to completion; its standard output.
    QByteArray Run(const QStringList& arguments, int expectedStatus = 0) {
        QProcess p;
        p.start(kLogProgram, arguments);
        // Closes the program's standard input, so a run that reads it meets the end at once and
        // does not wait for the timeout.
        p.closeWriteChannel();
        if (!p.waitForFinished(kWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != expectedStatus) {
            qWarning("vantor-log %s: status %d, %s", qPrintable(arguments.join(' ')), p.exitCode(),
                     p.readAllStandardError().constData());
            return "<failed>";
        }
        return p.readAllStandardOutput();
    }

private slots:
    void csvField_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QByteArray("Door is Open.") << QByteArray("Door is Open.");
        QTest::newRow("spaces") << QByteArray("Wrly ButCMD mode") << QByteArray("Wrly ButCMD mode");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("comma") << QByteArray("a,b") << QByteArray("\"a,b\"");
        // A quote inside the field is doubled and the whole is quoted, so say "hi" becomes "say
        // ""hi""".
        QTest::newRow("quote") << QByteArray("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("CR") << QByteArray("a\rb") << QByteArray("\"a\rb\"");
        QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("\"a\nb\"");
        // One quote becomes four: the outer pair and the doubled one between them.
        QTest::newRow("only a quote") << QByteArray("\"") << QByteArray("\"\"\"\"");
    }
    void csvField() {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, written);
        // The text already there must survive, as the function appends to a row in progress.
        std::string out = "x,";
        vantor::appendCsvField(out, field.toStdString());
        QCOMPARE(QByteArray::fromStdString(out), "x," + written);
    }

    // A JSON reader gets back any text, control characters included.
    void jsonString() {
        // Codes 1 to 127 are the same single byte in Latin-1 and in UTF-8, so one string serves as
        // the input and as the expected text. Quote and backslash are among them.
        std::string text;
        for (int c = 1; c < 128; ++c)
            text.push_back(char(c));
        // Placed in an array so that the parser gets a complete document.
        std::string out = "[";
        vantor::appendJsonString(out, text);
        out += "]";
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.array().at(0).toString(), QString::fromLatin1(text));
    }

    // Spelled out in full because readers of the log depend on the names and their order. Adding,
    // renaming or moving a column has to be done here and in expectedRecord.
    void header() {
        QCOMPARE(QByteArray::fromStdString(vantor::header(vantor::OutputFormat::Csv)),
                 QByteArray("time,DIRS,PINS-out,PINS-in,B0,B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,"
                            "W0,W1,W2,W3,W4,W5,W6,flags,wash mode,sub-mode,minutes:loops,temperature,door,"
                            "flag0 Wrly,flag1 Frly,flag2 Drly,flag3 Wled,flag4 Dled,flag5 Cled,flag6 Srly,"
                            "flag7 Hrly,flag8 ButCMD mode,flag9,flag10,flag11 cLED memory,flag12,flag13,"
                            "flag14,flag15,heating,door open,local time,line time s\r\n"));
        // JSON lines carry the names in each object, so a header line would only be one that does
        // not parse as a record.
        QVERIFY(vantor::header(vantor::OutputFormat::JsonLines).empty());
    }

    void record_data() {
        QTest::addColumn<int>("b6");
        QTest::addColumn<int>("pinsOut");
        QTest::addColumn<int>("pinsIn");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("typed");  // heating, door open
        // 16 is 0x10, the heater bit, so "-heating" follows the temperature and the typed column
        // is 1.
        QTest::newRow("wash, heating, closed")
            << 3 << 16 << 0 << QByteArray("Wash,WashSub= 07,05:012,WaterTemp: 045-heating,Door is Closed.")
            << QByteArray("1,0");
        // Output pins of 8 leave the heater bit clear, and input pins of 8 are just the door bit.
        // The sub-mode reads "off" here although B7 is 7 in every row.
        QTest::newRow("rinse, open") << 2 << 8 << 8 << QByteArray("Rinse,WashSub=off,05:012,WaterTemp: 045,Door is Open.")
                                     << QByteArray("0,1");
        // 247 is 0xF7, all input pins but the door bit, so the door is closed. The unnamed mode
        // leaves its field empty, hence the leading comma.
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
        // The words follow from these as high byte * 256 + low byte: W0 = 1 * 256 + 9 = 265, W2 =
        // 45, W4 = 12 * 256 + 5 = 3077 and W6 = 255 * 256 = 65280. W3 depends on the row: with B6
        // = 3 it is 7 * 256 + 3 = 1795.
        r.regBytes = {9, 1, 0, 0, 45, 0, std::uint8_t(b6), 7, 5, 12, 0, 0, 0, 255};
        lumaret::assembleWords(r);
        vantor::RecordFormatter formatter;
        formatter.setStamp({"2024-03-01 12:00:00.250", "2024-03-01T12:00:00.250+01:00"});
        vantor::RecordBuffer out;
        // No offset is given, as for a live packet, so the line time at the end of the record
        // stays empty.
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
        // The two commas before the number enclose the empty local time. 4801 / 480 is 10.00208,
        // written as 10.002.
        QVERIFY2(out.view().ends_with("," + typed.toStdString() + ",,10.002\r\n"), out.view().data());
    }

    // Every way of cutting the stream gives the same records, the last complete one included,
    // each with its packet's position in the stream.
    void feed_data() { addCaptureRows(); }
    void feed() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        // Pieces of one byte put a cut at every position, sync pattern included, while 4096 hands
        // most of the captures over in a single call. A new log is made for each size, so nothing
        // carries over.
        for (const int piece : {1, 7, 49, 50, 51, 4096}) {
            vantor::PacketLog log(vantor::OutputFormat::Csv, true);
            vantor::RecordBuffer out;
            const vantor::Stamp stamp{"t", ""};
            for (qsizetype at = 0; at < capture.size(); at += piece)
                log.feed(std::string_view(capture.constData() + at, std::min<qsizetype>(piece, capture.size() - at)), stamp,
                         out);
            // The last packet is held back until more input or the end shows up, so without this
            // call its record would be absent. Both calls append to the same buffer.
            log.finish(stamp, out);
            QStringList rows = QString::fromLatin1(out.view()).split(QStringLiteral("\r\n"));
            // An empty rest after the last CR LF shows that the final record is terminated too. It
            // has to go before the rows lose their "t,".
            QCOMPARE(rows.takeLast(), QString());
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
        // With --output nothing may appear on standard output. The check also catches a failed
        // run, since "<failed>" is not empty.
        QVERIFY(Run({QStringLiteral("--input"), input, QStringLiteral("--output"), output}).isEmpty());
        const QJsonObject csv = readWithPythonCsv(output);
        QVERIFY2(!csv.isEmpty(), "python3 could not read the CSV");

        QStringList header;
        for (const auto& name : csv.value(QStringLiteral("header")).toArray())
            header << name.toString();
        const QJsonArray rows = csv.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), qsizetype(packets.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Expected e = expectedRecord(packets[std::size_t(i)]);
            QCOMPARE(header, e.names);
            const QJsonArray fields = rows[i].toArray();
            QCOMPARE(fields.size(), e.names.size());
            // The time is that of the run and cannot be predicted, so its form alone is checked
            // and the loop starts at field 1.
            QVERIFY(timeColumn().match(fields[0].toString()).hasMatch());
            for (qsizetype f = 1; f < fields.size(); ++f)
                QVERIFY2(fields[f].toString() == csvText(e.values[f]),
                         qPrintable(QStringLiteral("record %1, %2: %3, expected %4")
                                        .arg(i)
                                        .arg(e.names[f], fields[f].toString(), csvText(e.values[f]))));
        }
    }

    // The same fields, typed, one JSON object per line.
    void jsonLinesReadBack_data() { addCaptureRows(); }
    void jsonLinesReadBack() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        const QString input = writeFile(QStringLiteral("capture.bin"), capture);
        const QByteArray out = Run({QStringLiteral("--input"), input, QStringLiteral("--format"), QStringLiteral("jsonl")});
        // Here a bare LF ends a line, unlike the CR LF of the CSV.
        QList<QByteArray> lines = out.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());  // every line ends
        QCOMPARE(lines.size(), qsizetype(packets.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
            const Expected e = expectedRecord(packets[std::size_t(i)]);
            // Comparing the number of keys catches a column too many, which the loop over the
            // expected names would pass over.
            QCOMPARE(o.keys().size(), e.names.size());
            QVERIFY(timeColumn().match(o.value(QStringLiteral("time")).toString()).hasMatch());
            for (qsizetype f = 1; f < e.names.size(); ++f) {
                const QJsonValue v = o.value(e.names[f]);
                const QVariant& want = e.values[f];
                const QString where = QStringLiteral("record %1, %2").arg(i).arg(e.names[f]);
                // The expected type is checked along with the value, so a number written as a
                // string fails. JSON has one number type, which is why integers are tested with
                // isDouble too.
                switch (want.typeId()) {
                case QMetaType::Int:
                    QVERIFY2(v.isDouble() && v.toInt() == want.toInt(), qPrintable(where));
                    break;
                case QMetaType::Bool:
                    QVERIFY2(v.isBool() && v.toBool() == want.toBool(), qPrintable(where));
                    break;
                case QMetaType::Double:
                    // Three decimals can be off by up to 0.0005 through rounding; the limit leaves
                    // a little room above that.
                    QVERIFY2(v.isDouble() && std::abs(v.toDouble() - want.toDouble()) < 0.0006, qPrintable(where));
                    break;
                case QMetaType::QString:
                    QVERIFY2(v.isString() && v.toString() == want.toString(), qPrintable(where));
                    break;
                default:
                    // The key has to be present with null. A missing one would come back as
                    // undefined, for which isNull is false.
                    QVERIFY2(v.isNull(), qPrintable(where));
                }
            }
        }
    }

    void programOnFileWithRawCopy_data() { addCaptureRows(); }
    void programOnFileWithRawCopy() {
        QFETCH(QByteArray, capture);
        QFETCH(PlacedList, packets);
        const QString input = writeFile(QStringLiteral("capture.bin"), capture);
        QVERIFY(!input.isEmpty());
        const QString output = dir_.filePath(QStringLiteral("out.csv"));
        const QString raw = dir_.filePath(QStringLiteral("copy.bin"));

        // The first run writes to standard output and the second to a file with a raw copy beside
        // it. Both must give the same records.
        QCOMPARE(recordsOf(Run({QStringLiteral("--input"), input})), records(packets));
        QVERIFY(Run({QStringLiteral("--input"), input, QStringLiteral("--output"), output, QStringLiteral("--raw"), raw})
                    .isEmpty());
        QFile out(output), copy(raw);
        QVERIFY(out.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        QCOMPARE(recordsOf(out.readAll()), records(packets));
        // The copy equals the input byte for byte, noise and the cut-off packet included, not just
        // the parts that decoded.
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
        for (qsizetype at = 0; at < capture.size(); at += 23) {
            p.write(capture.mid(at, 23));
            // Waiting after each piece hands it to the pipe before the next is queued, so the
            // program can read in small portions.
            QVERIFY(p.waitForBytesWritten(kWaitMs));
        }
        // The end of input is what makes the program write its last packet and exit. An empty
        // capture goes straight here and gives the header alone.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(recordsOf(p.readAllStandardOutput()), records(packets));
    }

    // A record is written as soon as its packet is decodable, and Ctrl-C keeps the last one.
    void recordsFlowAndInterruptLosesNothing() {
        const auto a = seededImage(4), b = seededImage(5);
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), QStringLiteral("-")});
        QVERIFY(p.waitForStarted(kWaitMs));
        p.write(bytesOf(encodedPacket(a) + encodedPacket(b)));
        QByteArray seen;
        // Two line ends are the header and the first record. If they do not come, the wait times
        // out and the comparison below fails.
        while (seen.count("\r\n") < 2 && p.waitForReadyRead(kWaitMs))
            seen += p.readAllStandardOutput();
        // Both packets have been sent in full, yet b is not out: it is the last one so far and
        // waits for more input or the end.
        QCOMPARE(recordsOf(seen), records({{a, 0}}));
        ::kill(pid_t(p.processId()), SIGINT);
        // Standard input is still open at this point, so it is the signal that ends the program. A
        // normal exit with status 0 shows that SIGINT was handled and did not kill it.
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(recordsOf(seen + p.readAllStandardOutput()), records({{a, 0}, {b, lumaret::kPacketLength}}));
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
        // The seed ends up in W6, so the 20000 packets differ from one another.
        for (int k = 0; k < 20000; ++k)  // far more records than a pipe holds
            capture += encodedPacket(seededImage(k));
        const QString input = writeFile(QStringLiteral("big.bin"), bytesOf(capture));
        // A real pipe into head: the log's own status comes back through pipefail.
        QProcess p;
        // The first argument after the script becomes $0 and the rest "$@", so paths need no
        // quoting inside the script. Without pipefail the status would be that of head, and a log
        // killed by SIGPIPE, which bash reports as 141, would go unnoticed.
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("set -o pipefail; \"$0\" \"$@\" | head -n 3 > /dev/null"), kLogProgram,
                 QStringLiteral("--input"), input, QStringLiteral("--format"), format});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // The program inherits its standard error from bash, so a complaint from either would show
        // up here.
        QCOMPARE(p.readAllStandardError(), QByteArray());
        QCOMPARE(p.exitCode(), 0);
    }

    void badUse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        // Status 2 stands for arguments that are wrong in themselves, status 1 for good arguments
        // naming something that cannot be opened.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus" << 2;
        QTest::newRow("port not a number") << QStringList{"--port", "two"} << "--port" << 2;
        QTest::newRow("port zero") << QStringList{"--port", "0"} << "--port" << 2;
        QTest::newRow("port and input") << QStringList{"--port", "1", "--input", "-"} << "exclude" << 2;
        QTest::newRow("stray argument") << QStringList{"capture.bin"} << "capture.bin" << 2;
        QTest::newRow("missing value") << QStringList{"--input"} << "input" << 2;
        QTest::newRow("empty ports folder") << QStringList{"--ports-dir", ""} << "--ports-dir needs a folder" << 2;
        QTest::newRow("unknown format") << QStringList{"--input", "-", "--format", "xml"} << "--format" << 2;
        QTest::newRow("tee on a capture") << QStringList{"--input", "-", "--tee", "5"} << "--tee" << 2;
        QTest::newRow("tee number too high") << QStringList{"--tee", "100"} << "--tee" << 2;
        QTest::newRow("missing file") << QStringList{"--input", "/nonexistent/capture.bin"} << "/nonexistent/capture.bin" << 1;
        QTest::newRow("folder as input") << QStringList{"--input", "/"} << "folder" << 1;
        QTest::newRow("unwritable output") << QStringList{"--input", "-", "--output", "/nonexistent/out.csv"}
                                           << "/nonexistent/out.csv" << 1;
        // 98 is accepted as a port number, so this fails when the port is looked up and the status
        // is 1.
        QTest::newRow("no such port") << QStringList{"--port", "98", "--ports-dir", "/nonexistent"} << "COM98" << 1;
    }
    void badUse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(int, status);
        QProcess p;
        p.start(kLogProgram, arguments);
        // Some rows read standard input, and this keeps them from waiting for it if the program
        // gets that far.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("vantor-log: ")) && err.contains(message), qPrintable(err));
        // A bad argument shows the usage with it.
        QCOMPARE(err.contains(QStringLiteral("--output <file>")), status == 2);
        // Not even the CSV header may be written when the run is refused or cannot open its files.
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    // Any two of input, output and raw naming one file would corrupt it: refused with the
    // usage, and the file is left as it was.
    void sameFileRefused_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("other");  // the third option, or empty
        // This pair needs an input as well, so a separate, valid file is passed. In the other two
        // rows the input is one of the pair.
        QTest::newRow("output and raw") << "--output"
                                        << "--raw"
                                        << "--input";
        QTest::newRow("input and output") << "--input"
                                          << "--output" << QString();
        QTest::newRow("input and raw") << "--input"
                                       << "--raw" << QString();
    }
    void sameFileRefused() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, other);
        const QByteArray capture = bytesOf(encodedPacket(seededImage(6)) + encodedPacket(seededImage(7)));
        const QString file = writeFile(QStringLiteral("keep.bin"), capture);
        const QString hardLink = dir_.filePath(QStringLiteral("hard.bin"));
        const QString symLink = dir_.filePath(QStringLiteral("soft.bin"));
        // The folder is shared by the rows, and creating a link fails if its name is already
        // there.
        QFile::remove(hardLink);
        QFile::remove(symLink);
        // A hard link is a second name for the same file with nothing in its path to show it, so
        // comparing paths, even resolved ones, would miss it.
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(hardLink).constData()), 0);
        QVERIFY(QFile::link(file, symLink));
        const QString otherFile = writeFile(QStringLiteral("other.bin"), capture);
        const QString notYet = dir_.filePath(QStringLiteral("new.csv"));
        // Names a file that does not exist yet by another route. There is no file to compare, so
        // the two paths have to be recognised as one. The folder "sub" is created for the route to
        // be valid.
        const QString notYetOtherWay = dir_.filePath(QStringLiteral("sub/../new.csv"));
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
            QVERIFY2(err.contains(QStringLiteral("name the same file")) && err.contains(QStringLiteral("--output <file>")),
                     qPrintable(err));
            // Read again after every attempt: opening the file for writing before the names were
            // compared would already have emptied it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), capture);
            // A refused run must not leave a new output file behind either.
            QVERIFY(!QFile::exists(notYet));
        }
    }

    // A name of thousands of characters keeps its start and end in the message.
    void longNamesShortened() {
        // The name is 13 + 3000 + 12 = 3025 characters long, while everything written to standard
        // error must stay below 400.
        const QString name = QStringLiteral("/nonexistent/") + QString(3000, QLatin1Char('a')) + QStringLiteral("/capture.bin");
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), name});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.size() < 400, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("/nonexistent/aaa")) && err.contains(QStringLiteral("...")) &&
                     err.contains(QStringLiteral("aaa/capture.bin")),
                 qPrintable(err));
    }

    void help() {
        // Run expects status 0 and returns standard output, so asking for help must not count as
        // an error.
        const QByteArray text = Run({QStringLiteral("--help")});
        for (const char* word : {"--input", "--port", "--raw", "--format", "--tee", "flag0 Wrly", "flag15", "heating",
                                 "door open", "local time", "line time s", "ISO 8601", "480"})
            QVERIFY2(text.contains(word), word);
    }
};

// Nothing here opens a window, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestPacketLog)
#include "test_packet_log.moc"
