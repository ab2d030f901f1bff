// Parvello.dll under many threads, and loaded and unloaded many times: the
// texts of ended threads and of an unloaded module leave no memory behind.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wintest.h"

namespace {

using TextOfNumberFn = const char*(__stdcall*)(int32_t);
using TextFn = const char*(__stdcall*)();
using PaperFn = const char*(__stdcall*)(const char*, const char*);

struct TextExports {
    TextOfNumberFn dectohex = nullptr;
    TextFn getcupid = nullptr;
    PaperFn paper = nullptr;
    PaperFn details = nullptr;

    void bind(HMODULE module) {
        dectohex = get_export<TextOfNumberFn>(module, "dectohex");
        getcupid = get_export<TextFn>(module, "getcupid");
        paper = get_export<PaperFn>(module, "GetPrinterPaper");
        details = get_export<PaperFn>(module, "GetPrinterPaperDetails");
    }

    bool call_all(int32_t value) const {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08lX", static_cast<unsigned long>(value));
        const char* hex = dectohex(value);
        const char* cpu = getcupid();
        paper("Parvello test: no such printer", "");
        details("Parvello test: no such printer", "");
        return std::strcmp(hex, expected) == 0 && std::strchr(cpu, '-') != nullptr;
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

// Committed private memory, region by region over the address space.
SIZE_T private_bytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

long difference(SIZE_T after, SIZE_T before) {
    return static_cast<long>(after) - static_cast<long>(before);
}

struct Worker {
    const TextExports* exports;
    HANDLE go;      // the thread calls once this is set (null: at once)
    HANDLE stored;  // set once the thread holds its texts
    HANDLE finish;  // the thread ends once this is set (null: at once)
    LONG* wrong;
};

DWORD WINAPI worker(void* argument) {
    auto* w = static_cast<Worker*>(argument);
    // The C runtime's own data for this thread, taken before the test
    // measures anything.
    char warm[16];
    std::snprintf(warm, sizeof warm, "%08lX", 0ul);
    if (w->go) WaitForSingleObject(w->go, INFINITE);
    if (w->exports->dectohex && !w->exports->call_all(static_cast<int32_t>(GetCurrentThreadId())))
        InterlockedIncrement(w->wrong);
    if (w->stored) SetEvent(w->stored);
    if (w->finish) WaitForSingleObject(w->finish, INFINITE);
    return 0;
}

// Threads that call and end at once, a batch of them alive at a time.
void run_short_lived_threads(const TextExports& exports, int count, LONG* wrong) {
    const int batch = 8;
    Worker w = {&exports, nullptr, nullptr, nullptr, wrong};
    for (int started = 0; started < count; started += batch) {
        HANDLE threads[batch];
        int n = count - started < batch ? count - started : batch;
        for (int i = 0; i < n; ++i) threads[i] = CreateThread(nullptr, 0, worker, &w, 0, nullptr);
        WaitForMultipleObjects(n, threads, TRUE, INFINITE);
        for (int i = 0; i < n; ++i) CloseHandle(threads[i]);
    }
}

void test_short_lived_threads(int threads) {
    HMODULE module = load_parvello();
    if (!ok(module != nullptr, "cannot load Parvello.dll\n")) return;
    TextExports exports;
    exports.bind(module);
    LONG wrong = 0;
    run_short_lived_threads(exports, 200, &wrong);  // the platform's own first-use allocations
    SIZE_T heap_before = heap_in_use(), private_before = private_bytes();
    run_short_lived_threads(exports, threads, &wrong);
    SIZE_T heap_after = heap_in_use(), private_after = private_bytes();
    ok(wrong == 0, "%ld threads read a wrong text\n", wrong);
    ok(heap_after <= heap_before, "%d short-lived threads grew the heap by %ld bytes (%lu -> %lu)\n", threads,
       difference(heap_after, heap_before), static_cast<unsigned long>(heap_before),
       static_cast<unsigned long>(heap_after));
    ok(difference(private_after, private_before) < 1024 * 1024,
       "%d short-lived threads grew private memory by %ld bytes\n", threads, difference(private_after, private_before));
    std::printf("%d short-lived threads: heap %lu -> %lu bytes, private memory %lu -> %lu bytes\n", threads,
                static_cast<unsigned long>(heap_before), static_cast<unsigned long>(heap_after),
                static_cast<unsigned long>(private_before), static_cast<unsigned long>(private_after));
    FreeLibrary(module);
}

// Threads that exist before the load, call the exports once it is loaded,
// and are still alive with their texts when it is unloaded.
struct LiveThreads {
    static const int most = 8;
    HANDLE go, finish, stored[most], threads[most];
    Worker workers[most];
    int count;

    LiveThreads(const TextExports* exports, int n, LONG* wrong) : count(n) {
        go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        for (int i = 0; i < count; ++i) {
            stored[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            workers[i] = {exports, go, stored[i], finish, wrong};
            threads[i] = CreateThread(nullptr, 0, worker, &workers[i], 0, nullptr);
        }
    }
    void call() {
        SetEvent(go);
        WaitForMultipleObjects(count, stored, TRUE, INFINITE);
    }
    ~LiveThreads() {
        SetEvent(go);
        SetEvent(finish);
        WaitForMultipleObjects(count, threads, TRUE, INFINITE);
        for (int i = 0; i < count; ++i) {
            CloseHandle(threads[i]);
            CloseHandle(stored[i]);
        }
        CloseHandle(go);
        CloseHandle(finish);
    }
};

// One load, texts on live threads and on this one, unload; then the
// threads end. Their slots can only have gone at the unload: a thread that
// ends after it tells the unloaded module nothing.
bool load_call_unload(int thread_count, LONG* wrong) {
    TextExports exports;
    LiveThreads live(&exports, thread_count, wrong);
    HMODULE module = load_parvello();
    if (!module) return false;
    exports.bind(module);
    live.call();
    exports.call_all(7);
    FreeLibrary(module);
    return true;
}

void test_load_unload_rounds(int rounds, int thread_count) {
    LONG wrong = 0;
    for (int i = 0; i < 5; ++i) load_call_unload(thread_count, &wrong);
    ok(GetModuleHandleA("Parvello.dll") == nullptr, "Parvello.dll still loaded\n");
    SIZE_T before = heap_in_use(), private_before = private_bytes();
    for (int i = 0; i < rounds; ++i)
        if (!ok(load_call_unload(thread_count, &wrong), "round %d: cannot load Parvello.dll\n", i)) return;
    SIZE_T after = heap_in_use(), private_after = private_bytes();
    ok(wrong == 0, "%ld threads read a wrong text\n", wrong);
    ok(after <= before,
       "%d rounds of load, texts on %d live threads and unload grew the heap by %ld bytes (%ld per round)\n", rounds,
       thread_count, difference(after, before), difference(after, before) / rounds);
    std::printf("%d rounds of load, texts on %d live threads, unload: heap %lu -> %lu bytes, private memory %lu -> %lu "
                "bytes\n",
                rounds, thread_count, static_cast<unsigned long>(before), static_cast<unsigned long>(after),
                static_cast<unsigned long>(private_before), static_cast<unsigned long>(private_after));
}

}  // namespace

// parvello_threads [SHORT_LIVED_THREADS [ROUNDS]]
int main(int argc, char** argv) {
    int threads = argc > 1 ? std::atoi(argv[1]) : 10000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 1000;
    test_short_lived_threads(threads);
    test_load_unload_rounds(20, 8);
    test_load_unload_rounds(rounds, 4);
    return wintest_summary();
}
