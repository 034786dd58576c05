#include "packet_log.h"

#include "appliance_status.h"
#include "capture_ends.h"
#include "output_file.h"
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

// Small enough that a chunk, the decoder's copy of it and its records stay in the cache.
constexpr std::size_t kReadChunk = 64u << 10;
// A full chunk of back-to-back packets makes about 500 KB of records.
constexpr std::size_t kOutputReserve = 1u << 20;
constexpr std::size_t kPipeSize = 1u << 20;
constexpr int kFlagCount = 16;

bool needsQuotes(std::string_view text) {
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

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

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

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
        const int minutes = std::abs(offset) / 60;
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
        stamp.localTime = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
    }
    return stamp;
}

}  // namespace

Stamp stampNow(bool live) { return stampOf(QDateTime::currentDateTime(), live); }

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

void PacketLog::setTimed(std::int64_t originMicros, int utcOffsetSeconds) {
    timed_ = true;
    originMicros_ = originMicros;
    utcOffsetSeconds_ = utcOffsetSeconds;
}

int PacketLog::feedTimed(std::string_view bytes, std::int64_t utcMicros, RecordBuffer& out) {
    fed_ += bytes.size();
    arrivals_.add(fed_, utcMicros);
    decoder_.append(bytes);
    return formatTimed(out);
}

