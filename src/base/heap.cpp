#include "base/heap.h"

#include <cstring>

namespace parvello {

HeapBlock::HeapBlock(Heap& heap, std::size_t bytes) noexcept
    : heap_(heap),
      // A zero-byte request still gets a real block, so null always means failure.
      data_(static_cast<unsigned char*>(heap.allocate(bytes ? bytes : 1))),
      size_(bytes) {}

void HeapBlock::clear() noexcept {
    if (data_) std::memset(data_, 0, size_);
}

}  // namespace parvello
