// Parvello.dll under many threads, and loaded and unloaded many times: the
// texts of ended threads and of an unloaded module leave no memory behind.
// The paper texts come from a real printer (the sample one, or the one
// PARVELLO_TEST_PRINTER names), so that every thread holds all four of its
// text slots; without it the program skips.
//
//   test_threads [--threads=N] [--rounds=N] [doctest options]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export_types.h"
#include "parvello_test.h"

namespace {

using namespace parvello_exports;

int short_lived_threads = 10000;
int unload_rounds = 1000;

struct TextExports {
    dectohex_fn dectohex = nullptr;
    getcupid_fn getcupid = nullptr;
    GetPrinterPaper_fn paper = nullptr;
    GetPrinterPaperDetails_fn details = nullptr;
    // What the paper exports answer on the main thread, before any measuring.
    std::string printer, names, forms;

    void bind(HMODULE module) {
        dectohex = parvello_test::require_export<dectohex_fn>(module, "dectohex");
        getcupid = parvello_test::require_export<getcupid_fn>(module, "getcupid");
        paper = parvello_test::require_export<GetPrinterPaper_fn>(module, "GetPrinterPaper");
        details = parvello_test::require_export<GetPrinterPaperDetails_fn>(module, "GetPrinterPaperDetails");
    }
    // The module is gone: a worker let go from now on calls nothing.
    void unbind() { dectohex = nullptr; }

    // Fills the expected paper texts; false when the printer has none.
    bool learn_papers() {
        const parvello_test::TestPrinter chosen = parvello_test::test_printer();
        printer = chosen.name;
        names = paper(printer.c_str(), "");
        forms = details(printer.c_str(), "");
        if (!names.empty() && !forms.empty()) return true;
        INFO("printer " << printer << " (under Wine, CUPS_SERVER must name the scheduler that has it)");
        REQUIRE_MESSAGE(!chosen.named, "PARVELLO_TEST_PRINTER names a printer without forms");
        PARVELLO_SKIP("no forms from a printer named " << printer << ", so the paper texts would stay empty");
        return false;
    }

