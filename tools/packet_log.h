// The packet logger's rows: every DEBUG packet as one CSV record (RFC 4180, CRLF line ends).
#pragma once

#include "decoder.h"

#include <QString>
#include <QThreadPool>

#include <csignal>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

inline constexpr std::string_view kCsvLineEnd = "\r\n";

// Appends field, quoted when it holds a comma, a double quote, CR or LF.
void AppendCsvField(std::string& out, std::string_view field);

// The header record, line end included.
std::string CsvHeader();

// The local time as the timestamp column shows it: "yyyy-MM-dd HH:mm:ss.zzz".
std::string TimestampNow();

// One record, line end included: the timestamp, DIRS, PINS-out, PINS-in, B0 to B13 and
// W0 to W6 in decimal, then the monitor's status texts: lit flags by name in bit order,
// wash mode, sub-mode, minutes and loops, temperature, door.
void AppendCsvRecord(std::string& out, std::string_view timestamp, const lumaret::RegisterImage& image);

// Received bytes in, one record per decoded packet out, with the monitor's own decoder.
class PacketLog {
public:
    // The packets these bytes complete, appended to images.
    void Decode(std::string_view bytes, std::vector<lumaret::RegisterImage>& images);
    // End of the input, see Finish.
    void DecodeLast(std::vector<lumaret::RegisterImage>& images);

    // Decodes every packet these bytes complete; returns how many records were appended.
    int Feed(std::string_view bytes, std::string_view timestamp, std::string& out);
    // At the end of the input: the decoder waits for one character after a packet's body,
    // which the last packet of a capture never gets. A packet cut short stays undecoded.
    int Finish(std::string_view timestamp, std::string& out);

    std::size_t packets() const { return packets_; }

private:
    int Format(std::string_view timestamp, std::string& out);

    lumaret::PacketDecoder decoder_;
    std::vector<lumaret::RegisterImage> images_;
    QThreadPool pool_;               // formats long batches
    std::vector<std::string> parts_;
    std::size_t packets_ = 0;
};

// Logs a capture read from inFd to outFd (header first), copying the raw bytes to rawFd
// when it is 0 or more. Records are written after every read, so a slow pipe shows them as
// they arrive. Stops early, with nothing read lost, once *stop becomes non-zero.
// False with a message in error on a read or write failure.
bool LogStream(int inFd, int outFd, int rawFd, const volatile std::sig_atomic_t* stop, QString& error);

// Writes all of data, retrying interrupted and partial writes. False with errno set on failure.
bool WriteAll(int fd, std::string_view data);

}  // namespace vantor
