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
        // The last end kept apart: a chunk added then reads no chunk, so the check waits for
        // no address worked out from the count.
        if (count_ != 0 && lastEnd_ >= end)
            return;  // an empty chunk
        lastEnd_ = end;
        if (count_ == room_)
            makeRoom();
        chunks_[count_++] = {end, utcMicros};
    }
    // When the byte at offset arrived. Offsets are asked in order: what lies before one
    // that was asked is forgotten.
    [[gnu::always_inline]] std::int64_t at(std::uint64_t offset) {
        forgetBefore(offset);
        return first_ == count_ ? 0 : chunks_[first_].utcMicros;
    }
    // No offset before this one will be asked: the chunks that end by it are forgotten
    // (all but the last), so bytes that never make a packet hold no memory here.
    [[gnu::always_inline]] void forgetBefore(std::uint64_t offset) {
        // In locals: the loop then reads only the chunks' ends.
        const Chunk* const chunks = chunks_.data();
        const std::size_t last = count_ == 0 ? 0 : count_ - 1;
        std::size_t first = first_;
        while (first < last && chunks[first].end <= offset)
            ++first;
        first_ = first;
    }
    bool empty() const { return first_ == count_; }

    struct Chunk {
        std::uint64_t end;
        std::int64_t utcMicros;
    };
    // For a caller that adds many chunks in a loop of its own, its counts in registers: room
    // for n more, written from the pointer given, then added(k) for the first k of them,
    // each ending past the one before (none empty).
    [[gnu::always_inline]] Chunk* room(std::size_t n) {
        while (room_ - count_ < n)
            makeRoom();
        return chunks_.data() + count_;
    }
    [[gnu::always_inline]] void added(std::size_t k) {
        if (k == 0)
            return;
        count_ += k;
        lastEnd_ = chunks_[count_ - 1].end;
    }

private:
    // Full: the forgotten chunks go once they are half the room, which leaves few to move
    // (those not yet asked for); else the room doubles. Out of line, as it is seldom needed.
    [[gnu::noinline]] void makeRoom() {
        if (first_ > 0 && first_ * 2 >= count_) {
            std::size_t to = 0;
            for (std::size_t from = first_; from < count_; ++from)
                chunks_[to++] = chunks_[from];
            count_ = to;
            first_ = 0;
            return;
        }
        chunks_.resize(chunks_.empty() ? kFirstRoom : 2 * chunks_.size());
        room_ = chunks_.size();
    }

    static constexpr std::size_t kFirstRoom = 4096;
    std::vector<Chunk> chunks_;  // the first count_ are in use
    std::size_t count_ = 0;
    std::uint64_t lastEnd_ = 0;  // the last chunk's end, when count_ is not 0
    std::size_t room_ = 0;       // chunks_.size(), kept apart so that a chunk added reads one number
    std::size_t first_ = 0;      // the first chunk not forgotten
};

}  // namespace vantor::core
