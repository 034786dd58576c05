#include "packet_log.h"

#include "appliance_status.h"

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
#include <unistd.h>

namespace vantor {

namespace {

// Small enough that a chunk, the decoder's copy of it and its records stay in the cache.
constexpr std::size_t kReadChunk = 64u << 10;
// A full chunk of back-to-back packets makes about 500 KB of records.
constexpr std::size_t kOutputReserve = 1u << 20;
constexpr std::size_t kPipeSize = 1u << 20;
// The longest record without its time fields: every flag lit, every number at its widest,
// with the JSON keys.
constexpr std::size_t kMaxRecord = 2048;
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
        const std::string_view flag = lumaret::kFlagNames[k];
        names.push_back("flag" + std::to_string(k) + (flag == "n/a" ? "" : " " + std::string(flag)));
    }
    for (const char* name : {"heating", "door open", "local time", "line time s"})
        names.emplace_back(name);
    return names;
}

// A text of at most N characters, copied whole: a fixed-size copy is a few moves.
template <std::size_t N>
struct FixedText {
    char text[N] = {};
    std::uint8_t length = 0;
    void assign(std::string_view s) {
        std::memcpy(text, s.data(), s.size());
        length = std::uint8_t(s.size());
    }
};

// Everything a record is assembled from that does not depend on the packet. None of the
// status texts and names holds a character that CSV or JSON would have to quote.
struct Tables {
    // The byte registers' decimal texts are looked up, not computed.
    FixedText<4> byteText[256];
    char pairs[200];  // "00" to "99"
    // The lit flags' names joined by blanks, for each value of W0's low and high byte.
    FixedText<48> lowFlags[256], highFlags[256];
    FixedText<8> washModes[lumaret::kWashModeNames.size()];
    // ",0,1,..." for the eight flag columns of one byte, bit 0 first.
    char csvFlagBits[256][16];
    // `{"time":`, `,"DIRS":` and so on.
    std::vector<std::string> jsonLeads;

    Tables() {
        char digits[8];
        for (int v = 0; v < 256; ++v)
            byteText[v].assign(
                std::string_view(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits)));
        for (int v = 0; v < 100; ++v) {
            pairs[2 * v] = char('0' + v / 10);
            pairs[2 * v + 1] = char('0' + v % 10);
        }
        for (std::size_t m = 0; m < lumaret::kWashModeNames.size(); ++m)
            washModes[m].assign(lumaret::kWashModeNames[m]);
        for (int v = 0; v < 256; ++v) {
            std::string low, high;
            for (int bit = 0; bit < 8; ++bit) {
                const bool lit = (v >> bit) & 1;
                csvFlagBits[v][2 * bit] = ',';
                csvFlagBits[v][2 * bit + 1] = lit ? '1' : '0';
                for (auto [text, k] : {std::pair{&low, bit}, std::pair{&high, bit + 8}}) {
                    if (!lit)
                        continue;
                    if (!text->empty())
                        *text += ' ';
                    *text += lumaret::kFlagNames[k];
                }
            }
            lowFlags[v].assign(low);
            highFlags[v].assign(high);
        }
        bool first = true;
        for (const std::string& name : columnNames()) {
            std::string lead = first ? "{" : ",";
            appendJsonString(lead, name);
            jsonLeads.push_back(lead + ':');
            first = false;
        }
    }
};
const Tables& theTables() {
    static const Tables tables;
    return tables;
}

// A word register, 0 to 65535, in decimal: two digits at a time from a small table that
// stays in the cache, where a table of every value would not.
char* putWord(char* to, unsigned v, const char* pairs) {
    if (v < 100) {
        if (v < 10) {
            *to = char('0' + v);
            return to + 1;
        }
        std::memcpy(to, pairs + 2 * v, 2);
        return to + 2;
    }
    if (v < 10000) {
        const unsigned high = v / 100, low = v % 100;
        if (high < 10) {
            *to = char('0' + high);
            std::memcpy(to + 1, pairs + 2 * low, 2);
            return to + 3;
        }
        std::memcpy(to, pairs + 2 * high, 2);
        std::memcpy(to + 2, pairs + 2 * low, 2);
        return to + 4;
    }
    const unsigned rest = v % 10000;
    *to = char('0' + v / 10000);
    std::memcpy(to + 1, pairs + 2 * (rest / 100), 2);
    std::memcpy(to + 3, pairs + 2 * (rest % 100), 2);
    return to + 5;
}

