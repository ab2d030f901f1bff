// One request to the print scheduler of libcups's settings, its whole
// exchange within the paper calls' timeout: what the parvello tool asks
// the scheduler through (natively only).
#pragma once

#include <cstddef>

#include "base/text_builder.h"

namespace parvello {

// A request: GET of resource, or POST of body with its content type.
struct SchedulerRequest {
    const char* resource = nullptr;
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
    // The exchange ended at its deadline.
    bool late = false;
};

// The scheduler libcups names (a host name, an address or a socket's path),
// and the port it is asked on when it is not a socket.
const char* system_scheduler() noexcept;
int system_scheduler_port() noexcept;

// The bound of the paper calls, PARVELLO_CUPS_TIMEOUT: the reading of a
// setting (the default for one it does not take), the setting in force, and
// the default.
double scheduler_timeout(const char* setting) noexcept;
double scheduler_timeout_setting() noexcept;
double default_scheduler_timeout() noexcept;

// The request to the system's scheduler within seconds from now, the
// answer's body into body (emptied first), at most most bytes.
SchedulerAnswer ask_system_scheduler(const SchedulerRequest& request, std::size_t most, TextBuilder& body,
                                     double seconds) noexcept;

}  // namespace parvello
