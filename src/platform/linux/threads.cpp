#include "platform/linux/threads.h"

namespace parvello {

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
