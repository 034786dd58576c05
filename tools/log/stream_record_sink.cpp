/*
 * Writes each batch in a fixed order: the records, the state events, then the rule violations line
 * by line. The first failure is kept in readerGone_ or error_. As begin() returns nothing, a
 * header that could not be written shows only there, and take() then writes nothing.
 */
#include "stream_record_sink.h"

#include "live_rule_judge.h"
#include "output_file.h"
#include "packet_log.h"

#include <cerrno>
#include <cstring>

namespace vantor {

namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

StreamRecordSink::StreamRecordSink(OutputFormat format, int recordsFd, int eventsFd)
    : format_(format), recordsFd_(recordsFd), eventsFd_(eventsFd) {}

void StreamRecordSink::begin() { writeRecords(header(format_)); }

// A failed write leaves each file ending at a whole record.

void StreamRecordSink::take(const PacketBatch& batch) {
    if (stopsRun() || !writeRecords(batch.records))
        return;
    if (!batch.stateEvents.empty() && !writeWhole(eventsFd_, batch.stateEvents, WholeRecords::ToLineEnd)) {
        error_ = QStringLiteral("cannot write the events: %1").arg(errnoText());
        return;
    }
    // Rules can be judged without an events descriptor, hence the test.
    if (batch.violations && eventsFd_ >= 0)
        for (const RuleViolation& v : *batch.violations)
            if (!writeWhole(eventsFd_, v.eventLine, WholeRecords::ToLineEnd)) {
                error_ = QStringLiteral("cannot write the events: %1").arg(errnoText());
                return;
            }
}

bool StreamRecordSink::writeRecords(std::string_view records) {
    if (writeWhole(recordsFd_, records, WholeRecords::ToLineEnd))
        return true;
    // It gets this far only because main() ignores SIGPIPE, which would otherwise end the process.
    if (errno == EPIPE)
        readerGone_ = true;
    else
        error_ = QStringLiteral("cannot write the records: %1").arg(errnoText());
    return false;
}

}  // namespace vantor
