// The virtual module as a process: its COMn link in a ports folder, the packets a reader
// gets from it and their pace, replays, and vantor-log reading it end to end and passing a
// port on with --tee.
#include "decoder.h"
#include "packet_log.h"
#include "port_names.h"
#include "pseudo_terminal.h"
#include "serial_port.h"
#include "simulation.h"
#include "timed_capture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang

struct Sim {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    int number = 0;
    QString slave;
    QByteArray err;  // standard error read so far

    // Waits until standard error says text; what it read stays in err.
    bool waitForError(const QByteArray& text) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100000 && clock.elapsed() < kWaitMs; ++i) {
            err += process->readAllStandardError();
            if (err.contains(text))
                return true;
            if (process->state() == QProcess::NotRunning)
                return false;
            process->waitForReadyRead(50);
        }
        return false;
    }
};

// Starts the module and reads the line that says which number it took.
Sim startSim(const QStringList& arguments) {
    Sim sim;
    sim.process->start(kSimProgram, arguments);
    if (!sim.process->waitForStarted(kWaitMs))
        return sim;
    while (!sim.process->canReadLine() && sim.process->waitForReadyRead(kWaitMs)) {
    }
    static const QRegularExpression line(QStringLiteral("^vantor-sim: virtual module on COM(\\d+) \\((\\S+)\\)\n$"));
    const auto m = line.match(QString::fromLocal8Bit(sim.process->readLine()));
    if (m.hasMatch()) {
        sim.number = m.captured(1).toInt();
        sim.slave = m.captured(2);
    }
    return sim;
}

// Opens a port as a reader that never blocks and never takes the port as its terminal.
int openReader(const QString& port) {
    const QByteArray path = QFile::encodeName(port);
    return ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Everything a reader on fd gets until the module hangs up; false when the line goes quiet
// first. Closes fd.
bool readUntilHangUp(int fd, std::string& received) {
    bool hungUp = false;
    for (int i = 0; i < 10000 && !hungUp; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            hungUp = true;
        else
            received.append(buf, std::size_t(n));
    }
    ::close(fd);
    return hungUp;
}

// The same for a reader that opens the port first.
bool readUntilHangUp(const QString& port, std::string& received) {
    const int fd = openReader(port);
    return fd >= 0 && readUntilHangUp(fd, received);
}

// bytes as the whole of the file at path.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::vector<vantor::core::RegisterImage> decode(const std::string& bytes) {
    vantor::PacketLog log;
    std::vector<vantor::core::RegisterImage> images;
    log.decode(bytes, images);
    log.decodeLast(images);
    return images;
}

