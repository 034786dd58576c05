/*
 * Passes packet batches to the records and the optional capture, and moves both to new files when
 * a size or time limit is reached. The batch that reaches the limit still goes whole to the old
 * records file, while its raw bytes are split at the cut between the old and new captures.
 */
#include "file_rotation.h"

#include "rotated_name.h"

#include <algorithm>

namespace vantor {

FileRotation::FileRotation(LogOutputs& outputs, std::unique_ptr<RecordFileSink> records,
                           std::unique_ptr<CaptureFileSink> capture, const QString& output, const QString& raw, Limits limits,
                           CaptureHeader captureHeader, std::int64_t startMicros)
    : outputs_(outputs),
      records_(std::move(records)),
      capture_(std::move(capture)),
      output_(output),
      raw_(raw),
      limits_(limits),
      captureHeader_(std::move(captureHeader)),
      fileStart_(startMicros),
      fileName_(rotatedName(output, startMicros)) {}

void FileRotation::begin() {
    if (capture_)
        capture_->begin();
    records_->begin();
}

// Needs a whole packet in the batch. With a limit of 1000 bytes and 900 written, 100 bytes of
// records are enough; a limit of 60000 ms is compared as 60000000 microseconds.
bool FileRotation::due(const PacketBatch& batch) const {
    return batch.packets > 0 &&
           ((limits_.bytes && records_->fileBytes() + std::int64_t(batch.records.size()) >= *limits_.bytes) ||
            (limits_.millis && batch.utcMicros - fileStart_ >= *limits_.millis * 1000));
}

void FileRotation::take(const PacketBatch& batch) {
    const bool rotateNow = !batch.bytes.empty() && due(batch);
    const std::size_t cut = rotateNow ? batch.cut : batch.bytes.size();
    if (capture_)
        capture_->write(batch.bytes.substr(0, cut), batch.utcMicros);
    // The capture write may have finished the outputs, so this is asked again before the records
    // and before rotating.
    if (outputs_.finished())
        return;
    records_->take(batch);
    if (rotateNow && !outputs_.finished()) {
        rotate(batch.utcMicros);
        if (capture_)
            capture_->write(batch.bytes.substr(cut), batch.utcMicros);
    }
}

void FileRotation::rotate(std::int64_t now) {
    std::int64_t at = 0;
    // Sets at, the start time that the new file, the capture's name and its header then share.
    const QString next = nextRotatedName(output_, now, fileStart_, fileName_, &at);
    fileStart_ = at;
    fileName_ = next;
    records_->startFile();
    QString problem;
    if (outputs_.writingRecords()) {
        OutputFile file = openOutput(next, -1, problem);
        records_->rotate(std::move(file), problem);
    }
    // An empty raw_ keeps the capture in one file while the records rotate.
    if (capture_ && !raw_.isEmpty() && outputs_.writingRaw()) {
        OutputFile file = openOutput(rotatedName(raw_, at), -1, problem);
        capture_->rotate(std::move(file), problem,
                         captureHeader_(vantor::core::CaptureStart{at, vantor::core::utcOffsetAt(at)}));
    }
}

}  // namespace vantor
