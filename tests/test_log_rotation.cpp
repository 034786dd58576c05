// vantor-log --rotate on a real pseudo-terminal: the stream is cut where a packet ends, even
// inside one read, so every file pair holds whole packets, each CSV its header, and together
// they hold every record once.
#include "decoder.h"
#include "pseudo_terminal.h"
#include "timed_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// The macro has to expand to a string literal, because QStringLiteral works on literals at compile
// time.
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang
constexpr int kPackets = 9;

// The records of a CSV log without their header, each cut to its register and status
// columns: what a packet is, whatever its time.
QStringList registerColumns(const QByteArray& csv, bool* header = nullptr) {
    // Skipping empty parts drops the piece after the last line end. An empty file therefore gives
    // no lines, no rows and a false header flag.
    QStringList lines = QString::fromLatin1(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (header)
        *header = !lines.isEmpty() && lines.first().startsWith(QLatin1String("time,DIRS,"));
    // The first line goes whether or not it is a header, so a caller that cares must pass the flag
    // and check it.
    if (!lines.isEmpty())
        lines.removeFirst();
    QStringList rows;
    for (const QString& line : lines) {
        QStringList fields = line.split(QLatin1Char(','));
        // Drops the first field and the last two: of 10 fields, mid(1, 7) keeps fields 1 to 7.
        // Times differ between a live log and a replayed one, so they must not reach the
        // comparison.
        rows << QStringList(fields.mid(1, fields.size() - 3)).join(QLatin1Char(','));
    }
    return rows;
}

// Runs the log program over a finished file and returns its rows. A failed run gives a single
// marker row instead of an empty list, so a comparison fails and prints the reason.
QStringList logCapture(const QString& path) {
    QProcess log;
    log.start(kLogProgram, {QStringLiteral("--input"), path, QStringLiteral("--quiet")});
    if (!log.waitForFinished(kWaitMs) || log.exitCode() != 0)
        return {QStringLiteral("(vantor-log --input failed)")};
    return registerColumns(log.readAllStandardOutput());
}

// A file that cannot be opened reads as empty, which registerColumns then reports as a missing
// header.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestLogRotation : public QObject {
    Q_OBJECT
private slots:
    void cutAtPacketBoundaries_data();
    void cutAtPacketBoundaries();
    void bareNumberRefused_data();
    void bareNumberRefused();
};

void TestLogRotation::bareNumberRefused_data() {
    QTest::addColumn<QString>("rotate");
    QTest::addColumn<int>("status");  // 2: refused; 1: taken, then the missing port fails
    QTest::newRow("a bare number") << "10" << 2;
    QTest::newRow("a bare large number") << "600" << 2;
    QTest::newRow("a bare fraction") << "1.5" << 2;
    // Blanks around the number do not stand in for a unit.
    QTest::newRow("a bare number among blanks") << " 4 " << 2;
    QTest::newRow("seconds") << "10s" << 1;
    QTest::newRow("kibibytes") << "4K" << 1;
    QTest::newRow("bytes") << "600B" << 1;
}

// An old script's --rotate 10 fails loudly, naming the units, before anything is opened.
void TestLogRotation::bareNumberRefused() {
    QFETCH(QString, rotate);
    QFETCH(int, status);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The directory exists but stays empty, so an accepted --rotate value gets as far as opening
    // COM30 and fails there with status 1.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("ports")));
    QProcess log;
    log.start(kLogProgram, {QStringLiteral("--port"), QStringLiteral("30"), QStringLiteral("--ports-dir"),
                            dir.filePath(QStringLiteral("ports")), QStringLiteral("--output"),
                            dir.filePath(QStringLiteral("night.csv")), QStringLiteral("--rotate"), rotate});
    QVERIFY(log.waitForFinished(kWaitMs));
    const QByteArray err = log.readAllStandardError();
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(log.exitStatus(), QProcess::NormalExit);
    QCOMPARE(log.exitCode(), status);
    if (status == 2) {
        for (const char* unit : {"10s", "1h", "100M", "4K"})
            QVERIFY2(err.contains(unit), err.constData());
        QVERIFY2(err.contains("--rotate"), err.constData());
    } else {
        QVERIFY2(err.contains("cannot open COM30"), err.constData());
    }
    // Neither a refused value nor a port that fails to open may leave a log file behind.
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("night*")}, QDir::Files).isEmpty());
}

void TestLogRotation::cutAtPacketBoundaries_data() {
    QTest::addColumn<int>("piece");  // bytes written at a time
    QTest::addColumn<QString>("rotate");
    // A packet is 50 bytes, so 75 is one and a half: the first read ends inside the second packet,
    // the next one on a boundary.
    QTest::newRow("reads that end mid-packet") << 75 << "1B";
    QTest::newRow("reads of whole packets") << vantor::core::kPacketLength << "1B";
    // Three reads make 51 bytes, one more than a packet, so the read ends drift through the
    // packets instead of settling on their boundaries.
    QTest::newRow("reads of a third of a packet") << 17 << "1B";
    QTest::newRow("by size, every few packets") << 75 << "600B";
}

