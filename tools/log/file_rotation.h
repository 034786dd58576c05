// --rotate: the records and the timed capture go on in new files once a file holds enough
// bytes or has run long enough, at a packet boundary. A rotation cuts the read where its last
// packet ends: the records and the bytes before the cut close the old files, the rest begins
// the new capture, so each capture decodes to its own file's records.
#pragma once

#include "capture_file_sink.h"
#include "log_outputs.h"
#include "packet_sink.h"
#include "record_file_sink.h"
#include "rotated_name.h"
#include "timed_capture.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantor {

class FileRotation : public PacketSink {
public:
    using Limits = RotationLimits;
    // The header of a capture that starts then.
    using CaptureHeader = std::function<std::string(const vantor::core::CaptureStart& start)>;

    // output: the records' name as given; raw: the capture's, or empty when it is not
    // rotated (none, or standard output); capture: null without one. The first files began at
    // startMicros.
    FileRotation(LogOutputs& outputs, std::unique_ptr<RecordFileSink> records, std::unique_ptr<CaptureFileSink> capture,
                 const QString& output, const QString& raw, Limits limits, CaptureHeader captureHeader,
                 std::int64_t startMicros);

    void begin() override;
    void start() override { outputs_.start(); }
    void take(const PacketBatch& batch) override;
    void event(std::string_view line) override { records_->event(line); }
    bool stopsRun() const override { return outputs_.finished(); }

private:
    bool due(const PacketBatch& batch) const;
    void rotate(std::int64_t now);

    LogOutputs& outputs_;
    std::unique_ptr<RecordFileSink> records_;
    std::unique_ptr<CaptureFileSink> capture_;
    QString output_;
    QString raw_;
    Limits limits_;
    CaptureHeader captureHeader_;
    std::int64_t fileStart_;  // when the current files began
    QString fileName_;        // the current records file, so that the next one's is never the same
};

}  // namespace vantor
