// Heaps for tests of code that must keep its allocations small.
#pragma once

#include <cstddef>

#include "failing_heap.h"
#include "base/heap.h"

namespace parvello::testing {

// Counts the largest block asked for, and refuses any over a MiB.
class PeakHeap final : public Heap {
public:
    std::size_t peak = 0;
    void* allocate(std::size_t bytes) noexcept override {
        if (bytes > peak) peak = bytes;
        return bytes > (1u << 20) ? nullptr : heap_.allocate(bytes);
    }
    void release(void* block) noexcept override { heap_.release(block); }
    long held() const { return heap_.held(); }

private:
    FailingHeap heap_;
};

// Counts the bytes held and the most held at once.
class BytesHeap final : public Heap {
public:
    std::size_t bytes = 0, peak = 0;
    void* allocate(std::size_t size) noexcept override {
        auto* block = static_cast<std::max_align_t*>(heap_.allocate(size + sizeof(std::max_align_t)));
        if (!block) return nullptr;
        *reinterpret_cast<std::size_t*>(block) = size;
        bytes += size;
        if (bytes > peak) peak = bytes;
        return block + 1;
    }
    void release(void* block) noexcept override {
        if (!block) return;
        auto* start = static_cast<std::max_align_t*>(block) - 1;
        bytes -= *reinterpret_cast<std::size_t*>(start);
        heap_.release(start);
    }
    long held() const { return heap_.held(); }

private:
    FailingHeap heap_;
};

}  // namespace parvello::testing
