// The timed capture of a live log (--raw): every read with its arrival time, the clock
// reading its records carry too, so that a log of the capture has the times the live log has.
#pragma once

#include "log_outputs.h"
#include "packet_sink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

class CaptureFileSink : public PacketSink {
public:
    // header: the capture's section and interface header (see timedCaptureHeader).
    CaptureFileSink(LogOutputs& outputs, std::string header);

    void begin() override;
    void start() override { outputs_.start(); }
    void take(const PacketBatch& batch) override;
    bool stopsRun() const override { return outputs_.finished(); }

    // Part of a read, one record.
    void write(std::string_view part, std::int64_t utcMicros);
    // Goes on in the next file of a rotation, which begins with header.
    void rotate(OutputFile next, const QString& error, const std::string& header);

private:
    LogOutputs& outputs_;
    std::string header_;
    std::string record_;
};

}  // namespace vantor
