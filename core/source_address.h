// What a tool reads from or publishes to, named the same way by every tool: a capture file (or
// - for standard input), a ser2net raw port as tcp://HOST:PORT, a ser2net telnet port with
// the serial settings (RFC 2217) as rfc2217://HOST:PORT, or a topic on an MQTT broker as
// mqtt://HOST[:PORT]/TOPIC (mqtts:// for TLS). Port numbers stay with --port; one parser here
// for everything that is given as text.
#pragma once

#include <QString>

namespace vantor::core {

struct SourceAddress {
    enum class Kind { File, Tcp, Rfc2217, Mqtt };
    Kind kind = Kind::File;
    QString path;      // File: the name as given; "-" is standard input
    QString host;      // Tcp, Rfc2217 and Mqtt; an IPv6 address without its brackets
    quint16 port = 0;  // Tcp and Rfc2217: always given; Mqtt: 1883, or 8883 for mqtts://, unless given
    QString topic;     // Mqtt: without the leading slash, never empty
    bool tls = false;  // Mqtt: mqtts://
    bool hasWildcard() const { return topic.contains(QLatin1Char('+')) || topic.contains(QLatin1Char('#')); }
    // The address as a user would write it again, for messages (no credentials: none can stand in it).
    QString text() const;
};

enum class TopicUse { Subscribe, Publish };

// Reads text as a source or destination. A text that does not start with a scheme is a file.
// False, with a message for the user in *error, for a malformed URL: an unknown scheme, no host,
// a port that is missing (tcp, rfc2217), not a number or out of 1..65535, a user or password in the URL
// (credentials come from a file or the environment), an empty topic or an empty topic level
// where MQTT forbids it, or wildcards where none may stand (Publish, or + and # used other than
// as whole levels and # other than last).
bool parseSourceAddress(const QString& text, SourceAddress* address, QString* error, TopicUse use = TopicUse::Subscribe);

}  // namespace vantor::core
