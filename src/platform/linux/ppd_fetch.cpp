#include "platform/linux/ppd_fetch.h"

#include "platform/linux/monotonic_clock.h"

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace parvello {

namespace {

timespec seconds_as_timespec(double seconds) noexcept {
    timespec time{};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>((seconds - static_cast<double>(time.tv_sec)) * 1e9);
    return time;
}

// A lookup of the scheduler's name, made by the C library's own thread so
// that the call can stop waiting for it at the deadline. One that cannot be
// cancelled then still writes into its record when its name server answers,
// so the record is left behind, and freed by a later call once it has ended:
// from the heap, since it may outlive this library too.
struct Lookup {
    gaicb request;
    addrinfo hints;
    char name[256];
    char service[8];
    CupsCalls* calls;
};

// Lookups left behind, and places that calls still looking up have
// claimed. While every place is taken, no call starts another lookup.
constexpr int most_left_behind = 16;
pthread_mutex_t left_behind_lock = PTHREAD_MUTEX_INITIALIZER;
Lookup* left_behind[most_left_behind];

void free_lookup(Lookup* lookup) noexcept {
    if (lookup->request.ar_result) lookup->calls->freeaddrinfo(lookup->request.ar_result);
    std::free(lookup);
}

// What a place holds while its lookup runs and may yet be left behind.
Lookup claimed{};

// A place to leave this call's lookup behind in, claimed before the lookup
// starts, so that one which cannot be cancelled always has one; null while
// every place is taken. Frees on the way the lookups of these calls that
// have ended.
Lookup** claim_place(CupsCalls& cups) noexcept {
    pthread_mutex_lock(&left_behind_lock);
    Lookup** place = nullptr;
    for (Lookup*& lookup : left_behind) {
        if (lookup && lookup != &claimed && lookup->calls == &cups &&
            cups.gai_error(&lookup->request) != EAI_INPROGRESS) {
            free_lookup(lookup);
            lookup = nullptr;
        }
        if (!lookup && !place) {
            lookup = &claimed;
            place = &lookup;
        }
    }
    pthread_mutex_unlock(&left_behind_lock);
    return place;
}

// Gives the place back (null), or leaves the lookup in it.
void settle_place(Lookup** place, Lookup* lookup) noexcept {
    pthread_mutex_lock(&left_behind_lock);
    *place = lookup;
    pthread_mutex_unlock(&left_behind_lock);
}

// The addresses of the scheduler that libcups connects to.
class ServerAddresses {
public:
    // Null for a socket path, which libcups reaches without a lookup.
    http_addrlist_t* list() noexcept { return count_ ? nodes_ : nullptr; }

    // The TCP addresses of a lookup's answer; false when it has none.
    bool take(const addrinfo* answer) noexcept {
        for (const addrinfo* a = answer; a && count_ < most; a = a->ai_next) {
            if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(http_addr_t)) continue;
            http_addrlist_t& node = nodes_[count_];
            node = http_addrlist_t{};
            std::memcpy(&node.addr, a->ai_addr, a->ai_addrlen);
            if (count_) nodes_[count_ - 1].next = &node;
            ++count_;
        }
        return count_ > 0;
    }

private:
    static constexpr int most = 8;
    http_addrlist_t nodes_[most]{};
    int count_ = 0;
};

// Looks the scheduler's host up by the deadline.
bool look_up(CupsCalls& cups, const char* host, int port, double deadline, ServerAddresses& addresses) noexcept {
    if (host[0] == '/') return true;
    Lookup** place = claim_place(cups);
    if (!place) return false;
    auto* lookup = static_cast<Lookup*>(std::calloc(1, sizeof(Lookup)));
    if (!lookup) {
        settle_place(place, nullptr);
        return false;
    }
    lookup->calls = &cups;
    // An IPv6 address comes in brackets.
    std::size_t length = std::strlen(host);
    if (host[0] == '[' && length > 1 && host[length - 1] == ']') ++host, length -= 2;
    if (length >= sizeof lookup->name) {
        std::free(lookup);
        settle_place(place, nullptr);
        return false;
    }
    std::memcpy(lookup->name, host, length);
    // A port number always fits.
    (void)std::snprintf(lookup->service, sizeof lookup->service, "%d", port);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->request.ar_name = lookup->name;
    lookup->request.ar_service = lookup->service;
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[] = {&lookup->request};
    // Fails when the C library cannot start its thread.
    if (cups.getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        std::free(lookup);
        settle_place(place, nullptr);
        return false;
    }
    int state = EAI_INPROGRESS;
    while ((state = cups.gai_error(&lookup->request)) == EAI_INPROGRESS) {
        double left = deadline - monotonic_seconds();
        if (left <= 0) break;
        timespec wait = seconds_as_timespec(left);
        cups.gai_suspend(list, 1, &wait);
    }
    if (state == EAI_INPROGRESS && cups.gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
        settle_place(place, lookup);
        return false;
    }
    settle_place(place, nullptr);
    bool found = state == 0 && addresses.take(lookup->request.ar_result);
    free_lookup(lookup);
    return found;
}

// Shuts the connection's socket at the deadline. libcups reads the answer's
// head in a loop of its own and asks keep_waiting only when a wait runs
// out, so a scheduler that keeps sending header lines would hold the call
// for as long as it likes. Without a thread, the call is not made.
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
    // Whether the connection is bounded: the thread started, or there is no
    // socket to wait on.
    bool guarding() const noexcept { return started_ || fd_ < 0; }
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
        timespec until = seconds_as_timespec(dog->deadline_);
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

}  // namespace