char* put(char* to, std::string_view s) {
    std::memcpy(to, s.data(), s.size());
    return to + s.size();
}

template <std::size_t N>
char* put(char* to, const FixedText<N>& s) {
    std::memcpy(to, s.text, N);
    return to + s.length;
}

// One record from its already formatted time fields. Json is fixed at compile time, so
// the CSV path carries no test for the format.
template <bool Json>
char* writeRecord(char* to, std::string_view time, std::string_view localTime, const lumaret::RegisterImage& image,
                  std::int64_t lineOffset) {
    const Tables& t = theTables();
    std::size_t column = 0;
    const auto lead = [&] {
        if constexpr (Json)
            to = put(to, t.jsonLeads[column++]);
        else
            *to++ = ',';
    };
    const auto quote = [&] {
        if constexpr (Json)
            *to++ = '"';
    };
    const auto none = [&] {
        lead();
        if constexpr (Json)
            to = put(to, "null");
    };
    const auto boolean = [&](bool value) {
        lead();
        if constexpr (Json)
            to = put(to, value ? std::string_view("true") : std::string_view("false"));
        else
            *to++ = value ? '1' : '0';
    };
    const auto text = [&](auto write) {
        lead();
        quote();
        to = write(to);
        quote();
    };

    if constexpr (Json)
        lead();
    to = put(to, time);
    for (const auto b : image.portBytes) {
        lead();
        to = put(to, t.byteText[b]);
    }
    for (const auto b : image.regBytes) {
        lead();
        to = put(to, t.byteText[b]);
    }
    for (const auto w : image.regWords) {
        lead();
        // Assembled from two bytes a word is 0 to 65535; an image made otherwise still prints.
        to = w >= 0 && w <= 0xFFFF ? putWord(to, unsigned(w), t.pairs) : std::to_chars(to, to + 12, w).ptr;
    }

    const unsigned low = unsigned(image.regWords[0]) & 0xFFu, high = (unsigned(image.regWords[0]) >> 8) & 0xFFu;
    text([&](char* at) {
        at = put(at, t.lowFlags[low]);
        if (t.lowFlags[low].length != 0 && t.highFlags[high].length != 0)
            *at++ = ' ';
        return put(at, t.highFlags[high]);
    });
    const int mode = lumaret::washModeIndex(image);
    if (mode < 0)
        none();
    else
        text([&](char* at) { return put(at, t.washModes[mode]); });
    text([&](char* at) { return lumaret::writeSubMode(at, image); });
    text([&](char* at) { return lumaret::writeMinutesAndLoops(at, image); });
    text([&](char* at) { return lumaret::writeTemperature(at, image); });
    text([&](char* at) { return put(at, lumaret::doorText(image)); });

    if constexpr (Json) {
        for (int k = 0; k < kFlagCount; ++k)
            boolean((image.regWords[0] >> k) & 1);
    } else {
        std::memcpy(to, t.csvFlagBits[low], 16);
        std::memcpy(to + 16, t.csvFlagBits[high], 16);
        to += 32;
    }
    boolean(lumaret::heaterOn(image));
    boolean(lumaret::doorOpen(image));
    lead();
    to = put(to, localTime);
    if (lineOffset < 0) {
        none();
    } else {
        // Milliseconds, rounded: one character lasts 2.083 ms, so each position keeps its own value.
        const auto ms = (static_cast<std::uint64_t>(lineOffset) * 1000 + kLineBytesPerSecond / 2) / kLineBytesPerSecond;
        lead();
        to = std::to_chars(to, to + 24, ms / 1000).ptr;
        const auto frac = static_cast<unsigned>(ms % 1000);
        *to++ = '.';
        *to++ = char('0' + frac / 100);
        *to++ = char('0' + frac / 10 % 10);
        *to++ = char('0' + frac % 10);
    }
    if constexpr (Json)
        *to++ = '}';
    return put(to, Json ? kJsonLineEnd : kCsvLineEnd);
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

Stamp stampNow(bool live) {
    const QDateTime now = QDateTime::currentDateTime();
    Stamp stamp;
    stamp.time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    if (live) {
        const int offset = now.offsetFromUtc();
        const int minutes = std::abs(offset) / 60;
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
        stamp.localTime = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
    }
    return stamp;
}

void RecordBuffer::append(std::string_view text) { commit(put(reserve(text.size()), text)); }

char* RecordBuffer::reserve(std::size_t n) {
    if (capacity_ - size_ < n) {
        const std::size_t capacity = std::max(size_ + n, 2 * capacity_);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0)
            std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    return data_.get() + size_;
}

RecordFormatter::RecordFormatter(OutputFormat format) : format_(format) { setStamp(Stamp{}); }

void RecordFormatter::setStamp(const Stamp& stamp) {
    time_.clear();
    localTime_.clear();
    if (format_ == OutputFormat::Csv) {
        appendCsvField(time_, stamp.time);
        appendCsvField(localTime_, stamp.localTime);
    } else {
        appendJsonString(time_, stamp.time);
        if (stamp.localTime.empty())
            localTime_ = "null";
        else
            appendJsonString(localTime_, stamp.localTime);
    }
}

void RecordFormatter::append(RecordBuffer& out, const lumaret::RegisterImage& image, std::int64_t lineOffset) {
    char* const to = out.reserve(kMaxRecord + time_.size() + localTime_.size());
    out.commit(format_ == OutputFormat::Csv ? writeRecord<false>(to, time_, localTime_, image, lineOffset)
                                            : writeRecord<true>(to, time_, localTime_, image, lineOffset));
}

PacketLog::PacketLog(OutputFormat format, bool lineTime) : formatter_(format), lineTime_(lineTime) {}

void PacketLog::decode(std::string_view bytes, std::vector<lumaret::RegisterImage>& images) {
    decoder_.append(bytes);
    lumaret::RegisterImage image;
    while (decoder_.parsePacket(image))
        images.push_back(image);
}

void PacketLog::decodeLast(std::vector<lumaret::RegisterImage>& images) {
    // One character that belongs to no packet lets the decoder take a complete last body;
    // it cannot complete a body of its own.
    decode(std::string_view("\0", 1), images);
    decoder_.clear();
}

int PacketLog::feed(std::string_view bytes, const Stamp& stamp, RecordBuffer& out) {
    decoder_.append(bytes);
    return format(stamp, out);
}

int PacketLog::finish(const Stamp& stamp, RecordBuffer& out) {
    decoder_.append(std::string_view("\0", 1));  // as in decodeLast
    const int n = format(stamp, out);
    decoder_.clear();
    return n;
}

int PacketLog::format(const Stamp& stamp, RecordBuffer& out) {
    formatter_.setStamp(stamp);
    lumaret::RegisterImage image;
    int n = 0;
    while (decoder_.parsePacket(image)) {
        formatter_.append(out, image, lineTime_ ? static_cast<std::int64_t>(decoder_.lastPacketOffset()) : -1);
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

bool logStream(int inFd, int outFd, int rawFd, OutputFormat format, const volatile std::sig_atomic_t* stop, QString& error) {
    RecordBuffer out;
    out.reserve(kOutputReserve);
    out.append(header(format));
    bool readerGone = false;
    // The reader of the records going away ends the log as it ends any Unix filter.
    const auto flush = [&] {
        if (!writeAll(outFd, out.view())) {
            if (errno == EPIPE) {
                readerGone = true;
                return false;
            }
            error = QStringLiteral("cannot write the records: %1").arg(errnoText());
            return false;
        }
        out.clear();
        return true;
    };
    if (!flush())
        return readerGone;

    // A bigger pipe lets a fast writer get ahead; refused on anything else.
    ::fcntl(inFd, F_SETPIPE_SZ, static_cast<int>(kPipeSize));
    const auto buffer = std::make_unique<char[]>(kReadChunk);
    PacketLog log(format, true);
    Stamp stamp;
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
        if (rawFd >= 0 && !writeAll(rawFd, chunk)) {
            error = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
            return false;
        }
        stamp = stampNow(false);
        log.feed(chunk, stamp, out);
        if (!flush())
            return readerGone;
    }
    if (stamp.time.empty())
        stamp = stampNow(false);
    log.finish(stamp, out);
    return flush() || readerGone;
}

}  // namespace vantor
