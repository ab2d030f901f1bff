// A heap for tests: counts allocations and what is still held, and fails
// the allocation it is told to fail, or every one from it on.
#pragma once

#include <atomic>
#include <cstdlib>

#include "base/heap.h"

namespace parvello::testing {

class FailingHeap final : public Heap {
public:
    // Fails the nth allocation from now on (1 is the next one); 0 fails none.
    void fail_allocation(long nth) noexcept {
        fail_at_ = nth ? allocations_.load() + nth : 0;
    }
    // Fails the nth allocation from now on and every one after it.
    void fail_from(long nth) noexcept {
        fail_from_ = nth ? allocations_.load() + nth : 0;
    }
    // Fails every allocation from now on.
    void fail_all() noexcept { fail_all_ = true; }
    void succeed() noexcept {
        fail_all_ = false;
        fail_at_ = 0;
        fail_from_ = 0;
    }

    long allocations() const noexcept { return allocations_; }
    long held() const noexcept { return held_; }

    void* allocate(std::size_t bytes) noexcept override {
        long n = ++allocations_;
        long from = fail_from_;
        if (fail_all_ || n == fail_at_ || (from && n >= from)) return nullptr;
        void* block = std::malloc(bytes);
        if (block) ++held_;
        return block;
    }
    void release(void* block) noexcept override {
        if (!block) return;
        --held_;
        std::free(block);
    }

private:
    std::atomic<long> allocations_{0};
    std::atomic<long> held_{0};
    std::atomic<long> fail_at_{0};
    std::atomic<long> fail_from_{0};
    std::atomic<bool> fail_all_{false};
};

}  // namespace parvello::testing
