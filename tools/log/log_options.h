// The options of vantor-log, read from its command line.
#pragma once

#include "influx_writer.h"
#include "network_log_options.h"
#include "record_formatter.h"
#include "rule_set.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantor {

// --tee without a number: the lowest free one.
inline constexpr int kTeeLowestFree = 0;

struct LogOptions {
    int port = 1;
    QString portsDir;
    QString input;  // empty: read the port
    QString output;
    QString raw;
    OutputFormat format = OutputFormat::Csv;
    std::optional<int> tee;  // kTeeLowestFree: the lowest free number
    bool quiet = false;
    bool listPorts = false;  // --list-ports: only portsDir is read
    bool resume = true;
    QString events;                        // empty: none
    bool stateEvents = false;              // the state's changes too: --events given
    std::optional<std::int64_t> duration;  // milliseconds
    std::optional<std::int64_t> rotateBytes;
    std::optional<std::int64_t> rotateMillis;
    bool rotate() const { return rotateBytes || rotateMillis; }
    // The capture is rotated with the records: a file, not standard output.
    bool rotatesRaw() const { return rotate() && !raw.isEmpty() && raw != QLatin1String("-"); }
    // A rig read over the network, published on a broker, or a lab collected from one.
    NetworkLogOptions::Values network;
    std::optional<InfluxSettings> influx;  // also every record to this store
    QString rulesPath;                     // empty: no rules judged
    vantor::core::RuleSet rules;           // read by the caller (readRulesFile) before any output is opened
};

// Reads the arguments (the program's name first); a usage error ends the program with status 2.
LogOptions parseLogOptions(const QStringList& arguments);

}  // namespace vantor