bool ppd_resource(const char* printer, char* out, std::size_t capacity) noexcept {
    // No queue is named with these, and each would address another resource.
    if (std::strpbrk(printer, "/?#")) return false;
    int written = std::snprintf(out, capacity, "/printers/%s.ppd", printer);
    return written >= 0 && static_cast<std::size_t>(written) < capacity;
}

bool fetch_ppd(CupsCalls& cups, const char* printer, double timeout_seconds, TextBuilder& text) noexcept {
    char resource[1024];
    if (!printer || !*printer || !ppd_resource(printer, resource, sizeof resource)) return false;
    double deadline = monotonic_seconds() + timeout_seconds;

    const char* host = cups.cupsServer();
    int port = cups.ippPort();
    ServerAddresses addresses;
    if (!host || !look_up(cups, host, port, deadline, addresses)) return false;
    UniqueHttp http(cups, cups.httpConnect2(host, port, addresses.list(), AF_UNSPEC, cups.cupsEncryption(), 1,
                                            milliseconds_until(deadline), nullptr));
    if (!http) return false;
    http_t* connection = http.get();
    cups.httpSetTimeout(connection, std::clamp(timeout_seconds, shortest_cups_timeout, wait_slice), keep_waiting,
                        &deadline);
    Watchdog watchdog(cups.httpGetFd(connection), deadline);
    if (!watchdog.guarding()) return false;
    // Clearing the fields sets the Host field, which the scheduler wants.
    cups.httpClearFields(connection);
    if (cups.httpGet(connection, resource) != 0) return false;
    http_status_t status = HTTP_STATUS_ERROR;
    do status = cups.httpUpdate(connection);
    while (status == HTTP_STATUS_CONTINUE);
    if (status != HTTP_STATUS_OK || monotonic_seconds() >= deadline) return false;

    // The body ends where HTTP says: at its declared length, at its last
    // chunk, or, declaring neither, where the scheduler closes the connection.
    const char* coding = cups.httpGetField(connection, HTTP_FIELD_TRANSFER_ENCODING);
    const char* declared = cups.httpGetField(connection, HTTP_FIELD_CONTENT_LENGTH);
    bool chunked = coding && strcasecmp(coding, "chunked") == 0;
    bool has_length = !chunked && declared && *declared;
    off_t length = cups.httpGetLength2(connection);
    if (has_length && (length < 0 || static_cast<std::uint64_t>(length) > largest_ppd)) return false;
    std::size_t expected = has_length ? static_cast<std::size_t>(length) : 0;
    text.clear();
    // The whole of a declared length at once.
    if (!text.reserve(expected + 1)) return false;
    char chunk[16384];
    for (;;) {
        // libcups asks keep_waiting only when a wait runs out, never while
        // a scheduler keeps sending a few bytes at a time.
        if (monotonic_seconds() >= deadline) return false;
        ssize_t got = cups.httpRead2(connection, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) break;
        if (static_cast<std::size_t>(got) > largest_ppd - text.size()) return false;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.failed()) return false;
    }
    // libcups ends a body cut short, by the scheduler or by the deadline,
    // as if it were whole; only its error tells a closed connection.
    int error = cups.httpError(connection);
    if (error != 0 && !(error == EPIPE && !chunked && !has_length)) return false;
    if (has_length && text.size() != expected) return false;
    return monotonic_seconds() < deadline;
}

}  // namespace parvello
