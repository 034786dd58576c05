// The payload of a message on a rig's raw topic (BASE/raw), both kinds a logger has sent.
//
// Version 0, one read per message: the chunk's sequence number, the publishing run and the
// read's arrival time (microseconds since 1970 UTC), each 8 bytes big-endian, then the bytes.
// Its first byte is the sequence number's top byte, 0 for the first 2^56 chunks of a run.
//
// Version 1, the reads of up to 100 ms in one message: the mark 0xff and the version byte 1,
// then the sequence number, the run and the first read's arrival time (8 bytes big-endian each),
// then each read as its arrival time after the first one's (4 bytes, microseconds), its length
// (2 bytes) and its bytes, all big-endian. The 0xff first byte cannot start a version 0 payload.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <string_view>

namespace vantor {

struct RawRead {
    std::int64_t utcMicros = 0;
    QByteArray bytes;
};

struct RawChunk {
    int version = 0;
    std::uint64_t sequence = 0;
    std::uint64_t run = 0;
    QList<RawRead> reads;
    QByteArray bytes() const;
};

constexpr int kRawV0HeaderBytes = 24;
constexpr int kRawV1HeaderBytes = 26;
constexpr int kRawV1ReadHeaderBytes = 6;
constexpr unsigned char kRawV1Mark = 0xff;
// A read longer than this goes as several with its time (a length has 2 bytes).
constexpr std::size_t kRawLongestRead = 4096;

// Reads either version. False, *chunk unspecified, for a payload that is neither: too short
// for its header, an unknown mark or version, a read that runs past the end, or no read.
bool decodeRawChunk(const QByteArray& payload, RawChunk* chunk);

// Builds version 1 payloads, one read at a time.
class RawChunkBuilder {
public:
    // Starts a payload; no read yet.
    void begin(std::uint64_t sequence, std::uint64_t run, std::int64_t firstUtcMicros);
    bool empty() const { return reads_ == 0; }
    int reads() const { return reads_; }
    std::int64_t firstUtcMicros() const { return first_; }
    // These bytes arrived at utcMicros, no earlier than the first read.
    void add(std::string_view bytes, std::int64_t utcMicros);
    qsizetype size() const { return payload_.size(); }
    // The payload so far; the builder is empty again.
    QByteArray take();

private:
    QByteArray payload_;
    std::int64_t first_ = 0;
    int reads_ = 0;
};

// A version 0 payload, as loggers before the batches sent it.
QByteArray encodeRawChunkV0(std::uint64_t sequence, std::uint64_t run, std::int64_t utcMicros, std::string_view bytes);

}  // namespace vantor
