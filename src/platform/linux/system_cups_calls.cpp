#include <dlfcn.h>

#include "platform/linux/cups_calls.h"
#include "platform/linux/server_lookup.h"

namespace parvello {

namespace {

// Its functions, looked up by name in the library, or false when the
// library cannot be loaded or lacks one of them.
bool find_functions(const char* library_name, LoadedCupsCalls::Functions& found) noexcept {
    // libcups keeps state for each thread that used it, freed when the
    // thread ends; were it unloaded with this library, that would run code
    // no longer there. Once loaded, it stays: the handle is given back, the
    // library is not unmapped.
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) return false;
    auto find = [library](auto& function, const char* name) noexcept {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        return function != nullptr;
    };
    // Each is looked up, found or not.
    bool all = true;
#define PARVELLO_LOOK_UP(result, name, parameters, arguments, failed) all &= find(found.name, #name);
    PARVELLO_CUPS_FUNCTIONS(PARVELLO_LOOK_UP)
#undef PARVELLO_LOOK_UP
    dlclose(library);
    return all;
}

}  // namespace

const LoadedCupsCalls::Functions* LoadedCupsCalls::functions(Functions& own) noexcept {
    if (ready_.load(std::memory_order_acquire)) return &shared_;
    if (!find_functions(library_, own)) return nullptr;
    // The first to find them shares them; a call that finds them meanwhile
    // uses its own, and so does one in a child forked between the two
    // steps: no call waits for another.
    if (!claimed_.exchange(true, std::memory_order_acq_rel)) {
        shared_ = own;
        ready_.store(true, std::memory_order_release);
    }
    return &own;
}

bool LoadedCupsCalls::start_thread(pthread_t* thread, void* (*run)(void*), void* context) noexcept {
    return start_small_thread(thread, run, context);
}

CupsCalls& system_cups_calls() noexcept {
    constinit static LoadedCupsCalls calls(PARVELLO_CUPS_LIBRARY);
    return calls;
}

}  // namespace parvello
