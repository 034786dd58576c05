#include "record_buffer.h"

#include <algorithm>
#include <cstring>

namespace vantor {

void RecordBuffer::append(std::string_view text) {
    if (!text.empty())  // an empty buffer has no room to point at yet
        commit(static_cast<char*>(std::memcpy(reserve(text.size()), text.data(), text.size())) + text.size());
}

void RecordBuffer::grow(std::size_t n) {
    const std::size_t capacity = std::max(size_ + n, 2 * capacity_);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0)
        std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

}  // namespace vantor
