#include "platform/linux/ppd_fetch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace parvello {

namespace {

// How long libcups waits before it asks whether to go on waiting.
constexpr double wait_slice = 0.1;

double now() noexcept {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// libcups's question when a wait ran out: go on while the call has time left.
int keep_waiting(http_t*, void* deadline) noexcept {
    return now() < *static_cast<double*>(deadline) ? 1 : 0;
}

// Shuts the connection's socket at the deadline. libcups reads the answer's
// head in a loop of its own and asks keep_waiting only when a wait runs
// out, so a scheduler that keeps sending header lines would hold the call
// for as long as it likes. Without a thread, the call goes on unguarded.
class Watchdog {
public:
    Watchdog(int fd, double deadline) noexcept : fd_(fd), deadline_(deadline) {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&wake_, &attributes);
        pthread_condattr_destroy(&attributes);
        if (fd_ < 0) return;
        // The host's signals go to the host's threads, never to this one.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        started_ = pthread_create(&thread_, nullptr, &Watchdog::watch, this) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~Watchdog() {
        if (started_) {
            pthread_mutex_lock(&lock_);
            done_ = true;
            pthread_cond_signal(&wake_);
            pthread_mutex_unlock(&lock_);
            pthread_join(thread_, nullptr);
        }
        pthread_cond_destroy(&wake_);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static void* watch(void* self) noexcept {
        auto* dog = static_cast<Watchdog*>(self);
        timespec until{};
        until.tv_sec = static_cast<time_t>(dog->deadline_);
        until.tv_nsec = static_cast<long>((dog->deadline_ - static_cast<double>(until.tv_sec)) * 1e9);
        pthread_mutex_lock(&dog->lock_);
        int waited = 0;
        while (!dog->done_ && waited != ETIMEDOUT) waited = pthread_cond_timedwait(&dog->wake_, &dog->lock_, &until);
        // The socket stays open until the destructor has joined this thread.
        if (!dog->done_) shutdown(dog->fd_, SHUT_RDWR);
        pthread_mutex_unlock(&dog->lock_);
        return nullptr;
    }

    int fd_;
    double deadline_;
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake_{};
    pthread_t thread_{};
    bool done_ = false, started_ = false;
};

bool is_plain(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

double cups_timeout(const char* setting) noexcept {
    if (!setting || !*setting) return default_cups_timeout;
    char* end = nullptr;
    double seconds = std::strtod(setting, &end);
    if (*end || !(seconds > 0) || seconds > 86400) return default_cups_timeout;
    return seconds;
}

bool ppd_resource(const char* printer, char* out, std::size_t room) noexcept {
    static const char prefix[] = "/printers/", suffix[] = ".ppd", digits[] = "0123456789ABCDEF";
    std::size_t n = sizeof prefix - 1;
    if (room < n + sizeof suffix) return false;
    std::memcpy(out, prefix, n);
    for (const char* p = printer; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (room - n < (is_plain(c) ? 1 : 3) + sizeof suffix) return false;
        if (is_plain(c)) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '%';
            out[n++] = digits[c >> 4];
            out[n++] = digits[c & 15];
        }
    }
    std::memcpy(out + n, suffix, sizeof suffix);
    return true;
}

bool fetch_ppd(CupsCalls& cups, const char* printer, double timeout_seconds, TextBuilder& text) noexcept {
    char resource[1024];
    if (!printer || !*printer || !ppd_resource(printer, resource, sizeof resource)) return false;
    double deadline = now() + timeout_seconds;

    UniqueHttp http({&cups, cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                              cups.cupsEncryption(), 1, static_cast<int>(timeout_seconds * 1000),
                                              nullptr)});
    if (!http) return false;
    http_t* connection = http.get().http;
    cups.httpSetTimeout(connection, timeout_seconds < wait_slice ? timeout_seconds : wait_slice, keep_waiting,
                        &deadline);
    Watchdog watchdog(cups.httpGetFd(connection), deadline);
    // Clearing the fields sets the Host field, which the scheduler wants.
    cups.httpClearFields(connection);
    if (cups.httpGet(connection, resource) != 0) return false;
    http_status_t status = HTTP_STATUS_ERROR;
    do status = cups.httpUpdate(connection);
    while (status == HTTP_STATUS_CONTINUE);
    if (status != HTTP_STATUS_OK || now() >= deadline) return false;

    off_t length = cups.httpGetLength2(connection);
    std::size_t expected = length > 0 && static_cast<std::size_t>(length) < largest_ppd
                               ? static_cast<std::size_t>(length) : 0;
    text.clear();
    // The whole of an announced length at once.
    if (!text.reserve(expected + 1)) return false;
    char chunk[16384];
    for (;;) {
        // libcups asks keep_waiting only when a wait runs out, never while
        // a scheduler keeps sending a few bytes at a time.
        if (now() >= deadline) return false;
        ssize_t got = cups.httpRead2(connection, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) break;
        if (static_cast<std::size_t>(got) > largest_ppd - text.size()) return false;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.failed()) return false;
    }
    // libcups ends a body cut short by the deadline as if it were whole.
    if (expected) return text.size() == expected;
    return now() < deadline;
}

}  // namespace parvello
