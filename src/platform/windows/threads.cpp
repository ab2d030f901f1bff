#include "platform/windows/threads.h"

namespace parvello {

void* ProcessHeap::allocate(std::size_t bytes) noexcept {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void ProcessHeap::release(void* block) noexcept {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

Heap& system_heap() noexcept {
    static ProcessHeap heap;
    return heap;
}

void TlsThreadValue::close() noexcept {
    if (valid()) TlsFree(index_);
    index_ = TLS_OUT_OF_INDEXES;
}

void* TlsThreadValue::get() noexcept {
    return valid() ? TlsGetValue(index_) : nullptr;
}

bool TlsThreadValue::set(void* value) noexcept {
    return valid() && TlsSetValue(index_, value);
}

}  // namespace parvello
