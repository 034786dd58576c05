// vantor-log: logs every DEBUG packet of a Vantor module as a CSV record or a JSON Lines
// object, decoded the way the monitor decodes it, from a serial port or from a raw capture;
// from a port it can also pass the stream on to a virtual port, so the monitor shows it live.
#include "command_line.h"
#include "packet_log.h"
#include "port_claim.h"
#include "port_names.h"
#include "pseudo_terminal.h"
#include "serial_port.h"
#include "signal_pipe.h"
#include "virtual_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vantor::fail;
using vantor::parseOrExit;
using vantor::shown;
using vantor::usageError;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

constexpr int kTeeLowestFree = 0;
const QString kTeeOption = QStringLiteral("--tee");
const QString kTeeAnyNumber = QStringLiteral("lowest");

struct Options {
    int port = 1;
    QString portsDir;
    QString input;  // empty: read the port
    QString output;
    QString raw;
    vantor::OutputFormat format = vantor::OutputFormat::Csv;
    std::optional<int> tee;  // kTeeLowestFree: the lowest free number
};

// --tee takes an optional number, which the parser cannot express: a bare --tee becomes
// --tee=lowest.
QStringList withTeeValue(QStringList arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != kTeeOption)
            continue;
        bool number = false;
        if (i + 1 < arguments.size())
            arguments[i + 1].toInt(&number);
        if (!number)
            arguments[i] = kTeeOption + QLatin1Char('=') + kTeeAnyNumber;
    }
    return arguments;
}

// The same file by device and inode when both exist, else by canonical path.
QString canonicalName(const QString& name) {
    const QFileInfo info(name);
    const QString full = info.canonicalFilePath();
    if (!full.isEmpty())
        return full;
    const QString dir = info.absoluteDir().canonicalPath();
    return dir.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : dir + QLatin1Char('/') + info.fileName();
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return canonicalName(a) == canonicalName(b);
}

Options parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Logs the DEBUG packets of a Vantor module, one record per packet, as CSV (RFC 4180, CRLF\n"
                       "line ends, a header first) or as JSON Lines. Reads COM<n> at 4800 baud 8N1 (port 1 unless\n"
                       "--port or --input is given).\n"
                       "\n"
                       "Columns, in order:\n"
                       "  time           local time the packet was decoded, yyyy-MM-dd HH:mm:ss.zzz\n"
                       "  DIRS, PINS-out, PINS-in, B0-B13, W0-W6   the registers in decimal\n"
                       "  flags, wash mode, sub-mode, minutes:loops, temperature, door\n"
                       "                 the monitor's status texts (flags: lit flags by name, blank-separated)\n"
                       "  flag0 Wrly ... flag15\n"
                       "                 bit 0 to 15 of W0, 0 or 1; \"flag<bit> <name>\", or \"flag<bit>\" for a\n"
                       "                 flag without a name\n"
                       "  heating        1 while the heater output (PINS-out bit 4) is on, else 0\n"
                       "  door open      1 while the door switch (PINS-in bit 3) reads open, else 0\n"
                       "  local time     from a port: when the packet arrived, ISO 8601 local time with its UTC\n"
                       "                 offset and milliseconds; empty from a capture\n"
                       "  line time s    from a capture: seconds from the capture's first byte to the packet's\n"
                       "                 at the line's 480 bytes a second (a raw capture holds no clock);\n"
                       "                 empty from a port\n"
                       "In JSON Lines each packet is one object with these names as keys: registers as numbers,\n"
                       "the 0/1 columns as true/false, texts as strings, an empty field as null."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Read COM<n>, resolved as the monitor does."),
                                  QStringLiteral("n"));
    const QCommandLineOption portsDir(QStringLiteral("ports-dir"),
                                      QStringLiteral("Folder of COMn links (default %1).").arg(lumaret::defaultPortsDir()),
                                      QStringLiteral("dir"));
    const QCommandLineOption input(
        QStringLiteral("input"), QStringLiteral("Read a raw capture instead (- for standard input)."), QStringLiteral("file"));
    const QCommandLineOption output(
        QStringLiteral("output"), QStringLiteral("Write the records here instead of standard output."), QStringLiteral("file"));
    const QCommandLineOption raw(QStringLiteral("raw"),
                                 QStringLiteral("Also record the raw bytes here, for vantor-sim --replay."),
                                 QStringLiteral("file"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("csv (default) or jsonl."),
                                    QStringLiteral("csv|jsonl"));
    const QCommandLineOption tee(QStringLiteral("tee"),
                                 QStringLiteral("With --port: also pass every byte read on, unchanged, to a new virtual port "
                                                "COM<n> for the monitor (n optional: the lowest free number). Bytes its "
                                                "reader does not take are dropped and counted; the log loses none."),
                                 QStringLiteral("n"));
    parser.addOptions({port, portsDir, input, output, raw, format, tee});

    const auto usage = [&](const QString& message) { usageError(parser, message); };
    parseOrExit(parser, withTeeValue(app.arguments()));
    if (parser.isSet(port) && parser.isSet(input))
        usage(QStringLiteral("--port and --input exclude each other"));

    Options o;
    if (parser.isSet(port))
        o.port = vantor::portNumberOrExit(parser, port);
    o.portsDir = vantor::portsDirOrExit(parser, portsDir);
    o.input = parser.value(input);
    o.output = parser.value(output);
    o.raw = parser.value(raw);
    for (const auto* option : {&input, &output, &raw})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            usage(QStringLiteral("--%1 needs a file").arg(option->names().first()));
    // Writing one of them over another would corrupt both.
    const std::pair<const QCommandLineOption*, const QString*> files[] = {
        {&input, &o.input}, {&output, &o.output}, {&raw, &o.raw}};
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (std::size_t j = i + 1; j < std::size(files); ++j) {
            const QString& a = *files[i].second;
            const QString& b = *files[j].second;
            if (a.isEmpty() || b.isEmpty() || a == QLatin1String("-") || b == QLatin1String("-"))
                continue;
            if (sameFile(a, b))
                usage(QStringLiteral("--%1 and --%2 name the same file (%3)")
                          .arg(files[i].first->names().first(), files[j].first->names().first(), shown(b)));
        }

    if (parser.isSet(format)) {
        const QString f = parser.value(format);
        if (f == QLatin1String("jsonl"))
            o.format = vantor::OutputFormat::JsonLines;
        else if (f != QLatin1String("csv"))
            usage(QStringLiteral("--format takes csv or jsonl"));
    }
    if (parser.isSet(tee)) {
        if (parser.isSet(input))
            usage(QStringLiteral("--tee passes a port on; it does not apply to --input"));
        o.tee = parser.value(tee) == kTeeAnyNumber ? kTeeLowestFree : vantor::portNumberOrExit(parser, tee);
    }
    return o;
}

