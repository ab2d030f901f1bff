// Seconds on the system's monotonic clock, for deadlines within a call.
#pragma once

#include <time.h>

namespace parvello {

inline double monotonic_seconds() noexcept {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

}  // namespace parvello
