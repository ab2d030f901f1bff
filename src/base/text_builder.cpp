#include "base/text_builder.h"

namespace parvello {

bool TextBuilder::reserve(std::size_t total) noexcept {
    if (failed_) return false;
    if (total <= capacity_) return true;
    // At least twice the capacity, so that appending costs a copy only now and
    // then; a larger request gets exactly what it asks for.
    std::size_t grown = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_;
    if (grown < total) grown = total;
    if (grown < 64) grown = 64;
    auto* bytes = static_cast<char*>(heap_.allocate(grown));
    if (!bytes) {
        failed_ = true;
        room_ = size_;
        return false;
    }
    if (size_) std::memcpy(bytes, bytes_, size_);
    heap_.release(bytes_);
    bytes_ = bytes;
    capacity_ = room_ = grown;
    return true;
}

bool TextBuilder::grow(std::size_t length) noexcept {
    if (length > SIZE_MAX - size_) {
        failed_ = true;
        room_ = size_;
        return false;
    }
    return reserve(size_ + length);
}

void TextBuilder::append_decimal(std::int64_t value) noexcept {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    // In 32 bits where the number fits: on a 32-bit processor each 64-bit
    // division is a call of its own.
    for (; magnitude > UINT32_MAX; magnitude /= 10) *--p = static_cast<char>('0' + magnitude % 10);
    auto low = static_cast<std::uint32_t>(magnitude);
    do {
        *--p = static_cast<char>('0' + low % 10);
        low /= 10;
    } while (low);
    if (value < 0) *--p = '-';
    append(p, static_cast<std::size_t>(end - p));
}

}  // namespace parvello