    // Called on any thread: no doctest here, the answer is checked later.
    bool call_all(int32_t value) const {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08lX", static_cast<unsigned long>(value));
        const char* hex = dectohex(value);
        const char* cpu = getcupid();
        const char* paper_names = paper(printer.c_str(), "");
        const char* paper_details = details(printer.c_str(), "");
        return std::strcmp(hex, expected) == 0 && std::strchr(cpu, '-') != nullptr && names == paper_names &&
               forms == paper_details;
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
    int calls;         // how many times the thread calls, each after its go
    const HANDLE* go;  // go[i] set: call i may run (null: one call at once)
    HANDLE stored;     // semaphore, released once after each call
    HANDLE finish;     // the thread ends once this is set (null: at once)
    LONG* wrong;
};

DWORD WINAPI worker(void* argument) {
    auto* w = static_cast<Worker*>(argument);
    // The C runtime's own data for this thread, taken before the test
    // measures anything.
    char warm[16];
    std::snprintf(warm, sizeof warm, "%08lX", 0ul);
    for (int i = 0; i < w->calls; ++i) {
        if (w->go) WaitForSingleObject(w->go[i], INFINITE);
        if (w->exports->dectohex && !w->exports->call_all(static_cast<int32_t>(GetCurrentThreadId())))
            InterlockedIncrement(w->wrong);
        if (w->stored) ReleaseSemaphore(w->stored, 1, nullptr);
    }
    if (w->finish) WaitForSingleObject(w->finish, INFINITE);
    return 0;
}

// Threads that call and end at once, a batch of them alive at a time.
void run_short_lived_threads(const TextExports& exports, int count, LONG* wrong) {
    const int batch = 8;
    Worker w = {&exports, 1, nullptr, nullptr, nullptr, wrong};
    for (int started = 0; started < count; started += batch) {
        HANDLE threads[batch];
        int n = count - started < batch ? count - started : batch;
        for (int i = 0; i < n; ++i) threads[i] = CreateThread(nullptr, 0, worker, &w, 0, nullptr);
        WaitForMultipleObjects(static_cast<DWORD>(n), threads, TRUE, INFINITE);
        for (int i = 0; i < n; ++i) CloseHandle(threads[i]);
    }
}

TEST_CASE("the texts of short-lived threads leave no memory behind") {
    parvello_test::Dll dll;
    TextExports exports;
    exports.bind(dll.module());
    if (!exports.learn_papers()) return;
    LONG wrong = 0;
    run_short_lived_threads(exports, 200, &wrong);  // the platform's own first-use allocations
    SIZE_T heap_before = heap_in_use(), private_before = private_bytes();
    run_short_lived_threads(exports, short_lived_threads, &wrong);
    SIZE_T heap_after = heap_in_use(), private_after = private_bytes();
    MESSAGE(short_lived_threads << " short-lived threads: heap " << heap_before << " -> " << heap_after
                                << " bytes, private memory " << private_before << " -> " << private_after
                                << " bytes");
    CHECK_MESSAGE(wrong == 0, wrong << " threads read a wrong text");
    CHECK_LE(heap_after, heap_before);
    CHECK_LT(difference(private_after, private_before), 1024 * 1024);
}

// While set, every thread that ends asks for the two small texts again from
// this program's TLS callback, which the loader calls after the DLL's thread
// detach (the spooler is not asked there: it waits for the loader's lock,
// which the callback holds); late_kept counts the texts that were not the
// empty text.
const TextExports* volatile late_exports = nullptr;
LONG late_kept = 0;

void NTAPI ask_at_thread_detach(PVOID, DWORD reason, PVOID) {
    const TextExports* exports = late_exports;
    if (reason != DLL_THREAD_DETACH || !exports) return;
    const char* texts[] = {exports->dectohex(255), exports->getcupid()};
    for (const char* text : texts)
        if (*text) InterlockedIncrement(&late_kept);
}

}  // namespace

// Among the C runtime's own TLS callbacks, which run in section order.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK parvello_test_tls_callback =
    ask_at_thread_detach;

namespace {

TEST_CASE("texts asked for at thread end after the DLL's thread detach keep nothing, and the DLL still unloads") {
    const std::string path = parvello_test::dll_path();
    LONG wrong = 0;
    SIZE_T before = 0, after = 0;
    const int threads = short_lived_threads < 3000 ? short_lived_threads : 3000;
    {
        parvello_test::Dll dll;
        TextExports exports;
        exports.bind(dll.module());
        if (!exports.learn_papers()) return;
        late_exports = &exports;
        run_short_lived_threads(exports, 200, &wrong);
        late_kept = 0;
        before = heap_in_use();
        run_short_lived_threads(exports, threads, &wrong);
        after = heap_in_use();
        late_exports = nullptr;
    }
    MESSAGE(threads << " threads asking again at thread end: heap " << before << " -> " << after << " bytes");
    CHECK_MESSAGE(wrong == 0, wrong << " threads read a wrong text");
    CHECK_MESSAGE(late_kept == 0, late_kept << " texts asked for after the thread detach were kept");
    CHECK_LE(after, before);
    CHECK_MESSAGE(GetModuleHandleA(path.c_str()) == nullptr, path << " is still loaded");
}

// Threads that exist before the load and call the exports when told, each
// call once the module in hand is loaded; they stay alive until the end.
struct LiveThreads {
    static const int most = 8, most_calls = 2;
    HANDLE go[most_calls], stored, finish, threads[most];
    Worker worker_data;
    int count, called = 0;
    bool ended = false;

