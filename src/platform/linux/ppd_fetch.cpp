/*
 * Turns a printer's name into a resource path on the stack, then makes one exchange with the
 * scheduler and reports success only for a complete answer.
 */
#include "platform/linux/ppd_fetch.h"

#include <cstring>
#include <string_view>

#include "platform/linux/monotonic_clock.h"
#include "platform/linux/scheduler_exchange.h"

namespace parvello {

bool ppd_resource(const char* printer, char* out, std::size_t capacity) noexcept {
    constexpr std::string_view folder = "/printers/", extension = ".ppd";
    std::string_view name = printer;
    // No queue is named with these, and each would address another resource.
    if (name.find_first_of("/?#") != std::string_view::npos) return false;
    // The >= keeps a byte for the null: the fixed parts take 14, so 1024 bytes hold a name of at
    // most 1009.
    if (folder.size() + name.size() + extension.size() >= capacity) return false;
    char* at = out;
    for (std::string_view part : {folder, name, extension}) {
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    *at = '\0';
    return true;
}

bool fetch_ppd(CupsCalls& cups, SocketCalls& sockets, const char* printer, double timeout_seconds,
               TextBuilder& text) noexcept {
    char resource[1024];
    if (!printer || !*printer || !ppd_resource(printer, resource, sizeof resource)) return false;
    SchedulerRequest request{resource};
    SchedulerAnswer answer =
        ask_scheduler(cups, sockets, request, monotonic_seconds() + timeout_seconds, largest_ppd, text);
    // Status 200 can come with a body cut short, so both are checked; after false, text may hold a
    // part.
    return answer.status == HTTP_STATUS_OK && answer.whole;
}

}  // namespace parvello
