/*
 * Cuts a byte stream into packets and turns each into a record, with the CSV and JSON text helpers
 * beside it. PacketLog appends bytes to one decoder and drains it after each append: the plain
 * path gives the packets of one read the same stamp, the timed path looks up when a packet's last
 * byte arrived. finish() ends either path, and a log must stay on one, since each counts its own
 * bytes. logStream() joins a source to its sinks through a pipeline and turns the outcome into
 * success or an error.
 */
#include "packet_log.h"

#include "appliance_status.h"
#include "capture_ends.h"
#include "output_file.h"
#include "rule_sink.h"
#include "stream_record_sink.h"
#include "stream_source.h"
#include "timed_capture.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

// A full chunk of back-to-back packets makes about 500 KB of records.
constexpr std::size_t kOutputReserve = 1u << 20;
constexpr int kFlagCount = 16;

bool needsQuotes(std::string_view text) {
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

// The order is that of the header's columns: 4 + 14 + 7 + 6 + 16 + 4 = 51 names. The first must
// not be empty, since header() knows the first column by its still empty line.
std::vector<std::string> makeColumnNames() {
    std::vector<std::string> names = {"time", "DIRS", "PINS-out", "PINS-in"};
    for (int i = 0; i < 14; ++i)
        names.push_back("B" + std::to_string(i));
    for (int j = 0; j < 7; ++j)
        names.push_back("W" + std::to_string(j));
    for (const char* name : {"flags", "wash mode", "sub-mode", "minutes:loops", "temperature", "door"})
        names.emplace_back(name);
    // Unnamed flags ("n/a") carry only their bit number, so every header is unique.
    for (int k = 0; k < kFlagCount; ++k) {
        const std::string_view flag = vantor::core::kFlagNames[k];
        names.push_back("flag" + std::to_string(k) + (flag == "n/a" ? "" : " " + std::string(flag)));
    }
    for (const char* name : {"heating", "door open", "local time", "line time s"})
        names.emplace_back(name);
    return names;
}

}  // namespace

// A quote inside a quoted field is doubled: a"b comes out as "a""b". Text without special
// characters is copied unquoted.
void appendCsvField(std::string& out, std::string_view field) {
    if (!needsQuotes(field)) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

const std::vector<std::string>& columnNames() {
    static const std::vector<std::string> names = makeColumnNames();
    return names;
}

std::string header(OutputFormat format) {
    if (format == OutputFormat::JsonLines)
        return {};
    std::string h;
    for (const std::string& name : columnNames()) {
        if (!h.empty())
            h += ',';
        appendCsvField(h, name);
    }
    h += kCsvLineEnd;
    return h;
}

namespace {

Stamp stampOf(const QDateTime& when, bool withLocalTime) {
    Stamp stamp;
    stamp.time = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    if (withLocalTime) {
        const int offset = when.offsetFromUtc();
        // The sign is taken from offset itself because the hours may be 0: -1800 seconds gives
        // -00:30. -12600 gives 210 minutes, so -03:30.
        const int minutes = std::abs(offset) / 60;
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
        stamp.localTime = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
    }
    return stamp;
}

}  // namespace

Stamp stampNow(bool live) { return stampOf(QDateTime::currentDateTime(), live); }

// Times before 1970 are rounded down too: -1500 gives -(2499 / 1000) = -2, where plain division
// gives -1. The zone is the given offset, not this machine's.
Stamp stampAt(std::int64_t utcMicros, int utcOffsetSeconds) {
    // Floor division: a time before 1970 still falls in its own millisecond.
    const std::int64_t ms = utcMicros >= 0 ? utcMicros / 1000 : -((-utcMicros + 999) / 1000);
    return stampOf(QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffsetSeconds), true);
}

PacketLog::PacketLog(OutputFormat format, bool lineTime) : formatter_(format), lineTime_(lineTime) {}

