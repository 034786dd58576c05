// vantor-log: logs every DEBUG packet of a Vantor module as a CSV record, decoded the way
// the monitor decodes it, from a serial port or from a raw capture.
#include "command_line.h"
#include "packet_log.h"
#include "serial_port.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vantor::Fail;
using vantor::ParseOrExit;
using vantor::Usage;


// Shared between the signal handler and normal code, hence volatile sig_atomic_t. LogStream gets
// its address in capture mode; LogPort tests it once, just before the event loop starts.
volatile std::sig_atomic_t g_stop = 0;
// Write end of LogPort's wake pipe. It stays -1 while a capture is read, so the handler then only
// sets g_stop.
int g_wakeFd = -1;

// Runs in signal context, so it keeps to what is async-signal-safe: setting a flag and calling
// write(). The byte turns the signal into a readable descriptor, which the event loop can act on
// in normal context.
void OnSignal(int) {
    g_stop = 1;
    if (g_wakeFd >= 0) {
        const char c = 0;
        // The result can be dropped: if the pipe is full, the bytes already in it will wake the
        // reader.
        [[maybe_unused]] const auto ignored = ::write(g_wakeFd, &c, 1);
    }
}

// Without SA_RESTART, so a blocking read of standard input returns at Ctrl-C.
void InstallSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a write error instead
}

// Call it straight after the failing call, before anything else can change errno.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

struct Options {
    int port = 1;
    QString portsDir;
    QString input;  // empty: read the port
    QString output;
    QString raw;
};

