/*
 * Declares the network options and turns what was given into checked Values, or ends the program
 * with a usage message. The address in --input is sorted first, into a lab to collect, a live
 * source or neither, and the checks on the other options rest on that result. Broker settings are
 * read last, once it is known which addresses name a broker.
 */
#include "network_log_options.h"

#include "command_line.h"
#include "lab_server.h"
#include "network_source.h"
#include "quantity_text.h"

#include <QFileInfo>
#include <QSysInfo>

namespace vantor {

NetworkLogOptions::NetworkLogOptions()
    : publish_(
          QStringLiteral("publish"),
          QStringLiteral(
              "With --port or a network --input: also send the log to an MQTT broker under BASE (no wildcards), beside the local "
              "files: each record as its JSON Lines object with a sequence number on BASE/records, the raw "
              "bytes on BASE/raw, the events on BASE/events, and a retained BASE/status that turns offline "
              "when the logger ends or dies. A broker that is away never holds the log up."),
          QStringLiteral("url")),
      publishQueue_(
          QStringLiteral("publish-queue"),
          QStringLiteral("With --publish: how much may wait while the broker is away (default 64M); beyond it the oldest "
                         "messages are dropped and counted."),
          QStringLiteral("size")),
      outputDir_(
          QStringLiteral("output-dir"),
          QStringLiteral("With --input mqtt://HOST/.../records (a topic filter such as lab/+/records): collect a lab, one "
                         "file per rig in this folder, named by the rig's topic level (rig7.csv, rig7.jsonl; --format and "
                         "--rotate as for a port), appended to when it is there. The broker keeps the collector's session "
                         "(QoS 1, --client-id), duplicates are dropped and a hole in a rig's sequence is written down as "
                         "an event."),
          QStringLiteral("dir")),
      serve_(QStringLiteral("serve"),
             QStringLiteral("With --output-dir: serve the lab on one page over HTTP at ADDRESS:PORT (PORT alone: on "
                            "127.0.0.1): every rig's state, its timeline, events and files, and /api/rigs as JSON. "
                            "Read-only; it also follows BASE/status and BASE/alarms."),
             QStringLiteral("address")) {}

QList<QCommandLineOption> NetworkLogOptions::options() const {
    return QList<QCommandLineOption>{publish_, publishQueue_, outputDir_, serve_} + mqtt_.options();
}

NetworkLogOptions::Values NetworkLogOptions::readOrExit(const QCommandLineParser& parser,
                                                        const QCommandLineOption& input) const {
    Values o;
    // Does not come back: the code below a failed check counts on it, as where *bytes is read
    // after the test for an empty optional.
    const auto usage = [&](const QString& message) { usageError(parser, message); };
    QString error;
    if (parser.isSet(input)) {
        vantor::core::SourceAddress address;
        if (!vantor::core::parseSourceAddress(parser.value(input), &address, &error))
            usage(QStringLiteral("--input: %1").arg(error));
        // The last level of the topic decides: lab/+/records is collected, lab/rig7/raw is read as
        // one live source. A plain file sets neither, and the check under --publish refuses it by
        // that.
        if (address.kind == vantor::core::SourceAddress::Kind::Mqtt &&
            address.topic.section(QLatin1Char('/'), -1) == QLatin1String("records"))
            o.collect = address;
        else if (address.kind != vantor::core::SourceAddress::Kind::File)
            o.source = networkInputOrExit(parser, parser.value(input));
    }
    // After this block a non-empty outputDir means a collected lab: without o.collect the program
    // has ended, and an empty path is no folder.
    if (parser.isSet(outputDir_)) {
        o.outputDir = parser.value(outputDir_);
        if (!o.collect)
            usage(QStringLiteral("--output-dir collects a lab's records: give --input mqtt://HOST/.../records as well"));
        if (!QFileInfo(o.outputDir).isDir())
            usage(QStringLiteral("--output-dir %1 is not a folder").arg(shown(o.outputDir)));
    } else if (o.collect) {
        usage(QStringLiteral("--input %1 collects records, one file per rig: give --output-dir DIR").arg(o.collect->text()));
    }
    if (parser.isSet(serve_)) {
        o.serve = parser.value(serve_);
        // Parsed here only to refuse a bad address before the run; host and port are dropped and
        // o.serve keeps the text.
        QHostAddress host;
        quint16 port = 0;
        if (!LabServer::parseAddress(o.serve, host, port, error))
            usage(error);
        if (o.outputDir.isEmpty())
            usage(
                QStringLiteral("--serve shows a lab that is collected: give --input mqtt://HOST/.../records --output-dir DIR"));
    }
    if (parser.isSet(publish_)) {
        vantor::core::SourceAddress address;
        if (!vantor::core::parseSourceAddress(parser.value(publish_), &address, &error, vantor::core::TopicUse::Publish))
            usage(QStringLiteral("--publish: %1").arg(error));
        if (address.kind != vantor::core::SourceAddress::Kind::Mqtt)
            usage(QStringLiteral("--publish takes a broker's address, mqtt://HOST[:PORT]/BASE, not \"%1\"")
                      .arg(parser.value(publish_)));
        // o.source is empty for a file and for a lab to collect, so both are refused. Without
        // --input the log reads the port and may be published.
        if (parser.isSet(input) && !o.source)
            usage(QStringLiteral("--publish sends a live log: it applies to --port or a network --input, not to a file"));
        o.publish = address;
    }
    if (parser.isSet(publishQueue_)) {
        // Judged only after the check for --publish, so a stray option is reported as such
        // whatever its size. Without the option the default of 64 << 20 = 67108864 bytes stays.
        const std::optional<std::int64_t> bytes = sizeBytes(parser.value(publishQueue_));
        if (!o.publish)
            usage(QStringLiteral("--publish-queue applies to --publish"));
        if (!bytes)
            usage(QStringLiteral("--publish-queue takes a size such as 64M, not \"%1\"").arg(parser.value(publishQueue_)));
        o.publishQueueBytes = *bytes;
    }
    const bool sourceOnBroker = o.source && o.source->kind == vantor::core::SourceAddress::Kind::Mqtt;
    // Its own chunks would come back to it as another run's, and go out again, without end.
    if (o.publish && sourceOnBroker && rawTopic(o.source->topic) == rawTopic(o.publish->topic))
        usage(QStringLiteral("--input %1 and --publish %2 are one rig's topic: the log would read what it publishes")
                  .arg(o.source->text(), o.publish->text()));
    // The source's broker has settings of its own, since one run may read from one broker and
    // publish to another.
    if (sourceOnBroker)
        o.sourceMqtt = mqtt_.settingsOrExit(parser, *o.source);
    // publish and collect are never both set here: collecting leaves o.source empty, and --publish
    // with such an --input has already ended the program. A lab's settings also get a name that is
    // the same at each start on one machine, such as vantor-log@bench:lab/+/records. Broker
    // options left without a broker are an error, unless the source has just used them.
    if (o.publish)
        o.mqtt = mqtt_.settingsOrExit(parser, *o.publish);
    else if (o.collect)
        o.mqtt = mqtt_.settingsOrExit(parser, *o.collect,
                                      QStringLiteral("vantor-log@%1:%2").arg(QSysInfo::machineHostName(), o.collect->topic));
    else if (mqtt_.anySet(parser) && !sourceOnBroker)
        usage(QStringLiteral("--credentials, --cafile and --client-id apply to a broker: --publish or --input mqtt://"));
    return o;
}

}  // namespace vantor
