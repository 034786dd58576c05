// vantor-sim: a virtual Vantor module. It publishes a pseudo-terminal as COMn in the ports
// folder the monitor resolves, and sends DEBUG packets from a simulated wash programme (or
// a recorded capture) at the pace of a 4800-baud line.
#include "command_line.h"
#include "decoder.h"
#include "line_clock.h"
#include "port_claim.h"
#include "port_names.h"
#include "pseudo_terminal.h"
#include "serial_port.h"
#include "signal_pipe.h"
#include "simulation.h"
#include "virtual_line.h"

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
#include <poll.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vantor::fail;
using vantor::parseOrExit;
using vantor::usageError;

using Clock = vantor::LineClock::Clock;

// Written at a time, so the bytes trickle out as they would from the module.
constexpr std::size_t kChunk = 8;
// Time for a reader to take the last bytes before the line hangs up.
constexpr auto kHangUpGrace = std::chrono::milliseconds(200);
// How often a replay looks for its reader: opening a pty raises no event on its master.
constexpr auto kReaderPoll = std::chrono::milliseconds(10);
constexpr int kMaxNoise = 16;

// Sleeps until the time comes; false as soon as a stop signal arrives.
class Waiter {
public:
    explicit Waiter(lumaret::SignalPipe& stop) : stop_(stop) {}

    bool until(Clock::time_point when) {
        while (!stop_.wasCaught()) {
            const auto now = Clock::now();
            if (now >= when)
                return true;
            const auto rest = std::min<Clock::duration>(when - now, std::chrono::seconds(1));
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
            const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            pollfd p{stop_.readFd(), POLLIN, 0};
            ::ppoll(&p, 1, &timeout, nullptr);
            if (p.revents & POLLIN)
                stop_.drain();
        }
        return false;
    }
    bool waitFor(Clock::duration d) { return until(Clock::now() + d); }

private:
    lumaret::SignalPipe& stop_;
};

struct Options {
    int port = 0;  // 0: the lowest free number
    QString portsDir;
    int intervalMs = 250;
    long long count = 0;  // 0: until stopped
    double speed = 1.0;
    bool noise = false;
    QString replay;
    bool exitAtEnd = false;
};

Options parse(const QCoreApplication& app) {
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
                                      QStringLiteral("Folder of COMn links (default %1).").arg(lumaret::defaultPortsDir()),
                                      QStringLiteral("dir"));
    const QCommandLineOption interval(
        QStringLiteral("interval"), QStringLiteral("Milliseconds between DEBUG packets (default 250)."), QStringLiteral("ms"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Stop after <n> packets (default: until Ctrl-C)."),
                                   QStringLiteral("n"));
    const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Run the programme <x> times faster (default 1)."),
                                   QStringLiteral("x"));
    const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Put random bytes between packets."));
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral(
            "Send this raw capture (- for standard input) at line pace instead of the programme, from its first byte once a reader has opened the port; at the end the line stays open and idle until Ctrl-C. --interval, --count, --speed and --noise do not apply."),
        QStringLiteral("file"));
    const QCommandLineOption exitAtEnd(QStringLiteral("exit-at-end"),
                                       QStringLiteral("With --replay: stop once the capture is sent."));
    parser.addOptions({port, portsDir, interval, count, speed, noise, replay, exitAtEnd});

    const auto usage = [&](const QString& message) { usageError(parser, message); };
    parseOrExit(parser, app);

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
    return o;
}

int openReplay(const QString& name) {
    if (name == QLatin1String("-"))
        return STDIN_FILENO;
    const QByteArray path = QFile::encodeName(name);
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
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options options = parse(app);

    const int replayFd = options.replay.isEmpty() ? -1 : openReplay(options.replay);

    // Interrupting, so that a replay blocked reading a quiet pipe stops at Ctrl-C.
    lumaret::SignalPipe stopSignals({SIGINT, SIGTERM, SIGHUP}, lumaret::SignalPipe::Interrupted::Fail);
    if (!stopSignals.isValid())
        fail(QStringLiteral("cannot set up signal handling: %1").arg(stopSignals.errorString()));
    std::signal(SIGPIPE, SIG_IGN);

    vantor::PseudoTerminal pty;
    if (!pty.isOpen())
        fail(QStringLiteral("cannot open a pseudo-terminal: %1").arg(pty.error()));
    vantor::VirtualLine line(pty.masterFd(), pty.slavePath());

    const int number = vantor::claimPortOrExit(options.portsDir, options.port, pty.slavePath());
    const QString linkPath = lumaret::portLinkPath(options.portsDir, number);
    std::printf("vantor-sim: virtual module on COM%d (%s)\n", number, qPrintable(pty.slavePath()));
    std::fflush(stdout);

    Waiter wait(stopSignals);
    // A replay would lose its first packets to a line nobody reads yet.
    if (replayFd >= 0 && !line.hasReader()) {
        std::fprintf(stderr, "vantor-sim: waiting for a reader to open COM%d\n", number);
        while (!line.hasReader() && wait.waitFor(kReaderPoll)) {
        }
    }

    vantor::WashProgramme programme;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> noiseLength(0, kMaxNoise), noiseByte(0, 255);
    const auto interval = std::chrono::milliseconds(options.intervalMs);

    std::string pending;
    std::size_t sentOfPending = 0;
    long long packets = 0;
    vantor::LineClock lineClock;
    auto nextDebug = Clock::now();
    int status = 0;
    bool sentAll = false;
    char replayBuffer[4096];
    while (!stopSignals.wasCaught()) {
        if (sentOfPending == pending.size()) {
            pending.clear();
            sentOfPending = 0;
            if (replayFd >= 0) {
                const ssize_t n = ::read(replayFd, replayBuffer, sizeof replayBuffer);
                if (n < 0 && errno == EINTR)
                    continue;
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
                if (!wait.until(nextDebug))
                    break;
                // Packet k reports programme time k x interval x speed: the module's DEBUG
                // waits for the line, so a line slower than the interval slows the programme.
                const auto t = vantor::Millis(std::llround(double(packets) * options.intervalMs * options.speed));
                const QByteArray packet = lumaret::encodePacket(programme.step(t));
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
        line.send(std::string_view(pending).substr(sentOfPending, n));
        sentOfPending += n;
        lineClock.Sent(n);
    }
    if (sentAll && !stopSignals.wasCaught()) {
        if (replayFd >= 0 && !options.exitAtEnd) {
            // A reader sees an idle line, as from a module that stopped talking, not a lost device.
            std::fprintf(stderr, "vantor-sim: replay sent; the line stays open until Ctrl-C\n");
            while (wait.waitFor(std::chrono::seconds(1))) {
                line.send({});  // discards what a reader sends meanwhile
            }
        } else {
            wait.until(lineClock.due() + kHangUpGrace);
        }
    }

    vantor::releasePort(linkPath, pty.slavePath());
    pty.closeMaster();
    std::printf("vantor-sim: stopped; COM%d removed\n", number);
    std::fflush(stdout);
    return status;
}
