// Timing for the benchmark programs under Wine and on Windows. Every figure
// is the median of repeated runs with their minimum and maximum, and a
// ratio is taken pair by pair within a run, as Google Benchmark's
// --benchmark_repetitions reports them natively.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

struct Spread {
    double median, min, max;
};

inline Spread spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Seconds per call of the library's way and of the plain one.
struct Comparison {
    Spread library, plain, ratio;
};

// The two bodies alternate within each of the runs, so both see the same
// machine state; one run before them warms the caches.
template <typename Library, typename Plain>
Comparison compare(int runs, int calls, Library library, Plain plain) {
    seconds_per_call(calls, library);
    seconds_per_call(calls, plain);
    std::vector<double> a, b, ratios;
    for (int run = 0; run < runs; ++run) {
        double x = seconds_per_call(calls, library);
        double y = seconds_per_call(calls, plain);
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
    }
    return {spread_of(a), spread_of(b), spread_of(ratios)};
}

// One line: the median and its range in the unit's scale (1e9 for ns).
inline void print_spread(const char* what, const Spread& s, double scale, const char* unit) {
    std::printf("%-44s %10.2f %s (min %.2f, max %.2f)\n", what, s.median * scale, unit, s.min * scale,
                s.max * scale);
}

inline void print_comparison(const char* library, const char* plain, const Comparison& c, double scale,
                             const char* unit, int runs) {
    print_spread(library, c.library, scale, unit);
    print_spread(plain, c.plain, scale, unit);
    std::printf("%-44s %10.3f    (min %.3f, max %.3f), median of %d runs\n", "ratio", c.ratio.median, c.ratio.min,
                c.ratio.max, runs);
}
