// vantor-sim: a virtual Vantor module. It publishes a pseudo-terminal as COMn in the ports
// folder the monitor resolves, and sends DEBUG packets from a simulated wash programme (or
// a recorded capture) at the pace of a 4800-baud line, or at a timed capture's own times.
#include "command_line.h"
#include "decoder.h"
#include "line_clock.h"
#include "path_bytes.h"
#include "port_claim.h"
#include "port_names.h"
#include "pseudo_terminal.h"
#include "serial_port.h"
#include "signal_pipe.h"
#include "simulation.h"
#include "standard_streams.h"
#include "timed_capture.h"
#include "virtual_line.h"
#include "waiter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vantor::fail;
using vantor::parseOrExit;
using vantor::usageError;
using vantor::Waiter;

using Clock = vantor::LineClock::Clock;

// Written at a time, so the bytes trickle out as they would from the module.
constexpr std::size_t kChunk = 8;
// Time for a reader to take the last bytes before the line hangs up.
constexpr auto kHangUpGrace = std::chrono::milliseconds(200);
// How often a replay looks for its reader: opening a pty raises no event on its master.
constexpr auto kReaderPoll = std::chrono::milliseconds(10);
constexpr int kMaxNoise = 16;

// SIGUSR1 drops the port (and brings it back, while --drop-for 0 keeps it away).
volatile std::sig_atomic_t dropRequested = 0;
extern "C" void requestDrop(int) { dropRequested = 1; }

struct Options {
    int port = 0;  // 0: the lowest free number
    QString portsDir;
    int intervalMs = 250;
    long long count = 0;  // 0: until stopped
    double speed = 1.0;
    bool noise = false;
    QString replay;
    bool exitAtEnd = false;
    int dropForMs = 1000;       // 0: until the next SIGUSR1
    long long dropEveryMs = 0;  // 0: only on SIGUSR1
};

Options parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A virtual Vantor module: publishes a pseudo-terminal as COMn for the monitor and sends\n"
                       "DEBUG packets of a simulated wash programme at 4800 baud."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Take COM<n> (refused when taken); default: the lowest free number."),
                                  QStringLiteral("n"));
    const QCommandLineOption portsDir(QStringLiteral("ports-dir"),
                                      QStringLiteral("Folder of COMn links (default %1).").arg(vantor::core::defaultPortsDir()),
                                      QStringLiteral("dir"));
    const QCommandLineOption interval(
        QStringLiteral("interval"), QStringLiteral("Milliseconds between DEBUG packets (default 250)."), QStringLiteral("ms"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Stop after <n> packets (default: until Ctrl-C)."),
                                   QStringLiteral("n"));
    const QCommandLineOption speed(
        QStringLiteral("speed"), QStringLiteral("Run the programme, or replay a timed capture, <x> times faster (default 1)."),
        QStringLiteral("x"));
    const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Put random bytes between packets."));
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral(
            "Send this capture (- for standard input) instead of the programme, from its start once a reader has opened the port: a timed capture (vantor-log --raw) with its own timing, --speed times faster; plain raw bytes at line pace. At the end the line stays open and idle until Ctrl-C. --interval, --count and --noise do not apply."),
        QStringLiteral("file"));
    const QCommandLineOption exitAtEnd(QStringLiteral("exit-at-end"),
                                       QStringLiteral("With --replay: stop once the capture is sent."));
    const QCommandLineOption dropFor(
        QStringLiteral("drop-for"),
        QStringLiteral("A dropped port (SIGUSR1, --drop-every) comes back after <ms> milliseconds (default 1000) as the "
                       "same COMn, on a new pseudo-terminal; 0 keeps it away until the next SIGUSR1."),
        QStringLiteral("ms"));
    const QCommandLineOption dropEvery(
        QStringLiteral("drop-every"),
        QStringLiteral("Drop the port every <s> seconds, as an adapter that resets would (SIGUSR1 drops it at once)."),
        QStringLiteral("s"));
    parser.addOptions({port, portsDir, interval, count, speed, noise, replay, exitAtEnd, dropFor, dropEvery});

    const auto usage = [&](const QString& message) { usageError(parser, message); };
    parseOrExit(parser, arguments);

    Options o;
    bool ok = true;
    if (parser.isSet(port))
        o.port = vantor::portNumberOrExit(parser, port);
    o.portsDir = vantor::portsDirOrExit(parser, portsDir);
    if (parser.isSet(interval)) {
        o.intervalMs = parser.value(interval).toInt(&ok);
        if (!ok || o.intervalMs < 1 || o.intervalMs > 3'600'000)
            usage(QStringLiteral("--interval takes milliseconds from 1 to 3600000"));
    }
    if (parser.isSet(count)) {
        o.count = parser.value(count).toLongLong(&ok);
        if (!ok || o.count < 1)
            usage(QStringLiteral("--count takes a number of packets, 1 or more"));
    }
    if (parser.isSet(speed)) {
        o.speed = parser.value(speed).toDouble(&ok);
        if (!ok || !std::isfinite(o.speed) || o.speed <= 0 || o.speed > 1e6)
            usage(QStringLiteral("--speed takes a factor above 0, at most 1000000"));
    }
    o.noise = parser.isSet(noise);
    o.replay = parser.value(replay);
    if (parser.isSet(replay) && o.replay.isEmpty())
        usage(QStringLiteral("--replay needs a file"));
    o.exitAtEnd = parser.isSet(exitAtEnd);
    if (o.exitAtEnd && !parser.isSet(replay))
        usage(QStringLiteral("--exit-at-end applies to --replay"));
    if (parser.isSet(dropFor)) {
        o.dropForMs = parser.value(dropFor).toInt(&ok);
        if (!ok || o.dropForMs < 0 || o.dropForMs > 3'600'000)
            usage(QStringLiteral("--drop-for takes milliseconds from 0 to 3600000"));
    }
    if (parser.isSet(dropEvery)) {
        const double seconds = parser.value(dropEvery).toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds < 0.01 || seconds > 86400)
            usage(QStringLiteral("--drop-every takes seconds from 0.01 to 86400"));
        o.dropEveryMs = std::llround(seconds * 1000);
    }
    if ((parser.isSet(dropFor) || parser.isSet(dropEvery)) && parser.isSet(replay))
        usage(QStringLiteral("--drop-for and --drop-every apply to the programme, not to --replay"));
    return o;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// One read, again after a signal unless it was a stop: the bytes read (0 at the end),
