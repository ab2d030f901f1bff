#include "platform/linux/server_lookup.h"

#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/c_library.h"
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
    bool kept;  // the thread keeps the library mapped
    bool done;
    int owners;
};

// What the lookups share: how many run, and the changes the calls wait
// for. A child of fork() has none of its parent's lookup threads: it starts
// afresh with a lock and a condition no thread holds or waits on.
pthread_mutex_t lookups_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t lookups_changed;
int lookups_running = 0;
pthread_once_t lookups_ready = PTHREAD_ONCE_INIT;

void init_condition() noexcept {
    pthread_condattr_t attributes;
    libc.pthread_condattr_init(&attributes);
    libc.pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    libc.pthread_cond_init(&lookups_changed, &attributes);
    libc.pthread_condattr_destroy(&attributes);
}

void init_lookups() noexcept {
    init_condition();
    // The fork handlers go with this library when it is unloaded.
    libc.pthread_atfork([] { pthread_mutex_lock(&lookups_lock); }, [] { pthread_mutex_unlock(&lookups_lock); },
                        [] {
                            libc.pthread_mutex_init(&lookups_lock, nullptr);
                            init_condition();
                            lookups_running = 0;
                        });
}

void free_lookup(Lookup* lookup) noexcept {
    if (lookup->answer) lookup->calls->freeaddrinfo(lookup->answer);
    std::free(lookup);
}

// Waits for a change until the deadline; false once it has passed.
bool wait_for_change(double deadline) noexcept {
    if (monotonic_seconds() >= deadline) return false;
    timespec until = seconds_as_timespec(deadline);
    libc.pthread_cond_timedwait(&lookups_changed, &lookups_lock, &until);
    return true;
}

// Lets go of the lookup, under the lock; true for the last owner.
bool let_go(Lookup* lookup) noexcept {
    return --lookup->owners == 0;
}

void* run_lookup(void* context) noexcept {
    auto* lookup = static_cast<Lookup*>(context);
    keep_library_until_thread_ends();
    pthread_mutex_lock(&lookups_lock);
    lookup->kept = true;
    libc.pthread_cond_broadcast(&lookups_changed);
    pthread_mutex_unlock(&lookups_lock);

    addrinfo* answer = nullptr;
    int error = lookup->calls->getaddrinfo(lookup->name, lookup->service, &lookup->hints, &answer);
    pthread_mutex_lock(&lookups_lock);
    lookup->answer = answer;
    lookup->error = error;
    lookup->done = true;
    --lookups_running;
    bool last = let_go(lookup);
    libc.pthread_cond_broadcast(&lookups_changed);
    pthread_mutex_unlock(&lookups_lock);
    if (last) free_lookup(lookup);
    return nullptr;
}

// Starts the lookup's thread, detached, with every signal blocked: the
// host's signals go to the host's threads. The thread shares the lookup
// from then on.
bool start_lookup(Lookup* lookup) noexcept {
    pthread_attr_t attributes;
    if (libc.pthread_attr_init(&attributes) != 0) return false;
    libc.pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sigset_t all, before;
    libc.sigfillset(&all);
    libc.pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread{};
    lookup->owners = 2;
    bool started = libc.pthread_create(&thread, &attributes, &run_lookup, lookup) == 0;
    if (!started) lookup->owners = 1;
    libc.pthread_sigmask(SIG_SETMASK, &before, nullptr);
    libc.pthread_attr_destroy(&attributes);
    return started;
}

Lookup* new_lookup(CupsCalls& cups, const char* host, std::size_t length, int port) noexcept {
    if (length >= sizeof Lookup::name) return nullptr;
    auto* lookup = static_cast<Lookup*>(libc.calloc(1, sizeof(Lookup)));
    if (!lookup) return nullptr;
    lookup->calls = &cups;
    std::memcpy(lookup->name, host, length);
    // A port number always fits; the field's last byte stays its terminator.
    (void)std::to_chars(lookup->service, lookup->service + sizeof lookup->service - 1, port);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->owners = 1;
    return lookup;
}

// The call's share of its lookup: let go when it goes, and the lookup
// freed then unless its thread still holds it.
class LookupShare {
public:
    explicit LookupShare(Lookup* lookup) noexcept : lookup_(lookup) {}
    ~LookupShare() {
        if (!lookup_) return;
        pthread_mutex_lock(&lookups_lock);
        bool last = let_go(lookup_);
        pthread_mutex_unlock(&lookups_lock);
        if (last) free_lookup(lookup_);
    }
    LookupShare(const LookupShare&) = delete;
    LookupShare& operator=(const LookupShare&) = delete;

    Lookup* get() const noexcept { return lookup_; }

private:
    Lookup* lookup_;
};

// A place among the lookups that run at once, waited for until the
// deadline. It is given back when it goes, unless handed to a started
// lookup's thread, which gives it back when the lookup ends.
class LookupPlace {
public:
    explicit LookupPlace(double deadline) noexcept {
        pthread_mutex_lock(&lookups_lock);
        while (lookups_running >= most_lookups && wait_for_change(deadline)) {
        }
        held_ = lookups_running < most_lookups;
        if (held_) ++lookups_running;
        pthread_mutex_unlock(&lookups_lock);
    }
    ~LookupPlace() {
        if (!held_) return;
        pthread_mutex_lock(&lookups_lock);
        --lookups_running;
        libc.pthread_cond_broadcast(&lookups_changed);
        pthread_mutex_unlock(&lookups_lock);
    }
    LookupPlace(const LookupPlace&) = delete;
    LookupPlace& operator=(const LookupPlace&) = delete;

    explicit operator bool() const noexcept { return held_; }
    void hand_over() noexcept { held_ = false; }

private:
    bool held_ = false;
};

}  // namespace

bool look_up(CupsCalls& cups, const char* host, int port, double deadline, ServerAddresses& addresses) noexcept {
    if (host[0] == '/') return true;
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
    LookupPlace place(deadline);
    if (!place || !start_lookup(lookup)) return false;
    place.hand_over();

    pthread_mutex_lock(&lookups_lock);
    // A thread that has started keeps the library at once; until then the
    // call may not return, or the library could go from under it.
    while (!lookup->kept) libc.pthread_cond_wait(&lookups_changed, &lookups_lock);
    while (!lookup->done && wait_for_change(deadline)) {
    }
    bool found = lookup->done && lookup->error == 0 && addresses.take(lookup->answer);
    pthread_mutex_unlock(&lookups_lock);
    return found;
}

}  // namespace parvello
