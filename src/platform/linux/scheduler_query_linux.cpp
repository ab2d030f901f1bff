/*
 * Joins the platform-neutral scheduler queries to libcups's settings and the system's sockets,
 * turning an allowance in seconds into one absolute monotonic deadline for the whole exchange.
 */
#include "platform/scheduler_query.h"

#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/scheduler_exchange.h"

namespace parvello {

const char* system_scheduler() noexcept {
    return system_cups_calls().cupsServer();
}

int system_scheduler_port() noexcept {
    return system_cups_calls().ippPort();
}

double scheduler_timeout(const char* setting) noexcept {
    return cups_timeout(setting);
}

double scheduler_timeout_setting() noexcept {
    return cups_timeout_setting();
}

double default_scheduler_timeout() noexcept {
    return default_cups_timeout;
}

SchedulerAnswer ask_system_scheduler(const SchedulerRequest& request, std::size_t most, TextBuilder& body,
                                     double seconds) noexcept {
    double deadline = monotonic_seconds() + seconds;
    SchedulerAnswer answer = ask_scheduler(system_cups_calls(), system_socket_calls(), request, deadline, most, body);
    // Judged by the clock after the exchange, whatever the answer: with 2 seconds allowed from
    // 100.0, a return at 102.0 is already late.
    answer.late = monotonic_seconds() >= deadline;
    return answer;
}

}  // namespace parvello
