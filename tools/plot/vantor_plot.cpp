// vantor-plot: draws a capture of a Vantor module's DEBUG packets as a timeline of the wash
// programme, to an SVG or PNG file or in a window, or live from a port or a network source.
#include "command_line.h"
#include "mqtt_options.h"
#include "network_source.h"
#include "path_bytes.h"
#include "plot_live.h"
#include "plot_load.h"
#include "plot_render.h"
#include "plot_window.h"
#include "rule_marks.h"
#include "rules_file.h"
#include "standard_streams.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using vantor::fail;
using vantor::parseOrExit;
using vantor::usageError;

// The checked command line. Just one source is set: network, a port above 0, or input as a file or
// standard input. With a network source, input still holds the address as typed, so network has to
// be tested first. A live source never comes with output or rules, since parse() refuses those
// pairs.
struct Options {
    QString input;
    std::optional<vantor::core::SourceAddress> network;  // --input tcp:// or mqtt://: drawn live
    vantor::MqttSettings mqtt;
    int port = 0;  // 0: no port
    QString portsDir;
    QString output;
    vantor::ExportOptions image;
    vantor::LaneOptions lanes;
    QString title;
    std::optional<vantor::core::RuleSet> rules;  // --rules: judged here, else a log's rule events
};

// Checks the whole command line before any capture is read or port opened, so a mistake costs no
// loading time. The checks build on each other: later ones take for granted that there is exactly
// one source.
Options parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws the DEBUG packets of a Vantor module as a timeline: temperature with the heater's spans,\n"
                       "wash mode and sub-mode, minutes and loops, the W0 flags, the door, and registers on request.\n"
                       "Reads a timed capture (vantor-log --raw), plain raw bytes, or vantor-log's CSV or JSON Lines,\n"
                       "told apart by their content, or a port live. Without --output it opens a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption input(
        QStringLiteral("input"),
        QStringLiteral(
            "Draw this capture: timed, raw, CSV or JSON Lines (- for standard input). The port's gaps in a "
            "log are drawn as gaps: a JSON Lines log's own, a CSV's from the events file beside it "
            "(run.csv or run-<start>.csv: run.events.jsonl). Or draw live, in a window, from "
            "tcp://HOST:PORT (a ser2net raw port), rfc2217://HOST:PORT (a ser2net telnet(rfc2217) port) or mqtt://HOST[:PORT]/TOPIC (a rig's raw stream), "
            "reconnecting by itself; the time away is a gap."),
        QStringLiteral("file|url"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Draw COM<n> live, resolved as the monitor does. When the port goes away, "
                                                 "the same device is waited for and drawn on; the time away is a gap."),
                                  QStringLiteral("n"));
    const QCommandLineOption portsDir(QStringLiteral("ports-dir"),
                                      QStringLiteral("Folder of COMn links (default %1).").arg(vantor::core::defaultPortsDir()),
                                      QStringLiteral("dir"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Write the timeline to this .svg or .png instead of opening a window."),
                                    QStringLiteral("file"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Pixels of the image, WIDTHxHEIGHT (default 1600x1000)."),
                                  QStringLiteral("size"));
    const QCommandLineOption dpi(QStringLiteral("dpi"),
                                 QStringLiteral("Dots per inch (default 96); more draws the same page sharper."),
                                 QStringLiteral("n"));
    const QCommandLineOption lane(QStringLiteral("lane"),
                                  QStringLiteral("Also draw this register, e.g. B5 or W3 (may be repeated)."),
                                  QStringLiteral("register"));
    const QCommandLineOption unnamed(QStringLiteral("unnamed-flags"),
                                     QStringLiteral("Also draw the W0 flags the monitor names n/a."));
    const QCommandLineOption title(
        QStringLiteral("title"), QStringLiteral("Heading of the timeline (default: the file's name)."), QStringLiteral("text"));
    const QCommandLineOption rules(
        QStringLiteral("rules"),
        QStringLiteral("Judge the capture by these rules (as vantor-check does) and mark each violation over its packets "
                       "with the rule's line. Without it, the violations vantor-log --rules wrote among a log's events "
                       "(the file beside a CSV, a JSON Lines log's own records) are marked. A bad rules file ends the "
                       "program with status 2."),
        QStringLiteral("file"));
    parser.addOptions({input, port, portsDir, output, size, dpi, lane, unnamed, title, rules});
    vantor::MqttOptions mqtt;
    parser.addOptions(mqtt.options());

    // The code after each call counts on it not returning; the lane loop, for one, would otherwise
    // store a negative register.
    const auto usage = [&](const QString& message) { usageError(parser, message); };
    parseOrExit(parser, arguments);
    // Equal means both or neither were given, and both cases are refused by the one test.
    if (parser.isSet(port) == parser.isSet(input))
        usage(QStringLiteral("give one of --input and --port"));
    if (parser.isSet(port) && parser.isSet(output))
        usage(QStringLiteral("--port draws in a window; to draw a file, record with vantor-log --raw and plot that"));

    Options o;
    // An empty --input is left for the check further down, which names the option that lacks its
    // file.
    if (parser.isSet(input) && !parser.value(input).isEmpty())
        o.network = vantor::networkInputOrExit(parser, parser.value(input));
    if (o.network && parser.isSet(output))
        usage(QStringLiteral("a network source draws in a window; to draw a file, record with vantor-log --raw and plot that"));
    // Broker settings are read only for an MQTT address. With any other source, a broker option is
    // an error instead of being silently ignored.
    if (o.network && o.network->kind == vantor::core::SourceAddress::Kind::Mqtt)
        o.mqtt = mqtt.settingsOrExit(parser, *o.network);
    else if (mqtt.anySet(parser))
        usage(QStringLiteral("--credentials, --cafile and --client-id apply to a broker: --input mqtt://HOST/TOPIC"));
    bool ok = false;
    if (parser.isSet(port)) {
        // Text that is not a number clears ok. Elsewhere 0 stands for no port, so a valid port has
        // to be above it.
        o.port = parser.value(port).toInt(&ok);
        if (!ok || o.port < vantor::core::kLowestPort || o.port > vantor::core::kHighestPort)
            usage(QStringLiteral("--port takes a number from 1 to %1").arg(vantor::core::kHighestPort));
    }
    o.portsDir = parser.isSet(portsDir) ? parser.value(portsDir) : vantor::core::defaultPortsDir();
    o.input = parser.value(input);
    o.output = parser.value(output);
    // An empty --output= must stop here: runHeadless() has already taken it for a drawing to a
    // file, while main() would see an empty name and go on to open a window.
    for (const auto* option : {&input, &output})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            usage(QStringLiteral("--%1 needs a file").arg(option->names().first()));
    // nullopt keeps an option that was not given apart from one given with an empty value. The
    // image options keep their defaults where nothing was given.
    if (const QString problem = vantor::readExportArguments(
            o.output.isEmpty() ? std::nullopt : std::optional<QString>(o.output),
            parser.isSet(size) ? std::optional<QString>(parser.value(size)) : std::nullopt,
            parser.isSet(dpi) ? std::optional<QString>(parser.value(dpi)) : std::nullopt, o.image);
        !problem.isEmpty())
        usage(problem);
    // Registers are kept in the order given, and a repeated one is not filtered out here.
    for (const QString& name : parser.values(lane)) {
        const int r = vantor::registerByName(name.trimmed());
        if (r < 0)
            usage(QStringLiteral("--lane takes a register: DIRS, PINS-out, PINS-in, B0 to B13 or W0 to W6, not \"%1\"")
                      .arg(name));
        o.lanes.registers.push_back(r);
    }
    o.lanes.unnamedFlags = parser.isSet(unnamed);
    // The rules are read now, so a bad file ends the program with status 2 before the capture is
    // loaded.
    if (parser.isSet(rules)) {
        if (o.port > 0 || o.network)
            usage(QStringLiteral("--rules marks a recorded run: judge a live port with vantor-log --rules"));
        vantor::core::RuleSet set;
        QString error;
        if (!vantor::readRulesFile(parser.value(rules), set, error))
            fail(error, 2);
        o.rules = std::move(set);
    }
    // The first case that fits wins: an explicit title, then the port, the network address,
    // standard input, and last the file's name without its folder, so logs/run.csv is headed
    // run.csv.
    o.title = parser.isSet(title)             ? parser.value(title)
              : o.port > 0                    ? QStringLiteral("COM%1").arg(o.port)
              : o.network                     ? o.network->text()
              : o.input == QLatin1String("-") ? QStringLiteral("standard input")
                                              : QFileInfo(o.input).fileName();
    return o;
}

// Headless runs need no display: they draw offscreen unless told otherwise.
bool runHeadless(int argc, char* argv[]) {
    // Looks at the raw arguments because the answer is needed before the application object
    // exists, and so before the real parser can run.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // The 9 characters compared take in the equals sign, so --output=run.svg matches but
        // --outputs does not. Help and version count as headless because they only print and need
        // no window.
        if (std::strcmp(a, "--output") == 0 || std::strncmp(a, "--output=", 9) == 0 || std::strcmp(a, "--help") == 0 ||
            std::strcmp(a, "-h") == 0 || std::strcmp(a, "--version") == 0 || std::strcmp(a, "-v") == 0)
            return true;
    }
    return false;
}

