#include "platform/windows/threads.h"

namespace parvello {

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
