// A text under construction on a Heap. Once an append fails for want of
// memory the builder stays failed, so a caller checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/heap.h"

namespace parvello {

// Copies n bytes, a short run without a call: a text is made of pieces of a
// few bytes each, which the C runtime's memcpy costs more to call for than
// to copy. Copies of a fixed size compile to plain moves.
inline void copy_bytes(char* to, const char* from, std::size_t n) noexcept {
    if (n > 64) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        // Eight at a time, the last eight overlapping what was copied.
        for (std::size_t at = 0; at + 8 < n; at += 8) std::memcpy(to + at, from + at, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n) {
        *to = *from;
    }
}

class TextBuilder {
public:
    explicit TextBuilder(Heap& heap) noexcept : heap_(heap) {}
    ~TextBuilder() { heap_.release(bytes_); }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // Grows the capacity to at least this many bytes in all: exactly that many
    // when it is more than twice the capacity there is.
    bool reserve(std::size_t total) noexcept;

    // The room for length more bytes at the text's end, which the caller
    // fills: null once the builder has failed.
    char* extend(std::size_t length) noexcept {
        if (length > room_ - size_ && !grow(length)) return nullptr;
        char* at = bytes_ + size_;
        size_ += length;
        return at;
    }
    void append(const char* text, std::size_t length) noexcept {
        if (char* at = extend(length)) copy_bytes(at, text, length);
    }
    void append(char c) noexcept {
        if (char* at = extend(1)) *at = c;
    }
    // Decimal, as "%ld" writes it.
    void append_decimal(std::int64_t value) noexcept;

    // Empties the text, and forgets a failure; the capacity is kept.
    void clear() noexcept {
        size_ = 0;
        room_ = capacity_;
        failed_ = false;
    }

    Heap& heap() const noexcept { return heap_; }
    bool failed() const noexcept { return failed_; }
    const char* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }

private:
    // Makes room for length more bytes, or fails the builder.
    bool grow(std::size_t length) noexcept;

    Heap& heap_;
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // The capacity appends may fill: size_ once the builder has failed, so
    // that no append passes the check that keeps them inline.
    std::size_t room_ = 0;
    bool failed_ = false;
};

}  // namespace parvello
