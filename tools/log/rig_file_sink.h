// One rig's files in a collection: its records appended to what an earlier collection wrote
// (the header only in a new file), rotated as a local log is, and its events beside a CSV
// (among the records of JSON Lines). A file that cannot be written costs that rig alone.
#pragma once

#include "output_file.h"
#include "packet_sink.h"
#include "record_formatter.h"
#include "rotated_name.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

namespace vantor {

class RigFileSink : public PacketSink {
public:
    // writeFailed: told when the records could not be written and stop.
    RigFileSink(const QString& dir, const QString& rig, OutputFormat format, RotationLimits limits,
                std::function<void()> writeFailed);
    ~RigFileSink() override;

    // The first file; false, with a message, when it cannot be opened.
    bool open(std::int64_t utcMicros);
    const QString& recordsName() const { return records_.name; }

    // One record (batch.records) that came at batch.utcMicros: a new file first when one is due.
    void take(const PacketBatch& batch) override;
    void event(std::string_view line) override;
    void close() override;

private:
    bool openRecords(std::int64_t utcMicros);
    void writeRecord(std::string_view text);

    QString dir_;
    QString rig_;
    OutputFormat format_;
    RotationLimits limits_;
    std::function<void()> writeFailed_;
    OutputFile records_;
    QString fileName_;  // the one being written, so that the next rotation's is never the same
    std::int64_t fileStart_ = 0;
    std::int64_t fileBytes_ = 0;
    OutputFile events_;     // CSV: the events beside the records
    bool stopped_ = false;  // the records cannot be written any more
};

}  // namespace vantor
