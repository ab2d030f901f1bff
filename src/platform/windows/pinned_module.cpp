/*
 * Loads a module by name, then swaps the load's counted reference for a permanent pin.
 */
#include "platform/windows/pinned_module.h"

namespace parvello {

HMODULE load_pinned_module(const wchar_t* name) noexcept {
    HMODULE loaded = LoadLibraryW(name);
    if (!loaded) return nullptr;
    HMODULE pinned = nullptr;
    bool held = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(loaded), &pinned);
    // Freeing before the pin could unmap the very address the pin looks up.
    FreeLibrary(loaded);
    return held ? loaded : nullptr;
}

}  // namespace parvello
