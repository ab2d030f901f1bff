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
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    std::size_t digits = 1;
    std::uint64_t rest = magnitude;
    for (; rest > UINT32_MAX; rest /= 10) ++digits;
    for (auto low = static_cast<std::uint32_t>(rest); low >= 10; low /= 10) ++digits;
    char* at = extend(digits + (value < 0 ? 1 : 0));
    if (!at) return;
    if (value < 0) *at++ = '-';
    // Written straight into the text from the last digit back, in 32 bits
    // where the number fits (as the digits are counted): on a 32-bit
    // processor each 64-bit division is a call of its own.
    char* p = at + digits;
    for (; magnitude > UINT32_MAX; magnitude /= 10) *--p = static_cast<char>('0' + magnitude % 10);
    auto low = static_cast<std::uint32_t>(magnitude);
    do {
        *--p = static_cast<char>('0' + low % 10);
        low /= 10;
    } while (low);
}

}  // namespace parvello
