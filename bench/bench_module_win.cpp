// Parvello.dll against the minimal DLL beside it, in one run:
//  - each value export against the minimal DLL's empty export;
//  - LoadLibraryA, one call that needs no printer and FreeLibrary, against
//    the same with the minimal DLL (Parvello.dll imports neither the
//    spooler nor version.dll: the first call that needs one loads it), and
//    for scale the spooler's and the version DLL's own rounds, and
//    Parvello.dll's round while the program holds winspool.drv.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "export_types.h"
#include "win_module.h"
#include "win_timer.h"

namespace {

using namespace parvello_exports;
using minimal_fn = std::int32_t(__stdcall*)(std::int32_t);

volatile std::int32_t sink;
volatile void* sink_pointer;

// One load, one call of the export named, one unload.
template <typename Fn>
void load_call_unload(const char* library, const char* name, int i) {
    HMODULE module = load_or_exit(library);
    sink = export_of<Fn>(module, name)(i);
    FreeLibrary(module);
}

void load_unload(const char* library) {
    FreeLibrary(load_or_exit(library));
}

}  // namespace

int main() {
    const int runs = 7;
    {
        HMODULE parvello = load_parvello_or_exit();
        HMODULE minimal = load_or_exit("bench_minimal.dll");
        auto floor = export_of<minimal_fn>(minimal, "minimal_call");
        auto empty = [&](int i) { sink = floor(i); };
        const int calls = 20000000;
        struct Value {
            const char* what;
            convert_fn fn;
        } values[] = {{"convert, ns/call", export_of<convert_fn>(parvello, "convert")},
                      {"pbcompress, ns/call", export_of<pbcompress_fn>(parvello, "pbcompress")},
                      {"pbdecompress, ns/call", export_of<pbdecompress_fn>(parvello, "pbdecompress")}};
        for (const Value& v : values)
            print_comparison(v.what, "the minimal DLL's export, ns/call",
                             compare(
                                 runs, calls, [&](int i) { sink = v.fn(i); }, empty),
                             1e9, "ns", runs);
        auto setstring = export_of<setstring_fn>(parvello, "setstring");
        print_comparison("setstring, ns/call", "the minimal DLL's export, ns/call",
                         compare(
                             runs, calls, [&](int) { sink_pointer = setstring(); }, empty),
                         1e9, "ns", runs);
        auto setstring2 = export_of<setstring2_fn>(parvello, "setstring2");
        print_comparison("setstring2, ns/call", "the minimal DLL's export, ns/call",
                         compare(
                             runs, calls, [&](int i) { sink_pointer = setstring2(&values[i & 1]); }, empty),
                         1e9,
                         "ns", runs);
        FreeLibrary(minimal);
        FreeLibrary(parvello);
    }

    const int rounds = 300;
    auto parvello_round = [](int i) { load_call_unload<convert_fn>("Parvello.dll", "convert", i); };
    auto minimal_round = [](int i) { load_call_unload<minimal_fn>("bench_minimal.dll", "minimal_call", i); };
    print_comparison("Parvello.dll: load, convert, unload, us", "the minimal DLL: load, call, unload, us",
                     compare(runs, rounds, parvello_round, minimal_round), 1e6, "us", runs);
    print_comparison("winspool.drv: load, unload, us", "the minimal DLL: load, call, unload, us",
                     compare(
                         runs, rounds, [](int) { load_unload("winspool.drv"); }, minimal_round),
                     1e6, "us", runs);
    print_comparison("version.dll: load, unload, us", "the minimal DLL: load, call, unload, us",
                     compare(
                         runs, rounds, [](int) { load_unload("version.dll"); }, minimal_round),
                     1e6, "us", runs);
    HMODULE spooler = load_or_exit("winspool.drv");
    print_comparison("Parvello.dll, winspool.drv held: load, convert, unload, us",
                     "the minimal DLL: load, call, unload, us", compare(runs, rounds, parvello_round, minimal_round),
                     1e6, "us", runs);
    FreeLibrary(spooler);
    return 0;
}
