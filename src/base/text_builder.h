// A text under construction on a Heap. Once an append fails for want of
// memory the builder stays failed, so a caller checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/heap.h"

namespace parvello {

class TextBuilder {
public:
    explicit TextBuilder(Heap& heap) noexcept : heap_(heap) {}
    ~TextBuilder() { heap_.release(bytes_); }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // Grows the capacity to at least this many bytes in all: exactly that many
    // when it is more than twice the capacity there is.
    bool reserve(std::size_t total) noexcept;

    void append(const char* text, std::size_t length) noexcept;
    void append(char c) noexcept { append(&c, 1); }
    // Decimal, as "%ld" writes it.
    void append_decimal(std::int64_t value) noexcept;

    // Empties the text, and forgets a failure; the capacity is kept.
    void clear() noexcept {
        size_ = 0;
        failed_ = false;
    }

    Heap& heap() const noexcept { return heap_; }
    bool failed() const noexcept { return failed_; }
    const char* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }

private:
    Heap& heap_;
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool failed_ = false;
};

}  // namespace parvello
