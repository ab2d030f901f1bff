// A thread-specific value over thread_local and the runtime's thread-exit
// hook, and a lock over a POSIX mutex.
#pragma once

#include <pthread.h>

#include "platform/thread_value.h"

namespace parvello {

// Each thread's one cell of the library's thread-local storage. Plain data
// under __thread: no initialiser and no destructor to run, so that a read
// of it from another file is a plain access, without a call.
struct ThreadCell {
    void* value;
    void (*at_thread_exit)(void*);
    unsigned generation;
    bool hooked;
    // The thread-end call has run: what is set later would never be released.
    bool ended;
};
extern __thread ThreadCell thread_cell __attribute__((visibility("hidden")));  // NOLINT(readability-identifier-naming)

// One pointer per thread, in this library's own thread-local storage;
// at_thread_exit receives a thread's value when that thread ends with one set.
//
// Objects share each thread's one cell, so one is open at a time: a new
// object sees no value of an earlier one, and once an object is closed the
// threads that end make no call for it. The module has one for its whole life;
// close() and the generations exist for processes that make several, as the
// unit tests do, so that no object ever sees another's cells.
class ThreadLocalValue final : public ThreadValue {
public:
    explicit ThreadLocalValue(void (*at_thread_exit)(void*)) noexcept;
    // Trivial: nothing of it runs at exit().
    ~ThreadLocalValue() = default;
    ThreadLocalValue(const ThreadLocalValue&) = delete;
    ThreadLocalValue& operator=(const ThreadLocalValue&) = delete;

    void close() noexcept;

    void* get() noexcept override { return thread_cell.generation == generation_ ? thread_cell.value : nullptr; }
    // Fails when the thread-end call cannot be registered, or has already
    // run on this thread.
    bool set(void* value) noexcept override;

private:
    void (*at_thread_exit_)(void*);
    unsigned generation_;
};

// Keeps this library mapped until the calling thread has ended, as glibc
// keeps it for a pending thread_local destructor: for a thread of the
// library's own that may outlive the call that started it. (glibc ends the
// process when it has no memory to note this.)
void keep_library_until_thread_ends() noexcept;

class PthreadLock final : public Lock {
public:
    void lock() noexcept override { pthread_mutex_lock(&mutex_); }
    void unlock() noexcept override { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace parvello
