// The cost of IsProgramRun and GetAppVersion through Parvello.dll against
// the same platform calls made directly here, alternating in one run.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export_types.h"
#include "win_module.h"
#include "win_timer.h"

namespace {

using namespace parvello_exports;

// Times two exports of the DLL against hand-written equivalents built on Tool Help and the version
// API. main resolves the exports, then hands compare two lambdas for each pair, with the same
// input on both sides. Every result goes into the volatile sink, so the compiler cannot drop the
// calls. The module is freed last, because the export pointers die with it.
volatile int32_t sink;

// Returns a pointer into text, not a copy: "C:\a\b.exe" gives "b.exe", and a name without a
// backslash comes back whole.
const char* after_backslash(const char* text) {
    const char* base = std::strrchr(text, '\\');
    return base ? base + 1 : text;
}

// Folds A to Z only, so 'K' (75) becomes 107 whatever the locale. Zero means equal; a shorter
// string differs at its terminator.
int ascii_compare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y || !x) return x - y;
    }
}

// The whole snapshot walk, as a program would write it itself.
int32_t direct_program_run(const char* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    int32_t found = 0;
    const char* wanted = after_backslash(name);
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
        found = ascii_compare(after_backslash(entry.szExeFile), wanted) == 0;
    CloseHandle(snapshot);
    return found;
}

// The three version calls over a block of the reported size.
int32_t direct_app_version(const char* path, uint16_t* parts) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (!size) return 0;
    void* block = std::malloc(size);
    if (!block) return 0;
    int32_t answer = 0;
    if (GetFileVersionInfoA(path, handle, size, block)) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block is a VS_FIXEDFILEINFO inside block, so it must be read before the free.
        // Sixteen bytes are four DWORDs, just enough to reach dwFileVersionLS.
        if (VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) && length >= 16) {
            // Each DWORD packs two parts, high word first: 0x000A0001 gives 10 and 1.
            parts[0] = HIWORD(fixed->dwFileVersionMS);
            parts[1] = LOWORD(fixed->dwFileVersionMS);
            parts[2] = HIWORD(fixed->dwFileVersionLS);
            parts[3] = LOWORD(fixed->dwFileVersionLS);
        }
        answer = 1;
    }
    std::free(block);
    return answer;
}

}  // namespace

int main() {
    HMODULE module = load_parvello_or_exit();
    auto is_program_run = export_of<IsProgramRun_fn>(module, "IsProgramRun");
    auto get_app_version = export_of<GetAppVersion_fn>(module, "GetAppVersion");

    char system[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, sizeof system);
    // The returned length excludes the terminator.
    std::string kernel32 = std::string(system, length) + "\\kernel32.dll";
    // A name no process has walks the whole list each time.
    const char* absent = "parvello_bench_absent.exe";

    uint16_t parts[4];
    const int runs = 7;
    Comparison walk = compare(
        runs, 200, [&](int) { sink = is_program_run(absent); }, [&](int) { sink = direct_program_run(absent); });
    print_comparison("IsProgramRun, whole list, us/call", "Tool Help walk directly, us/call", walk, 1e6, "us", runs);
    Comparison version = compare(
        runs, 2000,
        [&](int) { sink = get_app_version(kernel32.c_str(), &parts[0], &parts[1], &parts[2], &parts[3]); },
        [&](int) { sink = direct_app_version(kernel32.c_str(), parts); });
    print_comparison("GetAppVersion, kernel32.dll, us/call", "the three version calls directly, us/call", version,
                     1e6, "us", runs);
    FreeLibrary(module);
    return 0;
}