void PacketLog::decode(std::string_view bytes, std::vector<vantor::core::RegisterImage>& images) {
    decoder_.append(bytes);
    vantor::core::RegisterImage image;
    while (decoder_.parsePacket(image))
        images.push_back(image);
}

void PacketLog::decodeLast(std::vector<vantor::core::RegisterImage>& images) {
    // One character that belongs to no packet lets the decoder take a complete last body;
    // it cannot complete a body of its own.
    decode(std::string_view("\0", 1), images);
    decoder_.clear();
}

int PacketLog::feed(std::string_view bytes, const Stamp& stamp, RecordBuffer& out) {
    plainFed_ += bytes.size();
    decoder_.append(bytes);
    return format(stamp, out);
}

// The waiting bytes go in before the closing NUL, which has to end the stream. The tail is judged
// after formatting, when packets_ includes the last packet, and before clear(), which empties the
// decoder. fed does not count the NUL.
int PacketLog::finish(const Stamp& stamp, RecordBuffer& out) {
    decoder_.append(std::string_view(pending_.data(), pendingSize_));
    pendingSize_ = 0;
    decoder_.append(std::string_view("\0", 1));  // as in decodeLast
    const int n = timed_ ? formatTimed(out) : format(stamp, out);
    const std::uint64_t fed = timed_ ? fed_ : plainFed_;
    tailStartsPacket_ = packets_ > 0 && vantor::tailStartsPacket(decoder_.contents(), fed - lastPacketEnd(), 1);
    decoder_.clear();
    return n;
}

// Comes before the first bytes: finish() picks its path and its byte count by timed_.
void PacketLog::setTimed(std::int64_t originMicros, int utcOffsetSeconds) {
    timed_ = true;
    originMicros_ = originMicros;
    utcOffsetSeconds_ = utcOffsetSeconds;
}

// The arrival is entered before any packet is formatted, under the count that includes this chunk:
// chunks of 100 and 50 bytes are entered at 100 and 150.
int PacketLog::feedTimed(std::string_view bytes, std::int64_t utcMicros, RecordBuffer& out) {
    fed_ += bytes.size();
    arrivals_.add(fed_, utcMicros);
    decoder_.append(bytes);
    return formatTimed(out);
}

// Doubling keeps copies few when many small chunks wait; a large chunk gets its size and 4096 to
// spare, so n = 10000 on an empty buffer makes 14096.
void PacketLog::growPending(std::size_t n) { pending_.resize(std::max(2 * pending_.size(), pendingSize_ + n + 4096)); }

// pendingSize_ returns to 0 while the buffer keeps its length for the next chunks. With fed_ at
// 5000 and 200 bytes left in the decoder, times before offset 4800 go; the comparison keeps the
// unsigned difference from wrapping.
int PacketLog::flushTimed(RecordBuffer& out) {
    // One append for them all: the decoder's cost is per append as much as per byte.
    decoder_.append(std::string_view(pending_.data(), pendingSize_));
    pendingSize_ = 0;
    const int n = formatTimed(out);
    // The bytes the decoder no longer holds are in no packet to come: their times go.
    if (decoder_.size() <= fed_)
        arrivals_.forgetBefore(fed_ - decoder_.size());
    return n;
}

int PacketLog::formatTimed(RecordBuffer& out) {
    vantor::core::RegisterImage image;
    int n = 0;
    while (decoder_.parsePacket(image)) {
        if (packets_ + std::size_t(n) == 0)
            firstPacketStart_ = decoder_.lastPacketOffset();
        // The last byte gives the time, so a packet split over two reads gets that of the second.
        // With the origin at 1000000, a time of 2500000 makes 1500 line milliseconds; -1 means
        // that line time is off.
        const std::int64_t at = arrivals_.at(decoder_.lastPacketOffset() + vantor::core::kPacketLength - 1);
        const Stamp& stamp = formatter_.setStampAt(at, utcOffsetSeconds_);
        // A clock set back during the run would give a packet a time before the start.
        const std::int64_t lineMillis = lineTime_ ? std::max<std::int64_t>(0, (at - originMicros_) / 1000) : -1;
        formatter_.appendAt(out, image, lineMillis);
        if (events_)
            events_->packet(image, stamp, lineMillis);
        if (rules_)
            rules_->packet(image, lineMillis, at);
        ++n;
    }
    packets_ += static_cast<std::size_t>(n);
    return n;
}

