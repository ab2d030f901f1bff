// Every time limit of a test is a plain build's, times the time scale of
// the build (PARVELLO_TIME_SCALE, cmake/ParvelloTimeScale.cmake): how many
// times slower its tests run, under valgrind, an emulator or sanitizers.
#pragma once

#ifndef PARVELLO_TIME_SCALE
#error "PARVELLO_TIME_SCALE is defined for every test program by its CMakeLists.txt"
#endif

namespace parvello::testing {

constexpr int time_scale = PARVELLO_TIME_SCALE;
static_assert(time_scale >= 1, "the time scale is a whole number from 1 up");

// A plain build's bound (seconds, milliseconds, a std::chrono duration) here.
template <typename Bound>
constexpr Bound scaled(Bound bound) {
    return bound * time_scale;
}

}  // namespace parvello::testing
