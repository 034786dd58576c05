// vantor-log: logs every DEBUG packet of a Vantor module as a CSV record or a JSON Lines
// object, decoded the way the monitor decodes it, from a serial port or from a capture;
// from a port it can also pass the stream on to a virtual port, so the monitor shows it live.
// A ser2net port or a broker's raw stream given as --input is read as a live port is.
#include "capture_file_sink.h"
#include "comm_error.h"
#include "command_line.h"
#include "events_file_sink.h"
#include "file_rotation.h"
#include "first_connection.h"
#include "influx_sink.h"
#include "lab_collector.h"
#include "lab_server.h"
#include "line_source.h"
#include "live_log.h"
#include "log_options.h"
#include "log_outputs.h"
#include "network_source.h"
#include "output_file.h"
#include "packet_log.h"
#include "packet_pipeline.h"
#include "path_bytes.h"
#include "port_names.h"
#include "publisher_sink.h"
#include "record_file_sink.h"
#include "record_publisher.h"
#include "rotated_name.h"
#include "rule_sink.h"
#include "rules_file.h"
#include "signal_pipe.h"
#include "standard_streams.h"
#include "tee.h"
#include "tee_sink.h"
#include "timed_capture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vantor::fail;
using vantor::shown;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The records and the raw copy, opened only once the source is open, and an existing file
// emptied only once the run has a packet to write (replaceHeld), so a run that fails first
// leaves the files the user had as they were. The capture being read (protect) is refused.
// False with the reason in error.
// With --rotate the first files already carry their start in their names (startMicros).
bool openOutputs(const vantor::LogOptions& o, int protect, vantor::OutputFile& records, vantor::OutputFile& raw, QString& error,
                 std::int64_t startMicros = 0) {
    const QString output = o.output.isEmpty() ? QStringLiteral("-") : o.output;
    records = vantor::openOutput(o.rotate() ? vantor::rotatedName(output, startMicros) : output, protect, error,
                                 vantor::Replace::WhenWritten);
    if (records.fd >= 0 && !o.raw.isEmpty())
        raw = vantor::openOutput(o.rotatesRaw() ? vantor::rotatedName(o.raw, startMicros) : o.raw, protect, error,
                                 vantor::Replace::WhenWritten);
    return records.fd >= 0 && (o.raw.isEmpty() || raw.fd >= 0);
}

