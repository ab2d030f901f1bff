// Parvello.dll for the benchmark programs under Wine and on Windows.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// The DLL beside the program; without it there is nothing to measure, so
// the program ends.
inline HMODULE load_parvello_or_exit() {
    HMODULE module = LoadLibraryA("Parvello.dll");
    if (!module) {
        std::fprintf(stderr, "cannot load Parvello.dll\n");
        std::exit(1);
    }
    return module;
}

template <typename Fn>
Fn export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
