// A connection to the print scheduler of libcups's settings whose whole
// exchange keeps to a deadline: the name lookup, the connection, the start
// of TLS, the request and the answer.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "base/text_builder.h"
#include "platform/linux/cups_calls.h"
#include "platform/linux/plain_exchange.h"
#include "platform/linux/server_lookup.h"

namespace parvello {

class SchedulerConnection {
public:
    // Looks the scheduler up, connects to it (and starts TLS as libcups is
    // set to) by the deadline. When a thread to guard the connection
    // cannot start, no connection is made.
    SchedulerConnection(CupsCalls& cups, double deadline) noexcept;
    ~SchedulerConnection() = default;
    SchedulerConnection(const SchedulerConnection&) = delete;
    SchedulerConnection& operator=(const SchedulerConnection&) = delete;

    // Null when no connection was made in time.
    http_t* get() const noexcept { return connected_ ? http_.get() : nullptr; }

    // The status of the answer to the request sent, once its head is read
    // in time; HTTP_STATUS_ERROR otherwise.
    http_status_t answer_status() noexcept;

    // The answer's body into text, emptied first: true when it ended as
    // HTTP says it ends (its declared length, its last chunk, or the
    // scheduler closing the connection when it declared neither), within
    // most bytes and before the deadline.
    bool read_body(TextBuilder& text, std::size_t most) noexcept;

private:
    // Shuts the connection's socket at the deadline. libcups reads in loops
    // of its own (an answer's head, a TLS handshake) and asks its timeout
    // callback only when a wait runs out, so a scheduler that keeps sending
    // would hold the call for as long as it likes. Its thread is the name
    // lookup's, which goes on to keep the watch, or else one of its own on
    // a small stack: a call starts one thread at most. The thread is
    // joined until shortly past the deadline and detached when it
    // has not ended by then (a thread's end may wait on a lock of glibc's
    // resolver that a child of fork() inherited held); one whose lookup was
    // not done by the deadline is detached at once. The two share a record from the heap,
    // freed by whichever lets go last; once the watchdog is destroyed, the
    // thread no longer touches the connection.
    class Watchdog {
    public:
        // How long past the deadline the call waits for the thread to end:
        // it ends at the deadline by itself.
        static constexpr double join_grace = 0.05;

        // The record; no thread yet.
        Watchdog(CupsCalls& cups, double deadline) noexcept;
        ~Watchdog();
        Watchdog(const Watchdog&) = delete;
        Watchdog& operator=(const Watchdog&) = delete;
        // The watch for a name's lookup thread to keep once it is done; null
        // without a record.
        AfterLookup* after_lookup() noexcept;
        // Watches http from now on: on the lookup's thread when one went on
        // to the watch, else on a thread started for it. False when none
        // watches, or http is null. Called once, after after_lookup().
        bool start(http_t* http) noexcept;
        // The connection to shut at the deadline, from now on; none for null.
        void guard(http_t* http) noexcept;

    private:
        struct Watch;
        static void* keep_watch(void* context) noexcept;
        static void let_go(Watch* watch) noexcept;

        Watch* watch_ = nullptr;  // null when it could not be made
        AfterLookup after_;
        bool running_ = false;  // a thread keeps the watch
        pthread_t thread_{};
    };

    CupsCalls& cups_;
    double deadline_;
    // Declared first, closed last: after the watchdog has let it go.
    UniqueHttp http_;
    Watchdog watchdog_;
    bool connected_ = false;
};

// The request over a connection that libcups makes and encrypts, bounded
// as SchedulerConnection bounds it.
SchedulerAnswer tls_exchange(CupsCalls& cups, const SchedulerRequest& request, double deadline, std::size_t most,
                             TextBuilder& body) noexcept;

}  // namespace parvello
