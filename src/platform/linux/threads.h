// Thread-specific values and locking over POSIX threads.
#pragma once

#include <pthread.h>

#include "platform/thread_value.h"

namespace parvello {

// One pointer per thread, in this library's own thread-local storage;
// at_thread_exit receives a thread's value when that thread ends with one set.
//
// Objects share each thread's one cell, so one is open at a time: a new
// object sees no value of an earlier one, and once an object is closed the
// threads that end make no call for it. The module has one for its whole life.
class PthreadThreadValue final : public ThreadValue {
public:
    explicit PthreadThreadValue(void (*at_thread_exit)(void*)) noexcept;
    // Trivial: nothing of it runs at exit().
    ~PthreadThreadValue() = default;
    PthreadThreadValue(const PthreadThreadValue&) = delete;
    PthreadThreadValue& operator=(const PthreadThreadValue&) = delete;

    void close() noexcept;

    void* get() noexcept override;
    // Fails only when the thread-end call cannot be registered.
    bool set(void* value) noexcept override;

private:
    void (*at_thread_exit_)(void*);
    unsigned generation_;
};

class PthreadLock final : public Lock {
public:
    void lock() noexcept override { pthread_mutex_lock(&mutex_); }
    void unlock() noexcept override { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace parvello
