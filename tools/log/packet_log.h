// The packet logger's rows: every DEBUG packet as one CSV record (RFC 4180, CRLF line ends)
// or one JSON Lines object, with the same fields.
#pragma once

#include "arrival_times.h"
#include "decoder.h"
#include "live_rule_judge.h"
#include "record_buffer.h"
#include "record_formatter.h"
#include "state_event_log.h"

#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

inline constexpr std::string_view kCsvLineEnd = "\r\n";
inline constexpr std::string_view kJsonLineEnd = "\n";

// Appends field, quoted when it holds a comma, a double quote, CR or LF.
void appendCsvField(std::string& out, std::string_view field);
// Appends text as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text);

// The column names, in order; a JSON object's keys are the same.
const std::vector<std::string>& columnNames();

// The CSV header record, line end included; JSON Lines have none (empty).
std::string header(OutputFormat format);

// The clock now; localTime only when live (a capture's packets were not received now).
Stamp stampNow(bool live);
// A packet that arrived at utcMicros, in the zone utcOffsetSeconds east of UTC.
Stamp stampAt(std::int64_t utcMicros, int utcOffsetSeconds);

// Received bytes in, one record per decoded packet out, with the monitor's own decoder.
class PacketLog {
public:
    // lineTime: stamp each record with its packet's position in the stream, for a capture.
    explicit PacketLog(OutputFormat format = OutputFormat::Csv, bool lineTime = false);

    // The packets these bytes complete, appended to images.
    void decode(std::string_view bytes, std::vector<vantor::core::RegisterImage>& images);
    // End of the input, see Finish.
    void decodeLast(std::vector<vantor::core::RegisterImage>& images);

    // Decodes every packet these bytes complete; returns how many records were appended.
    int feed(std::string_view bytes, const Stamp& stamp, RecordBuffer& out);
    // At the end of the input: the decoder waits for one character after a packet's body,
    // which the last packet of a capture never gets. A packet cut short stays undecoded.
    int finish(const Stamp& stamp, RecordBuffer& out);

    // Records of a timed capture instead: each packet stamped with the arrival of its last
    // byte (`time` and `local time` in the zone utcOffsetSeconds east of UTC, as recorded)
    // and its `line time s` counted from originMicros.
    void setTimed(std::int64_t originMicros, int utcOffsetSeconds);
    // These bytes arrived at utcMicros; returns how many records were appended.
    int feedTimed(std::string_view bytes, std::int64_t utcMicros, RecordBuffer& out);
    // The same in two steps, for the many small records of a capture read at once: the
    // bytes of each record with its time, then the records of all of them together.
    [[gnu::always_inline]] void addTimed(std::string_view bytes, std::int64_t utcMicros) {
        const std::size_t n = bytes.size();
        const std::size_t at = pendingSize_;
        if (at + n > pending_.size())
            growPending(n);
        // Every number stored before the bytes are: the bytes' stores could be any of them.
        pendingSize_ = at + n;
        fed_ += n;
        arrivals_.add(fed_, utcMicros);
        copySmall(pending_.data() + at, bytes.data(), n);
    }
    // The same for the records of one read, at most maxBytes of bytes in all and at most
    // maxRecords of them, in one loop: each(add) calls add(bytes, utcMicros) for each record
    // in order. The room is made first and the counts kept in registers: stored after each
    // record, every record would wait for the last one's stores.
    template <typename Each>
    [[gnu::always_inline]] void addTimedRecords(std::size_t maxBytes, std::size_t maxRecords, Each&& each) {
        if (pendingSize_ + maxBytes > pending_.size())
            growPending(maxBytes);
        char* const pending = pending_.data();
        vantor::core::ArrivalTimes::Chunk* const chunks = arrivals_.room(maxRecords);
        std::size_t size = pendingSize_;
        std::uint64_t fed = fed_;
        std::size_t added = 0;
        each([&](std::string_view bytes, std::int64_t utcMicros) __attribute__((always_inline)) {
            const std::size_t n = bytes.size();
            if (n == 0)
                return;  // an empty record: no chunk
            copySmall(pending + size, bytes.data(), n);
            size += n;
            fed += n;
            chunks[added++] = {fed, utcMicros};
        });
        pendingSize_ = size;
        fed_ = fed;
        arrivals_.added(added);
    }
    int flushTimed(RecordBuffer& out);

