// Heaps for tests of code that must keep its allocations small.
#pragma once

#include <cstddef>

#include "failing_heap.h"
#include "platform/heap.h"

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

}  // namespace parvello::testing
