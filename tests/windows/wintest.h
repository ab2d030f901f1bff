// A small conformance-test harness for the Windows test programs. They run
// the same on Windows and under Wine: nothing here depends on either.
//
//   ok(condition, "expected %d, got %d\n", want, got);
//   skip("no printer named %s\n", name);
//   return wintest_summary();
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace wintest {

inline LONG failures = 0;
inline LONG checks = 0;
inline LONG skips = 0;

inline void report(const char* file, int line, const char* what, const char* format, va_list args) {
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    std::fprintf(stdout, "%s:%d: %s: %s", file, line, what, message);
    std::fflush(stdout);
}

inline bool check(bool condition, const char* file, int line, const char* format, ...) {
    InterlockedIncrement(&checks);
    if (condition) return true;
    InterlockedIncrement(&failures);
    va_list args;
    va_start(args, format);
    report(file, line, "Test failed", format, args);
    va_end(args);
    return false;
}

inline void skipped(const char* file, int line, const char* format, ...) {
    InterlockedIncrement(&skips);
    va_list args;
    va_start(args, format);
    report(file, line, "Tests skipped", format, args);
    va_end(args);
}

}  // namespace wintest

#define ok(condition, ...) wintest::check(!!(condition), __FILE__, __LINE__, __VA_ARGS__)
#define skip(...) wintest::skipped(__FILE__, __LINE__, __VA_ARGS__)

inline int wintest_summary() {
    std::fprintf(stdout, "%ld checks, %ld failures, %ld skipped\n", wintest::checks, wintest::failures,
                 wintest::skips);
    return wintest::failures ? 1 : 0;
}

// Parvello.dll beside the test program, or where PARVELLO_DLL names it.
inline HMODULE load_parvello() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("PARVELLO_DLL", path, sizeof path);
    return LoadLibraryA(length && length < sizeof path ? path : "Parvello.dll");
}

template <typename Fn>
Fn get_export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
