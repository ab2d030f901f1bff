#include "platform/linux/threads.h"

#include <cstdlib>

namespace parvello {

void* MallocHeap::allocate(std::size_t bytes) noexcept {
    return std::malloc(bytes);
}

void MallocHeap::release(void* block) noexcept {
    std::free(block);
}

Heap& system_heap() noexcept {
    static MallocHeap heap;
    return heap;
}

PthreadThreadValue::PthreadThreadValue(void (*at_thread_exit)(void*)) noexcept
    : valid_(pthread_key_create(&key_, at_thread_exit) == 0) {}

void PthreadThreadValue::close() noexcept {
    if (valid_) pthread_key_delete(key_);
    valid_ = false;
}

void* PthreadThreadValue::get() noexcept {
    return valid_ ? pthread_getspecific(key_) : nullptr;
}

bool PthreadThreadValue::set(void* value) noexcept {
    return valid_ && pthread_setspecific(key_, value) == 0;
}

}  // namespace parvello
