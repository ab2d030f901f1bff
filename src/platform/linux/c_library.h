// The C library's functions that only the paper calls make, found by name
// at the first paper call instead of bound when this library is loaded: a
// host that opens it with RTLD_NOW (as Python's ctypes does), or that is
// linked with -z now, binds at the load only what the other exports need,
// about half of what the library calls. Each is found as the loader binds
// a call, in this library's scope, so a sanitizer's interceptor comes
// before the C library's own.
//
// The functions the rest of the library calls too (a mutex's lock and
// unlock, the string functions, strtod) are bound at the load anyway, and
// the paper calls call them directly; so are the clock, whose first
// reading may come before the functions are found, and dlopen, dlsym and
// dlclose, which finding them and libcups takes.
#pragma once

#include <arpa/inet.h>
#include <locale.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace parvello {

// Every late-bound function, by its name in the C library.
// clang-format off
#define PARVELLO_LATE_BOUND(X)                                                                      \
    X(secure_getenv) X(newlocale) X(freelocale) X(strtod_l) X(strcasecmp) X(strncasecmp) X(calloc)  \
    X(getaddrinfo) X(freeaddrinfo) X(inet_pton) X(socket) X(connect) X(getsockopt) X(shutdown)      \
    X(poll) X(send) X(recv) X(pipe2) X(write) X(nanosleep)                                          \
    X(sigemptyset) X(sigaddset) X(sigfillset) X(sigismember) X(sigpending) X(sigtimedwait)          \
    X(sigaction) X(pthread_sigmask) X(pthread_setcancelstate) X(pthread_once)                       \
    X(pthread_attr_init) X(pthread_attr_setstacksize) X(pthread_attr_destroy) X(pthread_create)     \
    X(pthread_detach) X(pthread_tryjoin_np)   X(pthread_mutex_init) X(pthread_mutex_destroy)        \
    X(pthread_condattr_init) X(pthread_condattr_setclock) X(pthread_condattr_destroy)               \
    X(pthread_cond_init) X(pthread_cond_destroy) X(pthread_cond_timedwait) X(pthread_cond_signal)
// clang-format on

// One function, found at run time; called as the function itself.
template <typename Function>
class LateBound;

template <typename Result, typename... Parameters, bool no_throw>
class LateBound<Result (*)(Parameters...) noexcept(no_throw)> {
public:
    Result operator()(Parameters... parameters) const noexcept {
        return function_.load(std::memory_order_relaxed)(parameters...);
    }
    bool set(void* address) noexcept {
        function_.store(reinterpret_cast<Result (*)(Parameters...) noexcept(no_throw)>(address),
                        std::memory_order_relaxed);
        return address != nullptr;
    }

private:
    std::atomic<Result (*)(Parameters...) noexcept(no_throw)> function_{nullptr};
};

// Each call answers as the C library's of the same name. Until find() has
// answered true, each is a call through a null pointer. Every thread shares
// the one object: no call waits for another, and a call that finds the
// functions before another has said so finds them itself (the same ones),
// as does a child that fork() left between the two.
class CLibrary {
public:
// Called as the functions they stand for, so public. The declarations'
// attributes (nonnull, warn_unused_result) do not pass into a template's
// argument.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define PARVELLO_MEMBER(name) LateBound<decltype(&::name)> name;  // NOLINT(bugprone-macro-parentheses)
    PARVELLO_LATE_BOUND(PARVELLO_MEMBER)                          // NOLINT(misc-non-private-member-variables-in-classes)
#undef PARVELLO_MEMBER
#pragma GCC diagnostic pop

    // Its handlers go with this library when it is unloaded.
    int pthread_atfork(void (*prepare)(), void (*parent)(), void (*child)()) const noexcept;

    // False when one of them cannot be found.
    bool find() noexcept;

private:
    // What pthread_atfork() calls, tied to the library that calls it.
    LateBound<int (*)(void (*)(), void (*)(), void (*)(), void*) noexcept> register_atfork_;
    std::atomic<bool> found_{false};
};

// The paper calls' C library.
extern CLibrary libc;

}  // namespace parvello
