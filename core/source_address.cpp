/*
 * Turns an address given as text into a SourceAddress and back. parseSourceAddress looks for a
 * scheme before "://"; without one the text is a file name, otherwise splitAuthority separates
 * host and port and, for MQTT, checkTopic judges the topic. A failed check writes its message
 * through fail, and its false goes straight up to the caller. The result is built in a local value
 * and stored only at the end, so a failed parse leaves *address untouched.
 */
#include "source_address.h"

#include <QStringList>

namespace vantor::core {

namespace {

// Returns false so that a check can report and leave in one statement. error is written without a
// null test, so it must point to a string. One arg call fills both places, which keeps a "%2"
// inside the user's text from being taken for a place marker.
bool fail(QString* error, const QString& text, const QString& why) {
    *error = QStringLiteral("%1: %2").arg(text, why);
    return false;
}

// HOST[:PORT] or [IPV6][:PORT]; *port is left alone when none is given.
bool splitAuthority(const QString& text, const QString& authority, QString* host, quint16* port, bool* hasPort,
                    QString* error) {
    // The last @ counts, so that a password holding one is cut out with it: "u:p@ss@host" is shown
    // as "...@host".
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        // The message never repeats what stood before the @: it may be a password.
        return fail(error, QString(text).replace(authority.left(at + 1), QStringLiteral("...@")),
                    QStringLiteral("no user or password in the address: they come from a credentials file or the "
                                   "environment"));
    QString portText;
    *hasPort = false;
    if (authority.startsWith(QLatin1Char('['))) {
        // For "[::1]:1883" the bracket closes at index 4, which gives the host "::1" and leaves
        // ":1883" for the port.
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(error, text, QStringLiteral("an IPv6 address needs its closing ]"));
        *host = authority.mid(1, close - 1);
        const QString rest = authority.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return fail(error, text, QStringLiteral("unexpected text after the IPv6 address"));
            portText = rest.mid(1);
            *hasPort = true;
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            // With two or more colons, as in "::1:1883", nothing tells where the address ends and
            // the port begins.
            if (authority.indexOf(QLatin1Char(':')) != colon)
                return fail(error, text, QStringLiteral("an IPv6 address is written in brackets: [::1]:PORT"));
            *host = authority.left(colon);
            portText = authority.mid(colon + 1);
            *hasPort = true;
        } else {
            *host = authority;
        }
    }
    if (host->isEmpty())
        return fail(error, text, QStringLiteral("no host"));
    for (const QChar c : *host)
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return fail(error, text, QStringLiteral("the host \"%1\" is not a host name").arg(*host));
    // A colon with nothing after it also sets *hasPort, so "host:" fails here instead of falling
    // back to the default port.
    if (*hasPort) {
        bool ok = false;
        const uint n = portText.toUInt(&ok, 10);
        // toUInt accepts a leading plus sign, hence the extra test. The range is checked before
        // the cast to 16 bits, which would turn 65536 into 0.
        if (!ok || n < 1 || n > 65535 || portText.startsWith(QLatin1Char('+')))
            return fail(error, text, QStringLiteral("the port must be a number from 1 to 65535"));
        *port = quint16(n);
    }
    return true;
}

bool checkTopic(const QString& text, const QString& topic, TopicUse use, QString* error) {
    if (topic.isEmpty())
        return fail(error, text, QStringLiteral("no topic: mqtt://HOST[:PORT]/TOPIC"));
    if (topic.contains(QChar(0)))
        return fail(error, text, QStringLiteral("a topic cannot hold a NUL character"));
    // MQTT carries a string's length in two bytes, and that length counts UTF-8 bytes, not
    // characters.
    if (topic.toUtf8().size() > 65535)
        return fail(error, text, QStringLiteral("the topic is longer than MQTT allows"));
    const QStringList levels = topic.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const QString& level = levels[i];
        const bool wild = level.contains(QLatin1Char('+')) || level.contains(QLatin1Char('#'));
        if (!wild)
            continue;
        if (use == TopicUse::Publish)
            return fail(error, text, QStringLiteral("a topic to publish on cannot hold the wildcards + or #"));
        if (level.size() != 1)
            return fail(error, text, QStringLiteral("+ and # stand only as a whole topic level"));
        // In "a/#/b" the # is level 1 while the last level is 2, so the topic is refused; "a/#"
        // passes.
        if (level == QLatin1String("#") && i != levels.size() - 1)
            return fail(error, text, QStringLiteral("# stands only as the last topic level"));
    }
    return true;
}

}  // namespace

QString SourceAddress::text() const {
    // The parser strips the brackets of an IPv6 address; they go back on here so that the port
    // stays distinct from the address.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    switch (kind) {
    case Kind::File:
        return path;
    case Kind::Tcp:
        return QStringLiteral("tcp://%1:%2").arg(shownHost).arg(port);
    case Kind::Rfc2217:
        return QStringLiteral("rfc2217://%1:%2").arg(shownHost).arg(port);
    case Kind::Mqtt:
        return QStringLiteral("%1://%2:%3/%4")
            .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
            .arg(port)
            .arg(topic);
    }
    return path;
}

bool parseSourceAddress(const QString& text, SourceAddress* address, QString* error, TopicUse use) {
    SourceAddress a;
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    const QString scheme = schemeEnd > 0 ? text.left(schemeEnd).toLower() : QString();
    bool schemeLike = schemeEnd > 0;
    for (qsizetype i = 0; schemeLike && i < schemeEnd; ++i)
        schemeLike = text[i].isLetterOrNumber() || text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-') ||
                     text[i] == QLatin1Char('.');
    if (!schemeLike) {
        if (text.isEmpty())
            return fail(error, QStringLiteral("\"\""), QStringLiteral("an empty name"));
        a.path = text;
        *address = a;
        return true;
    }
    const QString rest = text.mid(schemeEnd + 3);
    bool hasPort = false;
    if (scheme == QLatin1String("tcp") || scheme == QLatin1String("rfc2217")) {
        a.kind = scheme == QLatin1String("tcp") ? SourceAddress::Kind::Tcp : SourceAddress::Kind::Rfc2217;
        QString authority = rest;
        if (authority.endsWith(QLatin1Char('/')))
            authority.chop(1);
        if (authority.contains(QLatin1Char('/')) || authority.contains(QLatin1Char('?')))
            return fail(error, text, QStringLiteral("a %1:// address is only HOST:PORT").arg(scheme));
        if (!splitAuthority(text, authority, &a.host, &a.port, &hasPort, error))
            return false;
        if (!hasPort)
            return fail(error, text, QStringLiteral("no port: %1://HOST:PORT").arg(scheme));
    } else if (scheme == QLatin1String("mqtt") || scheme == QLatin1String("mqtts")) {
        a.kind = SourceAddress::Kind::Mqtt;
        a.tls = scheme == QLatin1String("mqtts");
        // Set before splitAuthority, which overwrites it only when the address names a port.
        a.port = a.tls ? 8883 : 1883;
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return fail(error, text, QStringLiteral("no topic: mqtt://HOST[:PORT]/TOPIC"));
        if (!splitAuthority(text, rest.left(slash), &a.host, &a.port, &hasPort, error))
            return false;
        a.topic = rest.mid(slash + 1);
        if (!checkTopic(text, a.topic, use, error))
            return false;
    } else {
        return fail(error, text,
                    QStringLiteral("unknown kind of address \"%1://\": a file, tcp://HOST:PORT, "
                                   "rfc2217://HOST:PORT or mqtt://HOST[:PORT]/TOPIC")
                        .arg(scheme));
    }
    *address = a;
    return true;
}

}  // namespace vantor::core
