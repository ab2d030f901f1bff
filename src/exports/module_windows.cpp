// Module entry of Parvello.dll.
#include <windows.h>

#include "exports/module.h"

// libstdc++'s own function, declared here to be called at unload.
namespace __gnu_cxx {
void __freeres() noexcept;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}  // namespace __gnu_cxx

namespace parvello {

ModuleThreadValue module_thread_sets;
namespace {
CriticalSectionLock registry_lock;
}  // namespace
ExportedText module_texts(system_heap(), module_thread_sets, registry_lock);

}  // namespace parvello

// cppcheck-suppress constParameter ; the loader's signature
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    using parvello::module_texts;
    using parvello::module_thread_sets;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // Without a TLS index the load still succeeds: the text exports then
        // answer the empty text, the others work as ever.
        break;
    case DLL_THREAD_DETACH:
        module_texts.release_thread();
        // A host's TLS callback, or another DLL's thread detach, may still
        // call a text export on this thread: it gets the empty text.
        module_thread_sets.end_thread();
        break;
    case DLL_PROCESS_DETACH:
        // At process exit the other threads are already gone, maybe holding
        // the registry lock; the system reclaims the memory.
        if (reserved) break;
        module_texts.release_all();
        module_thread_sets.close();
        // The C++ runtime's emergency exception pool would stay behind on
        // every unload otherwise.
        __gnu_cxx::__freeres();
        break;
    }
    return TRUE;
}
