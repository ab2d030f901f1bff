#include <cups/cups.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"
#include "printer_list.h"

int print_printers(std::FILE* out, char* error, std::size_t error_size) {
    double timeout = parvello::cups_timeout_setting(), deadline = parvello::monotonic_seconds() + timeout;
    // A connection of our own, so that a scheduler that does not answer
    // costs the library's timeout and not libcups's minutes.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                parvello::milliseconds_until(deadline), nullptr);
    if (!http) {
        std::snprintf(error, error_size, "cannot reach the scheduler at %s", cupsServer());
        return -1;
    }
    httpSetTimeout(http, std::clamp(timeout, parvello::shortest_cups_timeout, parvello::wait_slice), parvello::keep_waiting,
                   &deadline);
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(http, &dests);
    httpClose(http);
    // No destinations and an error other than "none": the scheduler was not reached.
    ipp_status_t status = cupsLastError();
    if (count == 0 && parvello::monotonic_seconds() >= deadline) {
        std::snprintf(error, error_size, "the scheduler at %s did not answer within %g s", cupsServer(), timeout);
        return -1;
    }
    if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
        std::snprintf(error, error_size, "%s", cupsLastErrorString());
        return -1;
    }
    int printed = 0;
    for (int i = 0; i < count; ++i) {
        // An instance is not a printer of its own to the paper exports.
        if (dests[i].instance) continue;
        std::fprintf(out, "%s\n", dests[i].name);
        ++printed;
    }
    cupsFreeDests(count, dests);
    return printed;
}