// Refuses to truncate the capture being read (protect: its descriptor, or -1).
int openForWriting(const QString& name, int protect) {
    const QByteArray path = QFile::encodeName(name);
    struct stat existing {};
    struct stat input {};
    if (protect >= 0 && ::stat(path.constData(), &existing) == 0 && ::fstat(protect, &input) == 0 &&
        S_ISREG(existing.st_mode) && existing.st_dev == input.st_dev && existing.st_ino == input.st_ino)
        fail(QStringLiteral("%1 is the input; choose another file to write").arg(shown(name)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(QStringLiteral("cannot write %1: %2").arg(shown(name), errnoText()));
    return fd;
}

int openInput(const QString& name) {
    if (name == QLatin1String("-"))
        return STDIN_FILENO;
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot read %1: %2").arg(shown(name), errnoText()));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        fail(QStringLiteral("cannot read %1: it is a folder").arg(shown(name)));
    return fd;
}

int logCapture(const lumaret::SignalPipe& stopSignals, int inFd, int outFd, int rawFd, vantor::OutputFormat format) {
    QString error;
    if (!vantor::logStream(inFd, outFd, rawFd, format, stopSignals.caughtFlag(), error))
        fail(error);
    return 0;
}

// The virtual port that --tee publishes, for as long as the log runs.
class Tee {
public:
    Tee(const QString& portsDir, int wanted) {
        if (!pty_.isOpen())
            fail(QStringLiteral("cannot open a pseudo-terminal for --tee: %1").arg(pty_.error()));
        line_ = std::make_unique<vantor::VirtualLine>(pty_.masterFd(), pty_.slavePath());
        number_ = vantor::claimPortOrExit(portsDir, wanted, pty_.slavePath());
        link_ = lumaret::portLinkPath(portsDir, number_);
        std::fprintf(stderr, "vantor-log: passing the stream on to COM%d (%s)\n", number_, qPrintable(pty_.slavePath()));
    }
    ~Tee() {
        vantor::releasePort(link_, pty_.slavePath());
        pty_.closeMaster();
        if (dropped_ > 0)
            std::fprintf(stderr, "vantor-log: the reader of COM%d did not take %llu bytes; they were dropped\n", number_,
                         dropped_);
    }
    Tee(const Tee&) = delete;
    Tee& operator=(const Tee&) = delete;

    void pass(std::string_view bytes) {
        const auto sent = line_->send(bytes);
        if (sent.reader)
            dropped_ += bytes.size() - sent.taken;
    }

private:
    vantor::PseudoTerminal pty_;
    std::unique_ptr<vantor::VirtualLine> line_;
    int number_ = 0;
    QString link_;
    unsigned long long dropped_ = 0;
};

int logPort(QCoreApplication& app, const lumaret::SignalPipe& stopSignals, const Options& o, int outFd, int rawFd) {
    if (!stopSignals.isValid())
        fail(QStringLiteral("cannot set up signal handling: %1").arg(stopSignals.errorString()));

    lumaret::SerialPort comm;
    comm.setPortsDir(o.portsDir);
    comm.setPortNumber(o.port);
    comm.setLineSettings(QString::fromLatin1(lumaret::kLineSettings));
    comm.setDataTerminalReady(true);
    comm.setRequestToSend(false);
    comm.setReceiveThreshold(1);
    try {
        comm.open();
    } catch (const lumaret::CommError& e) {
        fail(QStringLiteral("cannot open COM%1: %2").arg(o.port).arg(e.detail()));
    }
    const QString device = comm.device();
    std::fprintf(stderr, "vantor-log: logging COM%d (%s); Ctrl-C ends\n", o.port, qPrintable(device));
    // Only once the port is open, so a port that fails leaves no link behind.
    std::optional<Tee> tee;
    if (o.tee)
        tee.emplace(o.portsDir, *o.tee);

    vantor::PacketLog log(o.format);
    vantor::RecordBuffer out;
    out.append(vantor::header(o.format));
    int status = -1;  // set once the run is over
    const auto finishWith = [&](int code) {
        if (status < 0) {
            status = code;
            app.exit(code);
        }
    };
    const auto write = [&] {
        if (!vantor::writeAll(outFd, out.view())) {
            // The reader of the records going away ends the log quietly, as for any filter.
            if (errno != EPIPE)
                std::fprintf(stderr, "vantor-log: cannot write the records: %s\n", std::strerror(errno));
            finishWith(errno == EPIPE ? 0 : 1);
        }
        out.clear();
    };
    const auto take = [&] {
        if (status >= 0 || !comm.isOpen())
            return;
        const QByteArray bytes = comm.readAll();
        if (bytes.isEmpty())
            return;
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (tee)
            tee->pass(view);
        if (rawFd >= 0 && !vantor::writeAll(rawFd, view)) {
            std::fprintf(stderr, "vantor-log: cannot write the raw copy: %s\n", std::strerror(errno));
            finishWith(1);
            return;
        }
        if (log.feed(view, vantor::stampNow(true), out) > 0)
            write();
    };
    // The last packet before the end has no character after it: decode it all the same.
    const auto end = [&](int code) {
        take();
        if (status >= 0)
            return;
        log.finish(vantor::stampNow(true), out);
        write();
        finishWith(code);
    };
    write();

    QObject::connect(&comm, &lumaret::SerialPort::received, &app, take);
    QObject::connect(&comm, &lumaret::SerialPort::portLost, &app, [&](const QString& reason) {
        std::fprintf(stderr, "vantor-log: COM%d (%s) went away: %s\n", o.port, qPrintable(device), qPrintable(reason));
        end(1);
    });

    QObject::connect(&stopSignals, &lumaret::SignalPipe::caught, &app, [&] { end(0); });
    if (stopSignals.wasCaught())  // a signal before the connection was there
        return 0;
    if (status >= 0)  // the header could not be written
        return status;
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-log"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options options = parse(app);
    // Interrupting, so that a blocking read of standard input returns at Ctrl-C.
    lumaret::SignalPipe stopSignals({SIGINT, SIGTERM, SIGHUP}, lumaret::SignalPipe::Interrupted::Fail);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a write error instead

    const int inFd = options.input.isEmpty() ? -1 : openInput(options.input);
    const int outFd = options.output.isEmpty() ? STDOUT_FILENO : openForWriting(options.output, inFd);
    const int rawFd = options.raw.isEmpty() ? -1 : openForWriting(options.raw, inFd);
    return inFd >= 0 ? logCapture(stopSignals, inFd, outFd, rawFd, options.format)
                     : logPort(app, stopSignals, options, outFd, rawFd);
}