// Reads the port for about `ms` milliseconds; the line's rate from the first read to the
// last, in bytes a second, or -1 when too little arrived to tell.
double measureRate(const QString& port, int ms) {
    const int fd = openReader(port);
    if (fd < 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    qint64 first = -1, last = -1;
    long long bytes = 0;  // after the first read
    while (clock.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        const qint64 now = clock.nsecsElapsed();
        if (first < 0)
            first = now;
        else
            bytes += n;
        last = now;
    }
    ::close(fd);
    if (first < 0 || last - first < qint64(ms) * 500'000)
        return -1;
    return double(bytes) * 1e9 / double(last - first);
}

// Reads the process's standard error until a line matches; its match.
QRegularExpressionMatch waitForLine(QProcess& p, const QRegularExpression& line) {
    QByteArray seen;
    for (;;) {
        while (p.canReadLine()) {
            const QString text = QString::fromLocal8Bit(p.readLine());
            const auto m = line.match(text);
            if (m.hasMatch())
                return m;
        }
        if (!p.waitForReadyRead(kWaitMs))
            return line.match(QString());
    }
}

// A capture of the programme with a little noise, and its packets.
QByteArray replayCapture(std::vector<vantor::core::RegisterImage>& sent) {
    QByteArray capture;
    vantor::WashProgramme programme;
    for (int k = 0; k < 16; ++k) {
        sent.push_back(programme.step(std::chrono::seconds(k * 97)));
        capture += vantor::core::encodePacket(sent.back()) + QByteArray(k % 3, char(k));
    }
    return capture;
}

// Decodes a log's CSV records back into register images.
std::vector<vantor::core::RegisterImage> imagesOf(const QByteArray& csv) {
    std::vector<vantor::core::RegisterImage> images;
    const QStringList lines = QString::fromLatin1(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& row : lines.mid(1)) {
        const QStringList f = row.split(QLatin1Char(','));
        if (f.size() < 18)
            return {};
        vantor::core::RegisterImage r;
        for (int i = 0; i < 3; ++i)
            r.portBytes[i] = std::uint8_t(f[1 + i].toInt());
        for (int i = 0; i < 14; ++i)
            r.regBytes[i] = std::uint8_t(f[4 + i].toInt());
        vantor::core::assembleWords(r);
        images.push_back(r);
    }
    return images;
}

// Runs vantor-log on a port until the module hangs up; its CSV records, header dropped.
QStringList logUntilHangUp(const QString& portsDir, int number, const QStringList& more = {}) {
    QProcess log;
    log.start(kLogProgram, QStringList{QStringLiteral("--port"), QString::number(number), QStringLiteral("--ports-dir"),
                                       portsDir, QStringLiteral("--no-resume")} +
                               more);
    if (!log.waitForFinished(kWaitMs))
        return {};
    QStringList rows = QString::fromLatin1(log.readAllStandardOutput()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

// A record's local time, in milliseconds since 1970; -1 when it has none.
qint64 localTimeMs(const QString& row) {
    const QDateTime t = QDateTime::fromString(row.split(QLatin1Char(',')).value(49), Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : -1;
}

bool isLinkTo(const QString& path, const QString& target) { return QFileInfo(path).symLinkTarget() == target; }

// The lowest number with no link and no device here, as the module must choose it.
int lowestFree(const QString& portsDir) {
    const QStringList system = vantor::core::systemPortLocations();
    int n = 1;
    while (!vantor::core::resolvePort(n, portsDir, system).isEmpty() ||
           QFileInfo(vantor::core::portLinkPath(portsDir, n)).isSymLink())
        ++n;
    return n;
}

}  // namespace

class TestVantorSim : public QObject {
    Q_OBJECT

    QString link(const QTemporaryDir& dir, int n) const { return dir.filePath(QStringLiteral("COM%1").arg(n)); }

private slots:
    // Live links, links made by hand (even dangling ones) and real adapters keep their numbers.
    void takesTheLowestFreeNumberAndLeavesOnSigterm() {
        QTemporaryDir dir;
        const int before = lowestFree(dir.path());
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link(dir, before)));               // taken
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link(dir, before + 1)));  // dangling, the user's
        const int expected = lowestFree(dir.path());
        QVERIFY(expected > before + 1);

        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path()});
        QCOMPARE(sim.number, expected);
        QVERIFY(isLinkTo(link(dir, expected), sim.slave));
        QVERIFY(isLinkTo(link(dir, before), QStringLiteral("/dev/null")));
        QVERIFY(isLinkTo(link(dir, before + 1), dir.filePath(QStringLiteral("gone"))));

        sim.process->terminate();
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QVERIFY(!QFileInfo(link(dir, expected)).isSymLink());
        QVERIFY(isLinkTo(link(dir, before), QStringLiteral("/dev/null")));
    }

    void createsThePortsFolder() {
        QTemporaryDir dir;
        const QString ports = dir.filePath(QStringLiteral("a/b/ports"));
        Sim sim = startSim({QStringLiteral("--ports-dir"), ports, QStringLiteral("--port"), QStringLiteral("9")});
        QCOMPARE(sim.number, 9);
        QVERIFY(isLinkTo(QDir(ports).filePath(QStringLiteral("COM9")), sim.slave));
        ::kill(pid_t(sim.process->processId()), SIGINT);
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QVERIFY(!QFileInfo(QDir(ports).filePath(QStringLiteral("COM9"))).isSymLink());
    }

    void refusesATakenPort() {
        QTemporaryDir dir;
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link(dir, 4)));
        QProcess p;
        p.start(kSimProgram, {QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("4")});
        QVERIFY(p.waitForFinished(kWaitMs));
        QVERIFY(p.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("COM4")) && err.contains(QStringLiteral("taken")), qPrintable(err));
        QVERIFY(isLinkTo(link(dir, 4), QStringLiteral("/dev/null")));
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");  // 2: a usage error
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2;
        QTest::newRow("interval zero") << QStringList{"--interval", "0"} << 2;
        QTest::newRow("speed negative") << QStringList{"--speed", "-2"} << 2;
        QTest::newRow("count text") << QStringList{"--count", "many"} << 2;
        QTest::newRow("port too high") << QStringList{"--port", "256"} << 2;
        QTest::newRow("missing replay") << QStringList{"--replay", "/nonexistent/capture.bin"} << 1;
        QTest::newRow("exit at end without a replay") << QStringList{"--exit-at-end"} << 2;
        QTest::newRow("empty ports folder") << QStringList{"--ports-dir", ""} << 2;
    }
    void badArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QTemporaryDir dir;
        QProcess p;
        p.start(kSimProgram, QStringList{QStringLiteral("--ports-dir"), dir.path()} + arguments);
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), status);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY(err.startsWith(QStringLiteral("vantor-sim: ")));
        // A usage error is its message and where the help is: two lines, not the whole help.
        QCOMPARE(err.endsWith(QStringLiteral("\nTry 'vantor-sim --help' for more information.\n")), status == 2);
        QCOMPARE(err.count(QLatin1Char('\n')), status == 2 ? 2 : 1);
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // A reader gets packets of the programme, noise and all, and the link goes after --count.
    void readerReceivesTheProgramme() {
        QTemporaryDir dir;
        constexpr int kCount = 16, kInterval = 20, kSpeed = 3000;
        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--count"), QString::number(kCount),
                            QStringLiteral("--interval"), QString::number(kInterval), QStringLiteral("--speed"),
                            QString::number(kSpeed), QStringLiteral("--noise")});
        QVERIFY(sim.number > 0);
        std::string bytes;
        QVERIFY(readUntilHangUp(link(dir, sim.number), bytes));
        const auto received = decode(bytes);
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QVERIFY(!QFileInfo(link(dir, sim.number)).isSymLink());

        // Packets sent before the reader opened are lost, as on a line; the rest are the
        // programme's registers at consecutive DEBUG times.
        QVERIFY2(received.size() >= kCount / 4, qPrintable(QString::number(received.size())));
        vantor::WashProgramme programme;
        int k = 0;
        while (k < kCount && programme.step(vantor::Millis(k * kInterval * kSpeed)) != received.front())
            ++k;
        QVERIFY2(k < kCount, "the first packet is no state of the programme");
        for (const auto& r : received) {
            QVERIFY(k < kCount);
            QCOMPARE(r, programme.step(vantor::Millis(k * kInterval * kSpeed)));
            ++k;
        }
    }

    // A recorded capture goes out whole once a reader is there, and --exit-at-end ends the
    // line after it.
    void replaysACapture() {
        QTemporaryDir dir;
        std::vector<vantor::core::RegisterImage> sent;
        const QByteArray capture = replayCapture(sent);
        const QString capturePath = dir.filePath(QStringLiteral("capture.bin"));
        QVERIFY(writeFile(capturePath, capture));

        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--replay"), capturePath,
                            QStringLiteral("--exit-at-end")});
        QVERIFY(sim.number > 0);
        // The replay waits for a reader, not sending to nobody: every byte arrives.
        QVERIFY(sim.waitForError("waiting for a reader"));
        std::string bytes;
        QVERIFY(readUntilHangUp(link(dir, sim.number), bytes));
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QVERIFY(!QFileInfo(link(dir, sim.number)).isSymLink());
        QCOMPARE(QByteArray::fromStdString(bytes), capture);
        QVERIFY((sim.err + sim.process->readAllStandardError()).contains("waiting for a reader"));
    }

    // A reader still behind when the replay ends gets every byte: the line is closed only once
    // the reader has taken them, since a hang-up throws away what it has not read.
    void slowReaderGetsTheWholeReplay() {
        QTemporaryDir dir;
        std::vector<vantor::core::RegisterImage> sent;
        const QByteArray capture = replayCapture(sent);
        const QString capturePath = dir.filePath(QStringLiteral("capture.bin"));
        QVERIFY(writeFile(capturePath, capture));

        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--replay"), capturePath,
                            QStringLiteral("--exit-at-end"), QStringLiteral("--speed"), QStringLiteral("50")});
        QVERIFY(sim.number > 0);
        QVERIFY(sim.waitForError("waiting for a reader"));
        const int fd = openReader(link(dir, sim.number));
        QVERIFY(fd >= 0);
        // Nothing is read until the module says it waits for the last bytes.
        QVERIFY(sim.waitForError("waiting for the reader to take the last"));
        std::string received;
        QVERIFY(readUntilHangUp(fd, received));
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QCOMPARE(QByteArray::fromStdString(received), capture);
    }

    // A timed capture's bytes all reach the reader, a record far longer than a terminal's
    // buffer included, and a record cut short at the end is left out.
    void replaysATimedCaptureWhole() {
        QTemporaryDir dir;
        std::string capture = vantor::core::timedCaptureHeader(vantor::core::captureStartNow(), "test", "");
        const std::string big(20000, 'b');
        const std::int64_t t = vantor::core::utcMicrosNow();
        vantor::core::appendTimedRecord(capture, t, "first");
        vantor::core::appendTimedRecord(capture, t + 20'000, big);
        vantor::core::appendTimedRecord(capture, t + 40'000, "last");
        vantor::core::appendTimedRecord(capture, t + 60'000, "cut short");
        capture.resize(capture.size() - 3);
        const QString capturePath = dir.filePath(QStringLiteral("timed.pcapng"));
        QVERIFY(writeFile(capturePath, QByteArray::fromStdString(capture)));
        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--replay"), capturePath,
                            QStringLiteral("--exit-at-end")});
        QVERIFY(sim.number > 0);
        std::string bytes;
        QVERIFY(readUntilHangUp(link(dir, sim.number), bytes));
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QCOMPARE(bytes.size(), std::size_t(5 + 20000 + 4));
        QVERIFY(bytes == "first" + big + "last");
        QVERIFY(sim.process->readAllStandardError().contains("record cut short"));
    }

    // A reader that keeps up gets a timed replay's last record too: the line hangs up only
    // once those bytes have reached the reader, not while they are still on their way into
    // its queue. Replayed a few times, as that moment is short.
    void keptUpReaderGetsTheLastTimedRecord() {
        QTemporaryDir dir;
        std::string capture = vantor::core::timedCaptureHeader(vantor::core::captureStartNow(), "test", "");
        const std::int64_t t = vantor::core::utcMicrosNow();
        vantor::core::appendTimedRecord(capture, t, "first");
        vantor::core::appendTimedRecord(capture, t + 5'000, "middle");
        vantor::core::appendTimedRecord(capture, t + 10'000, "last");
        QFile file(dir.filePath(QStringLiteral("timed.pcapng")));
        QVERIFY(file.open(QIODevice::WriteOnly) &&
                file.write(capture.data(), qint64(capture.size())) == qint64(capture.size()));
        file.close();
        for (int run = 0; run < 10; ++run) {
            Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--replay"), file.fileName(),
                                QStringLiteral("--exit-at-end")});
            QVERIFY(sim.number > 0);
            std::string bytes;
            QVERIFY(readUntilHangUp(link(dir, sim.number), bytes));
            QVERIFY(sim.process->waitForFinished(kWaitMs));
            QCOMPARE(sim.process->exitCode(), 0);
            QCOMPARE(QByteArray::fromStdString(bytes), QByteArray("firstmiddlelast"));
        }
    }

    // Without --exit-at-end the line stays open after the capture: a logger sees an idle
    // module, not a lost one, has every packet, and both end cleanly when stopped.
    void replayStaysOpenForALogger() {
        QTemporaryDir dir;
        std::vector<vantor::core::RegisterImage> sent;
        const QByteArray capture = replayCapture(sent);
        const QString capturePath = dir.filePath(QStringLiteral("capture.bin"));
        QVERIFY(writeFile(capturePath, capture));

        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--replay"), capturePath});
        QVERIFY(sim.number > 0);
        QVERIFY(sim.waitForError("waiting for a reader"));
        QProcess log;
        log.start(kLogProgram, {QStringLiteral("--port"), QString::number(sim.number), QStringLiteral("--ports-dir"),
                                dir.path(), QStringLiteral("--no-resume")});
        QByteArray csv;
        // Each record is written once the next packet's first byte arrives; the last one waits
        // for the end.
        while (csv.count("\r\n") < int(sent.size()) && log.waitForReadyRead(kWaitMs))
            csv += log.readAllStandardOutput();
        // The capture is over; the line must stay.
        QVERIFY(sim.waitForError("replay sent; the line stays open"));
        QCOMPARE(log.state(), QProcess::Running);
        QCOMPARE(sim.process->state(), QProcess::Running);

        log.terminate();
        QVERIFY(log.waitForFinished(kWaitMs));
        QCOMPARE(log.exitCode(), 0);
        csv += log.readAllStandardOutput();
        QCOMPARE(imagesOf(csv), sent);

        sim.process->terminate();
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QVERIFY(!QFileInfo(link(dir, sim.number)).isSymLink());
    }

    // A saturated line delivers 480 bytes a second. The clock is absolute, so the rate is
    // exact over a run; the tolerance covers a loaded machine's late reads at either end.
    void paceIsTheLineRate() {
        QTemporaryDir dir;
        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--interval"), QStringLiteral("1")});
        QVERIFY(sim.number > 0);
        const double rate = measureRate(link(dir, sim.number), 4000);
        sim.process->terminate();
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        // Writes of 8 characters and late wake-ups at either end make up to about 2% over 4 s;
        // the old pace, restarted from each write, came to 3.5% short.
        QVERIFY2(std::abs(rate / 480.0 - 1.0) < 0.025, qPrintable(QString::number(rate)));
    }

    // vantor-log --tee: the module's bytes arrive unchanged on the tee, the log holds every
    // packet, and the tee's link goes at SIGTERM.
    void teePassesTheStreamOn() {
        QTemporaryDir dir;
        vantor::PseudoTerminal module;
        QVERIFY(module.isOpen());
        QVERIFY(QFile::link(module.slavePath(), link(dir, 5)));
        const int expected = lowestFree(dir.path());
        QProcess log;
        log.start(kLogProgram, {QStringLiteral("--port"), QStringLiteral("5"), QStringLiteral("--ports-dir"), dir.path(),
                                QStringLiteral("--tee")});
        static const QRegularExpression teeLine(QStringLiteral("passing the stream on to COM(\\d+) \\((\\S+)\\)"));
        log.setReadChannel(QProcess::StandardError);
        const auto m = waitForLine(log, teeLine);
        QVERIFY2(m.hasMatch(), log.readAllStandardError().constData());
        const int tee = m.captured(1).toInt();
        QCOMPARE(tee, expected);
        QVERIFY(isLinkTo(link(dir, tee), m.captured(2)));

        const int reader = openReader(link(dir, tee));
        QVERIFY(reader >= 0);
        std::vector<vantor::core::RegisterImage> sent;
        QByteArray stream;
        vantor::WashProgramme programme;
        for (int k = 0; k < 40; ++k) {
            sent.push_back(programme.step(std::chrono::seconds(k * 61)));
            stream += vantor::core::encodePacket(sent.back()) + QByteArray(k % 5, char(0xF0 - k));
        }
        QVERIFY(module.write(stream));
        QByteArray passed;
        while (passed.size() < stream.size()) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0)
                break;
            char buf[512];
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0)
                passed.append(buf, n);
        }
        QCOMPARE(passed, stream);

        log.terminate();
        QVERIFY(log.waitForFinished(kWaitMs));
        QCOMPARE(log.exitCode(), 0);
        QCOMPARE(imagesOf(log.readAllStandardOutput()), sent);
        QVERIFY(!QFileInfo(link(dir, tee)).isSymLink());
        QVERIFY(isLinkTo(link(dir, 5), module.slavePath()));
        ::close(reader);
    }

    // A reader of the tee that does not read never holds the log up: the log has every
    // packet, and what the tee could not pass on is counted, byte for byte.
    void teeDropsWhatAStalledReaderLeaves() {
        QTemporaryDir dir;
        vantor::PseudoTerminal module;
        QVERIFY(module.isOpen());
        QVERIFY(QFile::link(module.slavePath(), link(dir, 6)));
        QProcess log;
        log.start(kLogProgram, {QStringLiteral("--port"), QStringLiteral("6"), QStringLiteral("--ports-dir"), dir.path(),
                                QStringLiteral("--tee"), QStringLiteral("9")});
        static const QRegularExpression teeLine(QStringLiteral("passing the stream on to COM9 "));
        log.setReadChannel(QProcess::StandardError);
        QVERIFY(waitForLine(log, teeLine).hasMatch());
        const int reader = openReader(link(dir, 9));
        QVERIFY(reader >= 0);
        // The port dialog tells the tee from the module it passes on.
        QCOMPARE(vantor::core::describePort(9, dir.path(), {}).what,
                 QStringLiteral("tee of COM6 (%1)").arg(QFileInfo(link(dir, 6)).absoluteFilePath()));
        QCOMPARE(vantor::core::describePort(6, dir.path(), {}).what, QStringLiteral("pseudo-terminal"));

        std::vector<vantor::core::RegisterImage> sent;
        QByteArray stream;
        for (int k = 0; k < 2000; ++k) {  // far more than a pseudo-terminal holds
            vantor::core::RegisterImage r;
            r.regBytes[12] = std::uint8_t(k);
            r.regBytes[13] = std::uint8_t(k >> 8);
            vantor::core::assembleWords(r);
            sent.push_back(r);
            stream += vantor::core::encodePacket(r);
        }
        log.setReadChannel(QProcess::StandardOutput);
        QByteArray csv;
        // In pieces, taking the records between them: a log whose output is not read stops.
        constexpr qsizetype kPiece = 50 * vantor::core::kPacketLength;
        for (qsizetype at = 0; at < stream.size(); at += kPiece) {
            QVERIFY(module.write(stream.mid(at, kPiece)));
            log.waitForReadyRead(20);
            csv += log.readAllStandardOutput();
        }
        // All but the last record come while the stream flows; the last one at the end.
        while (csv.count("\r\n") < int(sent.size()) && log.waitForReadyRead(kWaitMs))
            csv += log.readAllStandardOutput();
        qsizetype passed = 0;
        for (char buf[4096];;) {
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n <= 0)
                break;
            passed += n;
        }
        log.terminate();
        QVERIFY(log.waitForFinished(kWaitMs));
        QCOMPARE(log.exitCode(), 0);
        QCOMPARE(imagesOf(csv + log.readAllStandardOutput()), sent);
        static const QRegularExpression dropLine(QStringLiteral("the reader of COM9 did not take (\\d+) bytes"));
        const auto m = dropLine.match(QString::fromLocal8Bit(log.readAllStandardError()));
        QVERIFY(m.hasMatch());
        QVERIFY(m.captured(1).toLongLong() > 0);
        QCOMPARE(passed + m.captured(1).toLongLong(), stream.size());
        ::close(reader);
    }

    // Logging a port into `| head`: when the reader of the records leaves, the log ends
    // quietly with status 0, and its tee's link goes with it.
    void portLogEndsQuietlyWhenItsReaderLeaves() {
        QTemporaryDir dir;
        vantor::PseudoTerminal module;
        QVERIFY(module.isOpen());
        QVERIFY(QFile::link(module.slavePath(), link(dir, 4)));
        // A real pipe into head: the log's own status comes back through pipefail.
        QProcess log;
        log.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"), QStringLiteral("set -o pipefail; \"$0\" \"$@\" | head -n 3 > /dev/null"), kLogProgram,
                   QStringLiteral("--port"), QStringLiteral("4"), QStringLiteral("--ports-dir"), dir.path(),
                   QStringLiteral("--tee"), QStringLiteral("8")});
        log.setReadChannel(QProcess::StandardError);
        static const QRegularExpression teeLine(QStringLiteral("passing the stream on to COM8 "));
        QVERIFY(waitForLine(log, teeLine).hasMatch());
        QVERIFY(QFileInfo(link(dir, 8)).isSymLink());
        const QByteArray packet = vantor::core::encodePacket(vantor::WashProgramme().step(std::chrono::minutes(12)));
        // Two records reach head, which then leaves; the next ones find no reader.
        for (int k = 0; k < 500 && log.state() == QProcess::Running; ++k) {
            QVERIFY(module.write(packet));
            log.waitForFinished(10);
        }
        QVERIFY(log.state() == QProcess::NotRunning || log.waitForFinished(kWaitMs));
        QCOMPARE(log.exitStatus(), QProcess::NormalExit);
        const QByteArray err = log.readAllStandardError();
        QVERIFY2(!err.contains("cannot write"), err.constData());
        QCOMPARE(log.exitCode(), 0);
        QVERIFY(!QFileInfo(link(dir, 8)).isSymLink());
    }

    // Nobody on the line: the packets are lost, and nothing blocks.
    void runsWithoutAReader() {
        QTemporaryDir dir;
        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--count"), QStringLiteral("6"),
                            QStringLiteral("--interval"), QStringLiteral("5"), QStringLiteral("--noise")});
        QVERIFY(sim.number > 0);
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QCOMPARE(sim.process->exitCode(), 0);
        QVERIFY(!QFileInfo(link(dir, sim.number)).isSymLink());
    }

    // log -> replay -> log: a run recorded with --raw comes back with every packet at its
    // time (within 10 ms of the run's own offset), --speed times faster; and the capture read
    // as a file gives the live log's records, times included.
    void timedCaptureRoundTrip_data() {
        QTest::addColumn<double>("speed");
        QTest::newRow("own timing") << 1.0;
        QTest::newRow("four times faster") << 4.0;
    }
    void timedCaptureRoundTrip() {
        QFETCH(double, speed);
        QTemporaryDir dir;
        const QString capture = dir.filePath(QStringLiteral("run.pcapng"));
        Sim module = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--interval"), QStringLiteral("120"),
                               QStringLiteral("--count"), QStringLiteral("12"), QStringLiteral("--speed"),
                               QStringLiteral("500")});
        QVERIFY(module.number > 0);
        const QStringList live = logUntilHangUp(dir.path(), module.number, {QStringLiteral("--raw"), capture});
        QVERIFY(module.process->waitForFinished(kWaitMs));
        QVERIFY2(live.size() >= 8, qPrintable(live.join(QLatin1Char('\n'))));

        QProcess file;
        file.start(kLogProgram, {QStringLiteral("--input"), capture, QStringLiteral("--quiet")});
        QVERIFY(file.waitForFinished(kWaitMs));
        QCOMPARE(file.exitCode(), 0);
        QStringList fromFile =
            QString::fromLatin1(file.readAllStandardOutput()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        fromFile.removeFirst();
        QCOMPARE(fromFile.size(), live.size());
        for (qsizetype i = 0; i < live.size(); ++i)
            QCOMPARE(fromFile[i].section(QLatin1Char(','), 0, 49), live[i].section(QLatin1Char(','), 0, 49));

        // Time on a loaded machine is shared: a replay whose timing is off is tried again, at
        // most three times; a replay that keeps the wrong time fails every try.
        double worst = 0;
        QString where;
        for (int attempt = 0; attempt < 3; ++attempt) {
            Sim replay = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--replay"), capture,
                                   QStringLiteral("--exit-at-end"), QStringLiteral("--speed"), QString::number(speed)});
            QVERIFY(replay.number > 0);
            const QStringList again = logUntilHangUp(dir.path(), replay.number);
            QVERIFY(replay.process->waitForFinished(kWaitMs));
            QCOMPARE(replay.process->exitCode(), 0);
            QCOMPARE(again.size(), live.size());
            // Each packet's offset from its recorded time, measured from the run's middle offset:
            // a late first packet (the machine busy just then) does not shift all the others.
            const qint64 liveStart = localTimeMs(live[0]), againStart = localTimeMs(again[0]);
            std::vector<double> offsets;
            for (qsizetype i = 0; i < live.size(); ++i) {
                // The registers and texts: everything but the times.
                QCOMPARE(again[i].section(QLatin1Char(','), 1, 48), live[i].section(QLatin1Char(','), 1, 48));
                const double recorded = double(localTimeMs(live[i]) - liveStart) / speed;
                offsets.push_back(double(localTimeMs(again[i]) - againStart) - recorded);
            }
            std::vector<double> sorted = offsets;
            std::nth_element(sorted.begin(), sorted.begin() + qsizetype(sorted.size() / 2), sorted.end());
            const double middle = sorted[sorted.size() / 2];
            worst = 0;
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                if (std::abs(offsets[i] - middle) > worst) {
                    worst = std::abs(offsets[i] - middle);
                    where = QStringLiteral("packet %1 %2 ms off the run's own offset of %3 ms")
                                .arg(i)
                                .arg(offsets[i] - middle)
                                .arg(middle);
                }
            }
            if (worst <= 10.0)
                break;
        }
        QVERIFY2(worst <= 10.0, qPrintable(where));
    }

    // vantor-log on the module's number: records while it runs, an error when it dies.
    void loggerEndToEnd() {
        QTemporaryDir dir;
        Sim sim = startSim({QStringLiteral("--ports-dir"), dir.path(), QStringLiteral("--interval"), QStringLiteral("20"),
                            QStringLiteral("--speed"), QStringLiteral("1000")});
        QVERIFY(sim.number > 0);
        QProcess log;
        log.start(kLogProgram, {QStringLiteral("--port"), QString::number(sim.number), QStringLiteral("--ports-dir"),
                                dir.path(), QStringLiteral("--no-resume")});
        QByteArray csv;
        while (csv.count("\r\n") < 4 && log.waitForReadyRead(kWaitMs))
            csv += log.readAllStandardOutput();
        QVERIFY2(csv.count("\r\n") >= 4, csv.constData());

        sim.process->kill();  // the master end closes, like a pulled cable
        QVERIFY(sim.process->waitForFinished(kWaitMs));
        QVERIFY(log.waitForFinished(kWaitMs));
        QCOMPARE(log.exitStatus(), QProcess::NormalExit);
        QVERIFY(log.exitCode() != 0);
        QVERIFY(log.readAllStandardError().contains("went away"));
        csv += log.readAllStandardOutput();

        const QStringList lines = QString::fromLatin1(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(lines.first().startsWith(QStringLiteral("time,DIRS,")));
        for (const QString& row : lines.mid(1)) {
            const QStringList fields = row.split(QLatin1Char(','));
            QCOMPARE(fields.size(), 51);
            QCOMPARE(fields[1], QStringLiteral("247"));  // DIRS: every pin but the door switch drives a load
            QVERIFY(fields[30].startsWith(QStringLiteral("Door is ")));
            // Live: the local time with its UTC offset, and no line time.
            static const QRegularExpression iso(
                QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
            QVERIFY2(iso.match(fields[49]).hasMatch(), qPrintable(fields[49]));
            QVERIFY(fields[50].isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestVantorSim)
#include "test_vantor_sim.moc"
