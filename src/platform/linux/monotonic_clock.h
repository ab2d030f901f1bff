// Seconds on the system's monotonic clock, for deadlines within a call.
#pragma once

#include <time.h>

namespace parvello {

inline double monotonic_seconds() noexcept {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// A time in seconds as a timespec, for the waits that take one.
inline timespec seconds_as_timespec(double seconds) noexcept {
    timespec time{};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>((seconds - static_cast<double>(time.tv_sec)) * 1e9);
    return time;
}

}  // namespace parvello
