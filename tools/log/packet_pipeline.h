// The middle of every log: bytes in, decoded into packets with their times (see PacketLog),
// and each read's records and state's events handed to a list of sinks in order.
#pragma once

#include "live_rule_judge.h"
#include "packet_log.h"
#include "packet_sink.h"
#include "record_buffer.h"
#include "state_event_log.h"
#include "timed_capture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor {

class PacketPipeline {
public:
    // lineTime: records carry their position in the stream, for a capture. reserve: room for
    // a read's records made at once.
    explicit PacketPipeline(OutputFormat format, bool lineTime = false, std::size_t reserve = 0);

    // Sinks take each batch in the order they were added. Returns the sink, which lives as
    // long as the pipeline.
    template <typename Sink>
    Sink& add(std::unique_ptr<Sink> sink) {
        Sink& added = *sink;
        addSink(std::move(sink));
        return added;
    }

    // Every packet also to judge (nullptr: none), which outlives the pipeline; its violations
    // go with the batch that ended them (PacketBatch::violations).
    void setRules(LiveRuleJudge* judge);
    // The end of the input: a violation still open ends at the last packet.
    void endRules();

    // Records timed by their arrival: line time counted from start, in its zone.
    void setTimed(const vantor::core::CaptureStart& start);

    // The sinks' headers; false when that already ended the run.
    bool begin();
    // Bytes of a live line that arrived at utcMicros, handed on with their packets; false
    // when a sink ended the run.
    bool take(std::string_view bytes, std::int64_t utcMicros);
    // A capture's bytes, decoded only: deliver() hands on what they made. Plain bytes carry
    // no time; a timed capture's arrived at utcMicros.
    void feedPlain(std::string_view bytes);
    void feedTimed(std::string_view bytes, std::int64_t utcMicros);
    // The same for the many small records of a capture read at once: each record's bytes with
    // their time, then the records of them all (see PacketLog::addTimed).
    void addTimed(std::string_view bytes, std::int64_t utcMicros) { log_->addTimed(bytes, utcMicros); }
    // The records of one read in one loop (see PacketLog::addTimedRecords).
    template <typename Each>
    [[gnu::always_inline]] void addTimedRecords(std::size_t maxBytes, std::size_t maxRecords, Each&& each) {
        log_->addTimedRecords(maxBytes, maxRecords, std::forward<Each>(each));
    }
    void flushTimed();
    bool deliver();
    // The line broke: the last packet is decoded and handed on, and decoding begins afresh.
    bool lineLost();
    // An event of the line, to every sink.
    bool event(std::string_view line);
    // The end of the input: the last packet, which no character follows, decoded all the same
    // (decodeLast) and handed on.
    void decodeLast();
    bool finish();
    // The event loop is left: each sink's close().
    void close();

    std::size_t packets() const { return packets_ + log_->packets(); }
    // The decoder since the last gap: where its first packet began and its last ended, and,
    // after finish(), whether the bytes after the last begin as a packet does.
    const PacketLog& decoder() const { return *log_; }

private:
    void addSink(std::unique_ptr<PacketSink> sink);
    void newLog();
    bool hand(const PacketBatch& batch);
    bool stopped() const;

    OutputFormat format_;
    bool lineTime_;
    std::optional<vantor::core::CaptureStart> timed_;
    std::unique_ptr<PacketLog> log_;
    std::size_t packets_ = 0;  // of the logs before the last gap
    std::uint64_t fed_ = 0;    // bytes fed to log_
    std::size_t pending_ = 0;  // packets fed and not yet handed on
    RecordBuffer out_;
    StateEventLog stateEvents_;
    bool deriveStateEvents_ = false;
    LiveRuleJudge* judge_ = nullptr;
    bool started_ = false;  // a packet was handed on
    std::vector<std::unique_ptr<PacketSink>> sinks_;
};

}  // namespace vantor
