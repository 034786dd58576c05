#include "stream_record_sink.h"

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

void StreamRecordSink::take(const PacketBatch& batch) {
    if (stopsRun() || !writeRecords(batch.records))
        return;
    if (!batch.stateEvents.empty() && !writeAll(eventsFd_, batch.stateEvents))
        error_ = QStringLiteral("cannot write the events: %1").arg(errnoText());
}

bool StreamRecordSink::writeRecords(std::string_view records) {
    if (writeAll(recordsFd_, records))
        return true;
    if (errno == EPIPE)
        readerGone_ = true;
    else
        error_ = QStringLiteral("cannot write the records: %1").arg(errnoText());
    return false;
}

}  // namespace vantor
