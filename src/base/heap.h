// The heap every call of the library takes its memory from.
#pragma once

#include <cstddef>

namespace parvello {

class Heap {
public:
    // Null when no memory can be had; never throws.
    virtual void* allocate(std::size_t bytes) noexcept = 0;
    virtual void release(void* block) noexcept = 0;

protected:
    ~Heap() = default;
};

// The bytes of count entries of entry bytes each; SIZE_MAX, which no heap
// can give, when that is beyond the address space, so that such a list
// fails as exhausted memory does.
constexpr std::size_t array_bytes(std::size_t count, std::size_t entry) noexcept {
    return entry && count > static_cast<std::size_t>(-1) / entry ? static_cast<std::size_t>(-1) : count * entry;
}

// The platform's own heap.
Heap& system_heap() noexcept;

// One block of a heap, owned for the length of a call.
class HeapBlock {
public:
    HeapBlock(Heap& heap, std::size_t bytes) noexcept;
    ~HeapBlock() { heap_.release(data_); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    explicit operator bool() const noexcept { return data_ != nullptr; }
    unsigned char* data() const noexcept { return data_; }

    // Fills the block with zero bytes.
    void clear() noexcept;

private:
    Heap& heap_;
    unsigned char* data_;
    std::size_t size_;
};

}  // namespace parvello