    // Also tells every packet, with its time fields, to events (nullptr: none), which
    // outlives this log.
    void setStateEvents(StateEventLog* events) { events_ = events; }
    // Also hands every packet, with its times, to rules (nullptr: none), which outlives this log.
    void setRules(LiveRuleJudge* rules) { rules_ = rules; }

    std::size_t packets() const { return packets_; }
    // Where the first packet decoded began, in bytes fed since this log began.
    std::uint64_t firstPacketStart() const { return firstPacketStart_; }
    // After finish(): whether the bytes after the last packet begin as a packet does.
    bool tailStartsPacket() const { return tailStartsPacket_; }
    // Where the last packet decoded ends, in bytes fed since this log began: a boundary at
    // which the stream can be cut with no packet split.
    std::uint64_t lastPacketEnd() const {
        return packets_ == 0 ? 0 : decoder_.lastPacketOffset() + vantor::core::kPacketLength;
    }

private:
    // A read's few bytes in two overlapping moves of a fixed size, without a call.
    [[gnu::always_inline]] static void copySmall(char* to, const char* from, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            std::memcpy(to, from, n);
        }
    }
    // Room for n more bytes added: out of line, as it is seldom needed.
    [[gnu::noinline]] void growPending(std::size_t n);
    int format(const Stamp& stamp, RecordBuffer& out);
    int formatTimed(RecordBuffer& out);

    vantor::core::PacketDecoder decoder_;
    RecordFormatter formatter_;
    bool lineTime_;
    std::size_t packets_ = 0;
    bool timed_ = false;
    std::int64_t originMicros_ = 0;
    int utcOffsetSeconds_ = 0;
    std::uint64_t fed_ = 0;
    vantor::core::ArrivalTimes arrivals_;
    std::string pending_;  // bytes added, not yet given to the decoder: the first pendingSize_
    std::size_t pendingSize_ = 0;
    std::uint64_t plainFed_ = 0;  // bytes given to feed()
    std::uint64_t firstPacketStart_ = 0;
    bool tailStartsPacket_ = false;
    StateEventLog* events_ = nullptr;
    LiveRuleJudge* rules_ = nullptr;
};

// What a run from a capture read, for its summary.
struct LogSummary {
    bool timed = false;       // a timed capture, else plain bytes
    std::uint64_t bytes = 0;  // line bytes read (a timed capture's records' contents)
    std::uint64_t packets = 0;
    std::uint64_t cutShort = 0;  // bytes of a timed capture's last record cut short
    std::uint64_t firstPacketStart = 0;
    std::uint64_t lastPacketEnd = 0;
    bool tailStartsPacket = false;  // the bytes after the last packet begin as one does
    bool readerGone = false;        // the reader of the records went away first
    // The summary line: packets, and the bytes that made no packet.
    QString text() const;
};

// Called once before anything is written: at the first packet, once the bytes held for the
// raw copy pass kHeldBytes, or at the end (somethingToWrite false: no packet came). True lets
// the outputs be written; false leaves them as they are, a failure when problem is set.
using StartOutputs = std::function<bool(bool somethingToWrite, QString& problem)>;

// Logs a capture read from inFd to outFd (header first), copying the raw bytes to rawFd
// when it is 0 or more; records carry their line time. A timed capture (see timed_capture.h),
// recognised by its first bytes, gives its records their arrival times; plain bytes have
// none. Nothing is written before the first packet (see StartOutputs); from then on records
// are written after every read, so a slow pipe shows them as they arrive.
// Stops early, with nothing read lost, once *stop becomes non-zero, and quietly (true) when
// the reader of outFd goes away. False with a message in error on a read or write failure
// or a damaged timed capture. summary, when given, says what was read and decoded. eventsFd
// 0 or more also gets the state's events (see StateEventLog), written with the records.
// rules, when given, judges every packet: each violation is a line on standard error and,
// with eventsFd, an event there.
bool logStream(int inFd, int outFd, int rawFd, OutputFormat format, const volatile std::sig_atomic_t* stop, QString& error,
               LogSummary* summary = nullptr, int eventsFd = -1, const StartOutputs& startOutputs = {},
               LiveRuleJudge* rules = nullptr);

// Writes all of data, retrying interrupted and partial writes. False with errno set on failure.
bool writeAll(int fd, std::string_view data);

}  // namespace vantor
