// Thread-local storage and locking over the Win32 API.
#pragma once

#include <windows.h>

#include "platform/thread_value.h"

namespace parvello {

// A TLS index, taken when constructed and given back by close().
class TlsThreadValue final : public ThreadValue {
public:
    TlsThreadValue() noexcept : index_(TlsAlloc()) {}
    bool valid() const noexcept { return index_ != TLS_OUT_OF_INDEXES; }
    void close() noexcept;
    // The calling thread is ending: from here on it has no value and is
    // refused one, since no thread detach would come to release it.
    void end_thread() noexcept;

    void* get() noexcept override;
    bool set(void* value) noexcept override;

private:
    DWORD index_;
};

class CriticalSectionLock final : public Lock {
public:
    CriticalSectionLock() noexcept { InitializeCriticalSection(&section_); }
    ~CriticalSectionLock() { DeleteCriticalSection(&section_); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    void lock() noexcept override { EnterCriticalSection(&section_); }
    void unlock() noexcept override { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_{};
};

}  // namespace parvello
