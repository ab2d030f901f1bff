// The bound on a call's talk with the scheduler, PARVELLO_CUPS_TIMEOUT, and
// how libcups is told it: the library's paper queries and the parvello
// tool's printer list both wait by these.
#pragma once

#include <cups/http.h>

#include <cmath>

#include "platform/linux/c_library.h"
#include "platform/linux/monotonic_clock.h"

namespace parvello {

// The bound, in seconds, when PARVELLO_CUPS_TIMEOUT gives none.
constexpr double default_cups_timeout = 5.0;
// libcups counts its waits in whole milliseconds, and takes 0 for "do not
// connect" or "wait as long as you like", so no bound is shorter.
constexpr double shortest_cups_timeout = 0.001;

// A setting of the bound: a positive number of seconds, at most a day,
// raised to a millisecond when below one; anything else (absent included)
// gives the default. Read in the C locale, whatever locale the host set:
// "0.5" is half a second everywhere, "0,5" nowhere.
inline double cups_timeout(const char* setting) noexcept {
    if (!setting || !*setting) return default_cups_timeout;
    if (!libc.find()) return default_cups_timeout;  // GCOVR_EXCL_BR_LINE: the tests' C library has them all
    // The C locale is the C library's own object: nothing is allocated.
    locale_t c_locale = libc.newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!c_locale) return default_cups_timeout;  // GCOVR_EXCL_BR_LINE: the C library always has the C locale
    char* end = nullptr;
    double seconds = libc.strtod_l(setting, &end, c_locale);
    libc.freelocale(c_locale);
    if (*end || !(seconds > 0) || seconds > 86400) return default_cups_timeout;
    return seconds < shortest_cups_timeout ? shortest_cups_timeout : seconds;
}

// The bound as set now: read afresh each call, like libcups's own settings.
// A setuid or setgid host takes nothing from its caller's environment.
inline double cups_timeout_setting() noexcept {
    if (!libc.find()) return default_cups_timeout;                     // GCOVR_EXCL_BR_LINE: the tests' C library has them all
    return cups_timeout(libc.secure_getenv("PARVELLO_CUPS_TIMEOUT"));  // NOLINT(concurrency-mt-unsafe)
}

// How long libcups waits before it asks whether to go on waiting.
constexpr double wait_slice = 0.1;

// libcups's question when a wait ran out (httpSetTimeout's callback, its
// context the deadline): go on while the call has time left.
inline int keep_waiting(http_t*, void* deadline) noexcept {
    return monotonic_seconds() < *static_cast<double*>(deadline) ? 1 : 0;
}

// What is left until the deadline, in the whole milliseconds libcups
// takes, rounded up: 0 would mean no bound at all.
inline int milliseconds_until(double deadline) noexcept {
    double left = std::ceil((deadline - monotonic_seconds()) * 1000);
    return left < 1          ? 1
           : left > 86400000 ? 86400000
                             : static_cast<int>(left);
}

}  // namespace parvello
