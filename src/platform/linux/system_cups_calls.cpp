#include <dlfcn.h>

#include "platform/linux/cups_calls.h"

namespace parvello {

namespace {

class SystemCupsCalls final : public CupsCalls {
public:
    // libcups keeps state for each thread that used it, freed when the
    // thread ends; were it unloaded with this library, that would run code
    // no longer there. Once used, it stays.
    SystemCupsCalls() noexcept {
        Dl_info library;
        if (dladdr(reinterpret_cast<void*>(&::httpConnect2), &library) && library.dli_fname)
            dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }

    const char* cupsServer() noexcept override { return ::cupsServer(); }
    int ippPort() noexcept override { return ::ippPort(); }
    http_encryption_t cupsEncryption() noexcept override { return ::cupsEncryption(); }
    http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family,
                         http_encryption_t encryption, int blocking, int msec, int* cancel) noexcept override {
        return ::httpConnect2(host, port, addrlist, family, encryption, blocking, msec, cancel);
    }
    int httpReconnect2(http_t* http, int msec, int* cancel) noexcept override {
        return ::httpReconnect2(http, msec, cancel);
    }
    void httpSetTimeout(http_t* http, double timeout, http_timeout_cb_t cb, void* user_data) noexcept override {
        ::httpSetTimeout(http, timeout, cb, user_data);
    }
    void httpClearFields(http_t* http) noexcept override { ::httpClearFields(http); }
    void httpSetField(http_t* http, http_field_t field, const char* value) noexcept override {
        ::httpSetField(http, field, value);
    }
    void httpSetLength(http_t* http, size_t length) noexcept override { ::httpSetLength(http, length); }
    int httpGet(http_t* http, const char* uri) noexcept override { return ::httpGet(http, uri); }
    int httpPost(http_t* http, const char* uri) noexcept override { return ::httpPost(http, uri); }
    ssize_t httpWrite2(http_t* http, const char* buffer, size_t length) noexcept override {
        return ::httpWrite2(http, buffer, length);
    }
    http_status_t httpUpdate(http_t* http) noexcept override { return ::httpUpdate(http); }
    off_t httpGetLength2(http_t* http) noexcept override { return ::httpGetLength2(http); }
    ssize_t httpRead2(http_t* http, char* buffer, size_t length) noexcept override {
        return ::httpRead2(http, buffer, length);
    }
    int httpGetFd(http_t* http) noexcept override { return ::httpGetFd(http); }
    int httpError(http_t* http) noexcept override { return ::httpError(http); }
    const char* httpGetField(http_t* http, http_field_t field) noexcept override {
        return ::httpGetField(http, field);
    }
    void httpClose(http_t* http) noexcept override { ::httpClose(http); }

    int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                    addrinfo** result) noexcept override {
        return ::getaddrinfo(node, service, hints, result);
    }
    void freeaddrinfo(addrinfo* result) noexcept override { ::freeaddrinfo(result); }
};

}  // namespace

CupsCalls& system_cups_calls() noexcept {
    static SystemCupsCalls calls;
    return calls;
}

}  // namespace parvello
