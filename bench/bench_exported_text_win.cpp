// The cost of a text export through Parvello.dll: dectohex against the
// same eight digits formatted by snprintf into a local buffer, and against
// TlsGetValue, the one platform call on its path, in one run.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "export_types.h"
#include "win_module.h"
#include "win_timer.h"

namespace {

using namespace parvello_exports;

volatile char sink;
volatile LPVOID sink_pointer;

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

    FreeLibrary(module);
    return 0;
}
