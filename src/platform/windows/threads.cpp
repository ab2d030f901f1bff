#include "platform/windows/threads.h"

namespace parvello {

void TlsThreadValue::close() noexcept {
    if (valid()) TlsFree(index_);
    index_ = TLS_OUT_OF_INDEXES;
}

namespace {
// The value of a thread whose end has begun; never handed out.
char thread_ended;
}  // namespace

void TlsThreadValue::end_thread() noexcept {
    if (valid()) TlsSetValue(index_, &thread_ended);
}

void* TlsThreadValue::get() noexcept {
    if (!valid()) return nullptr;
    void* value = TlsGetValue(index_);
    return value == &thread_ended ? nullptr : value;
}

bool TlsThreadValue::set(void* value) noexcept {
    if (!valid() || TlsGetValue(index_) == &thread_ended) return false;
    return TlsSetValue(index_, value);
}

}  // namespace parvello