// Leaves through Usage on bad values, so the callers can take the returned Options as checked: the
// port is within 1 to kHighestPort, and an empty file name means the option was not given.
Options Parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Logs the DEBUG packets of a Vantor module as CSV (RFC 4180, CRLF line ends), one record per\n"
        "packet: local time, DIRS, PINS-out, PINS-in, B0-B13, W0-W6, then the monitor's status texts.\n"
        "Reads COM<n> at 4800 baud 8N1 (port 1 unless --port or --input is given)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Read COM<n>, resolved as the monitor does."), QStringLiteral("n"));
    const QCommandLineOption portsDir(QStringLiteral("ports-dir"), QStringLiteral("Folder of COMn links (default %1).").arg(lumaret::DefaultPortsDir()), QStringLiteral("dir"));
    const QCommandLineOption input(QStringLiteral("input"), QStringLiteral("Read a raw capture instead (- for standard input)."), QStringLiteral("file"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Write the records here instead of standard output."), QStringLiteral("file"));
    const QCommandLineOption raw(QStringLiteral("raw"), QStringLiteral("Also record the raw bytes here, for vantor-sim --replay."), QStringLiteral("file"));
    parser.addOptions({port, portsDir, input, output, raw});

    const auto usage = [&](const QString& message) { Usage(parser, message); };
    ParseOrExit(parser, app);
    // Only an explicit --port conflicts with --input; the default port 1 does not.
    if (parser.isSet(port) && parser.isSet(input))
        usage(QStringLiteral("--port and --input exclude each other"));

    Options o;
    if (parser.isSet(port)) {
        // Text that is no number leaves ok false, while 0 converts well and is caught by the range
        // test.
        bool ok = false;
        o.port = parser.value(port).toInt(&ok);
        if (!ok || o.port < 1 || o.port > lumaret::kHighestPort)
            usage(QStringLiteral("--port takes a number from 1 to %1").arg(lumaret::kHighestPort));
    }
    o.portsDir = parser.isSet(portsDir) ? parser.value(portsDir) : lumaret::DefaultPortsDir();
    o.input = parser.value(input);
    o.output = parser.value(output);
    o.raw = parser.value(raw);
    // An empty value, as in --raw "", would otherwise look the same as an absent option to main,
    // and the request would be ignored silently.
    for (const auto* option : {&input, &output, &raw})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            usage(QStringLiteral("--%1 needs a file").arg(option->names().first()));
    return o;
}

// Refuses to truncate the capture being read (protect: its descriptor, or -1).
int OpenForWriting(const QString& name, int protect) {
    const QByteArray path = QFile::encodeName(name);
    struct stat existing {}, input {};
    // This has to come before the open, because O_TRUNC would empty the capture at once. Comparing
    // device and inode also catches links and other spellings of the same path. Only regular files
    // count, so a terminal or device may serve as both input and output.
    if (protect >= 0 && ::stat(path.constData(), &existing) == 0 && ::fstat(protect, &input) == 0 &&
        S_ISREG(existing.st_mode) && existing.st_dev == input.st_dev && existing.st_ino == input.st_ino)
        Fail(QStringLiteral("%1 is the input; choose another file to write").arg(name));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail(QStringLiteral("cannot write %1: %2").arg(name, ErrnoText()));
    return fd;
}

// Only here does "-" stand for a standard stream; OpenForWriting would create a file of that name.
int OpenInput(const QString& name) {
    if (name == QLatin1String("-"))
        return STDIN_FILENO;
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(QStringLiteral("cannot read %1: %2").arg(name, ErrnoText()));
    // Opening a folder read-only succeeds and only reading it fails, so it is turned down here
    // with a clear message.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        Fail(QStringLiteral("cannot read %1: it is a folder").arg(name));
    return fd;
}

int LogCapture(int inFd, int outFd, int rawFd) {
    QString error;
    if (!vantor::LogStream(inFd, outFd, rawFd, &g_stop, error))
        Fail(error);
    return 0;
}

// Runs on the event loop: OnComm leads to take, while a lost port or a signal leads to end. The
// lambdas share log, out and status by reference, so they are valid only until this function
// returns.
int LogPort(QCoreApplication& app, const Options& o, int outFd, int rawFd) {
    lumaret::MSComm comm;
    comm.setPortsDir(o.portsDir);
    comm.setCommPort(o.port);
    comm.setSettings(QStringLiteral("4800,n,8,1"));
    comm.setDTREnable(true);
    comm.setRTSEnable(false);
    comm.setRThreshold(1);
    try {
        comm.setPortOpen(true);
    } catch (const lumaret::CommError& e) {
        Fail(QStringLiteral("cannot open COM%1: %2").arg(o.port).arg(e.detail()));
    }
    const QString device = comm.device();
    // Goes to stderr, since standard output may be carrying the records.
    std::fprintf(stderr, "vantor-log: logging COM%d (%s); Ctrl-C ends\n", o.port, qPrintable(device));

    vantor::PacketLog log;
    std::string out = vantor::CsvHeader();
    int status = -1;  // set once the run is over
    // The first code wins. If the last write in end fails, status becomes 1 and the finishWith(0)
    // that follows changes nothing, so the failure reaches the exit code.
    const auto finishWith = [&](int code) {
        if (status < 0) {
            status = code;
            app.exit(code);
        }
    };
    const auto write = [&] {
        if (!vantor::WriteAll(outFd, out)) {
            std::fprintf(stderr, "vantor-log: cannot write the records: %s\n", std::strerror(errno));
            finishWith(1);
        }
        out.clear();
    };
    const auto take = [&] {
        // app.exit only asks the loop to return, so slots can still be called after the run is
        // over.
        if (status >= 0 || !comm.PortOpen())
            return;
        const QByteArray bytes = comm.Input();
        if (bytes.isEmpty())
            return;
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // The raw copy is written before decoding, so it holds the bytes even when they complete
        // no record.
        if (rawFd >= 0 && !vantor::WriteAll(rawFd, view)) {
            std::fprintf(stderr, "vantor-log: cannot write the raw copy: %s\n", std::strerror(errno));
            finishWith(1);
            return;
        }
        if (log.Feed(view, vantor::TimestampNow(), out) > 0)
            write();
    };
    // The last packet before the end has no character after it: decode it all the same.
    const auto end = [&](int code) {
        // Fetches bytes still waiting in the port before the decoder is closed off. That can
        // itself fail and end the run, so status is checked again afterwards.
        take();
        if (status >= 0)
            return;
        log.Finish(vantor::TimestampNow(), out);
        write();
        finishWith(code);
    };
    // Sends the header ahead of any packet, so a run that receives none still produces the column
    // names.
    write();

    QObject::connect(&comm, &lumaret::MSComm::OnComm, &app, take);
    QObject::connect(&comm, &lumaret::MSComm::PortLost, &app, [&](const QString& reason) {
        std::fprintf(stderr, "vantor-log: COM%d (%s) went away: %s\n", o.port, qPrintable(device),
                     qPrintable(reason));
        end(1);
    });

    int wake[2];
    // Non-blocking on both ends: the handler can't hang on a full pipe, and the drain loop below
    // stops once the pipe is empty.
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
        Fail(QStringLiteral("cannot set up signal handling: %1").arg(ErrnoText()));
    // From here on a signal also leaves a byte in the pipe. An earlier one only set g_stop, which
    // is why that is tested before app.exec().
    g_wakeFd = wake[1];
    QSocketNotifier onSignal(wake[0], QSocketNotifier::Read);
    QObject::connect(&onSignal, &QSocketNotifier::activated, &app, [&] {
        // Empties the pipe, as leftover bytes would make the notifier fire again; several signals
        // at once thus end the run once.
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
        end(0);
    });
    if (g_stop)  // a signal before the notifier was there
        return 0;
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-log"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options options = Parse(app);
    InstallSignals();

    // The input is opened first so that both output names can be compared with its descriptor.
    // With -1, meaning the port is read, that comparison is skipped.
    const int inFd = options.input.isEmpty() ? -1 : OpenInput(options.input);
    const int outFd = options.output.isEmpty() ? STDOUT_FILENO : OpenForWriting(options.output, inFd);
    const int rawFd = options.raw.isEmpty() ? -1 : OpenForWriting(options.raw, inFd);
    return inFd >= 0 ? LogCapture(inFd, outFd, rawFd) : LogPort(app, options, outFd, rawFd);
}
