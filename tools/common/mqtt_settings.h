// How an MqttClient reaches its broker and what it leaves behind there: everything but the
// socket, so that the command line, the tests and the benchmark make one the same way.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantor {

struct MqttSettings {
    QString host;
    quint16 port = 1883;
    bool tls = false;
    QString caFile;    // with tls: the authorities to trust; empty: the system's
    QString clientId;  // empty: one the library makes up (a clean session only)
    bool cleanSession = true;
    int keepAliveSeconds = 30;
    // Never from the command line and never written to a message or a log.
    QString username;
    QByteArray password;
    // The last will: what the broker publishes when this client goes without saying goodbye.
    struct Will {
        QString topic;
        QByteArray payload;
        int qos = 1;
        bool retain = true;
    };
    std::optional<Will> will;
    // The waits between attempts after a lost connection grow from the first to the longest
    // (libmosquitto's back-off: 1, 4, 9 ... times the first).
    int reconnectFirstSeconds = 1;
    int reconnectLongestSeconds = 30;
};

}  // namespace vantor