    LiveThreads(const TextExports* exports, int n, int calls, LONG* wrong) : count(n) {
        for (HANDLE& event : go) event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        stored = CreateSemaphoreA(nullptr, 0, most * most_calls, nullptr);
        finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        worker_data = {exports, calls, go, stored, finish, wrong};
        for (int i = 0; i < count; ++i) threads[i] = CreateThread(nullptr, 0, worker, &worker_data, 0, nullptr);
    }
    // Every thread makes its next call; answers once all have.
    void call() {
        SetEvent(go[called++]);
        for (int i = 0; i < count; ++i) WaitForSingleObject(stored, INFINITE);
    }
    // The threads end; with the module loaded, its thread detach sees them go.
    void end() {
        if (ended) return;
        ended = true;
        for (HANDLE event : go) SetEvent(event);
        SetEvent(finish);
        WaitForMultipleObjects(static_cast<DWORD>(count), threads, TRUE, INFINITE);
    }
    ~LiveThreads() {
        end();
        for (int i = 0; i < count; ++i) CloseHandle(threads[i]);
        for (HANDLE event : go) CloseHandle(event);
        CloseHandle(stored);
        CloseHandle(finish);
    }
};

bool load(TextExports& exports, HMODULE* module) {
    *module = parvello_test::load_parvello();
    if (*module) exports.bind(*module);
    return *module != nullptr;
}

void unload(TextExports& exports, HMODULE module) {
    FreeLibrary(module);
    exports.unbind();
}

// What one round of load and unload does besides.
enum class Round {
    // nothing: no call at all
    no_call,
    // texts on live threads and on this one, then unload, then the threads
    // end: their slots can only have gone at the unload, since a thread
    // that ends after it tells the unloaded module nothing
    texts_then_unload,
    // texts on live threads, unload, load again, texts on the same threads,
    // which then end while this load lives
    texts_across_reload,
};

// One round; false when a load failed.
bool load_unload(TextExports& exports, Round round, int thread_count, LONG* wrong) {
    HMODULE module;
    if (round == Round::no_call) {
        if (!load(exports, &module)) return false;
        unload(exports, module);
        return true;
    }
    LiveThreads live(&exports, thread_count, round == Round::texts_across_reload ? 2 : 1, wrong);
    if (!load(exports, &module)) return false;
    live.call();
    if (!exports.call_all(7)) InterlockedIncrement(wrong);
    unload(exports, module);
    if (round == Round::texts_then_unload) return true;
    if (!load(exports, &module)) return false;
    live.call();
    live.end();
    unload(exports, module);
    return true;
}

TEST_CASE("loading and unloading, with or without texts on live threads, leaves no memory behind") {
    const struct {
        const char* what;
        Round round;
        int rounds, threads;
    } cases[] = {
        {"no call", Round::no_call, unload_rounds, 0},
        {"texts on live threads, then unload", Round::texts_then_unload, 20, 8},
        {"texts on live threads, then unload", Round::texts_then_unload, unload_rounds, 4},
        {"texts on threads that live across unload and reload", Round::texts_across_reload, unload_rounds / 2, 4},
    };
    TextExports exports;
    {
        parvello_test::Dll dll;
        exports.bind(dll.module());
        if (!exports.learn_papers()) return;
    }
    exports.unbind();
    const std::string path = parvello_test::dll_path();
    for (const auto& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        CAPTURE(c.rounds);
        CAPTURE(c.threads);
        LONG wrong = 0;
        for (int i = 0; i < 5; ++i) load_unload(exports, c.round, c.threads, &wrong);
        CHECK_MESSAGE(GetModuleHandleA(path.c_str()) == nullptr, path << " is still loaded");
        SIZE_T before = heap_in_use(), private_before = private_bytes();
        int loaded = 0;
        for (int i = 0; i < c.rounds; ++i) loaded += load_unload(exports, c.round, c.threads, &wrong);
        SIZE_T after = heap_in_use(), private_after = private_bytes();
        MESSAGE(c.rounds << " rounds of load, " << what << " (" << c.threads << " threads): heap " << before
                         << " -> " << after << " bytes, private memory " << private_before << " -> "
                         << private_after << " bytes");
        CHECK_EQ(loaded, c.rounds);
        CHECK_MESSAGE(wrong == 0, wrong << " threads read a wrong text");
        CHECK_LE(after, before);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0) short_lived_threads = std::atoi(argv[i] + 10);
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) unload_rounds = std::atoi(argv[i] + 9);
    }
    return parvello_test::run(argc, argv);
}
