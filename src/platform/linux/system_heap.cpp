// The C library's heap. On its own in this file, so that a test program
// can link a system_heap() of its own in its place.
#include <cstdlib>

#include "base/heap.h"

namespace parvello {

namespace {
class MallocHeap final : public Heap {
public:
    void* allocate(std::size_t bytes) noexcept override { return std::malloc(bytes); }
    void release(void* block) noexcept override { std::free(block); }
};
}  // namespace

Heap& system_heap() noexcept {
    static MallocHeap heap;
    return heap;
}

}  // namespace parvello
