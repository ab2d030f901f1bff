// Parvello.dll for the benchmark programs under Wine and on Windows.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// A DLL beside the program; without it there is nothing to measure, so
// the program ends.
inline HMODULE load_or_exit(const char* name) {
    HMODULE module = LoadLibraryA(name);
    if (!module) {
        std::fprintf(stderr, "cannot load %s\n", name);
        std::exit(1);
    }
    return module;
}

inline HMODULE load_parvello_or_exit() {
    return load_or_exit("Parvello.dll");
}

template <typename Fn>
Fn export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
