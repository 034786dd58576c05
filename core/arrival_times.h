// When each stretch of a byte stream arrived, so that a packet gets the time its last byte
// came: the decoder only gives a packet out once a later byte has come, which on a quiet
// line is the next packet's first, an interval later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::core {

class ArrivalTimes {
public:
    // The bytes up to (not including) stream offset end arrived at utcMicros.
    [[gnu::always_inline]] void add(std::uint64_t end, std::int64_t utcMicros) {
        if (first_ < chunks_.size() && chunks_.back().end >= end)
            return;  // an empty chunk
        chunks_.push_back({end, utcMicros});
    }
    // When the byte at offset arrived. Offsets are asked in order: what lies before one
    // that was asked is forgotten.
    std::int64_t at(std::uint64_t offset) {
        while (chunks_.size() - first_ > 1 && chunks_[first_].end <= offset)
            ++first_;
        // The forgotten ones go once they are most of the room: a vector that is added to
        // at the back and read at the front, without a deque's block for every few chunks.
        if (first_ >= kCompactAfter && first_ * 2 >= chunks_.size()) {
            chunks_.erase(chunks_.begin(), chunks_.begin() + std::ptrdiff_t(first_));
            first_ = 0;
        }
        return first_ == chunks_.size() ? 0 : chunks_[first_].utcMicros;
    }
    bool empty() const { return first_ == chunks_.size(); }

private:
    static constexpr std::size_t kCompactAfter = 1024;
    struct Chunk {
        std::uint64_t end;
        std::int64_t utcMicros;
    };
    std::vector<Chunk> chunks_;
    std::size_t first_ = 0;  // the first chunk not forgotten
};

}  // namespace vantor::core
