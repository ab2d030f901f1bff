#include "platform/windows/threads.h"

namespace parvello {

void TlsThreadValue::close() noexcept {
    if (valid()) TlsFree(index_);
    index_ = TLS_OUT_OF_INDEXES;
}

char TlsThreadValue::ended_mark;

void TlsThreadValue::end_thread() noexcept {
    if (valid()) TlsSetValue(index_, &ended_mark);
}

bool TlsThreadValue::set(void* value) noexcept {
    if (!valid() || TlsGetValue(index_) == &ended_mark) return false;
    return TlsSetValue(index_, value);
}

}  // namespace parvello
