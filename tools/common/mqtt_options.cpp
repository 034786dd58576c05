/*
 * Declares the command line options for an MQTT broker and turns their values, together with the
 * source address, into MqttSettings. settingsOrExit() expects a parser that has already parsed; it
 * checks the CA file, then the client id, then the credentials, and ends the program at the first
 * bad value. readCredentials() does not exit but returns false with a message, which
 * settingsOrExit() turns into a usage error.
 */
#include "mqtt_options.h"

#include "command_line.h"
#include "path_bytes.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

// The variable names are filled into the help text from the same constants settingsOrExit() reads,
// so the two cannot drift apart.
MqttOptions::MqttOptions()
    : credentials_(
          QStringLiteral("credentials"),
          QStringLiteral("With an mqtt:// address: the broker's user name and password from this file, lines "
                         "\"username NAME\" and \"password SECRET\"; refused unless only its owner may use it (chmod 600). "
                         "Without it, $%1 and $%2 are used when set.")
              .arg(QLatin1String(kMqttUsernameVariable), QLatin1String(kMqttPasswordVariable)),
          QStringLiteral("file")),
      caFile_(QStringLiteral("cafile"),
              QStringLiteral("With an mqtts:// address: trust the broker's certificate by these authorities (PEM) instead "
                             "of the system's."),
              QStringLiteral("file")),
      clientId_(QStringLiteral("client-id"),
                QStringLiteral("With an mqtt:// address: the client id given to the broker. A collector's persistent "
                               "session is kept under it, so a restarted collector gets what came meanwhile."),
                QStringLiteral("id")) {}

bool MqttOptions::anySet(const QCommandLineParser& parser) const {
    // An option given with an empty value counts as set.
    return parser.isSet(credentials_) || parser.isSet(caFile_) || parser.isSet(clientId_);
}

// On false, *error says why, and *settings may already hold values from lines before the bad one.
// On true the user name is not empty, but a password line is not required.
bool MqttOptions::readCredentials(const QString& file, MqttSettings* settings, QString* error) {
    const QByteArray path = vantor::core::encodePath(file);
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. The checks
    // below use the descriptor, not the path, so they apply to the very file that is read even if
    // the name is replaced meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = QStringLiteral("cannot read the credentials file %1: %2")
                     .arg(shown(file), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("the credentials file %1 is not a regular file").arg(shown(file));
        return false;
    }
    // Any permission bit for group or others refuses the file: modes 600 and 400 pass, 640 does
    // not.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        *error = QStringLiteral("the credentials file %1 is open to other users: chmod 600 %1").arg(shown(file));
        return false;
    }
    QFile in;
    // Once this succeeds, the QFile owns the descriptor and closes it on every later return. Up to
    // here each failure has to close it by hand.
    if (!in.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("cannot read the credentials file %1").arg(shown(file));
        return false;
    }
    constexpr qint64 kLongest = 64 * 1024;  // a file of secrets is short; anything longer is a mistake
    // One byte more than allowed is requested, so that an overlong file shows: 65536 bytes pass,
    // 65537 are refused.
    const QByteArray text = in.read(kLongest + 1);
    if (text.size() > kLongest) {
        *error = QStringLiteral("the credentials file %1 is too long to be one").arg(shown(file));
        return false;
    }
    bool haveUser = false;
    int number = 0;
    for (QByteArray line : text.split('\n')) {
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // the one an editor shows.
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        // Trimming serves this test only. The line itself keeps its blanks, so an indented
        // "username NAME" has an empty key and is refused.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            continue;
        const qsizetype blank = line.indexOf(' ') >= 0 ? line.indexOf(' ') : line.indexOf('\t');
        const QByteArray key = blank < 0 ? line : line.left(blank);
        // Everything after the one separator belongs to the value, further blanks included:
        // "password a b" gives "a b".
        const QByteArray value = blank < 0 ? QByteArray() : line.mid(blank + 1);
        if (key == "username") {
            settings->username = QString::fromUtf8(value);
            // The last username line decides: a later one without a name clears the flag again.
            haveUser = !value.isEmpty();
        } else if (key == "password") {
            // Kept as the bytes in the file, without decoding.
            settings->password = value;
        } else {
            // The line itself may hold the secret: only its number is told.
            *error = QStringLiteral("the credentials file %1: line %2 is neither \"username NAME\" nor \"password SECRET\"")
                         .arg(shown(file))
                         .arg(number);
            return false;
        }
    }
    if (!haveUser) {
        *error = QStringLiteral("the credentials file %1 has no \"username NAME\" line").arg(shown(file));
        return false;
    }
    return true;
}

MqttSettings MqttOptions::settingsOrExit(const QCommandLineParser& parser, const vantor::core::SourceAddress& address,
                                         const QString& fallbackClientId) const {
    MqttSettings settings;
    settings.host = address.host;
    settings.port = address.port;
    settings.tls = address.tls;
    if (parser.isSet(caFile_)) {
        // Refused rather than ignored, since without TLS no certificate would be checked against
        // the file.
        if (!address.tls)
            usageError(parser, QStringLiteral("--cafile is for a broker reached over TLS: write mqtts://%1").arg(address.host));
        settings.caFile = parser.value(caFile_);
        if (settings.caFile.isEmpty())
            usageError(parser, QStringLiteral("--cafile needs a file"));
        // Tested here so that an unreadable file is reported as a usage error, before any client
        // is started.
        if (::access(vantor::core::encodePath(settings.caFile).constData(), R_OK) != 0)
            usageError(parser, QStringLiteral("cannot read the CA file %1: %2")
                                   .arg(shown(settings.caFile), QString::fromLocal8Bit(std::strerror(errno))));
    }
    settings.clientId = parser.isSet(clientId_) ? parser.value(clientId_) : fallbackClientId;
    // Only an id the user gave is checked, not the fallback. The limit counts UTF-8 bytes, not
    // characters, because MQTT puts a two-byte length before a string.
    if (parser.isSet(clientId_) && (settings.clientId.isEmpty() || settings.clientId.toUtf8().size() > 65535))
        usageError(parser, QStringLiteral("--client-id needs an id of 1 to 65535 bytes"));
    // A credentials file rules out the environment altogether: if it has no password line, the
    // password variable is still not consulted.
    if (parser.isSet(credentials_)) {
        QString error;
        if (!readCredentials(parser.value(credentials_), &settings, &error))
            usageError(parser, error);
    } else if (qEnvironmentVariableIsSet(kMqttUsernameVariable)) {
        settings.username = qEnvironmentVariable(kMqttUsernameVariable);
        // The password variable counts only together with the user name variable; alone it is
        // ignored.
        if (qEnvironmentVariableIsSet(kMqttPasswordVariable))
            settings.password = qgetenv(kMqttPasswordVariable);
    }
    return settings;
}

}  // namespace vantor
