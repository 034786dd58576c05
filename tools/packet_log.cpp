#include "packet_log.h"

#include "status_panel.h"

#include <QDateTime>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <latch>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace vantor {

namespace {

constexpr std::size_t kReadChunk = 1u << 20;
// A full chunk of back-to-back packets makes about 3 MB of records.
constexpr std::size_t kOutputReserve = 4u << 20;

bool NeedsQuotes(std::string_view text) {
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

// Quotes what was appended since start, if it has to be. Lets fields be written in place,
// which the common case (nothing to quote) needs no copy for.
void QuoteFrom(std::string& out, std::size_t start) {
    if (!NeedsQuotes(std::string_view(out).substr(start)))
        return;
    const std::string field = out.substr(start);
    out.resize(start);
    AppendCsvField(out, field);
}

// Byte registers are 0 to 255: their texts are looked up, not computed.
struct ByteTexts {
    char text[256][4];
    std::uint8_t length[256];
    ByteTexts() {
        for (int v = 0; v < 256; ++v)
            length[v] = std::uint8_t(std::to_chars(text[v], text[v] + 4, v).ptr - text[v]);
    }
};
const ByteTexts kByteTexts;

// The status texts are Latin-1 by construction; anything else would become '?'.
void AppendField(std::string& out, const QString& text) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(text.size()));
    char* to = out.data() + start;
    for (const QChar c : text)
        *to++ = c.unicode() < 256 ? char(c.unicode()) : '?';
    QuoteFrom(out, start);
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

void AppendCsvField(std::string& out, std::string_view field) {
    if (!NeedsQuotes(field)) {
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

std::string CsvHeader() {
    std::string h = "time,DIRS,PINS-out,PINS-in";
    for (int i = 0; i < 14; ++i)
        h += ",B" + std::to_string(i);
    for (int j = 0; j < 7; ++j)
        h += ",W" + std::to_string(j);
    h += ",flags,wash mode,sub-mode,minutes:loops,temperature,door";
    h += kCsvLineEnd;
    return h;
}

std::string TimestampNow() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

void AppendCsvRecord(std::string& out, std::string_view timestamp, const lumaret::RegisterImage& image) {
    AppendCsvField(out, timestamp);
    // The 24 numbers go through a local buffer: one append instead of 48.
    char numbers[24 * 6];
    char* at = numbers;
    for (const auto b : image.portBytes) {
        *at++ = ',';
        std::memcpy(at, kByteTexts.text[b], 4);
        at += kByteTexts.length[b];
    }
    for (const auto b : image.regBytes) {
        *at++ = ',';
        std::memcpy(at, kByteTexts.text[b], 4);
        at += kByteTexts.length[b];
    }
    for (const auto w : image.regWords) {
        *at++ = ',';
        at = std::to_chars(at, numbers + sizeof numbers, w).ptr;
    }
    out.append(numbers, at);

    const lumaret::ApplianceStatus status = lumaret::DeriveStatus(image);
    out.push_back(',');
    const std::size_t flagsStart = out.size();
    for (int k = 0; k < 16; ++k) {
        if (!status.flagLit(k))
            continue;
        if (out.size() > flagsStart)
            out.push_back(' ');
        out += lumaret::kFlagNames[k];
    }
    QuoteFrom(out, flagsStart);
    out.push_back(',');
    if (status.washMode >= 0) {
        const std::size_t start = out.size();
        out += lumaret::kWashModeNames[status.washMode];
        QuoteFrom(out, start);
    }
    for (const QString* text : {&status.subMode, &status.minutesAndLoops, &status.temperature, &status.door}) {
        out.push_back(',');
        AppendField(out, *text);
    }
    out += kCsvLineEnd;
}

void PacketLog::Decode(std::string_view bytes, std::vector<lumaret::RegisterImage>& images) {
    decoder_.Append(bytes);
    lumaret::RegisterImage image;
    while (decoder_.ParsePacket(image))
        images.push_back(image);
}

void PacketLog::DecodeLast(std::vector<lumaret::RegisterImage>& images) {
    // One character that belongs to no packet lets the decoder take a complete last body;
    // it cannot complete a body of its own.
    Decode(std::string_view("\0", 1), images);
    decoder_.Clear();
}

int PacketLog::Feed(std::string_view bytes, std::string_view timestamp, std::string& out) {
    images_.clear();
    Decode(bytes, images_);
    return Format(timestamp, out);
}

int PacketLog::Finish(std::string_view timestamp, std::string& out) {
    images_.clear();
    DecodeLast(images_);
    return Format(timestamp, out);
}

int PacketLog::Format(std::string_view timestamp, std::string& out) {
    const std::span<const lumaret::RegisterImage> images(images_);
    packets_ += images.size();
    // Deriving the status texts is most of the cost of a record; a long batch is shared out
    // to the pool, each thread writing its own part, and the parts joined in order. The
    // threads and their parts' memory stay for the next batch.
    constexpr std::size_t kPerThread = 512;
    const std::size_t threads =
        std::min<std::size_t>(images.size() / kPerThread, static_cast<std::size_t>(std::max(0, pool_.maxThreadCount())) + 1);
    if (threads < 2) {
        for (const auto& image : images)
            AppendCsvRecord(out, timestamp, image);
        return static_cast<int>(images.size());
    }
    if (parts_.size() < threads)
        parts_.resize(threads);
    const std::size_t share = (images.size() + threads - 1) / threads;
    const auto format = [&](std::size_t t) {
        const std::size_t begin = std::min(images.size(), t * share);
        // Built in a local string: the parts' own objects share cache lines, and writing
        // their lengths from several threads would make those lines bounce between cores.
        std::string part = std::move(parts_[t]);
        part.clear();
        for (const auto& image : images.subspan(begin, std::min(share, images.size() - begin)))
            AppendCsvRecord(part, timestamp, image);
        parts_[t] = std::move(part);
    };
    // The calling thread takes the last share itself instead of waiting idle.
    std::latch done(static_cast<std::ptrdiff_t>(threads - 1));
    for (std::size_t t = 0; t + 1 < threads; ++t)
        pool_.start([&format, &done, t] {
            format(t);
            done.count_down();
        });
    format(threads - 1);
    done.wait();
    for (std::size_t t = 0; t < threads; ++t)
        out += parts_[t];
    return static_cast<int>(images.size());
}

bool WriteAll(int fd, std::string_view data) {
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

bool LogStream(int inFd, int outFd, int rawFd, const volatile std::sig_atomic_t* stop, QString& error) {
    std::string out = CsvHeader();
    out.reserve(kOutputReserve);
    const auto flush = [&] {
        if (!WriteAll(outFd, out)) {
            error = QStringLiteral("cannot write the records: %1").arg(ErrnoText());
            return false;
        }
        out.clear();
        return true;
    };
    if (!flush())
        return false;

    // A bigger pipe lets a fast writer get ahead by a whole chunk; refused on anything else.
    ::fcntl(inFd, F_SETPIPE_SZ, static_cast<int>(kReadChunk));
    const auto buffer = std::make_unique<char[]>(kReadChunk);
    PacketLog log;
    std::string timestamp;
    bool atEnd = false;
    while (!atEnd && !(stop && *stop)) {
        // Waits for the first bytes, then takes whatever else is there already: a pipe
        // hands over 64 KiB at a time, and bigger batches format faster, yet nothing waits
        // for more than has arrived.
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
                error = QStringLiteral("cannot read the capture: %1").arg(ErrnoText());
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
        if (rawFd >= 0 && !WriteAll(rawFd, chunk)) {
            error = QStringLiteral("cannot write the raw copy: %1").arg(ErrnoText());
            return false;
        }
        timestamp = TimestampNow();
        log.Feed(chunk, timestamp, out);
        if (!flush())
            return false;
    }
    if (timestamp.empty())
        timestamp = TimestampNow();
    log.Finish(timestamp, out);
    return flush();
}

}  // namespace vantor
