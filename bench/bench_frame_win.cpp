// The cost of a text export through Parvello.dll: dectohex against the
// same eight digits formatted by snprintf into a local buffer, in one run.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "win_timer.h"

namespace {

using TextOfNumberFn = const char*(__stdcall*)(int32_t);

volatile char sink;

template <typename Body>
double nanoseconds_per_call(int calls, Body body) {
    return seconds_per_call(calls, body) * 1e9;
}

}  // namespace

int main() {
    HMODULE module = LoadLibraryA("Parvello.dll");
    if (!module) {
        std::fprintf(stderr, "cannot load Parvello.dll\n");
        return 1;
    }
    auto dectohex = reinterpret_cast<TextOfNumberFn>(reinterpret_cast<void*>(GetProcAddress(module, "dectohex")));
    const int calls = 2000000;
    double best_export = 1e30, best_snprintf = 1e30;
    // Alternate the two so both see the same machine state; keep the best round.
    for (int round = 0; round < 5; ++round) {
        double e = nanoseconds_per_call(calls, [&](int i) { sink = dectohex(i * 2654435761u)[3]; });
        double s = nanoseconds_per_call(calls, [&](int i) {
            char local[16];
            std::snprintf(local, sizeof local, "%08X", static_cast<unsigned>(i * 2654435761u));
            sink = local[3];
        });
        if (e < best_export) best_export = e;
        if (s < best_snprintf) best_snprintf = s;
    }
    std::printf("dectohex through the DLL: %.1f ns/call\n", best_export);
    std::printf("snprintf(\"%%08X\") locally: %.1f ns/call\n", best_snprintf);
    std::printf("ratio dectohex/snprintf:  %.2f\n", best_export / best_snprintf);
    FreeLibrary(module);
    return 0;
}