void TestLogRotation::cutAtPacketBoundaries() {
    QFETCH(int, piece);
    QFETCH(QString, rotate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("ports")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("logs")));
    vantor::PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    QVERIFY(QFile::link(pty.slavePath(), dir.filePath(QStringLiteral("ports/COM8"))));

    QByteArray stream;
    for (int i = 0; i < kPackets; ++i) {
        vantor::core::RegisterImage image;
        // Each packet gets its own values, 0 to 8 here and 200 to 208 below. With the times
        // stripped, this is what makes a lost, doubled or swapped record show.
        image.portBytes[0] = std::uint8_t(i);
        image.regBytes[3] = std::uint8_t(200 + i);
        image.regBytes[0] = std::uint8_t(i * 29);  // W0's flags
        stream += vantor::core::encodePacket(image);
    }
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QProcess log;
    log.start(kLogProgram, {QStringLiteral("--port"), QStringLiteral("8"), QStringLiteral("--ports-dir"),
                            dir.filePath(QStringLiteral("ports")), QStringLiteral("--output"), logs + "/night.csv",
                            QStringLiteral("--raw"), logs + "/night.pcapng", QStringLiteral("--rotate"), rotate});
    QVERIFY(log.waitForStarted(kWaitMs));
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // The text is gathered across reads because it may arrive in parts. The clock bounds a silent
    // program; the count bounds one that has died, where the wait returns at once.
    for (int i = 0; i < 1000 && !err.contains("Ctrl-C ends") && clock.elapsed() < kWaitMs; ++i) {
        log.waitForReadyRead(50);
        err += log.readAllStandardError();
    }
    QVERIFY2(err.contains("logging COM8"), err.constData());
    // Each piece apart, so that the log reads them one by one.
    // The bytes the log has read, as its raw captures hold them: one record for each read.
    const auto logged = [&] {
        qsizetype bytes = 0;
        for (const QString& name : QDir(logs).entryList({QStringLiteral("night-*.pcapng")}, QDir::Files)) {
            QFile file(QDir(logs).filePath(name));
            // No expected count is negative, so an unreadable capture makes the caller try again
            // until its timeout.
            if (!file.open(QIODevice::ReadOnly))
                return qsizetype(-1);
            const QByteArray capture = file.readAll();
            // A new reader for each file, since every capture must be readable from its own start.
            vantor::core::TimedCaptureReader reader;
            reader.feed(std::string_view(capture.constData(), std::size_t(capture.size())));
            vantor::core::TimedCaptureReader::Record record;
            while (reader.next(record))
                bytes += qsizetype(record.bytes.size());
        }
        return bytes;
    };
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        QVERIFY(pty.write(stream.mid(at, piece)));
        // The next piece is written only once this one is in the captures; otherwise two could
        // merge into one read. The minimum covers a short last piece: with 17-byte pieces the last
        // starts at 442 and ends at 450, not 459.
        QTRY_COMPARE_WITH_TIMEOUT(logged(), std::min(stream.size(), at + piece), kWaitMs);
    }
    ::kill(pid_t(log.processId()), SIGINT);
    QVERIFY(log.waitForFinished(kWaitMs));
    // An interrupt is a normal way to end a log, so it must still exit with 0.
    QCOMPARE(log.exitCode(), 0);

    const QString plain = dir.filePath(QStringLiteral("sent.bin"));
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(stream) == stream.size());
    }
    // The same stream decoded in one go, without rotation, is the reference for the rows below.
    const QStringList sent = logCapture(plain);
    QCOMPARE(sent.size(), kPackets);

    // Sorting by name must also give the order of writing, because the rows are joined in this
    // order and compared with the sent ones.
    const QStringList csvs = QDir(logs).entryList({QStringLiteral("night-*.csv")}, QDir::Files, QDir::Name);
    const QStringList raws = QDir(logs).entryList({QStringLiteral("night-*.pcapng")}, QDir::Files, QDir::Name);
    // With a single pair nothing would have been rotated, and the checks below would prove little.
    QVERIFY2(csvs.size() >= 2, qPrintable(csvs.join(QLatin1Char(' '))));
    // Needed before the loop, which uses one index for both lists.
    QCOMPARE(raws.size(), csvs.size());
    QStringList all;
    for (qsizetype i = 0; i < csvs.size(); ++i) {
        bool header = false;
        const QStringList records = registerColumns(readFile(logs + QLatin1Char('/') + csvs[i]), &header);
        QVERIFY2(header, qPrintable(csvs[i]));
        // The capture beside it holds exactly these packets, none cut at either end.
        QCOMPARE(QString(raws[i]).replace(QLatin1String(".pcapng"), QLatin1String(".csv")), csvs[i]);
        // Each capture is decoded alone, so a packet split across two files could not be completed
        // from its neighbour.
        QCOMPARE(logCapture(logs + QLatin1Char('/') + raws[i]), records);
        all += records;
    }
    // Compares order as well as content, so a gap, a repeat or a swap at a cut fails here.
    QCOMPARE(all, sent);
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestLogRotation)
#include "test_log_rotation.moc"
