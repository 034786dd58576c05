// Timed captures: the bytes of a serial line as they arrived, each chunk with its arrival
// time, in pcapng (the capture format Wireshark, tshark and libpcap read), one section with
// one interface of the link type for user data. pcapng is append-only by design (no length
// or count is ever written back), and every block carries its length at both ends, so a
// capture cut short by a kill or a full disk reads up to its last whole block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::core {

// LINKTYPE_USER0: bytes whose meaning the capture's own tools know.
inline constexpr std::uint16_t kCaptureLinkType = 147;
// The block type of a record (an enhanced packet block).
inline constexpr std::uint32_t kEnhancedPacket = 6;
// A block longer than this is no record of ours: a damaged length would otherwise make the
// reader hold the rest of the file waiting for it.
inline constexpr std::uint32_t kMaxBlock = 16u << 20;

// The wall clock when a run started: microseconds since 1970 UTC and the local zone's offset.
struct CaptureStart {
    std::int64_t utcMicros = 0;
    int utcOffsetSeconds = 0;
};
CaptureStart captureStartNow();
// Microseconds since 1970 UTC, now.
std::int64_t utcMicrosNow();
// The local zone's offset from UTC, in seconds, at that time.
int utcOffsetAt(std::int64_t utcMicros);

// The section and interface header a timed capture starts with. application names the
// recording program; source the line (e.g. "COM3 (/dev/ttyUSB0)"). The start goes in the
// section's comment as "start <ISO 8601 local time with its UTC offset>".
std::string timedCaptureHeader(const CaptureStart& start, std::string_view application, std::string_view source);
// Appends one record: bytes that arrived at utcMicros (a time before 1970, which pcapng
// cannot hold, as 1970).
void appendTimedRecord(std::string& out, std::int64_t utcMicros, std::string_view bytes);

// What a capture's first bytes say it is.
enum class CaptureKind { Timed, Plain, Undecided };
// Timed when head starts with a pcapng section header; Undecided while head is too short
// to tell (atEnd: no more bytes will come, so a short head is Plain).
CaptureKind sniffCapture(std::string_view head, bool atEnd);

// Reads a timed capture fed in pieces of any size. Blocks other than records of the user
// link type (other interfaces, statistics, comments) are skipped.
class TimedCaptureReader {
public:
    struct Record {
        std::int64_t utcMicros = 0;
        std::string_view bytes;  // valid until the next feed()
    };

    // Bytes fed are read where they are, and only what is left of them once next() says
    // false is copied: they must stay as they are until then, and the next feed comes
    // after that.
    void feed(std::string_view bytes);
    // The next whole record; false when none is complete yet, or after an error.
    bool next(Record& record);
    // Every whole record there is, to take(record) in order; then as next() once it says
    // false. The records of a read of many small ones without a call each. take must not
    // call this reader: records() and pendingBytes() count the records taken once this
    // returns.
    template <typename Take>
    void takeAll(Take&& take) {
        Record record;
        for (;;) {
            plainRecords(take);
            if (!next(record))
                return;
            take(record);
        }
    }

