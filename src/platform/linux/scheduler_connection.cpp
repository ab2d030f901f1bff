#include "platform/linux/scheduler_connection.h"

#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/c_library.h"
#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/server_lookup.h"

namespace parvello {

namespace {

// A connection to the scheduler, made but not yet connected, so that its
// bound is set before libcups connects and starts TLS. None when the C
// library's calls that the connection makes cannot be found.
// A name's lookup thread goes on to after's work, when given.
http_t* unconnected(CupsCalls& cups, double deadline, AfterLookup* after = nullptr) noexcept {
    if (!libc.find()) return nullptr;  // GCOVR_EXCL_BR_LINE: the tests' C library has them all
    const char* host = cups.cupsServer();
    int port = cups.ippPort();
    ServerAddresses addresses;
    if (!host || !look_up(cups, host, port, deadline, addresses, after)) return nullptr;
    // libcups copies the addresses.
    return cups.httpConnect2(host, port, addresses.list(), AF_UNSPEC, cups.cupsEncryption(), 1, 0, nullptr);
}

// Whether the scheduler's socket at path takes connections, or has only
// its backlog full: libcups fails a connection to a socket whose backlog is
// full at once, and says so as it says "no scheduler" (EHOSTDOWN), so the
// socket is asked directly.
bool may_take_a_connection_soon(const char* path) noexcept {
    sockaddr_un address{};
    std::size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path) return false;  // GCOVR_EXCL_BR_LINE: the same path fitted take_path first
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, length + 1);
    int fd = libc.socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool soon = libc.connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return soon;
}

// What the answer's header says of its body's length.
struct BodyLength {
    bool chunked = false, has_length = false;
    std::size_t declared = 0;  // with has_length
};

// False when the declared length is beyond most, or makes no sense.
bool body_length(CupsCalls& cups, http_t* connection, std::size_t most, BodyLength* out) noexcept {
    const char* coding = cups.httpGetField(connection, HTTP_FIELD_TRANSFER_ENCODING);
    const char* declared = cups.httpGetField(connection, HTTP_FIELD_CONTENT_LENGTH);
    out->chunked = coding && libc.strcasecmp(coding, "chunked") == 0;
    out->has_length = !out->chunked && declared && *declared;
    off_t length = cups.httpGetLength2(connection);
    if (out->has_length && (length < 0 || static_cast<std::uint64_t>(length) > most)) return false;
    out->declared = out->has_length ? static_cast<std::size_t>(length) : 0;
    return true;
}

// The body as libcups hands it over, by the deadline and at most most bytes.
bool read_to_end(CupsCalls& cups, http_t* connection, double deadline, std::size_t most, TextBuilder& text) noexcept {
    char chunk[16384];
    for (;;) {
        // libcups asks keep_waiting only when a wait runs out, never while
        // a scheduler keeps sending a few bytes at a time.
        if (monotonic_seconds() >= deadline) return false;
        ssize_t got = cups.httpRead2(connection, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) return true;
        if (static_cast<std::size_t>(got) > most - text.size()) return false;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.failed()) return false;
    }
}

// libcups ends a body cut short, by the scheduler or by the deadline, as
// if it were whole; only its error tells a closed connection.
bool ended_whole(CupsCalls& cups, http_t* connection, const BodyLength& length, const TextBuilder& text) noexcept {
    int error = cups.httpError(connection);
    if (error != 0 && !(error == EPIPE && !length.chunked && !length.has_length)) return false;
    return !length.has_length || text.size() == length.declared;
}

}  // namespace

struct SchedulerConnection::Watchdog::Watch {
    CupsCalls* cups;
    http_t* http;  // null once the call has let go
    double deadline;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    bool done;
    std::atomic<int> owners;
};

