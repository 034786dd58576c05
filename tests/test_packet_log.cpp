// The packet logger: CSV fields and records, decoding of crafted captures, and the
// vantor-log program itself on captures, standard input and bad arguments.
#include "packet_log.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <string>
#include <vector>

using lumaret::RegisterImage;

namespace {

const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang

RegisterImage Image(int seed) {
    RegisterImage r;
    r.portBytes = {std::uint8_t(0xF7), std::uint8_t(seed * 3), std::uint8_t(seed * 5)};
    for (int i = 0; i < 14; ++i)
        r.regBytes[i] = std::uint8_t(seed * 17 + i * 29);
    r.regBytes[13] = std::uint8_t(seed >> 8);  // W6 tells images apart up to 65535
    r.regBytes[12] = std::uint8_t(seed);
    lumaret::AssembleWords(r);
    return r;
}

std::string Packet(const RegisterImage& r) { return lumaret::EncodePacket(r).toStdString(); }

// The records these images give, without their timestamp column.
QStringList Records(const std::vector<RegisterImage>& images) {
    QStringList rows;
    for (const auto& r : images) {
        std::string row;
        vantor::AppendCsvRecord(row, "t", r);
        rows << QString::fromLatin1(row).mid(2).chopped(2);
    }
    return rows;
}

// Splits output into records, checks and drops the header and the timestamps.
QStringList RecordsOf(const QByteArray& csv) {
    QStringList lines = QString::fromLatin1(csv).split(QStringLiteral("\r\n"));
    if (lines.isEmpty() || QString::fromStdString(vantor::CsvHeader()) != lines.first() + QStringLiteral("\r\n"))
        return {QStringLiteral("<no header>")};
    lines.removeFirst();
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

struct Capture {
    std::string bytes;
    std::vector<RegisterImage> decoded;  // what the monitor's decoder reads from it
};

// Crafted captures and the packets in them.
std::vector<std::pair<const char*, Capture>> Captures() {
    std::vector<std::pair<const char*, Capture>> list;
    const auto a = Image(1), b = Image(2), c = Image(3);

    list.push_back({"back to back", {Packet(a) + Packet(b) + Packet(c), {a, b, c}}});
    list.push_back({"noise between", {"\x01\xF0\xF0Z garbage" + Packet(a) + "\xF0zzz\xD0" + Packet(b) + "tail", {a, b}}});

    std::string lower = Packet(b);
    for (int i = 0; i < 17; ++i)
        lower[i] = char(0xD0);
    lower[17] = 'z';
    list.push_back({"lower-case sync", {Packet(a) + lower, {a, b}}});

    const std::string cut = Packet(c).substr(0, lumaret::kPacketLength - 1);
    list.push_back({"truncated last packet", {Packet(a) + Packet(b) + cut, {a, b}}});

    RegisterImage zeros;  // a body of NUL bytes
    RegisterImage someNul = a;
    someNul.regBytes[3] = someNul.regBytes[13] = 0;
    someNul.portBytes[2] = 0;
    lumaret::AssembleWords(someNul);
    list.push_back({"NUL bytes in bodies", {Packet(zeros) + Packet(someNul) + Packet(zeros), {zeros, someNul, zeros}}});

    list.push_back({"only noise", {std::string(5000, '\xF0') + "no packet here", {}}});
    list.push_back({"empty", {"", {}}});
    return list;
}

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

}  // namespace

Q_DECLARE_METATYPE(std::vector<RegisterImage>)

class TestPacketLog : public QObject {
    Q_OBJECT

    void addCaptureRows() {
        QTest::addColumn<QByteArray>("capture");
        QTest::addColumn<std::vector<RegisterImage>>("packets");
        for (const auto& [name, capture] : Captures())
            QTest::newRow(name) << Bytes(capture.bytes) << capture.decoded;
    }

