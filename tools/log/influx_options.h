// vantor-log's options for a time-series store: --influx URL and --influx-credentials FILE.
// Credentials never stand in the URL or on the command line: they come from a file only its
// owner can read (the broker's format: "username NAME", "password SECRET"), or from
// $VANTOR_INFLUX_USERNAME and $VANTOR_INFLUX_PASSWORD, or as a token from $VANTOR_INFLUX_TOKEN.
// They are the store's own, apart from the broker's.
#pragma once

#include "influx_writer.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

#include <optional>

namespace vantor {

inline constexpr const char* kInfluxUsernameVariable = "VANTOR_INFLUX_USERNAME";
inline constexpr const char* kInfluxPasswordVariable = "VANTOR_INFLUX_PASSWORD";
inline constexpr const char* kInfluxTokenVariable = "VANTOR_INFLUX_TOKEN";

class InfluxOptions {
public:
    InfluxOptions();
    QList<QCommandLineOption> options() const { return {influx_, credentials_}; }
    // The store, or none without --influx. Ends the program with status 2 on an address that
    // is not http:// or https://, one that holds credentials (never repeated), a credentials
    // file that cannot be read, that others can read or that lacks a user name, or
    // --influx-credentials without --influx.
    std::optional<InfluxSettings> readOrExit(const QCommandLineParser& parser) const;

private:
    QCommandLineOption influx_;
    QCommandLineOption credentials_;
};

}  // namespace vantor
