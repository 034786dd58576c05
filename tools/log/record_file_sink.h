// The records of a live log, CSV or JSON Lines, with the header first; a JSON Lines log has
// the line's events among them. The reader going away ends the log quietly, as for any
// filter; a full disk stops only what it holds (see LogOutputs).
#pragma once

#include "log_outputs.h"
#include "packet_sink.h"
#include "record_formatter.h"

#include <cstdint>
#include <string_view>

namespace vantor {

class RecordFileSink : public PacketSink {
public:
    RecordFileSink(LogOutputs& outputs, OutputFormat format);

    void begin() override;
    void start() override { outputs_.start(); }
    void take(const PacketBatch& batch) override;
    void event(std::string_view line) override;
    bool stopsRun() const override { return outputs_.finished(); }

    // What the current file holds, header included.
    std::int64_t fileBytes() const { return fileBytes_; }
    // A rotation begins the next file: nothing counted yet.
    void startFile() { fileBytes_ = 0; }
    // Goes on in that file, header first.
    void rotate(OutputFile next, const QString& error);

private:
    void write(std::string_view text);

    LogOutputs& outputs_;
    OutputFormat format_;
    std::int64_t fileBytes_ = 0;
};

}  // namespace vantor