    QTemporaryDir dir_;

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return f.fileName();
    }

private slots:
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
        std::string out = "x,";
        vantor::AppendCsvField(out, field.toStdString());
        QCOMPARE(QByteArray::fromStdString(out), "x," + written);
    }

    void header() {
        const std::string h = vantor::CsvHeader();
        QCOMPARE(QByteArray::fromStdString(h),
                 QByteArray("time,DIRS,PINS-out,PINS-in,B0,B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,"
                            "W0,W1,W2,W3,W4,W5,W6,flags,wash mode,sub-mode,minutes:loops,temperature,door\r\n"));
    }

    void record_data() {
        QTest::addColumn<int>("b6");
        QTest::addColumn<int>("pinsOut");
        QTest::addColumn<int>("pinsIn");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("wash, heating, closed") << 3 << 16 << 0 << QByteArray("Wash,WashSub= 07,05:012,WaterTemp: 045-heating,Door is Closed.");
        QTest::newRow("rinse, open") << 2 << 8 << 8 << QByteArray("Rinse,WashSub=off,05:012,WaterTemp: 045,Door is Open.");
        QTest::newRow("no such mode") << 9 << 0 << 247 << QByteArray(",WashSub= 07,05:012,WaterTemp: 045,Door is Closed.");
    }
    void record() {
        QFETCH(int, b6);
        QFETCH(int, pinsOut);
        QFETCH(int, pinsIn);
        QFETCH(QByteArray, status);
        RegisterImage r;
        r.portBytes = {std::uint8_t(247), std::uint8_t(pinsOut), std::uint8_t(pinsIn)};
        r.regBytes = {9, 1, 0, 0, 45, 0, std::uint8_t(b6), 7, 5, 12, 0, 0, 0, 255};
        lumaret::AssembleWords(r);
        std::string out;
        vantor::AppendCsvRecord(out, "2024-03-01 12:00:00.250", r);
        const QByteArray expected = "2024-03-01 12:00:00.250,247," + QByteArray::number(pinsOut) + "," +
                                    QByteArray::number(pinsIn) + ",9,1,0,0,45,0," + QByteArray::number(b6) +
                                    ",7,5,12,0,0,0,255,265,0,45," + QByteArray::number(7 * 256 + b6) +
                                    ",3077,0,65280,Wrly Wled ButCMD mode," + status + "\r\n";
        QCOMPARE(QByteArray::fromStdString(out), expected);
        // A timestamp is a field like any other.
        out.clear();
        vantor::AppendCsvRecord(out, "a,b", r);
        QVERIFY(out.starts_with("\"a,b\",247,"));
    }

    // Every way of cutting the stream gives the same packets, the last complete one included.
    void feed_data() {
        addCaptureRows();
    }
    void feed() {
        QFETCH(QByteArray, capture);
        QFETCH(std::vector<RegisterImage>, packets);
        for (const int piece : {1, 7, 49, 50, 51, 4096}) {
            vantor::PacketLog log;
            std::string out;
            for (qsizetype at = 0; at < capture.size(); at += piece)
                log.Feed(std::string_view(capture.constData() + at, std::min<qsizetype>(piece, capture.size() - at)), "t", out);
            log.Finish("t", out);
            std::string expected;
            for (const auto& r : packets)
                vantor::AppendCsvRecord(expected, "t", r);
            QCOMPARE(QByteArray::fromStdString(out), QByteArray::fromStdString(expected));
            QCOMPARE(log.packets(), packets.size());
        }
    }

    // A long batch is formatted on several threads; the records keep the packets' order.
    void longBatchKeepsOrder() {
        std::string capture, expected;
        for (int k = 0; k < 20000; ++k) {
            const auto r = Image(k);
            capture += Packet(r);
            vantor::AppendCsvRecord(expected, "t", r);
        }
        vantor::PacketLog log;
        std::string out;
        QCOMPARE(log.Feed(capture, "t", out) + log.Finish("t", out), 20000);
        QVERIFY(out == expected);
    }

    void programOnFile_data() { addCaptureRows(); }
    void programOnFile() {
        QFETCH(QByteArray, capture);
        QFETCH(std::vector<RegisterImage>, packets);
        const QString input = WriteFile(QStringLiteral("capture.bin"), capture);
        QVERIFY(!input.isEmpty());
        const QString output = dir_.filePath(QStringLiteral("out.csv"));
        const QString raw = dir_.filePath(QStringLiteral("copy.bin"));

        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), input});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray stdoutCsv = p.readAllStandardOutput();
        QCOMPARE(RecordsOf(stdoutCsv), Records(packets));

        p.start(kLogProgram, {QStringLiteral("--input"), input, QStringLiteral("--output"), output, QStringLiteral("--raw"), raw});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QFile out(output), copy(raw);
        QVERIFY(out.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        QCOMPARE(RecordsOf(out.readAll()), Records(packets));
        QCOMPARE(copy.readAll(), capture);
    }

    // Standard input in pieces: a packet split across writes still decodes.
    void programOnStandardInput_data() { addCaptureRows(); }
    void programOnStandardInput() {
        QFETCH(QByteArray, capture);
        QFETCH(std::vector<RegisterImage>, packets);
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), QStringLiteral("-")});
        QVERIFY(p.waitForStarted(kWaitMs));
        for (qsizetype at = 0; at < capture.size(); at += 23) {
            p.write(capture.mid(at, 23));
            QVERIFY(p.waitForBytesWritten(kWaitMs));
        }
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(RecordsOf(p.readAllStandardOutput()), Records(packets));
    }

    // A record is written as soon as its packet is decodable, and Ctrl-C keeps the last one.
    void recordsFlowAndInterruptLosesNothing() {
        const auto a = Image(4), b = Image(5);
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), QStringLiteral("-")});
        QVERIFY(p.waitForStarted(kWaitMs));
        p.write(Bytes(Packet(a) + Packet(b)));
        QByteArray seen;
        while (seen.count("\r\n") < 2 && p.waitForReadyRead(kWaitMs))
            seen += p.readAllStandardOutput();
        QCOMPARE(RecordsOf(seen), Records({a}));
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(RecordsOf(seen + p.readAllStandardOutput()), Records({a, b}));
    }

    void badUse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
        QTest::newRow("port not a number") << QStringList{"--port", "two"} << "--port";
        QTest::newRow("port zero") << QStringList{"--port", "0"} << "--port";
        QTest::newRow("port and input") << QStringList{"--port", "1", "--input", "-"} << "exclude";
        QTest::newRow("stray argument") << QStringList{"capture.bin"} << "capture.bin";
        QTest::newRow("missing value") << QStringList{"--input"} << "input";
        QTest::newRow("missing file") << QStringList{"--input", "/nonexistent/capture.bin"} << "/nonexistent/capture.bin";
        QTest::newRow("folder as input") << QStringList{"--input", "/"} << "folder";
        QTest::newRow("unwritable output") << QStringList{"--input", "-", "--output", "/nonexistent/out.csv"} << "/nonexistent/out.csv";
        QTest::newRow("no such port") << QStringList{"--port", "98", "--ports-dir", "/nonexistent"} << "COM98";
    }
    void badUse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess p;
        p.start(kLogProgram, arguments);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY(p.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("vantor-log: ")) && err.contains(message), qPrintable(err));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    void outputOverInputIsRefused() {
        const QByteArray capture = Bytes(Packet(Image(6)) + Packet(Image(7)));
        const QString input = WriteFile(QStringLiteral("keep.bin"), capture);
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--input"), input, QStringLiteral("--output"), input});
        QVERIFY(p.waitForFinished(kWaitMs));
        QVERIFY(p.exitCode() != 0);
        QFile f(input);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), capture);
    }

    void help() {
        QProcess p;
        p.start(kLogProgram, {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray text = p.readAllStandardOutput();
        QVERIFY(text.contains("--input") && text.contains("--port") && text.contains("--raw"));
    }
};

QTEST_GUILESS_MAIN(TestPacketLog)
#include "test_packet_log.moc"
