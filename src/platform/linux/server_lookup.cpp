#include "platform/linux/server_lookup.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/c_library.h"
#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/threads.h"

namespace parvello {

bool ServerAddresses::take(const addrinfo* answer) noexcept {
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

bool ServerAddresses::take_numeric(const char* host, int port) noexcept {
    http_addrlist_t& node = nodes_[0];
    node = http_addrlist_t{};
    if (libc.inet_pton(AF_INET, host, &node.addr.ipv4.sin_addr) == 1) {
        node.addr.ipv4.sin_family = AF_INET;
        node.addr.ipv4.sin_port = htons(static_cast<std::uint16_t>(port));
    } else if (libc.inet_pton(AF_INET6, host, &node.addr.ipv6.sin6_addr) == 1) {
        node.addr.ipv6.sin6_family = AF_INET6;
        node.addr.ipv6.sin6_port = htons(static_cast<std::uint16_t>(port));
    } else {
        return false;
    }
    count_ = 1;
    return true;
}

bool ServerAddresses::take_path(const char* path) noexcept {
    http_addrlist_t& node = nodes_[0];
    node = http_addrlist_t{};
    std::size_t length = std::strlen(path);
    if (length >= sizeof node.addr.un.sun_path) return false;
    node.addr.un.sun_family = AF_LOCAL;
    std::memcpy(node.addr.un.sun_path, path, length + 1);
    count_ = 1;
    return true;
}

namespace {

// A lookup of the scheduler's name, shared by the call that waits for it
// and the thread that makes it; the last of the two to let go frees it.
// From the heap, as it may outlive the call.
struct Lookup {
    CupsCalls* calls;
    addrinfo hints;
    char name[256];
    char service[8];
    addrinfo* answer;
    int error;
    // The thread writes a byte into done_signal[1] once it is done; the
    // call polls done_signal[0].
    int done_signal[2];
    std::atomic<bool> done;
    std::atomic<int> owners;
    // The call's work for the thread once it is done, if any.
    void* (*then)(void*);
    void* then_context;
};

// How many lookups run. A child of fork() has none of its parent's
// lookup threads, and starts from none.
std::atomic<int> lookups_running{0};
pthread_once_t lookups_ready = PTHREAD_ONCE_INIT;

void init_lookups() noexcept {
    // The fork handler goes with this library when it is unloaded.
    libc.pthread_atfork(nullptr, nullptr, [] { lookups_running.store(0, std::memory_order_relaxed); });
}

void let_go(Lookup* lookup) noexcept {
    if (lookup->owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (lookup->answer) lookup->calls->freeaddrinfo(lookup->answer);
    close(lookup->done_signal[0]);
    close(lookup->done_signal[1]);
    std::free(lookup);
}

void* run_lookup(void* context) noexcept {
    auto* lookup = static_cast<Lookup*>(context);
    // The call may have given up by the time the name servers answer, and
    // the library been unloaded: it stays mapped until this thread ends.
    // That takes the loader's lock, which the call never waits for.
    keep_library_until_thread_ends();
    void* (*then)(void*) = lookup->then;
    void* then_context = lookup->then_context;
    addrinfo* answer = nullptr;
    lookup->error = lookup->calls->getaddrinfo(lookup->name, lookup->service, &lookup->hints, &answer);
    lookup->answer = answer;
    lookup->done.store(true, std::memory_order_release);
    lookups_running.fetch_sub(1, std::memory_order_relaxed);
    const char byte = 1;
    (void)!libc.write(lookup->done_signal[1], &byte, 1);
    let_go(lookup);
    return then ? then(then_context) : nullptr;
}

// A place among the lookups that run at once, waited for until the deadline.
bool take_place(double deadline) noexcept {
    int running = lookups_running.load(std::memory_order_relaxed);
    for (;;) {
        if (running < most_lookups) {
            if (lookups_running.compare_exchange_weak(running, running + 1, std::memory_order_relaxed)) return true;
            continue;
        }
        if (monotonic_seconds() + 0.005 >= deadline) return false;
        timespec pause{0, 5000000};
        libc.nanosleep(&pause, nullptr);
        running = lookups_running.load(std::memory_order_relaxed);
    }
}

Lookup* new_lookup(CupsCalls& cups, const char* host, std::size_t length, int port) noexcept {
    if (length >= sizeof Lookup::name) return nullptr;
    auto* lookup = static_cast<Lookup*>(libc.calloc(1, sizeof(Lookup)));
    if (!lookup) return nullptr;
    if (libc.pipe2(lookup->done_signal, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::free(lookup);
        return nullptr;
    }
    lookup->calls = &cups;
    std::memcpy(lookup->name, host, length);
    // A port number always fits; the field's last byte stays its terminator.
    (void)std::to_chars(lookup->service, lookup->service + sizeof lookup->service - 1, port);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->owners.store(1, std::memory_order_relaxed);
    return lookup;
}

// The call's share of its lookup, let go when it goes.
class LookupShare {
public:
    explicit LookupShare(Lookup* lookup) noexcept : lookup_(lookup) {}
    ~LookupShare() {
        if (lookup_) let_go(lookup_);
    }
    LookupShare(const LookupShare&) = delete;
    LookupShare& operator=(const LookupShare&) = delete;

    Lookup* get() const noexcept { return lookup_; }

private:
    Lookup* lookup_;
};

// Waits for the lookup's thread to say it is done, until the deadline.
bool wait_until_done(Lookup* lookup, double deadline) noexcept {
    while (!lookup->done.load(std::memory_order_acquire)) {
        if (monotonic_seconds() >= deadline) return false;
        pollfd signal{lookup->done_signal[0], POLLIN, 0};
        libc.poll(&signal, 1, milliseconds_until(deadline));
    }
    return true;
}

}  // namespace

bool start_small_thread(pthread_t* thread, void* (*run)(void*), void* context) noexcept {
    pthread_attr_t attributes;
    if (libc.pthread_attr_init(&attributes) != 0) return false;
    // The host's signals go to the host's threads, never to one of these.
    sigset_t all, before;
    libc.sigfillset(&all);
    libc.pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = libc.pthread_attr_setstacksize(&attributes, small_thread_stack) == 0 &&
                   libc.pthread_create(thread, &attributes, run, context) == 0;
    // A stack too small for the thread's own part of the process's
    // thread-local storage: the default stack.
    if (!started) started = libc.pthread_create(thread, nullptr, run, context) == 0;
    libc.pthread_sigmask(SIG_SETMASK, &before, nullptr);
    libc.pthread_attr_destroy(&attributes);
    return started;
}

bool look_up(CupsCalls& cups, const char* host, int port, double deadline, ServerAddresses& addresses,
             AfterLookup* after) noexcept {
    if (host[0] == '/') return addresses.take_path(host);
    // An IPv6 address comes in brackets.
    std::size_t length = std::strlen(host);
    char bare[64];
    if (host[0] == '[' && length > 1 && host[length - 1] == ']' && length - 2 < sizeof bare) {
        std::memcpy(bare, host + 1, length - 2);
        bare[length - 2] = '\0';
        host = bare;
        length -= 2;
    }
    if (addresses.take_numeric(host, port)) return true;

    LookupShare share(new_lookup(cups, host, length, port));
    Lookup* lookup = share.get();
    if (!lookup) return false;
    libc.pthread_once(&lookups_ready, &init_lookups);
    if (!take_place(deadline)) return false;
    lookup->owners.store(2, std::memory_order_relaxed);
    if (after) {
        lookup->then = after->run;
        lookup->then_context = after->context;
    }
    pthread_t thread{};
    if (!cups.start_thread(&thread, &run_lookup, lookup)) {
        lookup->owners.store(1, std::memory_order_relaxed);
        lookups_running.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    if (after) {
        after->thread = thread;
        after->started = true;
    } else {
        libc.pthread_detach(thread);
    }
    bool answered = wait_until_done(lookup, deadline);
    if (after) after->answered = answered;
    return answered && lookup->error == 0 && addresses.take(lookup->answer);
}

}  // namespace parvello
