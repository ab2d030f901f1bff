#include <cups/cups.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"
#include "printer_list.h"

int for_each_printer(EachPrinter each, void* context, char* error, std::size_t error_size) {
    double timeout = parvello::cups_timeout_setting(), deadline = parvello::monotonic_seconds() + timeout;
    // A connection of our own, so that a scheduler that does not answer
    // costs the library's timeout and not libcups's minutes.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                parvello::milliseconds_until(deadline), nullptr);
    if (!http) {
        std::snprintf(error, error_size, "cannot reach the scheduler at %s (CUPS_SERVER names another)", cupsServer());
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
        std::snprintf(error, error_size, "the scheduler at %s did not answer within %g s (PARVELLO_CUPS_TIMEOUT)",
                      cupsServer(), timeout);
        return -1;
    }
    if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
        std::snprintf(error, error_size, "%s", cupsLastErrorString());
        return -1;
    }
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        // An instance is not a printer of its own to the paper exports.
        if (dests[i].instance) continue;
        each(dests[i].name, dests[i].is_default != 0, context);
        ++listed;
    }
    cupsFreeDests(count, dests);
    return listed;
}

void warn_about_spooler_settings(std::FILE* warnings) {
    const char* setting = std::getenv("PARVELLO_CUPS_TIMEOUT");
    if (!setting || !*setting) return;
    // The library's own reading says what it takes: a setting it does not
    // take gives the default, as only a setting of the default itself does.
    double used = parvello::cups_timeout(setting);
    char* end = nullptr;
    double written = std::strtod(setting, &end);
    bool is_default = end != setting && *end == '\0' && written == parvello::default_cups_timeout;
    if (used == parvello::default_cups_timeout && !is_default)
        std::fprintf(warnings,
                     "parvello: PARVELLO_CUPS_TIMEOUT='%s' is not a number of seconds above 0 and up to 86400; "
                     "using %g s\n",
                     setting, used);
}
