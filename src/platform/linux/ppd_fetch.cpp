#include "platform/linux/ppd_fetch.h"

#include <cstdio>
#include <cstring>

#include "platform/linux/monotonic_clock.h"
#include "platform/linux/scheduler_connection.h"

namespace parvello {

bool ppd_resource(const char* printer, char* out, std::size_t capacity) noexcept {
    // No queue is named with these, and each would address another resource.
    if (std::strpbrk(printer, "/?#")) return false;
    int written = std::snprintf(out, capacity, "/printers/%s.ppd", printer);
    return written >= 0 && static_cast<std::size_t>(written) < capacity;
}

bool fetch_ppd(CupsCalls& cups, const char* printer, double timeout_seconds, TextBuilder& text) noexcept {
    char resource[1024];
    if (!printer || !*printer || !ppd_resource(printer, resource, sizeof resource)) return false;
    SchedulerConnection connection(cups, monotonic_seconds() + timeout_seconds);
    http_t* http = connection.get();
    if (!http) return false;
    // Clearing the fields sets the Host field, which the scheduler wants.
    cups.httpClearFields(http);
    if (cups.httpGet(http, resource) != 0) return false;
    return connection.answer_status() == HTTP_STATUS_OK && connection.read_body(text, largest_ppd);
}

}  // namespace parvello
