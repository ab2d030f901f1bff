#include "platform/linux/threads.h"

#include <unistd.h>

#include <atomic>

// This library's handle for the C++ runtime, as its static destructors use it.
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
// The C library's hook for thread_local destructors, which libstdc++'s
// __cxa_thread_atexit hands each call to: called directly, the library
// needs nothing of libstdc++ and a dlopen() loads and binds none of it.
extern "C" int __cxa_thread_atexit_impl(void (*)(void*), void*, void*) noexcept;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace parvello {

__thread ThreadCell thread_cell;

namespace {
// Everything here is trivially destructible: nothing of it runs at exit(),
// while other threads may still be calling the library.

std::atomic<unsigned> last_generation{0};
std::atomic<unsigned> open_generation{0};

// What a thread that only keeps the library mapped does when it ends.
void nothing_at_thread_end(void*) noexcept {}

void thread_ended(void*) noexcept {
    // exit() ends the thread_local objects of its thread before it runs the
    // host's atexit handlers and static destructors, which may still ask for
    // texts. On the main thread this call is exit()'s, or pthread_exit()'s
    // with the process going on without it: its value stays, and goes with
    // the process.
    if (gettid() == getpid()) return;
    void* value = thread_cell.value;
    thread_cell.value = nullptr;
    thread_cell.ended = true;
    if (value && thread_cell.generation == open_generation.load(std::memory_order_acquire)) thread_cell.at_thread_exit(value);
}
}  // namespace

ThreadLocalValue::ThreadLocalValue(void (*at_thread_exit)(void*)) noexcept
    : at_thread_exit_(at_thread_exit), generation_(++last_generation) {
    open_generation.store(generation_, std::memory_order_release);
}

void ThreadLocalValue::close() noexcept {
    unsigned mine = generation_;
    open_generation.compare_exchange_strong(mine, 0);
}

bool ThreadLocalValue::set(void* value) noexcept {
    // The thread-end call goes through the runtime's hook for thread_local
    // destructors, tied to this library, and not through a pthread key's
    // destructor: glibc keeps a library mapped while such calls are pending,
    // so dlclose() defers the unmap until every thread holding a value has
    // ended and released it, and no code of the library runs once it is
    // unmapped. A key's destructor can still be running, or about to be
    // called, while dlclose() unmaps it; and the thread's value must be freed
    // by that call alone, never by the unload as well.
    // Once that call has run, a later thread_local destructor or pthread key
    // destructor of the host gets no value: a new call would never run, and
    // would keep the library mapped for good.
    if (value && thread_cell.ended) return false;
    if (value && !thread_cell.hooked) {
        if (__cxa_thread_atexit_impl(&thread_ended, nullptr, &__dso_handle) != 0) return false;
        thread_cell.hooked = true;
    }
    thread_cell.value = value;
    thread_cell.at_thread_exit = at_thread_exit_;
    thread_cell.generation = generation_;
    return true;
}

void keep_library_until_thread_ends() noexcept {
    (void)__cxa_thread_atexit_impl(&nothing_at_thread_end, nullptr, &__dso_handle);
}

}  // namespace parvello
