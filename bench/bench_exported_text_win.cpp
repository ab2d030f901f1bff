// The cost of a text export through Parvello.dll, in one run: dectohex
// against
//  - the same eight digits formatted by snprintf into a local buffer;
//  - TlsGetValue, the one platform call on its path;
//  - the same digits written into a buffer of the thread's found through a
//    TLS index of the program's own (the floor of a text kept per thread);
//  - the minimal DLL's empty export;
// and the first dectohex on a new thread against the floor's first call.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/hex_text.h"
#include "export_types.h"
#include "win_module.h"
#include "win_timer.h"

namespace {

using namespace parvello_exports;
using minimal_fn = std::int32_t(__stdcall*)(std::int32_t);

volatile char sink;
volatile LPVOID sink_pointer;
volatile std::int32_t sink_value;

// The floor: each thread's buffer behind a TLS index, taken on its first call.
DWORD floor_index = TLS_OUT_OF_INDEXES;
__attribute__((noinline)) const char* __stdcall floor_dectohex(std::int32_t value) {
    auto* buffer = static_cast<char*>(TlsGetValue(floor_index));
    if (!buffer) {
        buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, 16));
        if (!buffer || !TlsSetValue(floor_index, buffer)) return "";
    }
    parvello::format_hex8(static_cast<std::uint32_t>(value), buffer);
    buffer[8] = '\0';
    return buffer;
}

struct FirstCall {
    dectohex_fn fn;
    double seconds;
};

DWORD WINAPI time_first_call(LPVOID argument) {
    auto* first = static_cast<FirstCall*>(argument);
    double start = seconds_now();
    sink = first->fn(12345)[3];
    first->seconds = seconds_now() - start;
    return 0;
}

// Seconds of the first call on each of count new threads, one at a time.
double first_call_seconds(dectohex_fn fn, int count) {
    double total = 0;
    for (int i = 0; i < count; ++i) {
        FirstCall first{fn, 0};
        HANDLE thread = CreateThread(nullptr, 0, time_first_call, &first, 0, nullptr);
        if (!thread) continue;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        total += first.seconds;
    }
    return total / count;
}

}  // namespace

int main() {
    HMODULE module = load_parvello_or_exit();
    auto dectohex = export_of<dectohex_fn>(module, "dectohex");
    const int runs = 7, calls = 2000000;
    auto through_dll = [&](int i) { sink = dectohex(static_cast<int32_t>(i * 2654435761u))[3]; };

    Comparison formatted = compare(runs, calls, through_dll, [](int i) {
        char local[16];
        std::snprintf(local, sizeof local, "%08X", static_cast<unsigned>(i * 2654435761u));
        sink = local[3];
    });
    print_comparison("dectohex through the DLL, ns/call", "snprintf(\"%08X\") locally, ns/call", formatted, 1e9,
                     "ns", runs);

    DWORD index = TlsAlloc();
    TlsSetValue(index, &index);
    Comparison raw = compare(runs, calls, through_dll, [&](int) { sink_pointer = TlsGetValue(index); });
    TlsFree(index);
    print_comparison("dectohex through the DLL, ns/call", "TlsGetValue, ns/call", raw, 1e9, "ns", runs);

    floor_index = TlsAlloc();
    dectohex_fn volatile floor_pointer = &floor_dectohex;
    dectohex_fn floor = floor_pointer;
    Comparison behind_tls = compare(runs, calls, through_dll,
                                    [&](int i) { sink = floor(static_cast<int32_t>(i * 2654435761u))[3]; });
    print_comparison("dectohex through the DLL, ns/call", "the same text behind TlsGetValue, ns/call", behind_tls,
                     1e9, "ns", runs);

    HMODULE minimal = load_or_exit("bench_minimal.dll");
    auto empty_export = export_of<minimal_fn>(minimal, "minimal_call");
    Comparison empty = compare(runs, calls, through_dll, [&](int i) { sink_value = empty_export(i); });
    print_comparison("dectohex through the DLL, ns/call", "the minimal DLL's empty export, ns/call", empty, 1e9,
                     "ns", runs);
    FreeLibrary(minimal);

    // The first call on a new thread: the floor's takes its buffer there too.
    const int threads = 500;
    std::vector<double> ours, floors, ratios;
    for (int run = 0; run < runs; ++run) {
        double a = first_call_seconds(dectohex, threads);
        double b = first_call_seconds(floor, threads);
        ours.push_back(a);
        floors.push_back(b);
        ratios.push_back(a / b);
    }
    print_comparison("dectohex, first call on a thread, ns", "the floor's first call on a thread, ns",
                     Comparison{spread_of(ours), spread_of(floors), spread_of(ratios)}, 1e9, "ns", runs);
    TlsFree(floor_index);

    FreeLibrary(module);
    return 0;
}
