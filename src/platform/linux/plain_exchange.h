// One HTTP request to the scheduler and its answer, on the caller's
// thread: a non-blocking socket and one poll loop that watches the
// deadline, for a connection without TLS.
#pragma once

#include <cups/http.h>

#include <cstddef>

#include "base/text_builder.h"
#include "platform/scheduler_query.h"
#include "platform/linux/socket_calls.h"

namespace parvello {

// The request to the first of addresses that takes a connection (the
// Host field host), and its answer's body into body, emptied first, of at
// most most bytes, all by the deadline.
SchedulerAnswer plain_exchange(SocketCalls& sockets, const http_addrlist_t* addresses, const char* host,
                               const SchedulerRequest& request, double deadline, std::size_t most,
                               TextBuilder& body) noexcept;

}  // namespace parvello