void SchedulerConnection::Watchdog::let_go(Watch* watch) noexcept {
    if (watch->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    libc.pthread_cond_destroy(&watch->wake);
    libc.pthread_mutex_destroy(&watch->lock);
    std::free(watch);
}

SchedulerConnection::Watchdog::Watchdog(CupsCalls& cups, double deadline) noexcept {
    auto* watch = static_cast<Watch*>(libc.calloc(1, sizeof(Watch)));
    if (!watch) return;
    watch->cups = &cups;
    watch->deadline = deadline;
    libc.pthread_mutex_init(&watch->lock, nullptr);
    pthread_condattr_t attributes;
    libc.pthread_condattr_init(&attributes);
    libc.pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    libc.pthread_cond_init(&watch->wake, &attributes);
    libc.pthread_condattr_destroy(&attributes);
    watch->owners.store(1, std::memory_order_relaxed);
    watch_ = watch;
}

AfterLookup* SchedulerConnection::Watchdog::after_lookup() noexcept {
    if (!watch_) return nullptr;
    after_.run = &Watchdog::keep_watch;
    after_.context = watch_;
    // The thread's share, given back unless a thread takes it.
    watch_->owners.store(2, std::memory_order_relaxed);
    return &after_;
}

bool SchedulerConnection::Watchdog::start(http_t* http) noexcept {
    if (!watch_) return false;
    if (after_.started) {
        // The lookup's thread keeps the watch, with the share it took.
        thread_ = after_.thread;
        running_ = true;
        guard(http);
        return http != nullptr;
    }
    // No thread took the share offered.
    watch_->owners.store(1, std::memory_order_relaxed);
    if (!http) return false;
    watch_->http = http;
    watch_->owners.store(2, std::memory_order_relaxed);
    if (!watch_->cups->start_thread(&thread_, &Watchdog::keep_watch, watch_)) {
        watch_->owners.store(1, std::memory_order_relaxed);
        watch_->http = nullptr;
        return false;
    }
    running_ = true;
    return true;
}

SchedulerConnection::Watchdog::~Watchdog() {
    if (!watch_) return;
    if (!running_) {
        let_go(watch_);
        return;
    }
    pthread_mutex_lock(&watch_->lock);
    watch_->done = true;
    watch_->http = nullptr;
    libc.pthread_cond_signal(&watch_->wake);
    pthread_mutex_unlock(&watch_->lock);
    // Told, the thread ends at once (a lookup's once its lookup is done);
    // by the deadline it ends by itself. It takes no lock of the loader's, so neither waits for the
    // other's. Joined in turns of a millisecond (a join with a deadline of
    // its own is one that ThreadSanitizer does not follow), let go past the
    // grace. A lookup's thread still waiting for its name server ends when
    // that answers, keeping the library mapped until then: let go at once.
    bool let_go_now = after_.started && !after_.answered;
    double now = monotonic_seconds();
    double until = (now > watch_->deadline ? now : watch_->deadline) + join_grace;
    const timespec turn{0, 1000000};
    if (let_go_now) libc.pthread_detach(thread_);
    while (!let_go_now && libc.pthread_tryjoin_np(thread_, nullptr) == EBUSY) {
        if (monotonic_seconds() >= until) {
            libc.pthread_detach(thread_);
            break;
        }
        libc.nanosleep(&turn, nullptr);
    }
    let_go(watch_);
}

void SchedulerConnection::Watchdog::guard(http_t* http) noexcept {
    pthread_mutex_lock(&watch_->lock);
    watch_->http = http;
    pthread_mutex_unlock(&watch_->lock);
}

void* SchedulerConnection::Watchdog::keep_watch(void* context) noexcept {
    auto* watch = static_cast<Watch*>(context);
    pthread_mutex_lock(&watch->lock);
    timespec until = seconds_as_timespec(watch->deadline);
    int waited = 0;
    while (!watch->done && waited != ETIMEDOUT) waited = libc.pthread_cond_timedwait(&watch->wake, &watch->lock, &until);
    // The socket libcups has at the deadline: it makes it while it
    // connects, and closes it only with the connection, after the call let
    // go of this thread, or when starting TLS failed.
    if (!watch->done && watch->http) {
        int fd = watch->cups->httpGetFd(watch->http);
        if (fd >= 0) libc.shutdown(fd, SHUT_RDWR);
    }
    pthread_mutex_unlock(&watch->lock);
    let_go(watch);
    return nullptr;
}

SchedulerConnection::SchedulerConnection(CupsCalls& cups, double deadline) noexcept
    : cups_(cups), deadline_(deadline), http_(cups, nullptr), watchdog_(cups, deadline) {
    http_ = UniqueHttp(cups_, unconnected(cups_, deadline_, watchdog_.after_lookup()));
    if (!watchdog_.start(http_.get())) return;
    double timeout = deadline - monotonic_seconds();
    if (timeout <= 0) return;
    const double slice = std::clamp(timeout, shortest_cups_timeout, wait_slice);
    cups_.httpSetTimeout(http_.get(), slice, keep_waiting, &deadline_);
    const char* host = cups_.cupsServer();
    for (;;) {
        if (cups_.httpReconnect2(http_.get(), milliseconds_until(deadline_), nullptr) == 0) {
            connected_ = monotonic_seconds() < deadline_;
            return;
        }
        if (!host || host[0] != '/' || !may_take_a_connection_soon(host)) return;
        // A busy scheduler's socket: again shortly, while there is time, on
        // a connection made afresh. libcups keeps a failed one's error, and
        // the request would connect it again by itself, unbounded.
        timespec pause{0, 5000000};
        if (monotonic_seconds() + 0.005 >= deadline_) return;
        libc.nanosleep(&pause, nullptr);
        watchdog_.guard(nullptr);
        http_ = UniqueHttp(cups_, unconnected(cups_, deadline_));
        if (!http_) return;
        cups_.httpSetTimeout(http_.get(), slice, keep_waiting, &deadline_);
        watchdog_.guard(http_.get());
    }
}

http_status_t SchedulerConnection::answer_status() noexcept {
    http_status_t status = HTTP_STATUS_ERROR;
    do status = cups_.httpUpdate(http_.get());
    while (status == HTTP_STATUS_CONTINUE);
    return monotonic_seconds() < deadline_ ? status : HTTP_STATUS_ERROR;
}

bool SchedulerConnection::read_body(TextBuilder& text, std::size_t most) noexcept {
    http_t* connection = http_.get();
    BodyLength length;
    if (!body_length(cups_, connection, most, &length)) return false;
    text.clear();
    // The whole of a declared length at once.
    if (!text.reserve(length.declared + 1)) return false;
    return read_to_end(cups_, connection, deadline_, most, text) && ended_whole(cups_, connection, length, text) &&
           monotonic_seconds() < deadline_;
}

SchedulerAnswer tls_exchange(CupsCalls& cups, const SchedulerRequest& request, double deadline, std::size_t most,
                             TextBuilder& body) noexcept {
    SchedulerAnswer answer;
    body.clear();
    SchedulerConnection connection(cups, deadline);
    http_t* http = connection.get();
    if (!http) return answer;
    answer.connected = true;
    // Clearing the fields sets the Host field, which the scheduler wants.
    cups.httpClearFields(http);
    if (request.content_type) {
        cups.httpSetField(http, HTTP_FIELD_CONTENT_TYPE, request.content_type);
        cups.httpSetLength(http, request.body_size);
        if (cups.httpPost(http, request.resource) != 0 ||
            cups.httpWrite2(http, request.body, request.body_size) != static_cast<ssize_t>(request.body_size))
            return answer;
    } else if (cups.httpGet(http, request.resource) != 0) {
        return answer;
    }
    http_status_t status = connection.answer_status();
    if (status == HTTP_STATUS_ERROR) return answer;
    answer.status = status;
    if (status == HTTP_STATUS_OK) answer.whole = connection.read_body(body, most);
    return answer;
}

}  // namespace parvello
