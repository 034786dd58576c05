// The packet logger's rows: every DEBUG packet as one CSV record (RFC 4180, CRLF line ends)
// or one JSON Lines object, with the same fields.
#pragma once

#include "arrival_times.h"
#include "decoder.h"

#include <QString>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

inline constexpr std::string_view kCsvLineEnd = "\r\n";
inline constexpr std::string_view kJsonLineEnd = "\n";

enum class OutputFormat { Csv, JsonLines };

// Characters per second on the module's 4800-baud 8N1 line: what a capture's positions
// are converted to seconds with.
inline constexpr int kLineBytesPerSecond = 480;

// Appends field, quoted when it holds a comma, a double quote, CR or LF.
void appendCsvField(std::string& out, std::string_view field);
// Appends text as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text);

// Records as they are written: grows without zero-filling the room it gains, as a
// std::string would, so records are written straight into it.
class RecordBuffer {
public:
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void append(std::string_view text);
    // Room for n more characters at the end; Commit then says where the written ones end.
    // Inline: it runs for every record, and only grows the buffer now and then.
    char* reserve(std::size_t n) {
        if (capacity_ - size_ < n)
            grow(n);
        return data_.get() + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The column names, in order; a JSON object's keys are the same.
const std::vector<std::string>& columnNames();

// The CSV header record, line end included; JSON Lines have none (empty).
std::string header(OutputFormat format);

// When the records of one batch were decoded, read from the clock once per batch.
struct Stamp {
    std::string time;       // the `time` column: local time, "yyyy-MM-dd HH:mm:ss.zzz"
    std::string localTime;  // the `local time` column: ISO 8601 with the UTC offset; empty for none
};
// The clock now; localTime only when live (a capture's packets were not received now).
Stamp stampNow(bool live);
// A packet that arrived at utcMicros, in the zone utcOffsetSeconds east of UTC.
Stamp stampAt(std::int64_t utcMicros, int utcOffsetSeconds);

// Writes records, one per register image.
class RecordFormatter {
public:
    explicit RecordFormatter(OutputFormat format = OutputFormat::Csv);

    // A stamp's field, quoted as the format needs, also in room of a fixed size: a record
    // copies it whole, in a few moves, unless it is longer.
    struct StampField {
        static constexpr std::size_t kSlot = 48;
        std::string text;
        char slot[kSlot] = {};
        void set(std::string value);
    };

    // Before the records of a batch.
    void setStamp(const Stamp& stamp);
    // One record, line end included. lineOffset is where the packet began in a capture (its
    // `line time s`), or -1 for none.
    void append(RecordBuffer& out, const lumaret::RegisterImage& image, std::int64_t lineOffset = -1);
    // The same with the `line time s` in milliseconds, or -1 for none.
    void appendAt(RecordBuffer& out, const lumaret::RegisterImage& image, std::int64_t lineMillis);

private:
    OutputFormat format_;
    StampField time_;
    StampField localTime_;
};

// Received bytes in, one record per decoded packet out, with the monitor's own decoder.
class PacketLog {
public:
    // lineTime: stamp each record with its packet's position in the stream, for a capture.
    explicit PacketLog(OutputFormat format = OutputFormat::Csv, bool lineTime = false);

    // The packets these bytes complete, appended to images.
    void decode(std::string_view bytes, std::vector<lumaret::RegisterImage>& images);
    // End of the input, see Finish.
    void decodeLast(std::vector<lumaret::RegisterImage>& images);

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

    std::size_t packets() const { return packets_; }

private:
    int format(const Stamp& stamp, RecordBuffer& out);
    int formatTimed(RecordBuffer& out);

    lumaret::PacketDecoder decoder_;
    RecordFormatter formatter_;
    bool lineTime_;
    std::size_t packets_ = 0;
    bool timed_ = false;
    std::int64_t originMicros_ = 0;
    int utcOffsetSeconds_ = 0;
    std::uint64_t fed_ = 0;
    ArrivalTimes arrivals_;
};

// What a run from a capture read, for its summary.
struct LogSummary {
    bool timed = false;       // a timed capture, else plain bytes
    std::uint64_t bytes = 0;  // line bytes read (a timed capture's records' contents)
    std::uint64_t packets = 0;
    std::uint64_t cutShort = 0;  // bytes of a timed capture's last record cut short
    bool readerGone = false;     // the reader of the records went away first
    // The summary line: packets, and the bytes that made no packet.
    QString text() const;
};

// Logs a capture read from inFd to outFd (header first), copying the raw bytes to rawFd
// when it is 0 or more; records carry their line time. A timed capture (see timed_capture.h),
// recognised by its first bytes, gives its records their arrival times; plain bytes have
// none. Records are written after every read, so a slow pipe shows them as they arrive.
// Stops early, with nothing read lost, once *stop becomes non-zero, and quietly (true) when
// the reader of outFd goes away. False with a message in error on a read or write failure
// or a damaged timed capture. summary, when given, says what was read.
bool logStream(int inFd, int outFd, int rawFd, OutputFormat format, const volatile std::sig_atomic_t* stop, QString& error,
               LogSummary* summary = nullptr);

// Writes all of data, retrying interrupted and partial writes. False with errno set on failure.
bool writeAll(int fd, std::string_view data);

}  // namespace vantor
