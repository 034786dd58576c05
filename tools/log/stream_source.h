// A capture read from a descriptor to its end (a file, standard input, a pipe): a timed
// capture (see timed_capture.h), recognised by its first bytes, hands on each record's bytes
// with its arrival time; plain bytes have none. Each read is handed on at once, so nothing
// waits for more than has arrived, and it may be copied unchanged as it is read.
#pragma once

#include "packet_log.h"
#include "packet_pipeline.h"
#include "timed_capture.h"

#include <QString>

#include <csignal>
#include <memory>
#include <string>
#include <string_view>

namespace vantor {

class StreamSource {
public:
    enum class Outcome {
        Done,         // the end of the input, or a stop: all of it handed on
        SinkStopped,  // a sink ended the run
        ReadFailed,   // the input could not be read, or not copied
        Damaged,      // the timed capture is damaged: what came before it was handed on
    };

    // copyFd -1: no copy. stop: the read ends, with nothing read lost, once it is non-zero.
    StreamSource(int inFd, int copyFd, const volatile std::sig_atomic_t* stop);

    // Reads to the end into pipeline, whose sinks have begun.
    Outcome run(PacketPipeline& pipeline);
    // Why a read, a copy or the capture failed.
    const QString& error() const { return error_; }
    // What was read; packets and the bytes cut short once the end was reached.
    const LogSummary& summary() const { return summary_; }

private:
    bool stopping() const { return stop_ && *stop_; }
    // The next chunk into buffer_: 0 at the end or at a stop; -1 on an error.
    std::ptrdiff_t readChunk();
    bool decode(PacketPipeline& pipeline, std::string_view bytes, bool atEnd);
    bool decodeTimed(PacketPipeline& pipeline, std::string_view bytes);
    bool finish(PacketPipeline& pipeline, bool* delivered);

    int inFd_;
    int copyFd_;
    const volatile std::sig_atomic_t* stop_;
    std::unique_ptr<char[]> buffer_;
    bool atEnd_ = false;
    vantor::core::CaptureKind kind_ = vantor::core::CaptureKind::Undecided;
    std::string head_;  // the first bytes, until they tell the kind
    vantor::core::TimedCaptureReader timed_;
    LogSummary summary_;
    QString error_;
};

}  // namespace vantor
