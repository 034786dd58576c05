// The packet logger's rows: every DEBUG packet as one CSV record (RFC 4180, CRLF line ends)
// or one JSON Lines object, with the same fields.
#pragma once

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
    char* reserve(std::size_t n);
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

private:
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

// Writes records, one per register image.
class RecordFormatter {
public:
    explicit RecordFormatter(OutputFormat format = OutputFormat::Csv);

    // Before the records of a batch.
    void setStamp(const Stamp& stamp);
    // One record, line end included. lineOffset is where the packet began in a capture (its
    // `line time s`), or -1 for none.
    void append(RecordBuffer& out, const lumaret::RegisterImage& image, std::int64_t lineOffset = -1);

private:
    OutputFormat format_;
    std::string time_;  // the stamp's fields, quoted as the format needs
    std::string localTime_;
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

    std::size_t packets() const { return packets_; }

private:
    int format(const Stamp& stamp, RecordBuffer& out);

    lumaret::PacketDecoder decoder_;
    RecordFormatter formatter_;
    bool lineTime_;
    std::size_t packets_ = 0;
};

// Logs a capture read from inFd to outFd (header first), copying the raw bytes to rawFd
// when it is 0 or more; records carry their line time. Records are written after every
// read, so a slow pipe shows them as they arrive. Stops early, with nothing read lost, once
// *stop becomes non-zero, and quietly (true) when the reader of outFd goes away.
// False with a message in error on a read or write failure.
bool logStream(int inFd, int outFd, int rawFd, OutputFormat format, const volatile std::sig_atomic_t* stop, QString& error);

// Writes all of data, retrying interrupted and partial writes. False with errno set on failure.
bool writeAll(int fd, std::string_view data);

}  // namespace vantor
