// Parvello.dll under many threads, and loaded and unloaded many times: the
// texts of ended threads and of an unloaded module leave no memory behind.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wintest.h"

namespace {

using TextOfNumberFn = const char*(__stdcall*)(int32_t);
using TextFn = const char*(__stdcall*)();
using PaperFn = const char*(__stdcall*)(const char*, const char*);

struct TextExports {
    TextOfNumberFn dectohex;
    TextFn getcupid;
    PaperFn paper;
    PaperFn details;

    explicit TextExports(HMODULE module)
        : dectohex(get_export<TextOfNumberFn>(module, "dectohex")),
          getcupid(get_export<TextFn>(module, "getcupid")),
          paper(get_export<PaperFn>(module, "GetPrinterPaper")),
          details(get_export<PaperFn>(module, "GetPrinterPaperDetails")) {}

    bool call_all(int32_t value) const {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08lX", static_cast<unsigned long>(value));
        const char* hex = dectohex(value);
        getcupid();
        paper("Parvello test: no such printer", "");
        details("Parvello test: no such printer", "");
        return std::strcmp(hex, expected) == 0;
    }
};

// Bytes in use in all of the process's heaps.
SIZE_T heap_in_use() {
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    SIZE_T total = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

struct Worker {
    const TextExports* exports;
    HANDLE stored;  // set once the thread holds its texts
    HANDLE finish;  // the thread ends once this is set
    LONG* wrong;
};

DWORD WINAPI worker(void* argument) {
    auto* w = static_cast<Worker*>(argument);
    if (!w->exports->call_all(static_cast<int32_t>(GetCurrentThreadId()))) InterlockedIncrement(w->wrong);
    if (w->stored) SetEvent(w->stored);
    if (w->finish) WaitForSingleObject(w->finish, INFINITE);
    return 0;
}

void run_short_lived_threads(const TextExports& exports, int count, LONG* wrong) {
    Worker w = {&exports, nullptr, nullptr, wrong};
    for (int i = 0; i < count; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, worker, &w, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

void test_short_lived_threads() {
    HMODULE module = load_parvello();
    if (!ok(module != nullptr, "cannot load Parvello.dll\n")) return;
    TextExports exports(module);
    LONG wrong = 0;
    run_short_lived_threads(exports, 100, &wrong);  // the platform's own first-use allocations
    SIZE_T before = heap_in_use();
    const int threads = 3000;
    run_short_lived_threads(exports, threads, &wrong);
    SIZE_T after = heap_in_use();
    ok(wrong == 0, "%ld threads read a wrong dectohex text\n", wrong);
    long growth = static_cast<long>(after) - static_cast<long>(before);
    ok(growth <= 0, "%d short-lived threads grew the heap by %ld bytes (%lu -> %lu)\n", threads, growth,
       static_cast<unsigned long>(before), static_cast<unsigned long>(after));
    std::printf("%d short-lived threads: heap %lu -> %lu bytes\n", threads, static_cast<unsigned long>(before),
                static_cast<unsigned long>(after));
    FreeLibrary(module);
}

// One load, texts on threads that are still alive at FreeLibrary, unload.
bool load_call_unload(int threads, LONG* wrong) {
    HMODULE module = load_parvello();
    if (!module) return false;
    TextExports exports(module);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE stored[8], handles[8];
    Worker workers[8];
    for (int i = 0; i < threads; ++i) {
        stored[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        workers[i] = {&exports, stored[i], finish, wrong};
        handles[i] = CreateThread(nullptr, 0, worker, &workers[i], 0, nullptr);
    }
    WaitForMultipleObjects(threads, stored, TRUE, INFINITE);
    exports.call_all(7);
    FreeLibrary(module);
    SetEvent(finish);
    WaitForMultipleObjects(threads, handles, TRUE, INFINITE);
    for (int i = 0; i < threads; ++i) {
        CloseHandle(handles[i]);
        CloseHandle(stored[i]);
    }
    CloseHandle(finish);
    return true;
}

void test_load_unload_rounds() {
    LONG wrong = 0;
    for (int i = 0; i < 5; ++i) load_call_unload(4, &wrong);
    ok(GetModuleHandleA("Parvello.dll") == nullptr, "Parvello.dll still loaded\n");
    SIZE_T before = heap_in_use();
    const int rounds = 1000;
    for (int i = 0; i < rounds; ++i)
        if (!ok(load_call_unload(4, &wrong), "round %d: cannot load Parvello.dll\n", i)) return;
    SIZE_T after = heap_in_use();
    ok(wrong == 0, "%ld threads read a wrong dectohex text\n", wrong);
    long growth = static_cast<long>(after) - static_cast<long>(before);
    ok(growth <= 0, "%d rounds of load, calls on 4 live threads and unload grew the heap by %ld bytes (%ld per round)\n",
       rounds, growth, growth / rounds);
    std::printf("%d load/unload rounds: heap %lu -> %lu bytes\n", rounds, static_cast<unsigned long>(before),
                static_cast<unsigned long>(after));
}

}  // namespace

int main() {
    test_short_lived_threads();
    test_load_unload_rounds();
    return wintest_summary();
}
