/*
 * Declares two command line options for sending records to an InfluxDB endpoint and turns them
 * into settings. The endpoint is checked first, then one source of credentials is chosen: the
 * file, else the user name variable with its password, else the token variable. With none of them
 * the settings carry no credentials.
 */
#include "influx_options.h"

#include "command_line.h"
#include "mqtt_options.h"

namespace vantor {

// The variables' names are filled into the help from the same constants that readOrExit looks up,
// so the two cannot drift apart.
InfluxOptions::InfluxOptions()
    : influx_(QStringLiteral("influx"),
              QStringLiteral("Also write every record as InfluxDB line protocol (millisecond times) to this http:// or "
                             "https:// /write endpoint (a bare host gets /write), such as http://127.0.0.1:8428; no "
                             "credentials in it."),
              QStringLiteral("url")),
      credentials_(QStringLiteral("influx-credentials"),
                   QStringLiteral("With --influx: the store's user name and password (HTTP basic auth) from this file, "
                                  "lines \"username NAME\" and \"password SECRET\", chmod 600. Without it, $%1 and $%2 "
                                  "are used when set, or the token in $%3.")
                       .arg(QLatin1String(kInfluxUsernameVariable), QLatin1String(kInfluxPasswordVariable),
                            QLatin1String(kInfluxTokenVariable)),
                   QStringLiteral("file")) {}

std::optional<InfluxSettings> InfluxOptions::readOrExit(const QCommandLineParser& parser) const {
    if (!parser.isSet(influx_)) {
        // Credentials without an endpoint are reported rather than ignored.
        if (parser.isSet(credentials_))
            usageError(parser, QStringLiteral("--influx-credentials needs --influx"));
        return std::nullopt;
    }
    InfluxSettings settings;
    QString error;
    // The code below goes on as if the value were good, so it relies on usageError ending the
    // program.
    if (!InfluxWriter::endpointOf(parser.value(influx_), &settings.url, &error))
        usageError(parser, error);
    if (parser.isSet(credentials_)) {
        // The file is read by the MQTT options' reader into a temporary, of which only the name
        // and password are kept.
        MqttSettings read;
        if (!MqttOptions::readCredentials(parser.value(credentials_), &read, &error))
            usageError(parser, error);
        settings.username = read.username;
        settings.password = read.password;
    } else if (qEnvironmentVariableIsSet(kInfluxUsernameVariable)) {
        settings.username = qEnvironmentVariable(kInfluxUsernameVariable);
        settings.password = qgetenv(kInfluxPasswordVariable);
    } else if (qEnvironmentVariableIsSet(kInfluxTokenVariable)) {
        settings.token = qgetenv(kInfluxTokenVariable);
    }
    return settings;
}

}  // namespace vantor
