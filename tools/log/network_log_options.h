// vantor-log's options for the network: --publish, --publish-queue, --output-dir and an
// --input that names a ser2net port or a broker, with the broker's own (credentials, CA file,
// client id). A topic whose last level is "records" is a lab's records to collect; any other
// topic on a broker is a rig's raw stream, read as a live port, as a ser2net port is.
#pragma once

#include "mqtt_options.h"
#include "mqtt_settings.h"
#include "source_address.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vantor {

class NetworkLogOptions {
public:
    struct Values {
        std::optional<vantor::core::SourceAddress> source;  // --input tcp:// or a raw stream on a broker
        MqttSettings sourceMqtt;                            // the broker of an mqtt:// source
        std::optional<vantor::core::SourceAddress> publish;
        std::int64_t publishQueueBytes = std::int64_t(64) << 20;
        std::optional<vantor::core::SourceAddress> collect;  // --input mqtt://.../records
        QString outputDir;
        QString serve;  // --serve ADDRESS:PORT: the lab's page, with --output-dir
        MqttSettings mqtt;
    };

    NetworkLogOptions();
    QList<QCommandLineOption> options() const;
    // Ends the program with status 2 on a malformed address, a wildcard in --publish or in a
    // raw stream's topic, an --output-dir without a records topic or the reverse, a raw stream
    // published on its own topic, or a broker option without a broker.
    Values readOrExit(const QCommandLineParser& parser, const QCommandLineOption& input) const;

private:
    QCommandLineOption publish_;
    QCommandLineOption publishQueue_;
    QCommandLineOption outputDir_;
    QCommandLineOption serve_;
    MqttOptions mqtt_;
};

}  // namespace vantor
