// One HTTP request to the scheduler and its answer, on the caller's
// thread: a non-blocking socket and one poll loop that watches the
// deadline, for a connection without TLS.
#pragma once

#include <cups/http.h>

#include <cstddef>

#include "base/text_builder.h"
#include "platform/linux/socket_calls.h"

namespace parvello {

// A request: GET of resource, or POST of body with its content type.
struct SchedulerRequest {
    const char* resource;
    const char* content_type = nullptr;  // null: a GET
    const char* body = nullptr;
    std::size_t body_size = 0;
};

// How an exchange went.
struct SchedulerAnswer {
    bool connected = false;
    // The answer's HTTP status; 0 when no head came in time.
    int status = 0;
    // The body ended as HTTP says it ends, within the bytes allowed and the
    // deadline (only read for status 200).
    bool whole = false;
};

// The request to the first of addresses that takes a connection (the
// Host field host), and its answer's body into body, emptied first, of at
// most most bytes, all by the deadline.
SchedulerAnswer plain_exchange(SocketCalls& sockets, const http_addrlist_t* addresses, const char* host,
                               const SchedulerRequest& request, double deadline, std::size_t most,
                               TextBuilder& body) noexcept;

}  // namespace parvello
