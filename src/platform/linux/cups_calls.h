// The libcups calls the printer adapter makes, and the C library's name
// lookup, behind an interface so that tests can fail any one of them.
#pragma once

#include <cups/cups.h>
#include <netdb.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "base/unique_handle.h"
#include "platform/linux/c_library.h"

// Debian's libcups, on 32-bit processors too, is built with a 64-bit off_t,
// which httpGetLength2 answers: a 32-bit build compiles with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits, as libcups's");

namespace parvello {

// Every libcups function the adapter calls, written once: its result, its
// name, its parameters, the arguments it passes on, and what a call
// answers when libcups cannot be loaded or lacks a function.
// clang-format off
#define PARVELLO_CUPS_FUNCTIONS(X)                                                                        \
    X(const char*, cupsServer, (), (), nullptr)                                                           \
    X(int, ippPort, (), (), 0)                                                                            \
    X(http_encryption_t, cupsEncryption, (), (), HTTP_ENCRYPTION_IF_REQUESTED)                            \
    X(http_t*, httpConnect2, (const char* host, int port, http_addrlist_t* addrlist, int family,          \
                              http_encryption_t encryption, int blocking, int msec, int* cancel),          \
      (host, port, addrlist, family, encryption, blocking, msec, cancel), nullptr)                        \
    X(int, httpReconnect2, (http_t* http, int msec, int* cancel), (http, msec, cancel), -1)               \
    X(void, httpSetTimeout, (http_t* http, double timeout, http_timeout_cb_t cb, void* user_data),        \
      (http, timeout, cb, user_data), void())                                                             \
    X(void, httpClearFields, (http_t* http), (http), void())                                              \
    X(void, httpSetField, (http_t* http, http_field_t field, const char* value), (http, field, value),    \
      void())                                                                                             \
    X(void, httpSetLength, (http_t* http, size_t length), (http, length), void())                         \
    X(int, httpGet, (http_t* http, const char* uri), (http, uri), -1)                                     \
    X(int, httpPost, (http_t* http, const char* uri), (http, uri), -1)                                    \
    X(ssize_t, httpWrite2, (http_t* http, const char* buffer, size_t length), (http, buffer, length), -1) \
    X(http_status_t, httpUpdate, (http_t* http), (http), HTTP_STATUS_ERROR)                               \
    X(off_t, httpGetLength2, (http_t* http), (http), -1)                                                  \
    X(ssize_t, httpRead2, (http_t* http, char* buffer, size_t length), (http, buffer, length), -1)        \
    X(int, httpGetFd, (http_t* http), (http), -1)                                                         \
    X(int, httpError, (http_t* http), (http), EIO)                                                        \
    X(const char*, httpGetField, (http_t* http, http_field_t field), (http, field), nullptr)              \
    X(void, httpClose, (http_t* http), (http), void())
// clang-format on

class CupsCalls {
public:
#define PARVELLO_DECLARE(result, name, parameters, arguments, failed) virtual result name parameters noexcept = 0;
    PARVELLO_CUPS_FUNCTIONS(PARVELLO_DECLARE)
#undef PARVELLO_DECLARE

    // The scheduler's name looked up, on a thread of the lookup's own: it
    // may take as long as the name servers like. Called from any thread.
    virtual int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                            addrinfo** result) noexcept = 0;
    virtual void freeaddrinfo(addrinfo* result) noexcept = 0;
    // Starts a thread of the library's own (a name's lookup, the watchdog
    // of a TLS connection); false when none starts.
    virtual bool start_thread(pthread_t* thread, void* (*run)(void*), void* context) noexcept = 0;

protected:
    ~CupsCalls() = default;
};

// The calls of the libcups of that name, loaded at the first call that needs
// it: a process that asks for no paper never maps it, nor what it needs.
// When it cannot be loaded, or lacks a function, every call fails (a null
// server, no connection). Every thread may share one: no call waits for
// another, and one that finds libcups before the others have shared its
// functions looks them up itself.
class LoadedCupsCalls final : public CupsCalls {
public:
    struct Functions {
#define PARVELLO_POINTER(result, name, parameters, arguments, failed) \
    decltype(&::name) name;  // NOLINT(bugprone-macro-parentheses)
        PARVELLO_CUPS_FUNCTIONS(PARVELLO_POINTER)
#undef PARVELLO_POINTER
    };

    constexpr explicit LoadedCupsCalls(const char* library) noexcept : library_(library) {}

#define PARVELLO_FORWARD(result, name, parameters, arguments, failed) \
    result name parameters noexcept override {                        \
        Loaded cups(*this);                                           \
        return cups ? cups->name arguments : failed; /* NOLINT */     \
    }
    PARVELLO_CUPS_FUNCTIONS(PARVELLO_FORWARD)
#undef PARVELLO_FORWARD

    // The C library's, not libcups's: made only once a connection has
    // found the C library's calls.
    int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                    addrinfo** result) noexcept override {
        return libc.getaddrinfo(node, service, hints, result);
    }
    void freeaddrinfo(addrinfo* result) noexcept override { libc.freeaddrinfo(result); }
    bool start_thread(pthread_t* thread, void* (*run)(void*), void* context) noexcept override;

private:
    // libcups's functions for one call: the shared ones, or its own.
    class Loaded {
    public:
        explicit Loaded(LoadedCupsCalls& calls) noexcept : found_(calls.functions(own_)) {}
        explicit operator bool() const noexcept { return found_ != nullptr; }
        const Functions* operator->() const noexcept { return found_; }

    private:
        Functions own_{};
        const Functions* found_;
    };

    // The shared functions once found; until then, own filled, or null.
    const Functions* functions(Functions& own) noexcept;

    const char* library_;
    Functions shared_{};
    std::atomic<bool> claimed_{false};
    std::atomic<bool> ready_{false};
};

// The calls bound to the libcups the library was built for.
CupsCalls& system_cups_calls() noexcept;

// A connection, closed through the calls that opened it.
using UniqueHttp = UniqueHandle<CupsCalls, http_t*, &CupsCalls::httpClose, nullptr>;

}  // namespace parvello
