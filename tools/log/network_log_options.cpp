#include "network_log_options.h"

#include "command_line.h"
#include "quantity_text.h"

#include <QFileInfo>
#include <QSysInfo>

namespace vantor {

NetworkLogOptions::NetworkLogOptions()
    : publish_(QStringLiteral("publish"),
               QStringLiteral("With --port: also send the log to an MQTT broker under BASE (no wildcards), beside the local "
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
          QStringLiteral("dir")) {}

QList<QCommandLineOption> NetworkLogOptions::options() const {
    return QList<QCommandLineOption>{publish_, publishQueue_, outputDir_} + mqtt_.options();
}

NetworkLogOptions::Values NetworkLogOptions::readOrExit(const QCommandLineParser& parser,
                                                        const QCommandLineOption& input) const {
    Values o;
    const auto usage = [&](const QString& message) { usageError(parser, message); };
    QString error;
    if (parser.isSet(input)) {
        lumaret::SourceAddress address;
        if (!lumaret::parseSourceAddress(parser.value(input), &address, &error))
            usage(QStringLiteral("--input: %1").arg(error));
        if (address.kind == lumaret::SourceAddress::Kind::Mqtt &&
            address.topic.section(QLatin1Char('/'), -1) == QLatin1String("records"))
            o.collect = address;
        else if (address.kind != lumaret::SourceAddress::Kind::File)
            usage(QStringLiteral("--input %1: this build reads captures and collects records (mqtt://HOST/.../records)")
                      .arg(address.text()));
    }
    if (parser.isSet(outputDir_)) {
        o.outputDir = parser.value(outputDir_);
        if (!o.collect)
            usage(QStringLiteral("--output-dir collects a lab's records: give --input mqtt://HOST/.../records as well"));
        if (!QFileInfo(o.outputDir).isDir())
            usage(QStringLiteral("--output-dir %1 is not a folder").arg(shown(o.outputDir)));
    } else if (o.collect) {
        usage(QStringLiteral("--input %1 collects records, one file per rig: give --output-dir DIR").arg(o.collect->text()));
    }
    if (parser.isSet(publish_)) {
        lumaret::SourceAddress address;
        if (!lumaret::parseSourceAddress(parser.value(publish_), &address, &error, lumaret::TopicUse::Publish))
            usage(QStringLiteral("--publish: %1").arg(error));
        if (address.kind != lumaret::SourceAddress::Kind::Mqtt)
            usage(QStringLiteral("--publish takes a broker's address, mqtt://HOST[:PORT]/BASE, not \"%1\"")
                      .arg(parser.value(publish_)));
        if (parser.isSet(input))
            usage(QStringLiteral("--publish sends a live log: it applies to --port, not to --input"));
        o.publish = address;
    }
    if (parser.isSet(publishQueue_)) {
        const std::optional<std::int64_t> bytes = sizeBytes(parser.value(publishQueue_));
        if (!o.publish)
            usage(QStringLiteral("--publish-queue applies to --publish"));
        if (!bytes)
            usage(QStringLiteral("--publish-queue takes a size such as 64M, not \"%1\"").arg(parser.value(publishQueue_)));
        o.publishQueueBytes = *bytes;
    }
    if (o.publish)
        o.mqtt = mqtt_.settingsOrExit(parser, *o.publish);
    else if (o.collect)
        o.mqtt = mqtt_.settingsOrExit(parser, *o.collect,
                                      QStringLiteral("vantor-log@%1:%2").arg(QSysInfo::machineHostName(), o.collect->topic));
    else if (mqtt_.anySet(parser))
        usage(QStringLiteral("--credentials, --cafile and --client-id apply to a broker: --publish or --input mqtt://"));
    return o;
}

}  // namespace vantor