// The capture, or the end of the program with the reason; what was skipped is told on the
// way, and kept in warnings for the window to show.
// The rules' violations are marked on it: judged here with --rules, else read from the log's
// events.
vantor::PlotData load(const Options& o, QStringList& warnings) {
    // Collecting starts before the capture is loaded, since the packets are handed over only as
    // they are added and could not be gathered afterwards.
    vantor::PlotData data;
    vantor::RunPackets run;
    run.follow(data);
    QString error;
    const bool ok = vantor::loadCapture(o.input, data, error, warnings);
    // The callback points at run, which ends with this function, while data is returned and lives
    // on. It must be cleared before then.
    data.sampleAdded = nullptr;
    // Rules given on the command line replace the log's own events, so a violation is not marked
    // from both sources.
    if (ok && o.rules)
        vantor::markRuleViolations(run, *o.rules, data);
    else if (ok)
        vantor::markRuleEvents(o.input, run, data, warnings);
    // Printed before the failure check, so what was skipped is still told when loading fails in
    // the end.
    for (const QString& w : warnings)
        std::fprintf(stderr, "vantor-plot: %s: %s\n", qPrintable(o.input), qPrintable(w));
    if (!ok)
        fail(error);
    return data;
}

}  // namespace

// Runs in one of two ways: with --output it loads, draws one image and returns without an event
// loop; otherwise it opens the window, filled from a capture or empty and fed by a live source.
// The platform has to be settled before the application object is made, and the arguments are
// parsed after it, once Qt has taken its own out.
int main(int argc, char* argv[]) {
    // Before anything opens a descriptor that would take a closed one's number.
    vantor::core::openClosedStandardStreams();
    const bool headless = runHeadless(argc, argv);
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    // Qt reads this variable while the application object is constructed. A platform the user
    // chose is left alone.
    if (headless && !platformChosen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a display Qt would abort while starting; say what to do instead.
    if (!headless && !platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "vantor-plot: no display to open a window on; draw to a file with --output FILE.svg or FILE.png\n");
        return 1;
    }
    // Drawing to a file needs only fonts and painting; the window's widgets need a full
    // QApplication.
    std::unique_ptr<QGuiApplication> app(headless ? new QGuiApplication(argc, argv) : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("vantor-plot"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    // What the application object left of the arguments, their bytes kept.
    const Options o = parse(vantor::core::decodedArguments(argc, argv));

    QStringList warnings;
    if (!o.output.isEmpty()) {
        const vantor::PlotData data = load(o, warnings);
        QString error;
        // The file shows the whole run, unlike an export from the window, which keeps the zoomed
        // range.
        const auto lanes = vantor::buildLanes(data, o.lanes);
        if (!vantor::exportPlot(o.output, data, lanes, vantor::wholeRange(data), vantor::PlotText{o.title}, o.image, error))
            fail(error);
        return 0;
    }

    // A live source starts with empty data. A capture is loaded before the window is built, so a
    // failed load ends the program without a window appearing.
    vantor::PlotWindow window(o.port > 0 || o.network ? vantor::PlotData() : load(o, warnings), o.lanes, o.title);
    if (!warnings.isEmpty())
        window.showStatus(warnings.join(QStringLiteral("; ")));
    // Declared after window so that it is destroyed first: it works on the data that the window
    // owns.
    std::unique_ptr<vantor::PlotLive> live;
    // What is drawn live, in the messages: the port, or the network address.
    const QString name = o.network ? o.network->text() : QStringLiteral("COM%1").arg(o.port);
    // Each turn told once, in the status line and on standard error alike.
    const auto tell = [&window](const QString& message) {
        window.showStatus(message);
        std::fprintf(stderr, "vantor-plot: %s\n", qPrintable(message));
    };
    if (o.network) {
        live = std::make_unique<vantor::PlotLive>(window.data());
        window.showStatus(QStringLiteral("Connecting to %1").arg(name));
        // Both handlers are connected before openNetwork(), so that neither an early success nor
        // an early failure goes unseen.
        QObject::connect(live.get(), &vantor::PlotLive::connected, &window,
                         [&] { window.showStatus(QStringLiteral("Drawing %1 (%2) live").arg(name, live->device())); });
        // Tried again and again: each new reason told once.
        auto told = std::make_shared<QString>();
        // The last reason is shared with the handler because the handler outlives this block.
        // Reasons A, A, B, A are told as A, B, A: only a repeat of the latest one is held back.
        QObject::connect(live.get(), &vantor::PlotLive::notReached, &window, [&, tell, told](const QString& reason) {
            if (reason != *told)
                tell(QStringLiteral("cannot reach %1: %2; trying again").arg(name, reason));
            *told = reason;
        });
        live->openNetwork(*o.network, o.mqtt);
    }
    if (o.port > 0) {
        live = std::make_unique<vantor::PlotLive>(window.data());
        // A port that cannot be opened at the start ends the program, unlike a network source,
        // which keeps trying, or a port lost later.
        try {
            live->open(o.port, o.portsDir);
        } catch (const vantor::core::CommError& e) {
            fail(QStringLiteral("cannot open COM%1: %2").arg(o.port).arg(e.detail()));
        }
        window.showStatus(QStringLiteral("Drawing COM%1 (%2) live").arg(o.port).arg(live->device()));
    }
    if (live) {
        // The window is refreshed first, so the lanes and readout match the data by the time the
        // counts appear. This also runs while waiting, when the message about the lost source must
        // not be overwritten by counts.
        QObject::connect(live.get(), &vantor::PlotLive::dataChanged, &window, [&] {
            window.dataChanged();
            if (live->isWaiting())
                return;  // the status says what is waited for
            const std::size_t gaps = window.data().gaps().size();
            window.showStatus(QStringLiteral("%1 (%2): %3 packets%4")
                                  .arg(name, live->device())
                                  .arg(live->packets())
                                  .arg(gaps == 0   ? QString()
                                       : gaps == 1 ? QStringLiteral(", 1 gap")
                                                   : QStringLiteral(", %1 gaps").arg(gaps)));
        });
        // The flag tells whether a return is possible at all; the message promises a wait only
        // when there is one.
        QObject::connect(live.get(), &vantor::PlotLive::portLost, &window, [&, tell](const QString& reason, bool waiting) {
            tell(waiting
                     ? QStringLiteral("%1 (%2) went away: %3; waiting for it to come back").arg(name, live->device(), reason)
                     : QStringLiteral("%1 (%2) went away: %3; a pseudo-terminal linked by hand cannot come back")
                           .arg(name, live->device(), reason));
        });
        QObject::connect(live.get(), &vantor::PlotLive::portBack, &window, [&, tell](double gapSeconds) {
            // The time away is shown with one decimal, so 12.34 becomes 12.3 s.
            tell(QStringLiteral("%1 (%2) is back after %3 s; drawing on").arg(name, live->device()).arg(gapSeconds, 0, 'f', 1));
        });
        // A different device under the same name is reported and not drawn, so that two devices'
        // packets do not mix in one timeline.
        QObject::connect(live.get(), &vantor::PlotLive::otherDevice, &window,
                         [&, tell](const vantor::core::PortIdentity& other) {
            tell(QStringLiteral("%1 now leads to another device (%2), not the one drawn (%3); it is not opened, the "
                                "wait goes on")
                     .arg(name, other.words(), live->identity().words()));
        });
        QObject::connect(live.get(), &vantor::PlotLive::notOpenedYet, &window, [&, tell](const QString& reason) {
            tell(QStringLiteral("%1 is back but cannot be opened yet: %2").arg(name, reason));
        });
    }
    window.show();
    // The handlers above refer to locals of main(), which stay alive because the event loop runs
    // inside this call.
    return app->exec();
}
