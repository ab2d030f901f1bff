/*
 * Fetches a printer's PPD over HTTP: the name becomes a resource path, a connection is opened with
 * a deadline, and the body is read into the caller's text if the status is OK.
 */
#include "platform/linux/ppd_fetch.h"

#include <cstring>
#include <string_view>

#include "platform/linux/monotonic_clock.h"
#include "platform/linux/scheduler_connection.h"

namespace parvello {

bool ppd_resource(const char* printer, char* out, std::size_t capacity) noexcept {
    constexpr std::string_view folder = "/printers/", extension = ".ppd";
    std::string_view name = printer;
    // No queue is named with these, and each would address another resource.
    if (name.find_first_of("/?#") != std::string_view::npos) return false;
    // Equality is refused to leave a byte for the terminator: with 1024 bytes, a name may have at
    // most 1009. Nothing is written before this check.
    if (folder.size() + name.size() + extension.size() >= capacity) return false;
    char* at = out;
    for (std::string_view part : {folder, name, extension}) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    *at = '\0';
    return true;
}

bool fetch_ppd(CupsCalls& cups, const char* printer, double timeout_seconds, TextBuilder& text) noexcept {
    char resource[1024];
    if (!printer || !*printer || !ppd_resource(printer, resource, sizeof resource)) return false;
    // The deadline is fixed once, before connecting, so the steps share one allowance instead of
    // each starting a new one.
    SchedulerConnection connection(cups, monotonic_seconds() + timeout_seconds);
    http_t* http = connection.get();
    if (!http) return false;
    // Clearing the fields sets the Host field, which the scheduler wants.
    cups.httpClearFields(http);
    if (cups.httpGet(http, resource) != 0) return false;
    // The status comes first, so an error page's body does not end up in text as a PPD.
    return connection.answer_status() == HTTP_STATUS_OK && connection.read_body(text, largest_ppd);
}

}  // namespace parvello
