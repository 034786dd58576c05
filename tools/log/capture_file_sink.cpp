/*
 * Turns each read into one timed record and passes it to the shared outputs, after the header that
 * begin writes.
 */
#include "capture_file_sink.h"

#include "timed_capture.h"

namespace vantor {

CaptureFileSink::CaptureFileSink(LogOutputs& outputs, std::string header) : outputs_(outputs), header_(std::move(header)) {}

void CaptureFileSink::begin() { outputs_.writeRaw(header_); }

void CaptureFileSink::take(const PacketBatch& batch) { write(batch.bytes, batch.utcMicros); }

void CaptureFileSink::write(std::string_view part, std::int64_t utcMicros) {
    if (part.empty())
        return;
    // The record is appended, so the last one must go first; the member keeps its storage between
    // reads.
    record_.clear();
    vantor::core::appendTimedRecord(record_, utcMicros, part);
    outputs_.writeRaw(record_);
}

// Switches before writing, so that the header lands in the next file.
void CaptureFileSink::rotate(OutputFile next, const QString& error, const std::string& header) {
    outputs_.switchRaw(std::move(next), error);
    outputs_.writeRaw(header);
}

}  // namespace vantor
