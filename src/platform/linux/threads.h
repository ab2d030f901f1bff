// Thread-specific data and locking over POSIX threads.
#pragma once

#include <pthread.h>

#include "platform/thread_value.h"

namespace parvello {

// A thread-specific key; at_thread_exit receives a thread's value when
// that thread ends with a value set. close() deletes the key, after which
// no more such calls come.
class PthreadThreadValue final : public ThreadValue {
public:
    explicit PthreadThreadValue(void (*at_thread_exit)(void*)) noexcept;
    ~PthreadThreadValue() { close(); }
    PthreadThreadValue(const PthreadThreadValue&) = delete;
    PthreadThreadValue& operator=(const PthreadThreadValue&) = delete;

    bool valid() const noexcept { return valid_; }
    void close() noexcept;

    void* get() noexcept override;
    bool set(void* value) noexcept override;

private:
    pthread_key_t key_{};
    bool valid_ = false;
};

class PthreadLock final : public Lock {
public:
    void lock() noexcept override { pthread_mutex_lock(&mutex_); }
    void unlock() noexcept override { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace parvello