// kStopped after a stop, or -1 with errno on an error.
constexpr ssize_t kStopped = -2;
ssize_t readUnlessStopped(int fd, char* buffer, std::size_t size, const vantor::core::SignalPipe& stop) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
        if (stop.wasCaught())
            return kStopped;
    }
}

// Reads a replay's first bytes until they tell a timed capture from plain bytes; false on a
// read error or a stop.
bool sniffReplay(int fd, vantor::core::SignalPipe& stop, std::string& head, vantor::core::CaptureKind& kind, QString& error) {
    char buffer[4096];
    kind = vantor::core::CaptureKind::Undecided;
    while (kind == vantor::core::CaptureKind::Undecided) {
        const ssize_t n = readUnlessStopped(fd, buffer, sizeof buffer, stop);
        if (n == kStopped)
            return false;
        if (n < 0) {
            error = errnoText();
            return false;
        }
        head.append(buffer, static_cast<std::size_t>(n));
        kind = vantor::core::sniffCapture(head, n == 0);
    }
    return true;
}

// Sends bytes that arrived together: a reader slower than a long record gets the rest a
// moment later rather than losing it, within a bound, as a line would drop the rest.
void sendWhole(vantor::VirtualLine& line, Waiter& wait, std::string_view bytes) {
    constexpr int kTries = 1000;  // a millisecond each
    for (int i = 0; i < kTries && !bytes.empty(); ++i) {
        const auto sent = line.send(bytes);
        bytes.remove_prefix(sent.taken);
        if (!sent.reader || bytes.empty() || !wait.waitFor(std::chrono::milliseconds(1)))
            return;
    }
}

// Waits, within a bound, until the reader has taken every byte sent: closing the line throws
// away what it has not read, and a loaded machine can leave a reader behind for a while.
// False when stopped.
bool waitUntilTaken(const vantor::VirtualLine& line, Waiter& wait) {
    constexpr int kPolls = 500;  // 10 ms each
    const int unread = line.unread();
    if (unread > 0) {
        std::fprintf(stderr, "vantor-sim: waiting for the reader to take the last %d bytes\n", unread);
        std::fflush(stderr);
    }
    for (int i = 0; i < kPolls && line.unread() > 0; ++i)
        if (!wait.waitFor(std::chrono::milliseconds(10)))
            return false;
    return true;
}