// The events file, when there is one; false with the reason in error.
bool openEvents(const vantor::LogOptions& o, vantor::OutputFile& events, QString& error) {
    if (o.events.isEmpty())
        return true;
    events = vantor::openOutput(o.events, -1, error, vantor::Replace::WhenWritten);
    return events.fd >= 0;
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
int logCapture(const vantor::core::SignalPipe& stopSignals, int inFd, const vantor::LogOptions& o) {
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
    std::unique_ptr<vantor::LiveRuleJudge> judge;
    if (!o.rulesPath.isEmpty())
        judge = std::make_unique<vantor::LiveRuleJudge>(o.rules);
    vantor::LogSummary summary;
    const bool ok = vantor::logStream(inFd, records.fd, raw.fd, o.format, stopSignals.caughtFlag(), error, &summary, events.fd,
                                      startOutputs, judge.get());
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

// The sinks of a live log, in the order they take each read: the virtual port and the broker
// get the bytes as they came; then the capture and the records, rotated together; the events.
// Returns the events sink, null without one.
const vantor::EventsFileSink* addLiveSinks(vantor::PacketPipeline& pipeline, const vantor::LogOptions& o,
                                           vantor::LogOutputs& outputs, const vantor::core::CaptureStart& start,
                                           const vantor::LineSource& source, std::unique_ptr<vantor::Tee> tee,
                                           std::unique_ptr<vantor::RecordPublisher> publisher, vantor::OutputFile events) {
    if (tee)
        pipeline.add(std::make_unique<vantor::TeeSink>(std::move(tee)));
    if (publisher)
        pipeline.add(std::make_unique<vantor::PublisherSink>(std::move(publisher)));
    // The store tags the records with the rig as the broker knows it, else with the port.
    if (o.influx)
        pipeline.add(std::make_unique<vantor::InfluxSink>(
            *o.influx,
            (o.network.publish ? o.network.publish->topic.section(QLatin1Char('/'), -1) : source.name()).toStdString(),
            o.quiet));
    // A capture names the line as it is when the capture starts.
    const auto captureHeader = [&source](const vantor::core::CaptureStart& at) {
        return vantor::core::timedCaptureHeader(at, "vantor-log " LUMARET_VERSION,
                                                qPrintable(QStringLiteral("%1 (%2)").arg(source.name(), source.device())));
    };
    std::unique_ptr<vantor::CaptureFileSink> capture;
    if (!o.raw.isEmpty())
        capture = std::make_unique<vantor::CaptureFileSink>(outputs, captureHeader(start));
    auto records = std::make_unique<vantor::RecordFileSink>(outputs, o.format);
    if (o.rotate()) {
        pipeline.add(std::make_unique<vantor::FileRotation>(
            outputs, std::move(records), std::move(capture), o.output, o.rotatesRaw() ? o.raw : QString(),
            vantor::FileRotation::Limits{o.rotateBytes, o.rotateMillis}, captureHeader, start.utcMicros));
    } else {
        if (capture)
            pipeline.add(std::move(capture));
        pipeline.add(std::move(records));
    }
    if (events.fd < 0)
        return nullptr;
    return &pipeline.add(std::make_unique<vantor::EventsFileSink>(std::move(events), o.stateEvents));
}

std::unique_ptr<vantor::RecordPublisher> startPublisher(const vantor::LogOptions& o, const vantor::core::CaptureStart& start,
                                                        const vantor::LineSource& source) {
    if (!o.network.publish)
        return nullptr;
    auto publisher = std::make_unique<vantor::RecordPublisher>(o.network.mqtt, o.network.publish->text(),
                                                               o.network.publish->topic, o.network.publishQueueBytes, start,
                                                               source.name(), source.device());
    QString error;
    if (!publisher->start(&error))
        fail(error, 2);
    return publisher;
}

// Opens the port, or waits for the network source's first connection (nothing is written
// before). Ends the program when it cannot; false when a stop signal came first.
bool openLine(vantor::LineSource& line, const vantor::LogOptions& o, const vantor::core::SignalPipe& stopSignals) {
    if (!o.network.source) {
        try {
            line.openPort(o.port, o.portsDir);
        } catch (const vantor::core::CommError& e) {
            fail(QStringLiteral("cannot open COM%1: %2").arg(o.port).arg(e.detail()));
        }
        return true;
    }
    vantor::NetworkSource& net = line.useNetwork(*o.network.source, o.network.sourceMqtt);
    QString reason;
    switch (vantor::awaitFirstConnection(net, stopSignals, o.resume, o.duration, &reason)) {
    case vantor::FirstConnection::Open:
        return true;
    case vantor::FirstConnection::Stopped:
        return false;
    case vantor::FirstConnection::Failed:
        fail(QStringLiteral("cannot reach %1: %2").arg(line.name(), reason));
    case vantor::FirstConnection::Refused:
        fail(QStringLiteral("%1 refused: %2").arg(line.name(), reason), 2);
    }
    return false;
}

// A port or a network source, logged until the run ends: open the source, then the outputs,
// then log.
int logPort(QCoreApplication& app, const vantor::core::SignalPipe& stopSignals, const vantor::LogOptions& o) {
    if (!stopSignals.isValid())
        fail(QStringLiteral("cannot set up signal handling: %1").arg(stopSignals.errorString()));
    QElapsedTimer sinceStart;
    sinceStart.start();
    vantor::LineSource source;
    if (!openLine(source, o, stopSignals))
        return 0;
    // Only once the port is open, so a port that fails leaves no link behind.
    std::unique_ptr<vantor::Tee> tee;
    if (o.tee)
        tee = std::make_unique<vantor::Tee>(o.portsDir, *o.tee, QStringLiteral("%1 (%2)").arg(source.name(), source.device()),
                                            source.isNetwork() ? vantor::Tee::Role::Relay : vantor::Tee::Role::Tee);
    const vantor::core::CaptureStart start = vantor::core::captureStartNow();
    vantor::OutputFile records, raw, events;
    QString error;
    if (!openOutputs(o, -1, records, raw, error, start.utcMicros) || !openEvents(o, events, error)) {
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(error));
        return 1;
    }
    vantor::LogOutputs outputs(records, raw);
    std::fprintf(stderr, "vantor-log: logging %s (%s); Ctrl-C ends\n", qPrintable(source.name()), qPrintable(source.device()));
    std::unique_ptr<vantor::RecordPublisher> publisher = startPublisher(o, start, source);
    vantor::RecordPublisher* published = publisher.get();
    // The rules follow the whole run, across its gaps; seconds count from its start.
    std::unique_ptr<vantor::LiveRuleJudge> judge;
    if (!o.rulesPath.isEmpty()) {
        judge = std::make_unique<vantor::LiveRuleJudge>(o.rules);
        judge->setClockOrigin(start.utcMicros);
    }
    vantor::PacketPipeline pipeline(o.format);
    pipeline.setTimed(start);
    const vantor::EventsFileSink* eventsSink = addLiveSinks(pipeline, o, outputs, start, source, std::move(tee),
                                                            std::move(publisher), std::move(events));
    if (judge) {
        pipeline.add(std::make_unique<vantor::RuleSink>());
        pipeline.setRules(judge.get());
    }
    vantor::LiveLog log(app, source, pipeline, outputs, eventsSink, {o.resume, o.duration, sinceStart, o.quiet});
    return log.run(stopSignals, published);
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
    vantor::LogOptions options = vantor::parseLogOptions(vantor::core::decodedArguments(argc, argv));
    if (options.listPorts) {
        const auto ports = vantor::core::listPorts(options.portsDir, vantor::core::systemPortLocations());
        for (const QString& line : vantor::core::portListingLines(ports))
            std::printf("%s\n", qPrintable(line));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Before any output is opened: a bad rule leaves every file as it was.
    if (!options.rulesPath.isEmpty()) {
        QString error;
        if (!vantor::readRulesFile(options.rulesPath, options.rules, error))
            fail(error, 2);
    }
    vantor::refuseClosedOutput(closed.output, {options.output.isEmpty() ? QStringLiteral("-") : options.output, options.raw});
    // Interrupting, so that a blocking read of standard input returns at Ctrl-C.
    vantor::core::SignalPipe stopSignals({SIGINT, SIGTERM, SIGHUP}, vantor::core::SignalPipe::Interrupted::Fail);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a write error instead

    if (const auto& lab = options.network.collect)
        return vantor::LabCollector::run(app, stopSignals, options.network.mqtt, *lab,
                                         {options.network.outputDir, options.format, options.rotateBytes, options.rotateMillis,
                                          options.influx, options.network.serve},
                                         options.duration, options.quiet);
    const int inFd = options.input.isEmpty() || options.network.source ? -1 : openInput(options.input);
    return inFd >= 0 ? logCapture(stopSignals, inFd, options) : logPort(app, stopSignals, options);
}
