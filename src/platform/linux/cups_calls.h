// The libcups calls the printer adapter makes, and the C library's name
// lookup, behind an interface so that tests can fail any one of them.
#pragma once

#include <cups/cups.h>
#include <netdb.h>

#include "base/unique_handle.h"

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

// The calls bound to libcups.
CupsCalls& system_cups_calls() noexcept;

// A connection, closed through the calls that opened it.
using UniqueHttp = UniqueHandle<CupsCalls, http_t*, &CupsCalls::httpClose, nullptr>;

}  // namespace parvello
