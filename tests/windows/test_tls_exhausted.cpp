// Parvello.dll loaded while the process has no TLS index left: the load
// succeeds, the exports without text work, the text exports answer the
// empty text, and the module unloads cleanly.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "wintest.h"

namespace {

using TextOfNumberFn = const char*(__stdcall*)(int32_t);
using TextFn = const char*(__stdcall*)();
using NumberFn = int32_t(__stdcall*)(int32_t);
using PointerFn = void*(__stdcall*)(void*);
using TimeFn = int32_t*(__stdcall*)(int32_t*);
using AppVersionFn = int32_t(__stdcall*)(const char*, uint16_t*, uint16_t*, uint16_t*, uint16_t*);

std::vector<DWORD> take_every_tls_index() {
    std::vector<DWORD> taken;
    for (DWORD index; taken.size() < 100000 && (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    return taken;
}

void give_back(std::vector<DWORD>& taken) {
    for (DWORD index : taken) TlsFree(index);
    taken.clear();
}

DWORD WINAPI hex_on_thread(void* argument) {
    *static_cast<const char**>(argument) = get_export<TextOfNumberFn>(GetModuleHandleA("Parvello.dll"), "dectohex")(1);
    return 0;
}

void test_exports_without_index(HMODULE module) {
    auto dectohex = get_export<TextOfNumberFn>(module, "dectohex");
    auto getcupid = get_export<TextFn>(module, "getcupid");
    auto convert = get_export<NumberFn>(module, "convert");
    auto pbcompress = get_export<NumberFn>(module, "pbcompress");
    auto pbdecompress = get_export<NumberFn>(module, "pbdecompress");
    auto setstring = get_export<TextFn>(module, "setstring");
    auto setstring2 = get_export<PointerFn>(module, "setstring2");
    auto set_new_time = get_export<TimeFn>(module, "setNewTime");
    auto app_version = get_export<AppVersionFn>(module, "GetAppVersion");
    if (!ok(dectohex && getcupid && convert && pbcompress && pbdecompress && setstring && setstring2 && set_new_time &&
                app_version,
            "exports missing\n"))
        return;

    const char* hex = dectohex(255);
    const char* cpu = getcupid();
    ok(hex && *hex == '\0', "dectohex(255) is \"%s\", expected the empty text\n", hex ? hex : "(null)");
    ok(cpu == hex, "getcupid answered %p, dectohex %p: not the one empty text\n", cpu, hex);
    const char* on_thread = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, hex_on_thread, &on_thread, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ok(on_thread == hex, "dectohex on another thread answered %p, expected the empty text %p\n", on_thread, hex);

    ok(convert(convert(-12345)) == -12345, "convert is not its own inverse\n");
    ok(pbdecompress(pbcompress(0x5A)) == 0x5A, "pbdecompress does not undo pbcompress\n");
    const char* letters = setstring();
    ok(letters && std::strlen(letters) == 6, "setstring is \"%s\"\n", letters ? letters : "(null)");
    int32_t slot = 0;
    ok(setstring2(&slot) == &slot, "setstring2 changed its pointer\n");
    ok(set_new_time(&slot) == &slot && slot != 0, "setNewTime answered slot %ld\n", static_cast<long>(slot));

    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    uint16_t parts[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    int32_t read = length && length < sizeof path ? app_version(path, &parts[0], &parts[1], &parts[2], &parts[3]) : 0;
    ok(read == 1 && parts[0] == 1 && parts[1] == 0 && parts[2] == 0 && parts[3] == 1,
       "GetAppVersion of the module answered %ld, %u.%u.%u.%u\n", static_cast<long>(read), parts[0], parts[1],
       parts[2], parts[3]);
}

}  // namespace

int main() {
    // The system libraries the module imports are loaded first, as in a host
    // that has them already: some take a TLS index of their own at load
    // (Wine's ucrtbase, under version.dll), and this is about the module's own.
    HMODULE imports[] = {LoadLibraryA("version.dll"), LoadLibraryA("winspool.drv")};
    ok(imports[0] && imports[1], "cannot load the module's imports, error %lu\n", GetLastError());
    std::vector<DWORD> taken = take_every_tls_index();
    ok(!taken.empty() && TlsAlloc() == TLS_OUT_OF_INDEXES, "could not use up the TLS indexes (%u taken)\n",
       static_cast<unsigned>(taken.size()));

    HMODULE module = load_parvello();
    DWORD error = GetLastError();
    if (ok(module != nullptr, "LoadLibraryA failed with no TLS index left, error %lu\n", error)) {
        test_exports_without_index(module);
        ok(FreeLibrary(module), "FreeLibrary failed, error %lu\n", GetLastError());
        ok(GetModuleHandleA("Parvello.dll") == nullptr, "Parvello.dll still loaded after FreeLibrary\n");
    }

    // With indexes to be had again, a new load answers texts once more.
    give_back(taken);
    module = load_parvello();
    if (ok(module != nullptr, "LoadLibraryA failed, error %lu\n", GetLastError())) {
        auto dectohex = get_export<TextOfNumberFn>(module, "dectohex");
        const char* hex = dectohex ? dectohex(255) : nullptr;
        ok(hex && std::strcmp(hex, "000000FF") == 0, "dectohex(255) is \"%s\" after the indexes came back\n",
           hex ? hex : "(null)");
        FreeLibrary(module);
    }
    for (HMODULE import : imports)
        if (import) FreeLibrary(import);
    return wintest_summary();
}
