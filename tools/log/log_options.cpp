/*
 * Turns the logger's command line into a LogOptions, or ends the program with a usage error when a
 * value is bad or two options contradict each other. parseLogOptions registers the options,
 * rewrites a bare --tee and parses; then readSources, checkFiles and readTimesAndFormat each fill
 * a part of the same LogOptions. Their order matters: readSources finds out whether the input is a
 * capture read to its end and stores the file names, and the two after it build on both. The
 * helpers before them judge files and devices by stat and by path, without opening them.
 */
#include "log_options.h"

#include "influx_options.h"

#include "command_line.h"
#include "output_file.h"
#include "path_bytes.h"
#include "port_names.h"
#include "quantity_text.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace vantor {

namespace {

using vantor::parseOrExit;
using vantor::shown;
using vantor::usageError;

// Compared with whole arguments in withTeeValue, so --tee=5 is left as it is there.
const QString kTeeOption = QStringLiteral("--tee");
// Not a number, so it cannot be mistaken for a port the user asked for.
const QString kTeeAnyNumber = QStringLiteral("lowest");

// A device (/dev/full), a FIFO or a folder has no "beside" to put a file in.
bool isRegularOrNew(const QString& name) {
    struct stat st {};
    // stat follows links: a link to a regular file counts as regular, and a dangling link gives
    // ENOENT and counts as new. With any other error, such as a folder that may not be searched,
    // the answer is false.
    if (::stat(vantor::core::encodePath(name).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// Where a CSV log's port events go without --events: beside it, run.csv -> run.events.jsonl.
QString eventsBeside(const QString& output) {
    QString base = output;
    // The ending is matched in any case, so RUN.CSV gives RUN.events.jsonl. A name with another
    // ending keeps it: run.txt gives run.txt.events.jsonl.
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".events.jsonl");
}

// --tee takes an optional number, which the parser cannot express: a bare --tee becomes
// --tee=lowest.
QStringList withTeeValue(QStringList arguments) {
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != kTeeOption)
            continue;
        // Stays false when --tee is the last argument. "--tee 5" is left for the parser to join;
        // "--tee --quiet" becomes "--tee=lowest --quiet", as the parser would otherwise take
        // --quiet for the value of --tee.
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
    // Empty when the file does not exist, which is usual for an output about to be created.
    const QString full = info.canonicalFilePath();
    if (!full.isEmpty())
        return full;
    // For a new file the folder is resolved and the name put behind it, so two ways through links
    // to one folder still give one name. When the folder does not exist either, the absolute path
    // is only tidied of "." and "..".
    const QString dir = info.absoluteDir().canonicalPath();
    return dir.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : dir + QLatin1Char('/') + info.fileName();
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    // Device and inode also match two hard links to one file, which differ as paths. Both files
    // must exist for this; if either is missing, the names decide.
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
    // The link leads to the device's class: /dev/ttyS0 is 4:64, and /sys/dev/char/4:64/subsystem
    // resolves to /sys/class/tty. When there is no such entry the path is empty and the answer is
    // false.
    const QString subsystem =
        QFileInfo(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(kind).arg(minor(st.st_rdev))).canonicalFilePath();
    return subsystem.endsWith(QLatin1String("/class/tty"));
}

// The COMn of portsDir that leads to device, 0 when none does.
int portLeadingTo(const QString& device, const QString& portsDir) {
    // Empty when the device does not exist. The loop then does not run, since a missing COMn link
    // resolves to an empty path too and would look like a match. With several links to one device
    // the lowest number is returned.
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
    // "-" has no path to stat, so the open descriptor is asked instead. A pipe or a redirected
    // file on standard input is no terminal and passes. When stat fails the function returns
    // without a word, so a missing file is not reported here.
    const bool standard = input == QLatin1String("-");
    if ((standard ? ::fstat(STDIN_FILENO, &st) : ::stat(vantor::core::encodePath(input).constData(), &st)) != 0 ||
        !isTerminal(st))
        return;
    // No link is looked for behind standard input; 0 leads to the general advice with --port N
    // below.
    const int n = standard ? 0 : portLeadingTo(input, portsDir);
    // With a link the advice can be typed as it stands, such as "--port 3 (COM3 leads to it)";
    // without one it names the folder where a link has to be made.
    const QString how = n > 0 ? QStringLiteral("--port %1 (COM%1 leads to it)").arg(n)
                              : QStringLiteral("--port N, with a link COMN to it in %1").arg(shown(portsDir));
    usageError(parser, QStringLiteral("%1 is a terminal, not a capture: read a port with %2, which claims it for one "
                                      "reader and sets its line (4800 8N1, DTR on, RTS off)")
                           .arg(standard ? QStringLiteral("standard input") : shown(input), how));
}

// Records and raw bytes mixed in one stream would be neither.
void refuseTwoOnStandardOutput(const QCommandLineParser& parser, const QString& output, const QString& raw) {
    // An empty output means the records go to standard output, so --raw - clashes with a missing
    // --output as well as with --output -. The two cases get different messages because the user
    // has to change different things.
    if (vantor::isStandardStream(raw) && (output.isEmpty() || vantor::isStandardStream(output)))
        usageError(parser, output.isEmpty()
                               ? QStringLiteral("--raw - and the records would both go to standard output; give --output FILE")
                               : QStringLiteral("--output - and --raw - cannot both be standard output"));
}

// Shown by --help as it stands, with its line breaks set by hand. The columns, topics and exit
// statuses it lists are produced by other code, so a change there has to be repeated here.
QString description() {
    return QStringLiteral("Logs the DEBUG packets of a Vantor module, one record per packet, as CSV (RFC 4180, CRLF\n"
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
                          "  BASE/raw       the bytes read, the reads of at most 100 ms in one message, each\n"
                          "                 with its arrival time (the payload's layout is in the README)\n"
                          "  BASE/events    the events, \"seq\" and \"run\" first\n"
                          "  BASE/alarms    with --rules, each violation: \"seq\", \"run\", \"rule\", \"line\",\n"
                          "                 \"start\", \"end\", ... \"values\"; not retained\n"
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
                          "broker that refuses the credentials, or a --rules file that cannot be read or holds a bad\n"
                          "rule (FILE:LINE:COLUMN).");
}

// Holds the option objects, so that registering an option and asking for it later use the same
// object and no name is spelled twice.
struct LogOptionNames {
    QCommandLineOption port, portsDir, input, output, raw, format, tee, quiet, noResume, events, duration, rotate, listPorts,
        rules;
};

// The initialisers have to keep the order in which LogOptionNames declares its members, as C++
// demands of designated ones. An option with a value name as its last argument takes a value;
// quiet, noResume and listPorts have none and are plain switches.
LogOptionNames optionNames() {
    return {
        .port = QCommandLineOption(QStringLiteral("port"), QStringLiteral("Read COM<n>, resolved as the monitor does."),
                                   QStringLiteral("n")),
        .portsDir = QCommandLineOption(
            QStringLiteral("ports-dir"),
            QStringLiteral("Folder of COMn links (default %1).").arg(vantor::core::defaultPortsDir()), QStringLiteral("dir")),
        .input = QCommandLineOption(
            QStringLiteral("input"),
            QStringLiteral(
                "Read a capture instead (- for standard input): a timed capture (--raw) or plain raw bytes, told apart by their content. Ends with a summary on standard error; fails when the bytes hold no packet. Or read the module over the network, as a live port: tcp://HOST:PORT (a ser2net raw port), rfc2217://HOST:PORT (a ser2net telnet(rfc2217) port, set to 4800 8N1, DTR on, RTS off) or mqtt://HOST[:PORT]/TOPIC (the raw stream vantor-log --publish sends; TOPIC as given to --publish, or its .../raw)."),
            QStringLiteral("file|url")),
        .output = QCommandLineOption(
            QStringLiteral("output"),
            QStringLiteral(
                "Write the records here instead of standard output (- for standard output). An existing file is replaced at the run's first packet (as --raw and --events are), unless another program is writing it."),
            QStringLiteral("file")),
        .raw = QCommandLineOption(
            QStringLiteral("raw"),
            QStringLiteral(
                "Also record what arrives here as a timed capture (pcapng: every read with its arrival time), for vantor-sim --replay, vantor-plot and --input; with --input, a copy of the input (- for standard output, with --output FILE)."),
            QStringLiteral("file")),
        .format = QCommandLineOption(QStringLiteral("format"), QStringLiteral("csv (default) or jsonl."),
                                     QStringLiteral("csv|jsonl")),
        .tee = QCommandLineOption(
            QStringLiteral("tee"),
            QStringLiteral("With --port or a network --input: also pass every byte read on, unchanged, to a new "
                           "virtual port COM<n> for the monitor (n optional: the lowest free number). Bytes its "
                           "reader does not take are dropped and counted; the log loses none."),
            QStringLiteral("n")),
        .quiet = QCommandLineOption(
            QStringLiteral("quiet"),
            QStringLiteral("No summary line at the end (of a capture, or of a live run at Ctrl-C or --duration).")),
        .noResume = QCommandLineOption(
            QStringLiteral("no-resume"),
            QStringLiteral("With --port or a network --input: end with status 1 when the source goes away (or, from the "
                           "network, cannot be reached at the start), instead of waiting for it to come back and logging on.")),
        .events = QCommandLineOption(
            QStringLiteral("events"),
            QStringLiteral(
                "Write the events here as JSON Lines (- for standard output): one record per change of the state "
                "from one packet to the next (wash mode, sub-mode, heating, door open, each flag, each other "
                "PINS-out bit) with the packet's time fields, and from a port or a network source each gap (it went "
                "away) and resume. Without this option a CSV log of a port or a network source to a file has the gaps and resumes beside it "
                "(run.csv: run.events.jsonl), and a JSON Lines log has them among its records."),
            QStringLiteral("file")),
        .duration = QCommandLineOption(
            QStringLiteral("duration"),
            QStringLiteral(
                "With --port or a network --input: end after this long, with status 0 (90s, 15m, 8h; a bare number is seconds)."),
            QStringLiteral("time")),
        .rotate = QCommandLineOption(
            QStringLiteral("rotate"),
            QStringLiteral(
                "With --port or a network --input, and --output FILE: go on in a new file (and a new --raw capture) once a file holds "
                "SIZE (512B, 64K, 100M, 2G) or has run for TIME (10s, 15m, 1h), at a packet boundary; a bare number is "
                "refused. Every file's name carries its start (night-20240301-031209.514.csv), every CSV file has its header."),
            QStringLiteral("size|time")),
        .listPorts = QCommandLineOption(
            QStringLiteral("list-ports"),
            QStringLiteral("List COM1 to COM99 where a device answers: the device, what it is, and who has it open when it "
                           "is busy; then end (status 0).")),
        .rules = QCommandLineOption(
            QStringLiteral("rules"),
            QStringLiteral("Judge the packets as they come by these rules (as vantor-check reads them): each violation, once "
                           "it has ended, is a line on standard error, a \"rule\" event where the gaps go (the events file, "
                           "a JSON Lines log's records) and, with --publish, a message on BASE/alarms. A violation still "
                           "open at the end ends at the last packet. A bad rules file ends the program with status 2 "
                           "before any output is touched."),
            QStringLiteral("file"))};
}

// Which sources, outputs and events file; true when the input is a capture read to its end.
bool readSources(const QCommandLineParser& parser, const LogOptionNames& n, const NetworkLogOptions& network, LogOptions& o) {
    // The checks below go on without a return after usage, because usageError ends the program.
    const auto usage = [&](const QString& message) { usageError(parser, message); };
    if (parser.isSet(n.port) && parser.isSet(n.input))
        usage(QStringLiteral("--port and --input exclude each other"));
    // Read before the other checks, since it tells a network address or a collection from a file,
    // and most of what follows depends on that.
    o.network = network.readOrExit(parser, n.input);
    if (o.network.collect) {
        // A collection writes one file per rig, so options that name a single output, or concern a
        // single line, are refused rather than ignored. --duration, --rotate and --format are not
        // in the list and stay allowed.
        for (const auto* option : {&n.output, &n.raw, &n.events, &n.tee, &n.noResume, &n.rules})
            if (parser.isSet(*option))
                usage(QStringLiteral("--%1 does not apply to a collection: each rig's records go to --output-dir")
                          .arg(option->names().first()));
    }
    // A file is read to its end; a network source is live, as a port is.
    const bool capture = parser.isSet(n.input) && !o.network.source && !o.network.collect;
    // These make sense for a live source: a capture ends by itself and has no line to lose.
    for (const auto* option : {&n.noResume, &n.duration, &n.rotate})
        if (parser.isSet(*option) && capture)
            usage(QStringLiteral("--%1 applies to a port, not to --input").arg(option->names().first()));

    // Without --port the default in LogOptions stays.
    if (parser.isSet(n.port))
        o.port = vantor::portNumberOrExit(parser, n.port);
    o.portsDir = vantor::portsDirOrExit(parser, n.portsDir);
    o.input = parser.value(n.input);
    o.output = parser.value(n.output);
    o.rulesPath = parser.value(n.rules);
    // An empty value, as from an unset shell variable, would otherwise look the same as no --rules
    // at all, and the run would go on unjudged.
    if (parser.isSet(n.rules) && o.rulesPath.isEmpty())
        usage(QStringLiteral("--rules needs a file"));
    o.raw = parser.value(n.raw);
    o.resume = !parser.isSet(n.noResume);
    o.events = parser.value(n.events);
    // Set by the option itself, not by o.events being filled: checkFiles may put a default name
    // there later, and that file is meant for gaps and resumes, without the changes of state.
    o.stateEvents = parser.isSet(n.events);
    // Needs o.portsDir, read above, to find the COM number to advise. A network address is no path
    // and is left out.
    if (capture)
        refuseTerminalInput(parser, o.input, o.portsDir);
    return capture;
}

// The files named: each one once, and standard output for one of them at most.
void checkFiles(const QCommandLineParser& parser, const LogOptionNames& n, bool capture, LogOptions& o) {
    const auto usage = [&](const QString& message) { usageError(parser, message); };
    // An option given with an empty value is an error, because further on an empty name means that
    // the option was not given.
    for (const auto* option : {&n.input, &n.output, &n.raw, &n.events})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            usage(QStringLiteral("--%1 needs a file").arg(option->names().first()));
    // Writing one of them over another would corrupt both.
    if (o.events.isEmpty() && !capture && o.resume && parser.value(n.format) != QLatin1String("jsonl") && !o.output.isEmpty() &&
        !vantor::isStandardStream(o.output) && isRegularOrNew(o.output))
        o.events = eventsBeside(o.output);
    // Pointers into o, not the parser's values, so that the events name derived just above is
    // checked as well: --output run.csv with --raw run.events.jsonl is refused, although --events
    // was not given.
    const std::pair<const QCommandLineOption*, const QString*> files[] = {
        {&n.input, &o.input}, {&n.output, &o.output}, {&n.raw, &o.raw}, {&n.events, &o.events}};
    // Starting j after i compares each pair once, and no file with itself: six comparisons for the
    // four names.
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (std::size_t j = i + 1; j < std::size(files); ++j) {
            const QString& a = *files[i].second;
            const QString& b = *files[j].second;
            // An empty name is an option not in use, and "-" is a stream, not a file. Two uses of
            // standard output are caught below; "-" for both --input and --output is fine, as
            // those are different streams.
            if (a.isEmpty() || b.isEmpty() || a == QLatin1String("-") || b == QLatin1String("-"))
                continue;
            if (sameFile(a, b))
                usage(QStringLiteral("--%1 and --%2 name the same file (%3)")
                          .arg(files[i].first->names().first(), files[j].first->names().first(), shown(b)));
        }
    refuseTwoOnStandardOutput(parser, o.output, o.raw);
    // --events - needs standard output to itself, so it requires --output with a file: without
    // --output the records are already going there.
    if (vantor::isStandardStream(o.events) &&
        (o.output.isEmpty() || vantor::isStandardStream(o.output) || vantor::isStandardStream(o.raw)))
        usage(QStringLiteral("--events - and another output would both go to standard output"));
}

// Runs after checkFiles, which therefore cannot use o.format yet and takes the format from the
// parser. A further value for --format has to be considered in both places.
void readTimesAndFormat(const QCommandLineParser& parser, const LogOptionNames& n, bool capture, LogOptions& o) {
    const auto usage = [&](const QString& message) { usageError(parser, message); };
    if (parser.isSet(n.rotate)) {
        const QString value = parser.value(n.rotate);
        // Refused before either reading is tried, as "100" could be 100 bytes or 100 seconds and a
        // wrong guess would go unnoticed until the files are cut at the wrong places.
        if (vantor::isBareNumber(value))
            usage(QStringLiteral("--rotate takes a unit: \"%1\" could be bytes or seconds; write 10s, 15m or 1h for a "
                                 "length of time, 512B, 4K, 100M or 2G for a size")
                      .arg(value));
        // A size is tried first and a length of time only when that gives nothing, so at most one
        // of the two limits is set here: 100M fills rotateBytes, 1h fills rotateMillis.
        o.rotateBytes = vantor::sizeBytes(value);
        if (!o.rotateBytes)
            o.rotateMillis = vantor::durationMillis(value);
        if (!o.rotate())
            usage(QStringLiteral("--rotate takes a size such as 100M or a length of time such as 1h, not \"%1\"").arg(value));
        // The next file is named after --output, so there has to be a regular or new file. A
        // collection is exempt because it has no --output and names its files itself.
        if (!o.network.collect && (o.output.isEmpty() || vantor::isStandardStream(o.output) || !isRegularOrNew(o.output)))
            usage(QStringLiteral("--rotate needs --output FILE: standard output, a device or a FIFO has no next file"));
    }
    if (parser.isSet(n.duration)) {
        // Unlike --rotate this takes a bare number, as seconds, because a duration cannot be
        // confused with a size.
        o.duration = vantor::durationMillis(parser.value(n.duration));
        if (!o.duration)
            usage(QStringLiteral("--duration takes a length of time such as 90s, 15m or 8h, not \"%1\"")
                      .arg(parser.value(n.duration)));
    }

    if (parser.isSet(n.format)) {
        const QString f = parser.value(n.format);
        // csv is accepted without an assignment, since it is the default; anything else is
        // refused. The comparison is exact, so "CSV" is refused too.
        if (f == QLatin1String("jsonl"))
            o.format = vantor::OutputFormat::JsonLines;
        else if (f != QLatin1String("csv"))
            usage(QStringLiteral("--format takes csv or jsonl"));
    }
    o.quiet = parser.isSet(n.quiet);
    if (parser.isSet(n.tee)) {
        if (capture)
            usage(QStringLiteral("--tee passes a port or a network source on; it does not apply to a file"));
        // The placeholder put in by withTeeValue becomes the marker for the lowest free number.
        // Any other value has to pass as a port number, so --tee=abc ends the program here.
        o.tee = parser.value(n.tee) == kTeeAnyNumber ? kTeeLowestFree : vantor::portNumberOrExit(parser, n.tee);
    }
}

}  // namespace

// Returns only for a command line that passed the checks. Later checks can therefore rely on
// earlier ones, and the caller gets a LogOptions whose parts agree.
LogOptions parseLogOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    parser.addVersionOption();
    // Must live until the last read: the functions below look values up in the parser through
    // these objects.
    const LogOptionNames n = optionNames();
    const NetworkLogOptions network;
    parser.addOptions({n.port, n.portsDir, n.input, n.output, n.raw, n.format, n.tee, n.quiet, n.noResume, n.events, n.duration,
                       n.rotate, n.listPorts, n.rules});
    parser.addOptions(network.options());
    const InfluxOptions influx;
    parser.addOptions(influx.options());
    // The rewriting has to come before parsing, since the parser knows an option either with a
    // value or without one.
    parseOrExit(parser, withTeeValue(arguments));
    LogOptions o;
    // Leaves before the other options are checked, so --list-ports works beside options that would
    // be refused in a run. Only the folder of links is read, as the listing needs it.
    if (parser.isSet(n.listPorts)) {
        o.listPorts = true;
        o.portsDir = vantor::portsDirOrExit(parser, n.portsDir);
        return o;
    }
    const bool capture = readSources(parser, n, network, o);
    o.influx = influx.readOrExit(parser);
    // A capture is refused here, not in readSources, because the influx options are read after it.
    if (o.influx && capture)
        usageError(parser, QStringLiteral("--influx applies to a port, a network --input or a collection, not to a capture"));
    // Needs the names and o.resume from readSources, and may fill in o.events.
    checkFiles(parser, n, capture, o);
    readTimesAndFormat(parser, n, capture, o);
    return o;
}

}  // namespace vantor
