// When each stretch of a byte stream arrived, so that a packet gets the time its last byte
// came: the decoder only gives a packet out once a later byte has come, which on a quiet
// line is the next packet's first, an interval later.
#pragma once

#include <cstdint>
#include <deque>

namespace vantor::core {

class ArrivalTimes {
public:
    // The bytes up to (not including) stream offset end arrived at utcMicros.
    void add(std::uint64_t end, std::int64_t utcMicros) {
        if (!chunks_.empty() && chunks_.back().end >= end)
            return;  // an empty chunk
        chunks_.push_back({end, utcMicros});
    }
    // When the byte at offset arrived. Offsets are asked in order: what lies before one
    // that was asked is forgotten.
    std::int64_t at(std::uint64_t offset) {
        while (chunks_.size() > 1 && chunks_.front().end <= offset)
            chunks_.pop_front();
        return chunks_.empty() ? 0 : chunks_.front().utcMicros;
    }
    bool empty() const { return chunks_.empty(); }

private:
    struct Chunk {
        std::uint64_t end;
        std::int64_t utcMicros;
    };
    std::deque<Chunk> chunks_;
};

}  // namespace vantor::core
