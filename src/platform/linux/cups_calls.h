// The libcups calls the printer adapter makes, and the C library's name
// lookup, behind an interface so that tests can fail any one of them.
#pragma once

#include <cups/cups.h>
#include <netdb.h>

#include <atomic>
#include <cerrno>

#include "base/unique_handle.h"
#include "platform/linux/c_library.h"

// Debian's libcups, on 32-bit processors too, is built with a 64-bit off_t,
// which httpGetLength2 answers: a 32-bit build compiles with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits, as libcups's");

namespace parvello {

class CupsCalls {
public:
    virtual const char* cupsServer() noexcept = 0;
    virtual int ippPort() noexcept = 0;
    virtual http_encryption_t cupsEncryption() noexcept = 0;
    virtual http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family,
                                 http_encryption_t encryption, int blocking, int msec, int* cancel) noexcept = 0;
    virtual int httpReconnect2(http_t* http, int msec, int* cancel) noexcept = 0;
    virtual void httpSetTimeout(http_t* http, double timeout, http_timeout_cb_t cb, void* user_data) noexcept = 0;
    virtual void httpClearFields(http_t* http) noexcept = 0;
    virtual void httpSetField(http_t* http, http_field_t field, const char* value) noexcept = 0;
    virtual void httpSetLength(http_t* http, size_t length) noexcept = 0;
    virtual int httpGet(http_t* http, const char* uri) noexcept = 0;
    virtual int httpPost(http_t* http, const char* uri) noexcept = 0;
    virtual ssize_t httpWrite2(http_t* http, const char* buffer, size_t length) noexcept = 0;
    virtual http_status_t httpUpdate(http_t* http) noexcept = 0;
    virtual off_t httpGetLength2(http_t* http) noexcept = 0;
    virtual ssize_t httpRead2(http_t* http, char* buffer, size_t length) noexcept = 0;
    virtual int httpGetFd(http_t* http) noexcept = 0;
    virtual int httpError(http_t* http) noexcept = 0;
    virtual const char* httpGetField(http_t* http, http_field_t field) noexcept = 0;
    virtual void httpClose(http_t* http) noexcept = 0;

    // The scheduler's name looked up, on a thread of the lookup's own: it
    // may take as long as the name servers like. Called from any thread.
    virtual int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                            addrinfo** result) noexcept = 0;
    virtual void freeaddrinfo(addrinfo* result) noexcept = 0;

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
        decltype(&::cupsServer) cupsServer;
        decltype(&::ippPort) ippPort;
        decltype(&::cupsEncryption) cupsEncryption;
        decltype(&::httpConnect2) httpConnect2;
        decltype(&::httpReconnect2) httpReconnect2;
        decltype(&::httpSetTimeout) httpSetTimeout;
        decltype(&::httpClearFields) httpClearFields;
        decltype(&::httpSetField) httpSetField;
        decltype(&::httpSetLength) httpSetLength;
        decltype(&::httpGet) httpGet;
        decltype(&::httpPost) httpPost;
        decltype(&::httpWrite2) httpWrite2;
        decltype(&::httpUpdate) httpUpdate;
        decltype(&::httpGetLength2) httpGetLength2;
        decltype(&::httpRead2) httpRead2;
        decltype(&::httpGetFd) httpGetFd;
        decltype(&::httpError) httpError;
        decltype(&::httpGetField) httpGetField;
        decltype(&::httpClose) httpClose;
    };

    constexpr explicit LoadedCupsCalls(const char* library) noexcept : library_(library) {}

    const char* cupsServer() noexcept override {
        Loaded cups(*this);
        return cups ? cups->cupsServer() : nullptr;
    }
    int ippPort() noexcept override {
        Loaded cups(*this);
        return cups ? cups->ippPort() : 0;
    }
    http_encryption_t cupsEncryption() noexcept override {
        Loaded cups(*this);
        return cups ? cups->cupsEncryption() : HTTP_ENCRYPTION_IF_REQUESTED;
    }
    http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family,
                         http_encryption_t encryption, int blocking, int msec, int* cancel) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpConnect2(host, port, addrlist, family, encryption, blocking, msec, cancel) : nullptr;
    }
    int httpReconnect2(http_t* http, int msec, int* cancel) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpReconnect2(http, msec, cancel) : -1;
    }
    void httpSetTimeout(http_t* http, double timeout, http_timeout_cb_t cb, void* user_data) noexcept override {
        Loaded cups(*this);
        if (cups) cups->httpSetTimeout(http, timeout, cb, user_data);
    }
    void httpClearFields(http_t* http) noexcept override {
        Loaded cups(*this);
        if (cups) cups->httpClearFields(http);
    }
    void httpSetField(http_t* http, http_field_t field, const char* value) noexcept override {
        Loaded cups(*this);
        if (cups) cups->httpSetField(http, field, value);
    }
    void httpSetLength(http_t* http, size_t length) noexcept override {
        Loaded cups(*this);
        if (cups) cups->httpSetLength(http, length);
    }
    int httpGet(http_t* http, const char* uri) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpGet(http, uri) : -1;
    }
    int httpPost(http_t* http, const char* uri) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpPost(http, uri) : -1;
    }
    ssize_t httpWrite2(http_t* http, const char* buffer, size_t length) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpWrite2(http, buffer, length) : -1;
    }
    http_status_t httpUpdate(http_t* http) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpUpdate(http) : HTTP_STATUS_ERROR;
    }
    off_t httpGetLength2(http_t* http) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpGetLength2(http) : -1;
    }
    ssize_t httpRead2(http_t* http, char* buffer, size_t length) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpRead2(http, buffer, length) : -1;
    }
    int httpGetFd(http_t* http) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpGetFd(http) : -1;
    }
    int httpError(http_t* http) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpError(http) : EIO;
    }
    const char* httpGetField(http_t* http, http_field_t field) noexcept override {
        Loaded cups(*this);
        return cups ? cups->httpGetField(http, field) : nullptr;
    }
    void httpClose(http_t* http) noexcept override {
        Loaded cups(*this);
        if (cups) cups->httpClose(http);
    }

    // The C library's, not libcups's: made only once a connection has
    // found the C library's calls.
    int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                    addrinfo** result) noexcept override {
        return libc.getaddrinfo(node, service, hints, result);
    }
    void freeaddrinfo(addrinfo* result) noexcept override { libc.freeaddrinfo(result); }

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
