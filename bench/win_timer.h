// Timing for the benchmark programs under Wine and on Windows.
#pragma once

#include <windows.h>

inline double seconds_now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Seconds per call of body(i), over calls calls.
template <typename Body>
double seconds_per_call(int calls, Body body) {
    double start = seconds_now();
    for (int i = 0; i < calls; ++i) body(i);
    return (seconds_now() - start) / calls;
}
