// A capture read from a descriptor to its end (a file, standard input, a pipe): a timed
// capture (see timed_capture.h), recognised by its first bytes, hands on each record's bytes
// with its arrival time; plain bytes have none. Each read is handed on at once, so nothing
// waits for more than has arrived, and it may be copied unchanged as it is read. Nothing is
// written before the first packet (see StartOutputs): until then the copy waits, read again
// from a regular file, else kept here.
#pragma once

#include "packet_log.h"
#include "packet_pipeline.h"
#include "timed_capture.h"

#include <QString>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vantor {

class StreamSource {
public:
    enum class Outcome {
        Done,         // the end of the input, or a stop: all of it handed on (or nothing written)
        SinkStopped,  // a sink ended the run
        ReadFailed,   // the input could not be read or copied, or the outputs not started
        Damaged,      // the timed capture is damaged: what came before it was handed on
    };

    // copyFd -1: no copy. stop: the read ends, with nothing read lost, once it is non-zero.
    // startOutputs: asked once before anything is written (may be empty).
    StreamSource(int inFd, int copyFd, const volatile std::sig_atomic_t* stop, StartOutputs startOutputs);

    // Reads to the end into pipeline, whose sinks begin at the first packet.
    Outcome run(PacketPipeline& pipeline);
    // Why a read, a copy, the start or the capture failed.
    const QString& error() const { return error_; }
    // What was read and decoded; the bytes cut short once the end was reached.
    const LogSummary& summary() const { return summary_; }

private:
    enum class Start { Started, Left, Failed, SinkStopped };

    bool stopping() const { return stop_ && *stop_; }
    // The next chunk into buffer_: 0 at the end or at a stop; -1 on an error.
    std::ptrdiff_t readChunk();
    bool decode(PacketPipeline& pipeline, std::string_view bytes, bool atEnd);
    bool decodeTimed(PacketPipeline& pipeline, std::string_view bytes);
    Outcome finish(PacketPipeline& pipeline);
    // The outputs asked to start (Left: they stay as they were), the copy of what waited,
    // and the sinks' headers.
    Start start(PacketPipeline& pipeline, bool somethingToWrite);
    bool copyWaiting();

    int inFd_;
    int copyFd_;
    const volatile std::sig_atomic_t* stop_;
    StartOutputs startOutputs_;
    std::unique_ptr<char[]> buffer_;
    bool atEnd_ = false;
    bool started_ = false;
    off_t inputStart_ = -1;  // where a regular file's reading began, else -1
    std::uint64_t consumed_ = 0;
    std::string heldCopy_;  // the copy's bytes before the start, from what is no regular file
    vantor::core::CaptureKind kind_ = vantor::core::CaptureKind::Undecided;
    std::string head_;  // the first bytes, until they tell the kind
    vantor::core::TimedCaptureReader timed_;
    LogSummary summary_;
    QString error_;
};

}  // namespace vantor
