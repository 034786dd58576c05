// vantor-log: logs every DEBUG packet of a Vantor module as a CSV record or a JSON Lines
// object, decoded the way the monitor decodes it, from a serial port or from a capture;
// from a port it can also pass the stream on to a virtual port, so the monitor shows it live.
// A ser2net port or a broker's raw stream given as --input is read as a live port is.
#include "command_line.h"
#include "first_connection.h"
#include "lab_collector.h"
#include "lab_server.h"
#include "live_tally.h"
#include "log_outputs.h"
#include "network_log_options.h"
#include "network_source.h"
#include "output_file.h"
#include "packet_log.h"
#include "path_bytes.h"
#include "port_claim.h"
#include "port_identity.h"
#include "port_names.h"
#include "port_reopener.h"
#include "quantity_text.h"
#include "record_publisher.h"
#include "serial_port.h"
#include "signal_pipe.h"
#include "standard_streams.h"
#include "tee.h"
#include "timed_capture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using vantor::fail;
using vantor::parseOrExit;
using vantor::shown;
using vantor::usageError;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

constexpr int kTeeLowestFree = 0;
// How long the end of a published run waits for the broker to take what still waits.
constexpr int kPublishFinishMs = 3000;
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
    bool quiet = false;
    bool listPorts = false;
    bool resume = true;
    QString events;                        // empty: none
    bool stateEvents = false;              // the state's changes too: --events given
    std::optional<std::int64_t> duration;  // milliseconds
    std::optional<std::int64_t> rotateBytes;
    std::optional<std::int64_t> rotateMillis;
    bool rotate() const { return rotateBytes || rotateMillis; }
    // A rig read over the network, published on a broker, or a lab collected from one.
    vantor::NetworkLogOptions::Values network;
};

// The file of a rotation that starts at utcMicros: its local time before the extension,
// to the millisecond, so that the names sort by time: night.csv -> night-20240301-031209.514.csv.
QString rotatedName(const QString& name, std::int64_t utcMicros) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(utcMicros / 1000);
    const QString stamp = when.toString(QStringLiteral("'-'yyyyMMdd'-'HHmmss.zzz"));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)  // no extension, or a hidden file's leading dot
        return name + stamp;
    return name.left(dot) + stamp + name.mid(dot);
}

