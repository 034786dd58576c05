/*
 * Converts between raw-topic payloads and timed reads. decodeRawChunk picks the version from the
 * first byte and checks each length before it slices. RawChunkBuilder grows one buffer: begin
 * writes the header, add appends read records timed against it, and take hands the buffer over. A
 * begin must therefore precede the first add of every payload.
 */
#include "raw_chunk.h"

#include <algorithm>

namespace vantor {

namespace {

// Checks no bounds: the caller must know that size bytes exist from at on. The quint8 cast keeps a
// byte above 0x7f from sign-extending over the higher bits.
std::uint64_t bigEndian(const QByteArray& bytes, qsizetype at, int size) {
    std::uint64_t n = 0;
    for (int i = 0; i < size; ++i)
        n = (n << 8) | quint8(bytes[at + i]);
    return n;
}

// Bits above size bytes are dropped silently, so callers limit the value first. With size 2, 4096
// goes out as 0x10 0x00.
void appendBigEndian(QByteArray& out, std::uint64_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

}  // namespace

QByteArray RawChunk::bytes() const {
    QByteArray all;
    for (const RawRead& read : reads)
        all += read.bytes;
    return all;
}

bool decodeRawChunk(const QByteArray& payload, RawChunk* chunk) {
    chunk->reads.clear();
    if (payload.isEmpty())
        return false;
    if (quint8(payload[0]) != kRawV1Mark) {
        // Version 0 always has bytes after its header: a logger sends no empty read.
        if (payload.size() <= kRawV0HeaderBytes || payload[0] != 0)
            return false;
        chunk->version = 0;
        chunk->sequence = bigEndian(payload, 0, 8);
        chunk->run = bigEndian(payload, 8, 8);
        chunk->reads.append(RawRead{std::int64_t(bigEndian(payload, 16, 8)), payload.mid(kRawV0HeaderBytes)});
        return true;
    }
    // At least 26 + 6 = 32 bytes, so the fixed offsets below and the first read's header exist.
    if (payload.size() < kRawV1HeaderBytes + kRawV1ReadHeaderBytes || payload[1] != 1)
        return false;
    chunk->version = 1;
    chunk->sequence = bigEndian(payload, 2, 8);
    chunk->run = bigEndian(payload, 10, 8);
    const std::int64_t first = std::int64_t(bigEndian(payload, 18, 8));
    qsizetype at = kRawV1HeaderBytes;
    // Succeeds only when the last read ends exactly at the payload's end; 1 to 5 bytes left over
    // cannot hold a read header and fail the whole payload.
    while (at < payload.size()) {
        if (payload.size() - at < kRawV1ReadHeaderBytes)
            return false;
        const std::uint64_t after = bigEndian(payload, at, 4);
        const qsizetype length = qsizetype(bigEndian(payload, at + 4, 2));
        at += kRawV1ReadHeaderBytes;
        if (length == 0 || payload.size() - at < length)
            return false;
        // Unsigned: a forged first time near the end of the range wraps instead of overflowing.
        chunk->reads.append(RawRead{std::int64_t(std::uint64_t(first) + after), payload.mid(at, length)});
        at += length;
    }
    return true;
}

void RawChunkBuilder::begin(std::uint64_t sequence, std::uint64_t run, std::int64_t firstUtcMicros) {
    payload_.clear();
    payload_.reserve(512);
    payload_.append(char(kRawV1Mark));
    payload_.append(char(1));
    appendBigEndian(payload_, sequence, 8);
    appendBigEndian(payload_, run, 8);
    appendBigEndian(payload_, std::uint64_t(firstUtcMicros), 8);
    first_ = firstUtcMicros;
    reads_ = 0;
}

void RawChunkBuilder::add(std::string_view bytes, std::int64_t utcMicros) {
    // A clock set back within a batch cannot give a negative offset: the read takes the
    // first one's time then.
    const std::uint64_t after = utcMicros <= first_
                                    ? 0
                                    : std::min<std::uint64_t>(std::uint64_t(utcMicros) - std::uint64_t(first_), 0xffffffffu);
    // Pieces share one time offset: 10000 bytes become reads of 4096, 4096 and 1808. Empty bytes
    // add no read, which matters because the decoder refuses a length of 0.
    for (std::size_t at = 0; at < bytes.size(); at += kRawLongestRead) {
        const std::string_view piece = bytes.substr(at, kRawLongestRead);
        appendBigEndian(payload_, std::uint64_t(after), 4);
        appendBigEndian(payload_, piece.size(), 2);
        payload_.append(piece.data(), qsizetype(piece.size()));
        ++reads_;
    }
}

QByteArray RawChunkBuilder::take() {
    reads_ = 0;
    QByteArray out;
    out.swap(payload_);
    return out;
}

// decodeRawChunk reads the result as version 0 only when bytes is not empty and sequence is below
// 2^56.
QByteArray encodeRawChunkV0(std::uint64_t sequence, std::uint64_t run, std::int64_t utcMicros, std::string_view bytes) {
    QByteArray payload;
    payload.reserve(kRawV0HeaderBytes + qsizetype(bytes.size()));
    appendBigEndian(payload, sequence, 8);
    appendBigEndian(payload, run, 8);
    appendBigEndian(payload, std::uint64_t(utcMicros), 8);
    payload.append(bytes.data(), qsizetype(bytes.size()));
    return payload;
}

}  // namespace vantor
