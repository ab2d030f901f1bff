// The process heap.
#include <windows.h>

#include "base/heap.h"

namespace parvello {

namespace {
// Serves blocks from the process heap, whose handle is fetched anew on each call.
class ProcessHeap final : public Heap {
public:
    // Without flags the block is not zeroed, and failure gives null.
    void* allocate(std::size_t bytes) noexcept override { return HeapAlloc(GetProcessHeap(), 0, bytes); }
    void release(void* block) noexcept override {
        if (block) HeapFree(GetProcessHeap(), 0, block);
    }
};
}  // namespace

Heap& system_heap() noexcept {
    static ProcessHeap heap;
    return heap;
}

}  // namespace parvello
