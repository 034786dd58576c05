/*
 * Writes and reads pcapng captures. On the write side, timedCaptureHeader gives the two blocks a
 * capture begins with and appendTimedRecord adds one block per chunk, all in the machine's own
 * byte order. On the read side, feed() sets up a window over kept and new bytes, and next() runs
 * nextInWindow over the buffer, then over the fed bytes themselves. Section and interface blocks
 * leave behind the byte order and time units by which later records are read, so blocks must be
 * taken in stream order. A stored error stops the reader for good.
 */
#include "timed_capture.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantor::core {

namespace {

// The four bytes read the same in both directions, so this type is recognised before the byte
// order is known.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptEnd = 0, kOptComment = 1, kShbUserAppl = 4, kIfName = 2, kIfTsresol = 9;
constexpr std::string_view kStartLead = "start ";

// Copies the value as it lies in memory; the byte-order magic written the same way tells a reader
// which order that is.
void put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put16(std::string& out, std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
// Measures the whole string, so it aligns correctly only if out began on a block body's boundary.
// The outer % 4 turns the 4 of an aligned size into 0; a size of 5 gets 3 zeros.
void pad(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

void putOption(std::string& out, std::uint16_t code, std::string_view value) {
    put16(out, code);
    // The size leaves out the padding; a reader rounds it up itself to find the next option.
    put16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
    pad(out);
}

// Type, a length to be set, the body, the length again.
std::string block(std::uint32_t type, const std::string& body) {
    std::string b;
    put32(b, type);
    // The 12 is the type and both lengths. The body must already be a multiple of 4 long, or the
    // reader refuses the block.
    put32(b, static_cast<std::uint32_t>(12 + body.size()));
    b += body;
    put32(b, static_cast<std::uint32_t>(12 + body.size()));
    return b;
}

std::string isoLocal(const CaptureStart& at) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.utcMicros / 1000, Qt::OffsetFromUTC, at.utcOffsetSeconds);
    // The absolute value keeps division and remainder positive, and the sign comes from the
    // seconds: -12600 gives 210 minutes and "-03:30", while -1800 still gives "-00:30".
    const int minutes = std::abs(at.utcOffsetSeconds) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", at.utcOffsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone;
}

std::optional<CaptureStart> parseStart(std::string_view comment) {
    if (comment.substr(0, kStartLead.size()) != kStartLead)
        return std::nullopt;
    comment.remove_prefix(kStartLead.size());
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(comment.data(), qsizetype(comment.size())),
                                              Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // The text holds milliseconds, so a start of 1234567 microseconds comes back as 1234000.
    return CaptureStart{t.toMSecsSinceEpoch() * 1000, t.offsetFromUtc()};
}

std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

std::int64_t utcMicrosNow() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int utcOffsetAt(std::int64_t utcMicros) { return QDateTime::fromMSecsSinceEpoch(utcMicros / 1000).offsetFromUtc(); }

CaptureStart captureStartNow() {
    CaptureStart s;
    s.utcMicros = utcMicrosNow();
    // Taken for the instant just read rather than from a second clock reading, so the two fields
    // agree even across a daylight-saving change.
    s.utcOffsetSeconds = utcOffsetAt(s.utcMicros);
    return s;
}

std::string timedCaptureHeader(const CaptureStart& start, std::string_view application, std::string_view source) {
    std::string section;
    put32(section, kByteOrderMagic);
    put16(section, 1);  // version 1.0
    put16(section, 0);
    const std::int64_t unknownLength = -1;  // appended to: never known
    section.append(reinterpret_cast<const char*>(&unknownLength), 8);
    // sectionHeader() looks for this lead to recover the start, so lead and time format must
    // change together with parseStart().
    putOption(section, kOptComment, std::string(kStartLead) + isoLocal(start));
    if (!application.empty())
        putOption(section, kShbUserAppl, application);
    putOption(section, kOptEnd, {});

    std::string interface;
    put16(interface, kCaptureLinkType);
    put16(interface, 0);
    put32(interface, 0);  // no snapshot limit
    if (!source.empty())
        putOption(interface, kIfName, source);
    putOption(interface, kIfTsresol, std::string_view("\x06", 1));  // microseconds
    putOption(interface, kOptEnd, {});
    // The order matters: records name interface 0, which is the first one described after the
    // section header.
    return block(kSectionHeader, section) + block(kInterfaceDescription, interface);
}

void appendTimedRecord(std::string& out, std::int64_t utcMicros, std::string_view bytes) {
    // Rounds up to a multiple of 4: 5 bytes take 8, for a block of 32 + 8 = 40. The record still
    // states 5, so the padding is not read back as data.
    const std::size_t padded = (bytes.size() + 3) & ~std::size_t(3);
    const auto length = static_cast<std::uint32_t>(32 + padded);
    // Clamped before the cast, since -1 would otherwise become the largest unsigned time.
    const auto t = static_cast<std::uint64_t>(std::max<std::int64_t>(0, utcMicros));
    put32(out, kEnhancedPacket);
    put32(out, length);
    put32(out, 0);  // the interface
    // The high word comes first whatever the byte order, so the time cannot be written as one
    // 64-bit value on a little-endian machine.
    put32(out, static_cast<std::uint32_t>(t >> 32));
    put32(out, static_cast<std::uint32_t>(t));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
    out.append(padded - bytes.size(), '\0');
    put32(out, length);
}

CaptureKind sniffCapture(std::string_view head, bool atEnd) {
    constexpr std::string_view magic("\x0A\x0D\x0D\x0A", 4);
    // Compares as much as there is: a lone 0x0A stays undecided, any other first byte is Plain at
    // once, and an empty head matches.
    const std::size_t n = std::min(head.size(), magic.size());
    if (head.substr(0, n) != magic.substr(0, n))
        return CaptureKind::Plain;
    // The byte-order mark ends at byte 12, and the magic alone is not enough to decide.
    if (head.size() < 12)
        return atEnd ? CaptureKind::Plain : CaptureKind::Undecided;
    std::uint32_t order;
    std::memcpy(&order, head.data() + 8, 4);
    return order == kByteOrderMagic || order == swap32(kByteOrderMagic) ? CaptureKind::Timed : CaptureKind::Plain;
}

// The stored message doubles as the stop flag that feed() and next() test, so it must not be
// empty. Returning false lets a caller fail and return in one statement.
bool TimedCaptureReader::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

void TimedCaptureReader::feed(std::string_view bytes) {
    if (!error_.empty())
        return;
    // What is left of the window goes to the buffer: a block begun and not ended (or more,
    // from a caller that feeds again before next() has said false).
    if (inPlace_) {
        buffer_.assign(data_ + at_, size_ - at_);
        inPlace_ = false;
    } else {
        buffer_.erase(0, at_);
    }
    at_ = 0;
    if (!view_.empty()) {
        buffer_.append(view_);
        view_ = {};
    }
    // Only as much as ends the block begun is copied; the rest is read where it is.
    if (!buffer_.empty()) {
        // Twelve bytes hold the length and, in a section header, the mark that says how to read
        // it.
        if (buffer_.size() < 12) {
            const std::size_t n = std::min(12 - buffer_.size(), bytes.size());
            buffer_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
        if (buffer_.size() >= 12) {
            const std::uint32_t length = blockLength(buffer_.data());
            // With 12 bytes buffered of a block of 40, 28 more are copied and the rest stays in
            // view_. With an impossible length everything is copied, and nextInWindow() then
            // judges it.
            std::size_t n = bytes.size();
            if (length >= 12 && length % 4 == 0 && length <= kMaxBlock)
                n = std::min<std::size_t>(n, length > buffer_.size() ? length - buffer_.size() : 0);
            buffer_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    view_ = bytes;
    // Set after the last append, which may have moved the buffer's storage.
    data_ = buffer_.data();
    size_ = buffer_.size();
}

std::uint32_t TimedCaptureReader::blockLength(const char* block) const {
    std::uint32_t type, length;
    std::memcpy(&type, block, 4);
    std::memcpy(&length, block + 4, 4);
    // A local copy: this only looks ahead, and swapped_ changes when nextInWindow() reaches the
    // section header.
    bool swapped = swapped_;
    if (type == kSectionHeader) {
        std::uint32_t order;
        std::memcpy(&order, block + 8, 4);
        if (order != kByteOrderMagic && order != swap32(kByteOrderMagic))
            return 0;
        swapped = order != kByteOrderMagic;
    }
    return swapped ? swap32(length) : length;
}

bool TimedCaptureReader::next(Record& record) {
    for (;;) {
        if (nextInWindow(record))
            return true;
        if (!error_.empty())
            return false;
        if (!view_.empty()) {
            // The buffer's block is taken: on to the bytes fed, where they are.
            if (at_ < size_) {
                // The buffer can end in a part block if it held several; its tail must be joined
                // to the bytes that continue it.
                buffer_.erase(0, at_);
                buffer_.append(view_);
                data_ = buffer_.data();
                size_ = buffer_.size();
            } else {
                data_ = view_.data();
                size_ = view_.size();
                inPlace_ = true;
            }
            at_ = 0;
            // Emptied so that the next pass does not take these bytes again and pendingBytes()
            // does not count them twice.
            view_ = {};
            continue;
        }
        if (inPlace_) {
            // A block begun at the end of the bytes fed: kept, as they will not be.
            buffer_.assign(data_ + at_, size_ - at_);
            data_ = buffer_.data();
            size_ = buffer_.size();
            at_ = 0;
            inPlace_ = false;
        }
        return false;
    }
}

bool TimedCaptureReader::sectionHeader(std::size_t at, std::uint32_t length) {
    // Type, length, mark, version, an 8-byte section length and the trailing length make 28.
    if (length < 28)
        return fail("a section header too short for its fields");
    if (u16(at + 12) != 1)
        return fail("a pcapng section of version " + std::to_string(u16(at + 12)) + ", not 1");
    haveSection_ = true;
    // Interface numbers restart in each section, so descriptions from an earlier one must not
    // apply.
    interfaceCount_ = 0;
    start_.reset();
    // Options between the fixed fields and the trailing length.
    for (std::size_t o = at + 24; o + 4 <= at + length - 4;) {
        const std::uint16_t code = u16(o), size = u16(o + 2);
        if (code == kOptEnd || o + 4 + size > at + length - 4)
            break;
        if (code == kOptComment && !start_)
            start_ = parseStart(std::string_view(data_ + o + 4, size));
        // Steps over the 4-byte option header and the padded value: a size of 5 advances by 12.
        o += 4 + ((size + 3u) & ~3u);
    }
    return true;
}

void TimedCaptureReader::interfaceDescription(std::size_t at, std::uint32_t length) {
    if (interfaceCount_ == kMaxInterfaces)
        return;  // an interface beyond these reads as not ours: its records are skipped
    Interface& i = interfaces_[interfaceCount_++];
    // The slot may still hold an interface of an earlier section.
    i = Interface{};
    // One too short for its fields still takes its number, so the next ones keep theirs.
    if (length < 20)
        return;
    i.ours = u16(at + 8) == kCaptureLinkType;
    for (std::size_t o = at + 16; o + 4 <= at + length - 4;) {
        const std::uint16_t code = u16(o), size = u16(o + 2);
        if (code == kOptEnd || o + 4 + size > at + length - 4)
            break;
        if (code == kIfTsresol && size >= 1) {
            const auto r = static_cast<unsigned char>(data_[o + 4]);
            // The top bit picks the base: 0x06 means 10^-6 s, 0x94 means 2^-20 s.
            i.decimal = !(r & 0x80);
            i.exponent = r & 0x7F;
            // Units finer than the microsecond by more than 10^12 or 2^40 cannot be told
            // apart from corruption; their records read as not ours.
            if ((i.decimal && i.exponent > 18) || (!i.decimal && i.exponent > 60))
                i.ours = false;
        }
        o += 4 + ((size + 3u) & ~3u);
    }
    // Worked out after all options, as it opens the short path in plainLength(), which does no
    // conversion.
    i.micros = i.ours && i.decimal && i.exponent == 6;
}

bool TimedCaptureReader::nextInWindow(Record& record) {
    // Tries the short path first; whatever it declines is read in full below. False without an
    // error means more bytes are needed.
    if (plainRecord(record))
        return true;
    while (error_.empty()) {
        const std::size_t left = size_ - at_;
        if (left < 12)
            return false;
        std::uint32_t type;
        std::memcpy(&type, data_ + at_, 4);
        if (type == kSectionHeader) {
            // A section says its own byte order.
            std::uint32_t order;
            std::memcpy(&order, data_ + at_ + 8, 4);
            if (order != kByteOrderMagic && order != swap32(kByteOrderMagic))
                return fail("a pcapng section header without its byte-order mark");
            swapped_ = order != kByteOrderMagic;
        } else if (!haveSection_) {
            return fail("not a pcapng capture: it does not start with a section header");
        }
        // Read again now that swapped_ is settled, as the first load was in machine order.
        type = u32(at_);
        const std::uint32_t length = u32(at_ + 4);
        // Checked before waiting for the whole block, or a damaged length would look like one
        // still arriving.
        if (length < 12 || length % 4 != 0 || length > kMaxBlock) {
            // A file system can leave zeros where a crash cut the last writes: an end, not damage.
            if (std::string_view(data_ + at_, left).find_first_not_of('\0') == std::string_view::npos)
                return false;
            return fail("a pcapng block of impossible length " + std::to_string(length));
        }
        if (left < length)
            return false;  // the rest of it has not come (or never will: cut short)
        if (u32(at_ + length - 4) != length)
            return fail("a pcapng block whose two lengths differ (a damaged capture)");
        // The position moves on before the block is handled, so unknown types and skipped records
        // need no further step.
        const std::size_t at = at_;
        at_ += length;
        if (type == kSectionHeader) {
            if (!sectionHeader(at, length))
                return false;
        } else if (type == kInterfaceDescription) {
            interfaceDescription(at, length);
        } else if (type == kEnhancedPacket && length >= 32) {
            const std::uint32_t interface = u32(at + 8);
            const std::uint32_t captured = u32(at + 20);
            // The 32 is 28 bytes of fields and the trailing length; a block of 40 can hold at most
            // 8 bytes of data.
            if (captured > length - 32)
                return fail("a pcapng record longer than its block");
            if (interface >= interfaceCount_ || !interfaces_[interface].ours)
                continue;
            const Interface& i = interfaces_[interface];
            const std::uint64_t ticks = (std::uint64_t(u32(at + 12)) << 32) | u32(at + 16);
            // To microseconds; wider arithmetic, so no unit overflows on the way.
            __int128 micros = ticks;
            // In milliseconds (exponent 3) 1500 ticks become 1500000; in nanoseconds 1500000000
            // ticks give the same.
            if (i.decimal) {
                for (int e = i.exponent; e < 6; ++e)
                    micros *= 10;
                for (int e = i.exponent; e > 6; --e)
                    micros /= 10;
            } else {
                // Multiplied before the shift to keep the fraction: with exponent 10, 1536 ticks
                // are 1.5 s and give 1500000.
                micros = micros * 1'000'000 >> i.exponent;
            }
            record.utcMicros = micros > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(micros);
            // A view into the current window, not a copy.
            record.bytes = std::string_view(data_ + at + 28, captured);
            ++records_;
            return true;
        }
    }
    return false;
}

}  // namespace vantor::core
