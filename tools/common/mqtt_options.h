// The command line of a tool that talks to an MQTT broker: where its credentials and its CA
// file are, and its client id. Credentials never stand on the command line itself, where any
// user of the machine reads them (ps, /proc): they come from a file only its owner can read,
// or from the environment.
#pragma once

#include "mqtt_settings.h"
#include "source_address.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

namespace vantor {

inline constexpr const char* kMqttUsernameVariable = "VANTOR_MQTT_USERNAME";
inline constexpr const char* kMqttPasswordVariable = "VANTOR_MQTT_PASSWORD";

class MqttOptions {
public:
    MqttOptions();
    QList<QCommandLineOption> options() const { return {credentials_, caFile_, clientId_}; }
    // Whether any of them is given, for refusing them where no broker is named.
    bool anySet(const QCommandLineParser& parser) const;
    // The settings for a broker at address: its host, port and TLS, the CA file, the client
    // id (else fallbackClientId) and the credentials (the file, else the environment). Ends
    // the program with status 2 on an option that cannot be used: a credentials file that
    // cannot be read, that others can read, or that lacks a user name; a CA file with a
    // plain mqtt:// address.
    MqttSettings settingsOrExit(const QCommandLineParser& parser, const vantor::core::SourceAddress& address,
                                const QString& fallbackClientId = {}) const;
    // Reads a credentials file: lines "username NAME" and "password SECRET" (the rest of the
    // line after the first blank), blank lines and lines starting with # skipped. False with
    // why in *error (which never holds the secret).
    static bool readCredentials(const QString& file, MqttSettings* settings, QString* error);

private:
    QCommandLineOption credentials_;
    QCommandLineOption caFile_;
    QCommandLineOption clientId_;
};

}  // namespace vantor
