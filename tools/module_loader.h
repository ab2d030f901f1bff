// How parvello loads the library and finds its exports: the Windows loader
// for Parvello.dll, the dynamic linker for libparvello.so.
#pragma once

#include <cstddef>
#include <cstdio>

#include "parvello_version.h"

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
// The loader's error, with what to do for the two a user meets: the DLL of
// the other size beside the program, and none found.
inline void describe_load_error(char* text, std::size_t capacity) {
    DWORD error = GetLastError();
    constexpr bool wide = sizeof(void*) == 8;
    if (error == ERROR_BAD_EXE_FORMAT) {
        std::snprintf(text, capacity,
                      "error 193: it is no DLL for this %d-bit parvello.exe, or the DLL of the other size: take "
                      "the Parvello.dll of Parvello-%s-win%d.zip",
                      wide ? 64 : 32, PARVELLO_VERSION, wide ? 64 : 32);
    } else if (error == ERROR_MOD_NOT_FOUND) {
        char folder[MAX_PATH] = "";
        DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
        while (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/') --length;
        folder[length] = '\0';
        std::snprintf(text, capacity,
                      "error 126: not found; looked in %s, the system folders and the PATH: put Parvello.dll "
                      "beside parvello.exe",
                      *folder ? folder : "the program's folder");
    } else {
        std::snprintf(text, capacity, "error %lu", error);
    }
}
// A Windows program file with a version record to read: the DLL itself,
// by the name it was loaded by, which the version functions look up as
// the loader did.
inline bool sample_program_file(Module, char* path, std::size_t capacity) {
    std::snprintf(path, capacity, "%s", module_name);
    return true;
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
// A Windows program file with a version record to read, where this system
// may have one: a Parvello.dll beside the program, or Wine's kernel32.dll.
inline bool sample_program_file(Module, char* path, std::size_t capacity) {
    static const char* const candidates[] = {
        "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll",
        "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll",
        "/usr/lib/wine/x86_64-windows/kernel32.dll",
        "/usr/lib/wine/i386-windows/kernel32.dll",
        "/usr/lib64/wine/x86_64-windows/kernel32.dll",
    };
    ssize_t length = readlink("/proc/self/exe", path, capacity);
    if (length > 0 && static_cast<std::size_t>(length) < capacity) {
        std::size_t folder = parvello::base_name_start(path, static_cast<std::size_t>(length));
        std::snprintf(path + folder, capacity - folder, "Parvello.dll");
        if (access(path, R_OK) == 0) return true;
    }
    for (const char* candidate : candidates) {
        if (access(candidate, R_OK) == 0) {
            std::snprintf(path, capacity, "%s", candidate);
            return true;
        }
    }
    return false;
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
