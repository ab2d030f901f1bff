// The addresses of the print scheduler, looked up within a deadline.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "platform/linux/cups_calls.h"

namespace parvello {

class ServerAddresses {
public:
    http_addrlist_t* list() noexcept { return count_ ? nodes_ : nullptr; }

    // The TCP addresses of a lookup's answer; false when it has none.
    bool take(const addrinfo* answer) noexcept;
    // The address that host writes in numbers (IPv4, or IPv6 without its
    // brackets); false for a host written otherwise.
    bool take_numeric(const char* host, int port) noexcept;
    // A socket's path; false for one longer than a socket address holds,
    // which is refused rather than cut to another.
    bool take_path(const char* path) noexcept;

private:
    static constexpr int most = 8;
    http_addrlist_t nodes_[most]{};
    int count_ = 0;
};

// What a lookup's thread goes on to do for the same call once the name is
// looked up, so that the call needs no other thread. When started, the
// thread runs run(context) in any case, and is the call's to join or detach.
struct AfterLookup {
    void* (*run)(void*) = nullptr;
    void* context = nullptr;
    pthread_t thread{};
    bool started = false;
    // The thread said its lookup was done by the deadline.
    bool answered = false;
};

// The addresses of host, a socket path, an address in numbers or a name
// looked up by the deadline; false when there are none in time.
// A name is looked up by a thread of its own, which the call stops waiting
// for at the deadline and which then ends by itself (or goes on to after's
// work), keeping this library mapped until it has ended. A few lookups run
// at a time: a call waits for one to end until its deadline.
bool look_up(CupsCalls& cups, const char* host, int port, double deadline, ServerAddresses& addresses,
             AfterLookup* after = nullptr) noexcept;

// How many lookups may run at once.
constexpr int most_lookups = 16;

// The stack of a thread of the library's own: a name lookup's, or the
// watchdog of a TLS connection.
constexpr std::size_t small_thread_stack = 256u << 10;

// Starts a thread on that stack, or on the default one when that cannot
// be, with every signal blocked; false when none starts.
bool start_small_thread(pthread_t* thread, void* (*run)(void*), void* context) noexcept;

}  // namespace parvello
