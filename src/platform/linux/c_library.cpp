#include "platform/linux/c_library.h"

#include <dlfcn.h>

// This library's handle for the C runtime, as its fork handlers and static
// destructors are tied to it.
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace parvello {

constinit CLibrary libc;

int CLibrary::pthread_atfork(void (*prepare)(), void (*parent)(), void (*child)()) const noexcept {
    return register_atfork_(prepare, parent, child, &__dso_handle);
}

bool CLibrary::find() noexcept {
    if (found_.load(std::memory_order_acquire)) return true;
    // RTLD_DEFAULT looks in the scope of the library that asks, this one.
    // Each is looked up, found or not.
    bool all = true;
#define PARVELLO_LOOK_UP(name) all &= name.set(dlsym(RTLD_DEFAULT, #name));  // NOLINT(bugprone-macro-parentheses)
    PARVELLO_LATE_BOUND(PARVELLO_LOOK_UP)
#undef PARVELLO_LOOK_UP
    all &= register_atfork_.set(dlsym(RTLD_DEFAULT, "__register_atfork"));
    found_.store(all, std::memory_order_release);
    return all;
}

}  // namespace parvello