QString LogSummary::text() const {
    const std::uint64_t inPackets = packets * vantor::core::kPacketLength;
    QString s = QStringLiteral("%1 packets from %2 bytes%3; %4 bytes made no packet")
                    .arg(packets)
                    .arg(bytes)
                    .arg(timed ? QStringLiteral(" of a timed capture") : QString())
                    .arg(bytes > inPackets ? bytes - inPackets : 0);
    // The run's own cuts told as such, so a clean capture does not read as a damaged one.
    const CaptureEnds ends{bytes, packets, firstPacketStart, lastPacketEnd, tailStartsPacket, cutShort > 0};
    // Bytes explained by the run's cuts are named first and only the rest are counted as other.
    // Without a cut the total above stands alone.
    if (const QString cuts = ends.cutText(); !cuts.isEmpty()) {
        s += QStringLiteral(": ") + cuts;
        if (const std::uint64_t other = ends.other(); other > 0)
            s += QStringLiteral(", and %1 other %2")
                     .arg(other)
                     .arg(other == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
    }
    if (cutShort > 0)
        s += QStringLiteral("; its last %1 bytes are a record cut short").arg(cutShort);
    return s;
}

// The plain counterpart of formatTimed(): line time comes from the packet's offset in the stream,
// and the rules get -1 in place of an arrival time.
int PacketLog::format(const Stamp& stamp, RecordBuffer& out) {
    formatter_.setStamp(stamp);
    vantor::core::RegisterImage image;
    int n = 0;
    while (decoder_.parsePacket(image)) {
        if (packets_ + std::size_t(n) == 0)
            firstPacketStart_ = decoder_.lastPacketOffset();
        const std::int64_t lineMillis = lineTime_ ? lineMillisOf(static_cast<std::int64_t>(decoder_.lastPacketOffset())) : -1;
        formatter_.appendAt(out, image, lineMillis);
        if (events_)
            events_->packet(image, stamp, lineMillis);
        if (rules_)
            rules_->packet(image, lineMillis, -1);
        ++n;
    }
    packets_ += static_cast<std::size_t>(n);
    return n;
}

// write() may take only part of the data, so the rest is offered again, as it is after a signal
// (EINTR). On false errno is write()'s own, and some of the data may already be out.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool logStream(int inFd, int outFd, int rawFd, OutputFormat format, const volatile std::sig_atomic_t* stop, QString& error,
               LogSummary* summary, int eventsFd, const StartOutputs& startOutputs, LiveRuleJudge* rules) {
    LogSummary local;
    LogSummary& read = summary ? *summary : local;
    PacketPipeline pipeline(format, true, kOutputReserve);
    const StreamRecordSink& records = pipeline.add(std::make_unique<StreamRecordSink>(format, outFd, eventsFd));
    if (rules) {
        pipeline.add(std::make_unique<RuleSink>());
        pipeline.setRules(rules);
    }
    StreamSource source(inFd, rawFd, stop, startOutputs);
    const StreamSource::Outcome outcome = source.run(pipeline);
    // This replaces the whole summary, so readerGone has to be set after it. A sink's error is
    // told in preference to the source's.
    read = source.summary();
    read.readerGone = records.readerGone();
    error = records.error().isEmpty() ? source.error() : records.error();
    switch (outcome) {
    case StreamSource::Outcome::Done:
        return true;
    case StreamSource::Outcome::SinkStopped:
        // A sink that stopped because its reader went away is a normal end; one that stopped for
        // another reason is a failure.
        return records.readerGone();
    case StreamSource::Outcome::ReadFailed:
    case StreamSource::Outcome::Damaged:
        break;
    }
    return false;
}

}  // namespace vantor