// Sends a timed capture's records at their own times, `speed` times faster: each record's
// bytes go out together, as they arrived. True once all is sent; false when stopped or on
// an error (status then 1).
bool replayTimed(int fd, std::string head, double speed, vantor::VirtualLine& line, Waiter& wait,
                 vantor::core::SignalPipe& stop, const QString& name, int& status) {
    vantor::core::TimedCaptureReader reader;
    reader.feed(head);
    char buffer[64 * 1024];
    bool started = false;
    std::int64_t first = 0;
    Clock::time_point begin;
    for (;;) {
        vantor::core::TimedCaptureReader::Record record;
        while (reader.next(record)) {
            if (!started) {
                started = true;
                first = record.utcMicros;
                begin = Clock::now();
            }
            // A clock set back during the recording gives a record a time before the first.
            const double micros = double(std::max<std::int64_t>(0, record.utcMicros - first)) / speed;
            if (!wait.until(begin + std::chrono::microseconds(std::llround(std::min(micros, 1e15)))))
                return false;
            sendWhole(line, wait, record.bytes);
        }
        if (!reader.error().empty()) {
            std::fprintf(stderr, "vantor-sim: %s: the timed capture is damaged after %llu records: %s\n",
                         qPrintable(vantor::shown(name)), static_cast<unsigned long long>(reader.records()),
                         reader.error().c_str());
            status = 1;
            return false;
        }
        const ssize_t n = readUnlessStopped(fd, buffer, sizeof buffer, stop);
        if (n == kStopped)
            return false;
        if (n < 0) {
            std::fprintf(stderr, "vantor-sim: cannot read %s: %s\n", qPrintable(vantor::shown(name)), std::strerror(errno));
            status = 1;
            return false;
        }
        if (n == 0)
            break;
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (reader.pendingBytes() > 0)
        std::fprintf(stderr, "vantor-sim: %s: its last %zu bytes are a record cut short; the replay ends before them\n",
                     qPrintable(vantor::shown(name)), reader.pendingBytes());
    return true;
}

int openReplay(const QString& name) {
    if (name == QLatin1String("-"))
        return STDIN_FILENO;
    const QByteArray path = vantor::core::encodePath(name);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot read %1: %2").arg(vantor::shown(name), QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        fail(QStringLiteral("cannot read %1: it is a folder").arg(vantor::shown(name)));
    return fd;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor that would take a closed one's number.
    vantor::core::openClosedStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options options = parse(vantor::core::decodedArguments(argc, argv));

    const int replayFd = options.replay.isEmpty() ? -1 : openReplay(options.replay);

    // Interrupting, so that a replay blocked reading a quiet pipe stops at Ctrl-C.
    vantor::core::SignalPipe stopSignals({SIGINT, SIGTERM, SIGHUP}, vantor::core::SignalPipe::Interrupted::Fail);
    if (!stopSignals.isValid())
        fail(QStringLiteral("cannot set up signal handling: %1").arg(stopSignals.errorString()));
    std::signal(SIGPIPE, SIG_IGN);

    // SIGUSR1 drops the port: without SA_RESTART, so that a wait sees it at once.
    struct sigaction drop {};
    drop.sa_handler = requestDrop;
    sigemptyset(&drop.sa_mask);
    ::sigaction(SIGUSR1, &drop, nullptr);

    auto pty = std::make_unique<vantor::PseudoTerminal>();
    if (!pty->isOpen())
        fail(QStringLiteral("cannot open a pseudo-terminal: %1").arg(pty->error()));
    auto line = std::make_unique<vantor::VirtualLine>(pty->masterFd(), pty->slavePath());

    const int number = vantor::claimPortOrExit(options.portsDir, options.port, pty->slavePath(),
                                               QStringLiteral("virtual module"));
    const QString linkPath = vantor::core::portLinkPath(options.portsDir, number);
    std::printf("vantor-sim: virtual module on COM%d (%s)\n", number, qPrintable(pty->slavePath()));
    std::fflush(stdout);

    Waiter wait(stopSignals, replayFd >= 0 ? nullptr : &dropRequested);
    // A replay would lose its first packets to a line nobody reads yet.
    if (replayFd >= 0 && !line->hasReader()) {
        std::fprintf(stderr, "vantor-sim: waiting for a reader to open COM%d\n", number);
        while (!line->hasReader() && wait.waitFor(kReaderPoll)) {
        }
    }

    vantor::WashProgramme programme;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> noiseLength(0, kMaxNoise), noiseByte(0, 255);
    const auto interval = std::chrono::milliseconds(options.intervalMs);

    std::string pending;
    std::size_t sentOfPending = 0;
    long long packets = 0;
    long long unread = 0;  // packets that began while nobody had the port open
    vantor::LineClock lineClock;
    auto nextDebug = Clock::now();
    int status = 0;
    bool sentAll = false;
    char replayBuffer[4096];
    bool timedReplay = false;
    auto nextDrop = options.dropEveryMs > 0 ? Clock::now() + std::chrono::milliseconds(options.dropEveryMs)
                                            : Clock::time_point::max();
    long long drops = 0;
    // The port goes away as a pulled adapter's does: the link first, so that nobody resolves
    // the name to a dead pseudo-terminal, then the line. It comes back as the same COMn on a
    // new pseudo-terminal, published by this same process, which is what a reader checks it
    // by; the programme pauses meanwhile and goes on once a reader has the port again, so
    // every packet it sends after the return can be read. False when stopped.
    const auto dropPort = [&]() -> bool {
        dropRequested = 0;
        if (!wait.until(lineClock.due() + kHangUpGrace) || !waitUntilTaken(*line, wait))  // what was sent is read
            return false;
        dropRequested = 0;
        vantor::releasePort(linkPath, pty->slavePath());
        line.reset();
        pty.reset();
        ++drops;
        std::printf("vantor-sim: COM%d dropped (%lld)\n", number, drops);
        std::fflush(stdout);
        if (options.dropForMs > 0) {
            const auto back = Clock::now() + std::chrono::milliseconds(options.dropForMs);
            while (wait.until(back) && Clock::now() < back)
                dropRequested = 0;  // already away
        } else {
            while (!wait.woken() && wait.waitFor(std::chrono::hours(1))) {
            }
        }
        dropRequested = 0;
        if (stopSignals.wasCaught())
            return false;
        pty = std::make_unique<vantor::PseudoTerminal>();
        if (!pty->isOpen())
            fail(QStringLiteral("cannot open a pseudo-terminal: %1").arg(pty->error()));
        line = std::make_unique<vantor::VirtualLine>(pty->masterFd(), pty->slavePath());
        // Someone may have taken the number meanwhile; it is ours again once they let go.
        bool toldTaken = false;
        for (;;) {
            QString error;
            const vantor::Claim claim = vantor::claimPort(options.portsDir, number, pty->slavePath(),
                                                          vantor::core::systemPortLocations(), error,
                                                          QStringLiteral("virtual module"));
            if (claim == vantor::Claim::Ok)
                break;
            if (claim == vantor::Claim::Failed)
                fail(error);
            if (!toldTaken) {
                std::fprintf(stderr, "vantor-sim: COM%d was taken meanwhile; waiting for it to be free\n", number);
                toldTaken = true;
            }
            if (!wait.waitFor(std::chrono::milliseconds(200)))
                return false;
            dropRequested = 0;
        }
        std::printf("vantor-sim: COM%d back (%s)\n", number, qPrintable(pty->slavePath()));
        std::fflush(stdout);
        while (!line->hasReader() && wait.waitFor(kReaderPoll))
            dropRequested = 0;
        return !stopSignals.wasCaught();
    };
    if (replayFd >= 0 && !stopSignals.wasCaught()) {
        vantor::core::CaptureKind kind;
        QString error;
        if (!sniffReplay(replayFd, stopSignals, pending, kind, error)) {
            if (!error.isEmpty()) {
                std::fprintf(stderr, "vantor-sim: cannot read %s: %s\n", qPrintable(vantor::shown(options.replay)),
                             qPrintable(error));
                status = 1;
            }
        } else if (kind == vantor::core::CaptureKind::Timed) {
            timedReplay = true;
            sentAll = replayTimed(replayFd, std::move(pending), options.speed, *line, wait, stopSignals, options.replay,
                                  status);
            // The line clock does not pace a timed replay: the hang-up grace counts from the last
            // record sent, whose bytes may still be on their way into the reader's queue, where
            // waitUntilTaken cannot see them yet.
            lineClock.ready(Clock::now());
            pending.clear();
        } else {
            sentAll = pending.empty();  // an empty capture is sent at once
            lineClock.ready(Clock::now());
        }
    }
    while (!stopSignals.wasCaught() && !timedReplay && !sentAll && status == 0) {
        if (sentOfPending == pending.size()) {
            pending.clear();
            sentOfPending = 0;
            if (replayFd >= 0) {
                const ssize_t n = readUnlessStopped(replayFd, replayBuffer, sizeof replayBuffer, stopSignals);
                if (n == kStopped)
                    break;
                if (n < 0) {
                    std::fprintf(stderr, "vantor-sim: cannot read %s: %s\n", qPrintable(vantor::shown(options.replay)),
                                 std::strerror(errno));
                    status = 1;
                    break;
                }
                if (n == 0) {
                    sentAll = true;
                    break;
                }
                pending.assign(replayBuffer, static_cast<std::size_t>(n));
                // A capture from a pipe may pause; the line then idles instead of rushing.
                lineClock.ready(Clock::now());
            } else {
                if (options.count > 0 && packets == options.count) {
                    sentAll = true;
                    break;
                }
                if (options.dropEveryMs > 0 && Clock::now() >= nextDrop)
                    dropRequested = 1;
                if (!wait.until(std::min(nextDebug, nextDrop)))
                    break;
                if (wait.woken() || Clock::now() >= nextDrop) {
                    if (!dropPort())
                        break;
                    nextDebug = Clock::now();
                    lineClock.ready(nextDebug);
                    if (options.dropEveryMs > 0)
                        nextDrop = Clock::now() + std::chrono::milliseconds(options.dropEveryMs);
                    continue;
                }
                if (Clock::now() < nextDebug)
                    continue;
                // Packet k reports programme time k x interval x speed: the module's DEBUG
                // waits for the line, so a line slower than the interval slows the programme.
                const auto t = vantor::Millis(std::llround(double(packets) * options.intervalMs * options.speed));
                const QByteArray packet = vantor::core::encodePacket(programme.step(t));
                pending.assign(packet.constData(), static_cast<std::size_t>(packet.size()));
                if (options.noise)
                    for (int i = noiseLength(random); i > 0; --i)
                        pending.push_back(char(noiseByte(random)));
                ++packets;
                lineClock.ready(nextDebug);
                // On schedule, not from now, unless far behind.
                nextDebug = std::max(nextDebug + interval, Clock::now() - vantor::LineClock::kMaxLag);
            }
        }
        if (!wait.until(lineClock.due()))
            break;
        lineClock.catchUp(Clock::now());
        const std::size_t n = std::min(kChunk, pending.size() - sentOfPending);
        if (sentOfPending == 0 && replayFd < 0 && !line->hasReader())
            ++unread;  // what the line loses is no reader's fault
        line->send(std::string_view(pending).substr(sentOfPending, n));
        sentOfPending += n;
        lineClock.markSent(n);
    }
    if (sentAll && !stopSignals.wasCaught()) {
        if (replayFd >= 0 && !options.exitAtEnd) {
            // A reader sees an idle line, as from a module that stopped talking, not a lost device.
            std::fprintf(stderr, "vantor-sim: replay sent; the line stays open until Ctrl-C\n");
            while (wait.waitFor(std::chrono::seconds(1))) {
                line->send({});  // discards what a reader sends meanwhile
            }
        } else if (wait.until(lineClock.due() + kHangUpGrace)) {
            waitUntilTaken(*line, wait);
        }
    }

    if (pty) {  // not while dropped
        vantor::releasePort(linkPath, pty->slavePath());
        pty->closeMaster();
    }
    if (replayFd < 0)
        std::printf("vantor-sim: stopped after %lld packets, %lld of them begun with no reader on the line; COM%d "
                    "removed\n",
                    packets, unread, number);
    else
        std::printf("vantor-sim: stopped; COM%d removed\n", number);
    std::fflush(stdout);
    return status;
}
