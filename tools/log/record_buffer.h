// Records as they are written, in one growing buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vantor {

// Records as they are written: grows without zero-filling the room it gains, as a
// std::string would, so records are written straight into it.
class RecordBuffer {
public:
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void append(std::string_view text);
    // Room for n more characters at the end; Commit then says where the written ones end.
    // Inline: it runs for every record, and only grows the buffer now and then.
    char* reserve(std::size_t n) {
        if (capacity_ - size_ < n)
            grow(n);
        return data_.get() + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vantor