void PacketLog::growPending(std::size_t n) { pending_.resize(std::max(2 * pending_.size(), pendingSize_ + n + 4096)); }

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
        const std::int64_t at = arrivals_.at(decoder_.lastPacketOffset() + vantor::core::kPacketLength - 1);
        const Stamp& stamp = formatter_.setStampAt(at, utcOffsetSeconds_);
        // A clock set back during the run would give a packet a time before the start.
        const std::int64_t lineMillis = lineTime_ ? std::max<std::int64_t>(0, (at - originMicros_) / 1000) : -1;
        formatter_.appendAt(out, image, lineMillis);
        if (events_)
            events_->packet(image, stamp, lineMillis);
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
        ++n;
    }
    packets_ += static_cast<std::size_t>(n);
    return n;
}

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
               LogSummary* summary, int eventsFd, const StartOutputs& startOutputs) {
    RecordBuffer out;
    out.reserve(kOutputReserve);
    out.append(header(format));
    StateEventLog events;
    bool readerGone = false;
    // The reader of the records going away ends the log as it ends any Unix filter. A failed
    // write leaves each file ending at a whole record.
    const auto flush = [&] {
        if (!writeWhole(outFd, out.view(), WholeRecords::ToLineEnd)) {
            if (errno == EPIPE) {
                readerGone = true;
                return false;
            }
            error = QStringLiteral("cannot write the records: %1").arg(errnoText());
            return false;
        }
        out.clear();
        if (!events.empty()) {
            if (!writeWhole(eventsFd, events.records(), WholeRecords::ToLineEnd)) {
                error = QStringLiteral("cannot write the events: %1").arg(errnoText());
                return false;
            }
            events.records().clear();
        }
        return true;
    };

    // Until the first packet nothing is written: bytes that hold none (a log given as the
    // capture) leave the files as they were. The raw copy's bytes wait meanwhile: read again
    // from a regular file, else kept here.
    bool started = false;
    std::string heldRaw;
    struct stat inStat {};
    const off_t inputStart = ::fstat(inFd, &inStat) == 0 && S_ISREG(inStat.st_mode) ? ::lseek(inFd, 0, SEEK_CUR) : -1;
    std::uint64_t consumed = 0;
    // False when the outputs are to stay as they are (error set when that is a failure).
    const auto begin = [&](bool somethingToWrite) {
        started = true;
        QString problem;
        if (startOutputs && !startOutputs(somethingToWrite, problem)) {
            if (!problem.isEmpty())
                error = problem;
            return false;
        }
        if (rawFd < 0)
            return true;
        if (inputStart < 0) {
            const bool ok = writeAll(rawFd, heldRaw);
            heldRaw = std::string();
            if (!ok)
                error = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
            return ok;
        }
        std::vector<char> copy(kReadChunk);
        for (std::uint64_t at = 0; at < consumed;) {
            const ssize_t n = ::pread(inFd, copy.data(), std::min<std::uint64_t>(copy.size(), consumed - at),
                                      inputStart + static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? QStringLiteral("cannot read the capture again for its raw copy: %1").arg(errnoText())
                              : QStringLiteral("cannot read the capture again for its raw copy: it has shrunk");
                return false;
            }
            if (!writeAll(rawFd, std::string_view(copy.data(), static_cast<std::size_t>(n)))) {
                error = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
                return false;
            }
            at += static_cast<std::uint64_t>(n);
        }
        return true;
    };

    // A bigger pipe lets a fast writer get ahead; refused on anything else.
    ::fcntl(inFd, F_SETPIPE_SZ, static_cast<int>(kPipeSize));
    const auto buffer = std::make_unique<char[]>(kReadChunk);
    PacketLog log(format, true);
    if (eventsFd >= 0)
        log.setStateEvents(&events);
    LogSummary local;
    LogSummary& read = summary ? *summary : local;
    read = LogSummary{};
    // Plain bytes carry no time: their records leave `time` empty, as `local time`.
    const Stamp none;
    CaptureKind kind = CaptureKind::Undecided;
    std::string head;  // the first bytes, until they tell the kind
    TimedCaptureReader timed;
    // Decodes what has come; false on a damaged timed capture.
    const auto decode = [&](std::string_view bytes, bool atEnd) {
        if (kind == CaptureKind::Undecided) {
            head.append(bytes);
            kind = sniffCapture(head, atEnd);
            if (kind == CaptureKind::Undecided)
                return true;
            bytes = head;
        }
        if (kind == CaptureKind::Plain) {
            read.bytes += bytes.size();
            log.feed(bytes, none, out);
            return true;
        }
        read.timed = true;
        timed.feed(bytes);
        // The first record sets the origin and zone; the rest are only handed on.
        TimedCaptureReader::Record first;
        if (timed.records() == 0 && timed.next(first)) {
            const auto start = timed.start();
            const int offset = start ? start->utcOffsetSeconds : utcOffsetAt(first.utcMicros);
            log.setTimed(start ? start->utcMicros : first.utcMicros, offset);
            read.bytes += first.bytes.size();
            log.addTimed(first.bytes, first.utcMicros);
        }
        // The records still to come are all in what the reader holds, each a block of at least
        // 32 bytes besides its contents.
        const std::size_t held = timed.pendingBytes();
        std::uint64_t recordBytes = 0;
        log.addTimedRecords(
            held, held / 32 + 1, [&](auto&& add) __attribute__((always_inline)) {
                // Inlined into the reader's loop: a call per record would cost as much as the rest.
                timed.takeAll([&](const TimedCaptureReader::Record& record) __attribute__((always_inline)) {
                    recordBytes += record.bytes.size();
                    add(record.bytes, record.utcMicros);
                });
            });
        read.bytes += recordBytes;
        log.flushTimed(out);
        if (!timed.error().empty()) {
            error = QStringLiteral("the timed capture is damaged after %1 records: %2")
                        .arg(timed.records())
                        .arg(QString::fromStdString(timed.error()));
            return false;
        }
        return true;
    };
    const auto finish = [&] {
        bool ok = true;
        if (kind == CaptureKind::Undecided)
            ok = decode({}, true);
        log.finish(none, out);
        read.packets = log.packets();
        read.cutShort = read.timed ? timed.pendingBytes() : 0;
        read.firstPacketStart = log.firstPacketStart();
        read.lastPacketEnd = log.lastPacketEnd();
        read.tailStartsPacket = log.tailStartsPacket();
        if (!started) {
            QString before = error;
            if (!begin(read.packets > 0))
                return ok && error == before;
        }
        const bool written = flush();
        read.readerGone = readerGone;
        return ok && (written || readerGone);
    };

    bool atEnd = false;
    while (!atEnd && !(stop && *stop)) {
        // Waits for the first bytes, then takes whatever else is there already, up to a
        // chunk: nothing waits for more than has arrived.
        std::size_t filled = 0;
        while (filled < kReadChunk) {
            if (filled > 0) {
                pollfd p{inFd, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    break;
            }
            const ssize_t n = ::read(inFd, buffer.get() + filled, kReadChunk - filled);
            if (n < 0 && errno == EINTR) {
                if (stop && *stop)
                    break;
                continue;
            }
            if (n < 0) {
                error = QStringLiteral("cannot read the capture: %1").arg(errnoText());
                return false;
            }
            if (n == 0) {
                atEnd = true;
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        if (filled == 0)
            continue;
        const std::string_view chunk(buffer.get(), filled);
        consumed += filled;
        if (rawFd >= 0 && started && !writeAll(rawFd, chunk)) {
            error = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
            return false;
        }
        if (rawFd >= 0 && !started && inputStart < 0)
            heldRaw.append(chunk);
        if (!decode(chunk, false)) {
            finish();
            return false;
        }
        read.packets = log.packets();
        if (!started) {
            if (log.packets() == 0 && heldRaw.size() <= kHeldBytes)
                continue;
            if (!begin(true))
                return false;
        }
        if (!flush()) {
            read.readerGone = readerGone;
            return readerGone;
        }
    }
    return finish();
}

}  // namespace vantor
