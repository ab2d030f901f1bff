// How parvello loads the library and finds its exports: the Windows loader
// for Parvello.dll, the dynamic linker for libparvello.so.
#pragma once

#include <cstddef>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "base/text_span.h"
#endif

namespace loader {

#if defined(_WIN32)
using Module = HMODULE;
using Address = FARPROC;
constexpr char module_name[] = "Parvello.dll";
// The name under which the program itself runs, as the process list shows it.
constexpr char program_name[] = "parvello.exe";

inline Module load() {
    return LoadLibraryA(module_name);
}
inline void describe_load_error(char* text, std::size_t capacity) {
    std::snprintf(text, capacity, "error %lu", GetLastError());
}
inline Address by_name(Module module, const char* name) {
    return GetProcAddress(module, name);
}
inline Address by_ordinal(Module module, int ordinal, const char*) {
    return GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}
inline void unload(Module module) {
    FreeLibrary(module);
}
#else
using Module = void*;
using Address = void*;
constexpr char module_name[] = "libparvello.so.1";
constexpr char program_name[] = "parvello";

// As the Windows loader does, the program's own folder first, then the
// system's search.
inline Module load() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
        std::size_t folder = parvello::base_name_start(path, static_cast<std::size_t>(length));
        if (folder + sizeof module_name <= sizeof path) {
            std::memcpy(path + folder, module_name, sizeof module_name);
            if (Module module = dlopen(path, RTLD_NOW | RTLD_LOCAL)) return module;
        }
    }
    return dlopen(module_name, RTLD_NOW | RTLD_LOCAL);
}
inline void describe_load_error(char* text, std::size_t capacity) {
    const char* error = dlerror();
    std::snprintf(text, capacity, "%s", error ? error : "unknown error");
}
inline Address by_name(Module module, const char* name) {
    return dlsym(module, name);
}
// An ELF library has no ordinals: the ordinal's export is found by its name.
inline Address by_ordinal(Module module, int, const char* name) {
    return dlsym(module, name);
}
inline void unload(Module module) {
    dlclose(module);
}
#endif

}  // namespace loader
