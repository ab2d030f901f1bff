// PARVELLO_CUPS_TIMEOUT, as the library and the parvello tool both read it.
#pragma once

#include <cstdlib>

namespace parvello {

// The bound, in seconds, when PARVELLO_CUPS_TIMEOUT gives none.
constexpr double default_cups_timeout = 5.0;
// libcups counts its waits in whole milliseconds, and takes 0 for "do not
// connect" or "wait as long as you like", so no bound is shorter.
constexpr double shortest_cups_timeout = 0.001;

// A setting of the bound: a positive number of seconds, at most a day,
// raised to a millisecond when below one; anything else (absent included)
// gives the default.
inline double cups_timeout(const char* setting) noexcept {
    if (!setting || !*setting) return default_cups_timeout;
    char* end = nullptr;
    double seconds = std::strtod(setting, &end);
    if (*end || !(seconds > 0) || seconds > 86400) return default_cups_timeout;
    return seconds < shortest_cups_timeout ? shortest_cups_timeout : seconds;
}

}  // namespace parvello
