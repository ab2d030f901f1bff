#include "platform/linux/scheduler_connection.h"

#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/server_lookup.h"

namespace parvello {

namespace {

timespec seconds_as_timespec(double seconds) noexcept {
    timespec time{};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>((seconds - static_cast<double>(time.tv_sec)) * 1e9);
    return time;
}

// A connection to the scheduler, made but not yet connected, so that its
// bound is set before libcups connects and starts TLS.
http_t* unconnected(CupsCalls& cups, double deadline) noexcept {
    const char* host = cups.cupsServer();
    int port = cups.ippPort();
    ServerAddresses addresses;
    if (!host || !look_up(cups, host, port, deadline, addresses)) return nullptr;
    // libcups copies the addresses.
    return cups.httpConnect2(host, port, addresses.list(), AF_UNSPEC, cups.cupsEncryption(), 1, 0, nullptr);
}

}  // namespace

SchedulerConnection::Watchdog::Watchdog(CupsCalls& cups, http_t* http, double deadline) noexcept
    : cups_(cups), http_(http), deadline_(deadline) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&wake_, &attributes);
    pthread_condattr_destroy(&attributes);
    if (!http_) return;
    // The host's signals go to the host's threads, never to this one.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    started_ = pthread_create(&thread_, nullptr, &Watchdog::watch, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SchedulerConnection::Watchdog::~Watchdog() {
    if (started_) {
        pthread_mutex_lock(&lock_);
        done_ = true;
        pthread_cond_signal(&wake_);
        pthread_mutex_unlock(&lock_);
        pthread_join(thread_, nullptr);
    }
    pthread_cond_destroy(&wake_);
}

void* SchedulerConnection::Watchdog::watch(void* self) noexcept {
    auto* dog = static_cast<Watchdog*>(self);
    timespec until = seconds_as_timespec(dog->deadline_);
    pthread_mutex_lock(&dog->lock_);
    int waited = 0;
    while (!dog->done_ && waited != ETIMEDOUT) waited = pthread_cond_timedwait(&dog->wake_, &dog->lock_, &until);
    // The socket libcups has at the deadline: it makes it while it
    // connects, and closes it only with the connection, after this thread
    // was joined, or when starting TLS failed.
    if (!dog->done_) {
        int fd = dog->cups_.httpGetFd(dog->http_);
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    pthread_mutex_unlock(&dog->lock_);
    return nullptr;
}

SchedulerConnection::SchedulerConnection(CupsCalls& cups, double deadline) noexcept
    : cups_(cups), deadline_(deadline), http_(cups, unconnected(cups, deadline)), watchdog_(cups, http_.get(), deadline) {
    if (!http_ || !watchdog_.started()) return;
    double timeout = deadline - monotonic_seconds();
    if (timeout <= 0) return;
    cups_.httpSetTimeout(http_.get(), std::clamp(timeout, shortest_cups_timeout, wait_slice), keep_waiting, &deadline_);
    connected_ = cups_.httpReconnect2(http_.get(), milliseconds_until(deadline_), nullptr) == 0 &&
                 monotonic_seconds() < deadline_;
}

http_status_t SchedulerConnection::answer_status() noexcept {
    http_status_t status = HTTP_STATUS_ERROR;
    do status = cups_.httpUpdate(http_.get());
    while (status == HTTP_STATUS_CONTINUE);
    return monotonic_seconds() < deadline_ ? status : HTTP_STATUS_ERROR;
}

bool SchedulerConnection::read_body(TextBuilder& text, std::size_t most) noexcept {
    http_t* connection = http_.get();
    const char* coding = cups_.httpGetField(connection, HTTP_FIELD_TRANSFER_ENCODING);
    const char* declared = cups_.httpGetField(connection, HTTP_FIELD_CONTENT_LENGTH);
    bool chunked = coding && strcasecmp(coding, "chunked") == 0;
    bool has_length = !chunked && declared && *declared;
    off_t length = cups_.httpGetLength2(connection);
    if (has_length && (length < 0 || static_cast<std::uint64_t>(length) > most)) return false;
    std::size_t expected = has_length ? static_cast<std::size_t>(length) : 0;
    text.clear();
    // The whole of a declared length at once.
    if (!text.reserve(expected + 1)) return false;
    char chunk[16384];
    for (;;) {
        // libcups asks keep_waiting only when a wait runs out, never while
        // a scheduler keeps sending a few bytes at a time.
        if (monotonic_seconds() >= deadline_) return false;
        ssize_t got = cups_.httpRead2(connection, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) break;
        if (static_cast<std::size_t>(got) > most - text.size()) return false;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.failed()) return false;
    }
    // libcups ends a body cut short, by the scheduler or by the deadline,
    // as if it were whole; only its error tells a closed connection.
    int error = cups_.httpError(connection);
    if (error != 0 && !(error == EPIPE && !chunked && !has_length)) return false;
    if (has_length && text.size() != expected) return false;
    return monotonic_seconds() < deadline_;
}

}  // namespace parvello
