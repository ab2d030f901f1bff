#include <cups/cups.h>
#include <sys/socket.h>
#include <time.h>

#include <cmath>
#include <cstdlib>

#include "platform/linux/cups_timeout.h"
#include "printer_list.h"

namespace {

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

int keep_waiting(http_t*, void* deadline) {
    return now() < *static_cast<double*>(deadline) ? 1 : 0;
}

}  // namespace

int print_printers(std::FILE* out, char* error, std::size_t error_size) {
    const char* setting = std::getenv("PARVELLO_CUPS_TIMEOUT");  // NOLINT(concurrency-mt-unsafe)
    double timeout = parvello::cups_timeout(setting), deadline = now() + timeout;
    // A connection of our own, so that a scheduler that does not answer
    // costs the library's timeout and not libcups's minutes.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(std::ceil(timeout * 1000)), nullptr);
    if (!http) {
        std::snprintf(error, error_size, "cannot reach the scheduler at %s", cupsServer());
        return -1;
    }
    httpSetTimeout(http, timeout < 0.1 ? timeout : 0.1, keep_waiting, &deadline);
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(http, &dests);
    httpClose(http);
    // No destinations and an error other than "none": the scheduler was not reached.
    ipp_status_t status = cupsLastError();
    if (count == 0 && now() >= deadline) {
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
