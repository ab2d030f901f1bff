// One request to the print scheduler of libcups's settings, its whole
// exchange bounded by a deadline, on the caller's thread.
#pragma once

#include <cstddef>

#include "base/text_builder.h"
#include "platform/linux/cups_calls.h"
#include "platform/linux/plain_exchange.h"
#include "platform/linux/socket_calls.h"

namespace parvello {

// The request to the scheduler libcups names (CUPS_SERVER, client.conf),
// the answer's body into body (emptied first), at most most bytes.
// Without TLS the exchange is the library's own and starts no thread; a
// name is looked up on a thread of its own, and TLS (as libcups is set to
// encrypt) runs in libcups under a watchdog thread. The host's signal mask,
// its SIGPIPE disposition and the thread's cancellation state are as they
// were after the call; a cancellation asked for meanwhile acts after it.
SchedulerAnswer ask_scheduler(CupsCalls& cups, SocketCalls& sockets, const SchedulerRequest& request, double deadline,
                              std::size_t most, TextBuilder& body) noexcept;

}  // namespace parvello
