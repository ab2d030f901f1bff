#include <cups/cups.h>

#include "printer_list.h"

int print_printers(std::FILE* out, char* error, std::size_t error_size) {
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // No destinations and an error other than "none": the scheduler was not reached.
    ipp_status_t status = cupsLastError();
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
