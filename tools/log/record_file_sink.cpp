/*
 * Sends headers, records and events to the outputs through one write(), so a single byte count
 * covers them all.
 */
#include "record_file_sink.h"

#include "live_rule_judge.h"
#include "packet_log.h"

namespace vantor {

RecordFileSink::RecordFileSink(LogOutputs& outputs, OutputFormat format) : outputs_(outputs), format_(format) {}

void RecordFileSink::begin() { write(header(format_)); }

void RecordFileSink::take(const PacketBatch& batch) {
    // Violations are tested separately below: one closed at the end of the input can come in a
    // batch without packets.
    if (batch.packets > 0)
        write(batch.records);
    // A JSON Lines log has the rules' violations among its records, as it has the gaps.
    if (batch.violations && format_ == OutputFormat::JsonLines)
        for (const RuleViolation& v : *batch.violations)
            write(v.eventLine);
}

void RecordFileSink::event(std::string_view line) {
    if (format_ == OutputFormat::JsonLines)
        write(line);
}

void RecordFileSink::rotate(OutputFile next, const QString& error) {
    outputs_.switchRecords(std::move(next), error);
    // Must follow the switch, so that the header opens the next file; the count restarts in
    // startFile(), not here.
    write(header(format_));
}

void RecordFileSink::write(std::string_view text) {
    fileBytes_ += static_cast<std::int64_t>(text.size());
    outputs_.writeRecords(text);
}

}  // namespace vantor