    // The start as the capture's section comment gives it, if it does.
    std::optional<CaptureStart> start() const { return start_; }
    // Not a capture this reader can read (bad framing); what is wrong, else empty.
    const std::string& error() const { return error_; }
    // Bytes fed that belong to no whole block: a last block cut short.
    std::size_t pendingBytes() const { return size_ - at_ + view_.size(); }
    std::uint64_t records() const { return records_; }

private:
    // The common block: a whole record of an interface of ours that counts in microseconds,
    // in this machine's byte order, at b with left bytes there. Its length, else 0 for
    // anything else, which next() reads in full.
    [[gnu::always_inline]] std::uint32_t plainLength(const char* b, std::size_t left, std::size_t interfaceCount) const {
        if (left < 32)
            return 0;
        // Each field loaded on its own, straight from the bytes: a copy of the header to the
        // stack first would make each load wait for the copy.
        const std::uint32_t length = field(b, 4), interface = field(b, 8), captured = field(b, 20);
        if (field(b, 0) != kEnhancedPacket || length < 32 || length > left || length % 4 != 0 || captured > length - 32 ||
            interface >= interfaceCount || !interfaces_[interface].micros)
            return 0;
        return field(b, length - 4) == length ? length : 0;
    }
    [[gnu::always_inline]] static std::uint32_t field(const char* b, std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, b + at, 4);
        return v;
    }
    // The record of a block plainLength took.
    [[gnu::always_inline]] static void plainFields(const char* b, Record& record) {
        // The high word, then the low one: one load, its halves swapped.
        std::uint64_t ticks;
        std::memcpy(&ticks, b + 12, 8);
        ticks = (ticks << 32) | (ticks >> 32);
        record.utcMicros = std::int64_t(std::min<std::uint64_t>(ticks, std::uint64_t(INT64_MAX)));
        record.bytes = std::string_view(b + 28, field(b, 20));
    }
    // The common blocks, taken in one loop. The position and count are kept in locals and
    // stored once: take's stores could otherwise be this reader's, and each record would
    // load them again.
    template <typename Take>
    [[gnu::always_inline]] void plainRecords(Take& take) {
        if (swapped_ || !error_.empty())
            return;
        const char* const data = data_;
        const std::size_t size = size_;
        const std::size_t interfaceCount = interfaceCount_;
        std::size_t at = at_;
        std::uint64_t records = records_;
        Record record;
        while (const std::uint32_t length = plainLength(data + at, size - at, interfaceCount)) {
            plainFields(data + at, record);
            at += length;
            ++records;
            take(record);
        }
        at_ = at;
        records_ = records;
    }
    // One of them, for next().
    bool plainRecord(Record& record) {
        if (swapped_ || !error_.empty())
            return false;
        const std::uint32_t length = plainLength(data_ + at_, size_ - at_, interfaceCount_);
        if (length == 0)
            return false;
        plainFields(data_ + at_, record);
        at_ += length;
        ++records_;
        return true;
    }
    bool fail(std::string message);
    bool nextInWindow(Record& record);
    // A block's length as its own header gives it; 0 for a section header without its
    // byte-order mark.
    std::uint32_t blockLength(const char* block) const;
    // Inlined: a record's fields are read with them.
    [[gnu::always_inline]] std::uint32_t u32(std::size_t at) const {
        std::uint32_t v;
        std::memcpy(&v, data_ + at, 4);
        return swapped_ ? __builtin_bswap32(v) : v;
    }
    [[gnu::always_inline]] std::uint16_t u16(std::size_t at) const {
        std::uint16_t v;
        std::memcpy(&v, data_ + at, 2);
        return swapped_ ? __builtin_bswap16(v) : v;
    }
    bool sectionHeader(std::size_t at, std::uint32_t length);
    void interfaceDescription(std::size_t at, std::uint32_t length);

    // The bytes read from: the buffer (a block begun in an earlier feed, completed), then
    // the bytes of the last feed where they are (view_ until then, inPlace_ once there).
    std::string buffer_;
    std::string_view view_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;  // start of the first block not yet taken
    bool inPlace_ = false;
    bool haveSection_ = false;
    bool swapped_ = false;  // the section was written in the other byte order
    struct Interface {
        bool ours = false;
        bool decimal = true;  // time unit 10^-exponent s, else 2^-exponent s
        int exponent = 6;
        bool micros = false;  // ours, in microseconds: its records need no conversion
    };
    static constexpr std::size_t kMaxInterfaces = 64;
    Interface interfaces_[kMaxInterfaces];
    std::size_t interfaceCount_ = 0;
    std::optional<CaptureStart> start_;
    std::string error_;
    std::uint64_t records_ = 0;
};

}  // namespace vantor::core
