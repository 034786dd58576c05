// Splitting a fuzz input into a byte stream and the sizes of the pieces it arrives in, as
// reads from a serial port or a pipe would cut it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

class Chunks {
public:
    // The first byte says how many size bytes follow (1 to 16); the rest is the stream.
    Chunks(const std::uint8_t* data, std::size_t size) {
        if (size == 0)
            return;
        const std::size_t count = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
        sizes_ = std::string_view(reinterpret_cast<const char*>(data + 1), count);
        stream_ = std::string_view(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);
    }

    std::string_view stream() const { return stream_; }

    // The next piece, empty at the end. Sizes from one byte to tens of kilobytes, so that
    // single bytes, packet-sized reads and long backlogs all occur.
    std::string_view next() {
        if (at_ >= stream_.size() || sizes_.empty())
            return {};
        const auto b = static_cast<std::uint8_t>(sizes_[turn_++ % sizes_.size()]);
        const std::size_t size = b < 128 ? b + 1u : b < 192 ? (b - 127u) * 64u : (b - 191u) * 1024u;
        const std::string_view piece = stream_.substr(at_, size);
        at_ += piece.size();
        return piece;
    }

private:
    std::string_view sizes_;
    std::string_view stream_;
    std::size_t at_ = 0;
    std::size_t turn_ = 0;
};

}  // namespace fuzz