// A device (/dev/full), a FIFO or a folder has no "beside" to put a file in.
bool isRegularOrNew(const QString& name) {
    struct stat st {};
    if (::stat(vantor::core::encodePath(name).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// Where a CSV log's port events go without --events: beside it, run.csv -> run.events.jsonl.
QString eventsBeside(const QString& output) {
    QString base = output;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".events.jsonl");
}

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
    if (::stat(vantor::core::encodePath(a).constData(), &sa) == 0 && ::stat(vantor::core::encodePath(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return canonicalName(a) == canonicalName(b);
}

// A terminal (a serial port, a pseudo-terminal): a character device in sysfs's tty class, or
// a pseudo-terminal, which sysfs does not list. Told by its node alone: opening a serial port
// would raise its DTR and RTS.
bool isTerminal(const struct stat& st) {
    if (!S_ISCHR(st.st_mode))
        return false;
    const unsigned kind = major(st.st_rdev);
    if (kind >= 136 && kind <= 143)  // the pseudo-terminals' majors
        return true;
    const QString subsystem =
        QFileInfo(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(kind).arg(minor(st.st_rdev))).canonicalFilePath();
    return subsystem.endsWith(QLatin1String("/class/tty"));
}

// The COMn of portsDir that leads to device, 0 when none does.
int portLeadingTo(const QString& device, const QString& portsDir) {
    const QString target = QFileInfo(device).canonicalFilePath();
    for (int n = vantor::core::kLowestPort; n <= vantor::core::kHighestPort && !target.isEmpty(); ++n)
        if (QFileInfo(vantor::core::portLinkPath(portsDir, n)).canonicalFilePath() == target)
            return n;
    return 0;
}

// A terminal as --input is refused: read as a capture it would bypass the port's claim (a
// second reader takes bytes from the logger already on it) and keep the line as it happens to
// be. --port does both right, and resumes after a loss; one way to read a port is enough.
void refuseTerminalInput(const QCommandLineParser& parser, const QString& input, const QString& portsDir) {
    struct stat st {};
    const bool standard = input == QLatin1String("-");
    if ((standard ? ::fstat(STDIN_FILENO, &st) : ::stat(vantor::core::encodePath(input).constData(), &st)) != 0 ||
        !isTerminal(st))
        return;
    const int n = standard ? 0 : portLeadingTo(input, portsDir);
    const QString how = n > 0 ? QStringLiteral("--port %1 (COM%1 leads to it)").arg(n)
                              : QStringLiteral("--port N, with a link COMN to it in %1").arg(shown(portsDir));
    usageError(parser, QStringLiteral("%1 is a terminal, not a capture: read a port with %2, which claims it for one "
                                      "reader and sets its line (4800 8N1, DTR on, RTS off)")
                           .arg(standard ? QStringLiteral("standard input") : shown(input), how));
}

// Records and raw bytes mixed in one stream would be neither.
void refuseTwoOnStandardOutput(const QCommandLineParser& parser, const QString& output, const QString& raw) {
    if (vantor::isStandardStream(raw) && (output.isEmpty() || vantor::isStandardStream(output)))
        usageError(parser, output.isEmpty()
                               ? QStringLiteral("--raw - and the records would both go to standard output; give --output FILE")
                               : QStringLiteral("--output - and --raw - cannot both be standard output"));
}

Options parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Logs the DEBUG packets of a Vantor module, one record per packet, as CSV (RFC 4180, CRLF\n"
                       "line ends, a header first) or as JSON Lines. Reads COM<n> at 4800 baud 8N1 (port 1 unless\n"
                       "--port or --input is given).\n"
                       "\n"
                       "Columns, in order:\n"
                       "  time           local time the packet arrived (its last byte), yyyy-MM-dd HH:mm:ss.zzz;\n"
                       "                 empty from a plain raw capture, which holds no clock\n"
                       "  DIRS, PINS-out, PINS-in, B0-B13, W0-W6   the registers in decimal\n"
                       "  flags, wash mode, sub-mode, minutes:loops, temperature, door\n"
                       "                 the monitor's status texts (flags: lit flags by name, blank-separated)\n"
                       "  flag0 Wrly ... flag15\n"
                       "                 bit 0 to 15 of W0, 0 or 1; \"flag<bit> <name>\", or \"flag<bit>\" for a\n"
                       "                 flag without a name\n"
                       "  heating        1 while the heater output (PINS-out bit 4) is on, else 0\n"
                       "  door open      1 while the door switch (PINS-in bit 3) reads open, else 0\n"
                       "  local time     the same moment in ISO 8601 with milliseconds and the UTC offset;\n"
                       "                 empty from a plain raw capture\n"
                       "  line time s    from a capture: seconds from its start to the packet: a timed\n"
                       "                 capture's real time, a plain raw capture's position at the line's\n"
                       "                 480 bytes a second; empty from a port\n"
                       "In JSON Lines each packet is one object with these names as keys: registers as numbers,\n"
                       "the 0/1 columns as true/false, texts as strings, an empty field as null.\n"
                       "\n"
                       "On a broker (--publish mqtt://HOST[:PORT]/BASE; mqtts:// for TLS), all at QoS 1:\n"
                       "  BASE/records   each record as its JSON Lines object, \"seq\" and \"run\" first\n"
                       "  BASE/raw       the bytes read: 8-byte big-endian seq, run and arrival time (us since\n"
                       "                 1970 UTC), then the bytes\n"
                       "  BASE/events    the events, \"seq\" and \"run\" first\n"
                       "  BASE/status    retained: {\"online\":true|false, \"port\", \"records\", \"dropped\",\n"
                       "                 \"last\": the programme's last state ...}; offline by the last will when the\n"
                       "                 logger dies or loses the broker\n"
                       "seq counts 1, 2, 3 ... per topic within a run (run: the logger's start in us), so a\n"
                       "reader tells a duplicate or a hole. --input mqtt://HOST/lab/+/records --output-dir DIR\n"
                       "collects them, one file per rig.\n"
                       "\n"
                       "Exit status: 0 done (the end of a capture, Ctrl-C, --duration); 1 a failure while\n"
                       "running (a port or file that cannot be read or written); 2 a usage error: a bad option,\n"
                       "a malformed URL, a wildcard in --publish, a credentials file open to others, or a\n"
                       "broker that refuses the credentials."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Read COM<n>, resolved as the monitor does."),
                                  QStringLiteral("n"));
    const QCommandLineOption portsDir(QStringLiteral("ports-dir"),
                                      QStringLiteral("Folder of COMn links (default %1).").arg(vantor::core::defaultPortsDir()),
                                      QStringLiteral("dir"));
    const QCommandLineOption input(
        QStringLiteral("input"),
        QStringLiteral(
            "Read a capture instead (- for standard input): a timed capture (--raw) or plain raw bytes, told apart by their content. Ends with a summary on standard error; fails when the bytes hold no packet. Or read the module over the network, as a live port: tcp://HOST:PORT (a ser2net raw port), rfc2217://HOST:PORT (a ser2net telnet(rfc2217) port, set to 4800 8N1, DTR on, RTS off) or mqtt://HOST[:PORT]/TOPIC (the raw stream vantor-log --publish sends; TOPIC as given to --publish, or its .../raw)."),
        QStringLiteral("file|url"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral(
            "Write the records here instead of standard output (- for standard output). An existing file is replaced at the run's first packet (as --raw and --events are), unless another program is writing it."),
        QStringLiteral("file"));
    const QCommandLineOption raw(
        QStringLiteral("raw"),
        QStringLiteral(
            "Also record what arrives here as a timed capture (pcapng: every read with its arrival time), for vantor-sim --replay, vantor-plot and --input; with --input, a copy of the input (- for standard output, with --output FILE)."),
        QStringLiteral("file"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("csv (default) or jsonl."),
                                    QStringLiteral("csv|jsonl"));
    const QCommandLineOption tee(
        QStringLiteral("tee"),
        QStringLiteral("With --port or a network --input: also pass every byte read on, unchanged, to a new "
                       "virtual port COM<n> for the monitor (n optional: the lowest free number). Bytes its "
                       "reader does not take are dropped and counted; the log loses none."),
        QStringLiteral("n"));
    const QCommandLineOption quiet(
        QStringLiteral("quiet"),
        QStringLiteral("No summary line at the end (of a capture, or of a live run at Ctrl-C or --duration)."));
    const QCommandLineOption noResume(
        QStringLiteral("no-resume"),
        QStringLiteral("With --port or a network --input: end with status 1 when the source goes away (or, from the "
                       "network, cannot be reached at the start), instead of waiting for it to come back and logging on."));
    const QCommandLineOption events(
        QStringLiteral("events"),
        QStringLiteral(
            "Write the events here as JSON Lines (- for standard output): one record per change of the state "
            "from one packet to the next (wash mode, sub-mode, heating, door open, each flag, each other "
            "PINS-out bit) with the packet's time fields, and from a port or a network source each gap (it went "
            "away) and resume. Without this option a CSV log of a port or a network source to a file has the gaps and resumes beside it "
            "(run.csv: run.events.jsonl), and a JSON Lines log has them among its records."),
        QStringLiteral("file"));
    const QCommandLineOption duration(
        QStringLiteral("duration"),
        QStringLiteral(
            "With --port or a network --input: end after this long, with status 0 (90s, 15m, 8h; a bare number is seconds)."),
        QStringLiteral("time"));
    const QCommandLineOption rotate(
        QStringLiteral("rotate"),
        QStringLiteral(
            "With --port or a network --input, and --output FILE: go on in a new file (and a new --raw capture) once a file holds "
            "SIZE (512B, 64K, 100M, 2G) or has run for TIME (10s, 15m, 1h), at a packet boundary; a bare number is "
            "refused. Every file's name carries its start (night-20240301-031209.514.csv), every CSV file has its header."),
        QStringLiteral("size|time"));
    const vantor::NetworkLogOptions network;
    const QCommandLineOption listPorts(
        QStringLiteral("list-ports"),
        QStringLiteral("List COM1 to COM99 where a device answers: the device, what it is, and who has it open when it "
                       "is busy; then end (status 0)."));
    parser.addOptions({port, portsDir, input, output, raw, format, tee, quiet, noResume, events, duration, rotate, listPorts});
    parser.addOptions(network.options());

    const auto usage = [&](const QString& message) { usageError(parser, message); };
    parseOrExit(parser, withTeeValue(arguments));
    if (parser.isSet(listPorts)) {
        Options o;
        o.listPorts = true;
        o.portsDir = vantor::portsDirOrExit(parser, portsDir);
        return o;
    }
    if (parser.isSet(port) && parser.isSet(input))
        usage(QStringLiteral("--port and --input exclude each other"));
    Options o;
    o.network = network.readOrExit(parser, input);
    if (o.network.collect) {
        for (const auto* option : {&output, &raw, &events, &tee, &noResume})
            if (parser.isSet(*option))
                usage(QStringLiteral("--%1 does not apply to a collection: each rig's records go to --output-dir")
                          .arg(option->names().first()));
    }
    // A file is read to its end; a network source is live, as a port is.
    const bool capture = parser.isSet(input) && !o.network.source && !o.network.collect;
    for (const auto* option : {&noResume, &duration, &rotate})
        if (parser.isSet(*option) && capture)
            usage(QStringLiteral("--%1 applies to a port, not to --input").arg(option->names().first()));

    if (parser.isSet(port))
        o.port = vantor::portNumberOrExit(parser, port);
    o.portsDir = vantor::portsDirOrExit(parser, portsDir);
    o.input = parser.value(input);
    o.output = parser.value(output);
    o.raw = parser.value(raw);
    o.resume = !parser.isSet(noResume);
    o.events = parser.value(events);
    o.stateEvents = parser.isSet(events);
    if (capture)
        refuseTerminalInput(parser, o.input, o.portsDir);
    for (const auto* option : {&input, &output, &raw, &events})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            usage(QStringLiteral("--%1 needs a file").arg(option->names().first()));
    // Writing one of them over another would corrupt both.
    if (o.events.isEmpty() && !capture && o.resume && parser.value(format) != QLatin1String("jsonl") && !o.output.isEmpty() &&
        !vantor::isStandardStream(o.output) && isRegularOrNew(o.output))
        o.events = eventsBeside(o.output);
    const std::pair<const QCommandLineOption*, const QString*> files[] = {
        {&input, &o.input}, {&output, &o.output}, {&raw, &o.raw}, {&events, &o.events}};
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
    refuseTwoOnStandardOutput(parser, o.output, o.raw);
    if (vantor::isStandardStream(o.events) &&
        (o.output.isEmpty() || vantor::isStandardStream(o.output) || vantor::isStandardStream(o.raw)))
        usage(QStringLiteral("--events - and another output would both go to standard output"));
    if (parser.isSet(rotate)) {
        const QString value = parser.value(rotate);
        if (vantor::isBareNumber(value))
            usage(QStringLiteral("--rotate takes a unit: \"%1\" could be bytes or seconds; write 10s, 15m or 1h for a "
                                 "length of time, 512B, 4K, 100M or 2G for a size")
                      .arg(value));
        o.rotateBytes = vantor::sizeBytes(value);
        if (!o.rotateBytes)
            o.rotateMillis = vantor::durationMillis(value);
        if (!o.rotate())
            usage(QStringLiteral("--rotate takes a size such as 100M or a length of time such as 1h, not \"%1\"").arg(value));
        if (!o.network.collect && (o.output.isEmpty() || vantor::isStandardStream(o.output) || !isRegularOrNew(o.output)))
            usage(QStringLiteral("--rotate needs --output FILE: standard output, a device or a FIFO has no next file"));
    }
    if (parser.isSet(duration)) {
        o.duration = vantor::durationMillis(parser.value(duration));
        if (!o.duration)
            usage(QStringLiteral("--duration takes a length of time such as 90s, 15m or 8h, not \"%1\"")
                      .arg(parser.value(duration)));
    }

    if (parser.isSet(format)) {
        const QString f = parser.value(format);
        if (f == QLatin1String("jsonl"))
            o.format = vantor::OutputFormat::JsonLines;
        else if (f != QLatin1String("csv"))
            usage(QStringLiteral("--format takes csv or jsonl"));
    }
    o.quiet = parser.isSet(quiet);
    if (parser.isSet(tee)) {
        if (capture)
            usage(QStringLiteral("--tee passes a port or a network source on; it does not apply to a file"));
        o.tee = parser.value(tee) == kTeeAnyNumber ? kTeeLowestFree : vantor::portNumberOrExit(parser, tee);
    }
    return o;
}

// The records and the raw copy, opened only once the source is open, and an existing file
// emptied only once the run has a packet to write (replaceHeld), so a run that fails first
// leaves the files the user had as they were. The capture being read (protect) is refused.
// False with the reason in error.
// With --rotate the first files already carry their start in their names (startMicros).
bool rotatesRaw(const Options& o) { return o.rotate() && !o.raw.isEmpty() && !vantor::isStandardStream(o.raw); }

bool openOutputs(const Options& o, int protect, vantor::OutputFile& records, vantor::OutputFile& raw, QString& error,
                 std::int64_t startMicros = 0) {
    const QString output = o.output.isEmpty() ? QStringLiteral("-") : o.output;
    records = vantor::openOutput(o.rotate() ? rotatedName(output, startMicros) : output, protect, error,
                                 vantor::Replace::WhenWritten);
    if (records.fd >= 0 && !o.raw.isEmpty())
        raw = vantor::openOutput(rotatesRaw(o) ? rotatedName(o.raw, startMicros) : o.raw, protect, error,
                                 vantor::Replace::WhenWritten);
    return records.fd >= 0 && (o.raw.isEmpty() || raw.fd >= 0);
}

// Empties the held ones of files, at the run's first packet. False with the reason in problem.
bool replaceHeldOutputs(std::initializer_list<vantor::OutputFile*> files, QString& problem) {
    for (vantor::OutputFile* file : files)
        if (file->fd >= 0 && !vantor::replaceHeld(*file)) {
            problem = QStringLiteral("cannot write %1: %2").arg(file->name, errnoText());
            return false;
        }
    return true;
}

int openInput(const QString& name) {
    if (name == QLatin1String("-"))
        return STDIN_FILENO;
    const QByteArray path = vantor::core::encodePath(name);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot read %1: %2").arg(shown(name), errnoText()));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        fail(QStringLiteral("cannot read %1: it is a folder").arg(shown(name)));
    return fd;
}

// Bytes that hold no DEBUG packet (a CSV, a text file) are a failure, not an empty log.
int logCapture(const vantor::core::SignalPipe& stopSignals, int inFd, const Options& o) {
    QString error;
    vantor::OutputFile records, raw, events;
    if (!openOutputs(o, inFd, records, raw, error))
        fail(error);
    if (o.stateEvents) {
        events = vantor::openOutput(o.events, inFd, error, vantor::Replace::WhenWritten);
        if (events.fd < 0)
            fail(error);
    }
    // A run without a packet leaves every file that held something as it was.
    const auto startOutputs = [&](bool somethingToWrite, QString& problem) {
        if (!somethingToWrite && (records.held || raw.held || events.held))
            return false;
        return replaceHeldOutputs({&records, &raw, &events}, problem);
    };
    vantor::LogSummary summary;
    const bool ok = vantor::logStream(inFd, records.fd, raw.fd, o.format, stopSignals.caughtFlag(), error, &summary, events.fd,
                                      startOutputs);
    if (summary.readerGone)
        return 0;  // ended as any filter does when its reader leaves: quietly
    if (!o.quiet)
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(summary.text()));
    if (!ok)
        fail(error);
    if (summary.bytes > 0 && summary.packets == 0 && !stopSignals.wasCaught())
        fail(QStringLiteral("%1 holds no DEBUG packet: --input reads what vantor-log --raw records, or the raw bytes "
                            "of a port, not a log")
                 .arg(o.input == QLatin1String("-") ? QStringLiteral("standard input") : shown(o.input)));
    return 0;
}

// One port event as a JSON Lines object: {"event": what, "time", "local time", "port", then
// the fields given}, line end included.
std::string eventLine(const char* what, std::int64_t utcMicros, const QString& port, const QString& device,
                      std::initializer_list<std::pair<const char*, std::string>> fields) {
    const vantor::Stamp stamp = vantor::stampAt(utcMicros, vantor::utcOffsetAt(utcMicros));
    std::string line = "{\"event\":";
    vantor::appendJsonString(line, what);
    line += ",\"time\":";
    vantor::appendJsonString(line, stamp.time);
    line += ",\"local time\":";
    vantor::appendJsonString(line, stamp.localTime);
    line += ",\"port\":";
    vantor::appendJsonString(line, port.toStdString());
    line += ",\"device\":";
    vantor::appendJsonString(line, device.toStdString());
    for (const auto& [key, value] : fields) {
        line += ',';
        vantor::appendJsonString(line, key);
        line += ':';
        line += value;  // already JSON
    }
    line += "}\n";
    return line;
}

std::string eventLine(const char* what, std::int64_t utcMicros, int port, const QString& device,
                      std::initializer_list<std::pair<const char*, std::string>> fields) {
    return eventLine(what, utcMicros, QStringLiteral("COM%1").arg(port), device, fields);
}

std::string jsonText(const QString& text) {
    std::string out;
    vantor::appendJsonString(out, text.toStdString());
    return out;
}

int logPort(QCoreApplication& app, const vantor::core::SignalPipe& stopSignals, const Options& o) {
    if (!stopSignals.isValid())
        fail(QStringLiteral("cannot set up signal handling: %1").arg(stopSignals.errorString()));

    QElapsedTimer sinceStart;
    sinceStart.start();
    vantor::core::SerialPort comm;
    // A network source stands in for the port; source names either in messages and events.
    std::unique_ptr<vantor::NetworkSource> net;
    QString source = QStringLiteral("COM%1").arg(o.port);
    if (o.network.source) {
        net = std::make_unique<vantor::NetworkSource>(*o.network.source, o.network.sourceMqtt);
        source = net->name();
        QString reason;
        switch (vantor::awaitFirstConnection(*net, stopSignals, o.resume, o.duration, &reason)) {
        case vantor::FirstConnection::Open:
            break;
        case vantor::FirstConnection::Stopped:
            return 0;
        case vantor::FirstConnection::Failed:
            fail(QStringLiteral("cannot reach %1: %2").arg(source, reason));
        case vantor::FirstConnection::Refused:
            fail(QStringLiteral("%1 refused: %2").arg(source, reason), 2);
        }
    } else {
        comm.setPortsDir(o.portsDir);
        comm.setPortNumber(o.port);
        comm.setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
        comm.setDataTerminalReady(true);
        comm.setRequestToSend(false);
        comm.setReceiveThreshold(1);
        try {
            comm.open();
        } catch (const vantor::core::CommError& e) {
            fail(QStringLiteral("cannot open COM%1: %2").arg(o.port).arg(e.detail()));
        }
    }
    QString device = net ? net->peer() : comm.device();
    // What a lost port must come back as: the same device, not just the same name.
    const vantor::core::PortIdentity identity = net ? vantor::core::PortIdentity{}
                                                    : vantor::core::identifyPort(o.port, o.portsDir, device);
    // Only once the port is open, so a port that fails leaves no link behind.
    std::optional<vantor::Tee> tee;
    if (o.tee)
        tee.emplace(o.portsDir, *o.tee, QStringLiteral("%1 (%2)").arg(source, device),
                    net ? vantor::Tee::Role::Relay : vantor::Tee::Role::Tee);
    QString error;
    vantor::OutputFile records, raw;
    const vantor::CaptureStart start = vantor::captureStartNow();
    if (!openOutputs(o, -1, records, raw, error, start.utcMicros)) {
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(error));
        return 1;
    }
    vantor::OutputFile events;
    if (!o.events.isEmpty()) {
        events = vantor::openOutput(o.events, -1, error, vantor::Replace::WhenWritten);
        if (events.fd < 0) {
            std::fprintf(stderr, "vantor-log: %s\n", qPrintable(error));
            return 1;
        }
    }
    vantor::LogOutputs outputs(records, raw);
    std::fprintf(stderr, "vantor-log: logging %s (%s); Ctrl-C ends\n", qPrintable(source), qPrintable(device));
    vantor::LiveTally tally(source, device, sinceStart.elapsed());
    const auto tell = [](const std::optional<QString>& text) {
        if (text)
            std::fprintf(stderr, "vantor-log: %s\n", qPrintable(*text));
    };
    QTimer silenceCheck;
    QObject::connect(&silenceCheck, &QTimer::timeout, &app, [&] { tell(tally.check(sinceStart.elapsed())); });
    silenceCheck.start(500);
    std::unique_ptr<vantor::RecordPublisher> publisher;
    if (o.network.publish) {
        publisher = std::make_unique<vantor::RecordPublisher>(o.network.mqtt, o.network.publish->text(),
                                                              o.network.publish->topic, o.network.publishQueueBytes, start,
                                                              source, device);
        if (!publisher->start(&error))
            fail(error, 2);
    }
    // The records and the raw copy share one clock reading per read, so a log of the copy
    // has the times the live log has. The raw copy is a timed capture, one record per read.
    const auto captureHeader = [&](const vantor::CaptureStart& at) {
        return vantor::timedCaptureHeader(at, "vantor-log " LUMARET_VERSION,
                                          qPrintable(QStringLiteral("%1 (%2)").arg(source, device)));
    };
    outputs.writeRaw(captureHeader(start));
    std::string rawRecord;

    // The state's changes follow the whole run, across its gaps, so a change while the port
    // was away is told at the first packet after the return.
    vantor::StateEventLog stateEvents;
    // Made anew after each gap: a packet the loss cut short must not take its missing bytes
    // from the first packet after the return.
    const auto newLog = [&] {
        auto made = std::make_unique<vantor::PacketLog>(o.format);
        made->setTimed(start.utcMicros, start.utcOffsetSeconds);
        if (o.stateEvents || publisher)
            made->setStateEvents(&stateEvents);
        return made;
    };
    std::unique_ptr<vantor::PacketLog> log = newLog();
    std::uint64_t fed = 0;  // bytes fed to log
    vantor::RecordBuffer out;
    out.append(vantor::header(o.format));
    // The files of a rotation: when the current ones began, what the records one holds, and
    // its name, so that the next one's is never the same.
    std::int64_t fileStart = start.utcMicros;
    std::int64_t fileBytes = 0;
    QString fileName = o.rotate() ? rotatedName(o.output, start.utcMicros) : QString();
    int status = -1;  // set once the run is over
    const auto finishWith = [&](int code) {
        if (status < 0) {
            status = code;
            app.exit(code);
        }
    };
    // A failure to write the events costs only them, and makes the run a failure. A held
    // events file takes them only once the run has a packet (see startOutputs).
    bool eventsFailed = false;
    std::string heldEvents;
    bool started = false;
    const auto stopEvents = [&] {
        std::fprintf(stderr, "vantor-log: cannot write the events to %s: %s; the log goes on without them\n",
                     qPrintable(events.name), qPrintable(errnoText()));
        if (events.fd != STDOUT_FILENO)
            ::close(events.fd);
        events.fd = -1;
        eventsFailed = true;
    };
    const auto releaseEvents = [&] {
        if (events.fd < 0 || !events.held)
            return;
        if (!vantor::replaceHeld(events) || !vantor::writeWhole(events.fd, heldEvents, vantor::WholeRecords::ToLineEnd))
            stopEvents();
        heldEvents = std::string();
    };
    const auto writeEvents = [&](std::string_view lines) {
        if (events.fd < 0 || lines.empty())
            return;
        if (events.held && !started) {
            heldEvents.append(lines);
            if (heldEvents.size() > vantor::kHeldBytes)
                releaseEvents();
            return;
        }
        if (!vantor::writeWhole(events.fd, lines, vantor::WholeRecords::ToLineEnd))
            stopEvents();
    };
    // At the first packet: the files that held something before the run are replaced now.
    const auto startOutputs = [&] {
        if (started)
            return;
        started = true;
        outputs.start();
        releaseEvents();
    };
    const auto failedAny = [&] { return outputs.failed() || eventsFailed; };
    // The state's changes go to the broker whenever it is given, to the events file only when
    // --events asked for them (the default file beside a CSV holds the port's events alone).
    const auto takeStateEvents = [&] {
        std::string& lines = stateEvents.records();
        if (publisher)
            for (std::size_t at = 0; at < lines.size();) {
                const std::size_t end = std::min(lines.find('\n', at), lines.size());
                publisher->publishEvent(std::string_view(lines).substr(at, end - at));
                at = end + 1;
            }
        if (o.stateEvents)
            writeEvents(lines);
        lines.clear();
    };
    // The reader of the records going away ends the log quietly, as for any filter; a full
    // disk stops only what it holds. The state's events of these records go out with them.
    const auto write = [&] {
        fileBytes += static_cast<std::int64_t>(out.size());
        outputs.writeRecords(out.view());
        out.clear();
        takeStateEvents();
        if (outputs.finished())
            finishWith(outputs.readerGone() && !failedAny() ? 0 : 1);
    };
    // A gap or a resume: among the records of a JSON Lines log, and in the events file, after
    // the state's events before it.
    const auto writeEvent = [&](const std::string& line) {
        if (o.format == vantor::OutputFormat::JsonLines) {
            out.append(line);
            write();
        }
        takeStateEvents();
        if (publisher)
            publisher->publishEvent(line);
        writeEvents(line);
    };
    const auto rotateFiles = [&](std::int64_t now) {
        // Names sort by time; a clock that has not moved on gets the next millisecond.
        std::int64_t at = std::max(now, fileStart);
        QString next = rotatedName(o.output, at);
        while (next <= fileName) {
            at += 1000;
            next = rotatedName(o.output, at);
        }
        fileStart = at;
        fileBytes = 0;
        fileName = next;
        QString problem;
        if (outputs.writingRecords()) {
            vantor::OutputFile file = vantor::openOutput(next, -1, problem);
            outputs.switchRecords(std::move(file), problem);
            const std::string head = vantor::header(o.format);
            fileBytes += static_cast<std::int64_t>(head.size());
            outputs.writeRecords(head);
        }
        if (rotatesRaw(o) && outputs.writingRaw()) {
            vantor::OutputFile file = vantor::openOutput(rotatedName(o.raw, at), -1, problem);
            outputs.switchRaw(std::move(file), problem);
            outputs.writeRaw(captureHeader(vantor::CaptureStart{at, vantor::utcOffsetAt(at)}));
        }
        if (outputs.finished())
            finishWith(1);
    };
    const auto take = [&] {
        if (status >= 0 || !(net ? net->isOpen() : comm.isOpen()))
            return;
        const QByteArray bytes = net ? net->readAll() : comm.readAll();
        if (bytes.isEmpty())
            return;
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const std::int64_t now = vantor::utcMicrosNow();
        tell(tally.arrived(view.size(), sinceStart.elapsed()));
        if (tee)
            tee->pass(view);
        if (publisher)
            publisher->bytes(view, now);
        const std::uint64_t fedBefore = fed;
        fed += view.size();
        const bool made = log->feedTimed(view, now, out) > 0;
        if (made)
            startOutputs();
        // A rotation cuts the stream where the last packet decoded ends: this read's records
        // and the bytes before the cut close the old files; the rest begins the new capture,
        // so each capture decodes to its own CSV's records.
        const bool rotateNow = made && o.rotate() &&
                               ((o.rotateBytes && fileBytes + std::int64_t(out.size()) >= *o.rotateBytes) ||
                                (o.rotateMillis && now - fileStart >= *o.rotateMillis * 1000));
        std::size_t cut = view.size();
        if (rotateNow)
            cut = static_cast<std::size_t>(std::clamp<std::uint64_t>(log->lastPacketEnd(), fedBefore, fed) - fedBefore);
        const auto writeRawPart = [&](std::string_view part) {
            if (part.empty())
                return;
            rawRecord.clear();
            vantor::appendTimedRecord(rawRecord, now, part);
            outputs.writeRaw(rawRecord);
        };
        writeRawPart(view.substr(0, cut));
        if (outputs.finished()) {
            finishWith(1);
            return;
        }
        if (made)
            write();
        if (rotateNow && status < 0) {
            rotateFiles(now);
            writeRawPart(view.substr(cut));
        }
    };
    // The last packet before the end has no character after it: decode it all the same.
    const auto end = [&](int code) {
        take();
        if (status >= 0)
            return;
        if (log->finish({}, out) > 0)
            startOutputs();
        write();
        tally.logged(log->packets());
        if (!o.quiet)
            std::fprintf(stderr, "vantor-log: %s\n", qPrintable(tally.summary(sinceStart.elapsed())));
        finishWith(failedAny() ? 1 : code);
    };
    write();

    std::int64_t lostAt = 0;
    // The same device back under its name, opened again with the same line settings.
    vantor::core::PortReopener reopener([&] { comm.open(); });
    QObject::connect(&reopener, &vantor::core::PortReopener::notOpenedYet, &app, [&](const QString& reason) {
        std::fprintf(stderr, "vantor-log: COM%d is back but cannot be opened yet: %s\n", o.port, qPrintable(reason));
    });
    QObject::connect(&reopener, &vantor::core::PortReopener::reopened, &app, [&] {
        if (status >= 0)
            return;
        device = comm.device();
        tally.back(device, sinceStart.elapsed());
        const std::int64_t now = vantor::utcMicrosNow();
        const double gapSeconds = double(now - lostAt) / 1e6;
        std::fprintf(stderr, "vantor-log: COM%d (%s) is back after %.1f s; logging on\n", o.port, qPrintable(device),
                     gapSeconds);
        writeEvent(eventLine("resume", now, o.port, device, {{"gap s", QByteArray::number(gapSeconds, 'f', 3).toStdString()}}));
        take();
    });
    QObject::connect(&reopener, &vantor::core::PortReopener::otherDevice, &app, [&](const vantor::core::PortIdentity& other) {
        std::fprintf(stderr,
                     "vantor-log: COM%d now leads to another device (%s), not the one logged (%s); it is not "
                     "opened, the wait goes on\n",
                     o.port, qPrintable(other.words()), qPrintable(identity.words()));
        writeEvent(eventLine("other device", vantor::utcMicrosNow(), o.port, other.device,
                             {{"seen", jsonText(other.words())}, {"waiting for", jsonText(identity.words())}}));
    });

    const auto lose = [&](const QString& reason) {
        if (!o.resume) {
            std::fprintf(stderr, "vantor-log: %s (%s) went away: %s\n", qPrintable(source), qPrintable(device),
                         qPrintable(reason));
            end(1);
            return;
        }
        std::fprintf(stderr, "vantor-log: %s (%s) went away: %s; waiting for it to come back (Ctrl-C ends)\n",
                     qPrintable(source), qPrintable(device), qPrintable(reason));
        if (log->finish({}, out) > 0)
            startOutputs();
        write();
        tally.logged(log->packets());
        tally.lost(sinceStart.elapsed());
        log = newLog();
        fed = 0;
        if (publisher)
            publisher->lineLost();
        lostAt = vantor::utcMicrosNow();
        writeEvent(eventLine("gap", lostAt, source, device, {{"reason", jsonText(reason)}}));
        if (status < 0 && !net)
            reopener.start(o.port, o.portsDir, identity);
    };
    QObject::connect(&comm, &vantor::core::SerialPort::received, &app, take);
    QObject::connect(&comm, &vantor::core::SerialPort::portLost, &app, lose);
    // A network source tries again by itself; the gap ends when it is reached again.
    QString netProblem;
    if (net) {
        QObject::connect(net.get(), &vantor::NetworkSource::received, &app, take);
        QObject::connect(net.get(), &vantor::NetworkSource::lost, &app, lose);
        QObject::connect(net.get(), &vantor::NetworkSource::warning, &app,
                         [](const QString& w) { std::fprintf(stderr, "vantor-log: warning: %s\n", qPrintable(w)); });
        QObject::connect(net.get(), &vantor::NetworkSource::refused, &app, [&](const QString& why) {
            std::fprintf(stderr, "vantor-log: %s refused: %s\n", qPrintable(source), qPrintable(why));
            end(2);
        });
        QObject::connect(net.get(), &vantor::NetworkSource::notReached, &app, [&](const QString& why) {
            if (why != netProblem)
                std::fprintf(stderr, "vantor-log: %s cannot be reached yet: %s; trying again (Ctrl-C ends)\n",
                             qPrintable(source), qPrintable(why));
            netProblem = why;
        });
        QObject::connect(net.get(), &vantor::NetworkSource::opened, &app, [&] {
            if (status >= 0)
                return;
            netProblem.clear();
            device = net->peer();
            tally.back(device, sinceStart.elapsed());
            const std::int64_t now = vantor::utcMicrosNow();
            const double gapSeconds = double(now - lostAt) / 1e6;
            std::fprintf(stderr, "vantor-log: %s (%s) is back after %.1f s; logging on\n", qPrintable(source),
                         qPrintable(device), gapSeconds);
            writeEvent(
                eventLine("resume", now, source, device, {{"gap s", QByteArray::number(gapSeconds, 'f', 3).toStdString()}}));
            take();
        });
    }

    QObject::connect(&stopSignals, &vantor::core::SignalPipe::caught, &app, [&] { end(0); });
    if (o.duration)  // from the start, a wait for the network source included
        QTimer::singleShot(std::chrono::milliseconds(std::max<std::int64_t>(0, *o.duration - sinceStart.elapsed())), &app,
                           [&] { end(0); });
    if (publisher)
        QObject::connect(publisher.get(), &vantor::RecordPublisher::refused, &app, [&](const QString& reason) {
            std::fprintf(stderr, "vantor-log: %s\n", qPrintable(reason));
            end(2);
        });
    if (stopSignals.wasCaught())  // a signal before the connection was there
        return 0;
    if (status >= 0)  // the header could not be written
        return status;
    if (net)
        take();  // what came while the first connection was being made
    const int code = app.exec();
    if (publisher)
        publisher->finish(kPublishFinishMs);
    return code;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor that would take a closed one's number.
    const vantor::core::ClosedStreams closed = vantor::core::openClosedStandardStreams();
    // The lab's page draws timelines, and fonts need a QGuiApplication (offscreen: no display).
    const std::unique_ptr<QCoreApplication> application = vantor::LabServer::application(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("vantor-log"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options options = parse(vantor::core::decodedArguments(argc, argv));
    if (options.listPorts) {
        const auto ports = vantor::core::listPorts(options.portsDir, vantor::core::systemPortLocations());
        for (const QString& line : vantor::core::portListingLines(ports))
            std::printf("%s\n", qPrintable(line));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    vantor::refuseClosedOutput(closed.output, {options.output.isEmpty() ? QStringLiteral("-") : options.output, options.raw});
    // Interrupting, so that a blocking read of standard input returns at Ctrl-C.
    vantor::core::SignalPipe stopSignals({SIGINT, SIGTERM, SIGHUP}, vantor::core::SignalPipe::Interrupted::Fail);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a write error instead

    if (const auto& lab = options.network.collect)
        return vantor::LabCollector::run(app, stopSignals, options.network.mqtt, *lab,
                                         {options.network.outputDir, options.format, options.rotateBytes, options.rotateMillis,
                                          &rotatedName, options.network.serve},
                                         options.duration, options.quiet);
    const int inFd = options.input.isEmpty() || options.network.source ? -1 : openInput(options.input);
    return inFd >= 0 ? logCapture(stopSignals, inFd, options) : logPort(app, stopSignals, options);
}
