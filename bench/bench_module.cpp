// libparvello.so against the minimal library, in one run, both through
// dlopen and dlsym:
//  - loading the library, one call that needs no printer, unloading it;
//  - each value export against the minimal library's empty export;
//  - dectohex against the same digits written into a thread buffer of the
//    program's own, called through a pointer as an export is, and the
//    first call on a new thread of each.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/hex_text.h"
#include "export_types.h"

namespace {

using namespace parvello_exports;
using minimal_fn = std::int32_t (*)(std::int32_t);

void* open_or_exit(const char* file, int binding = RTLD_NOW) {
    void* library = dlopen(file, binding | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", file, dlerror());
        std::exit(1);
    }
    return library;
}

template <typename Fn>
Fn symbol(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// dlopen, one call, dlclose: the library and what it needs are loaded and
// unloaded each round. Argument 0: RTLD_NOW, every function the library
// imports bound at the load; 1: RTLD_LAZY, each at its first call.
int binding(const benchmark::State& state) {
    return state.range(0) ? RTLD_LAZY : RTLD_NOW;
}

void BM_LoadCallUnload(benchmark::State& state) {
    for (auto _ : state) {
        void* library = open_or_exit(PARVELLO_LIBRARY_FILE, binding(state));
        benchmark::DoNotOptimize(symbol<convert_fn>(library, "convert")(static_cast<std::int32_t>(state.iterations())));
        dlclose(library);
    }
}
BENCHMARK(BM_LoadCallUnload)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MinimalLoadCallUnload(benchmark::State& state) {
    for (auto _ : state) {
        void* library = open_or_exit(MINIMAL_LIBRARY_FILE, binding(state));
        benchmark::DoNotOptimize(symbol<minimal_fn>(library, "minimal_call")(static_cast<std::int32_t>(state.iterations())));
        dlclose(library);
    }
}
BENCHMARK(BM_MinimalLoadCallUnload)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Opened at the first call benchmark, after the load benchmarks, which
// must find neither library loaded.
void* parvello() {
    static void* library = open_or_exit(PARVELLO_LIBRARY_FILE);
    return library;
}
void* minimal() {
    static void* library = open_or_exit(MINIMAL_LIBRARY_FILE);
    return library;
}

template <typename Fn>
void call_loop(benchmark::State& state, Fn fn) {
    std::int32_t x = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(x));
        ++x;
    }
}

void BM_Minimal(benchmark::State& state) {
    call_loop(state, symbol<minimal_fn>(minimal(), "minimal_call"));
}
BENCHMARK(BM_Minimal);

void BM_convert(benchmark::State& state) {
    call_loop(state, symbol<convert_fn>(parvello(), "convert"));
}
BENCHMARK(BM_convert);

void BM_pbcompress(benchmark::State& state) {
    call_loop(state, symbol<pbcompress_fn>(parvello(), "pbcompress"));
}
BENCHMARK(BM_pbcompress);

void BM_pbdecompress(benchmark::State& state) {
    call_loop(state, symbol<pbdecompress_fn>(parvello(), "pbdecompress"));
}
BENCHMARK(BM_pbdecompress);

void BM_setstring(benchmark::State& state) {
    auto fn = symbol<setstring_fn>(parvello(), "setstring");
    for (auto _ : state) benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_setstring);

void BM_setstring2(benchmark::State& state) {
    auto fn = symbol<setstring2_fn>(parvello(), "setstring2");
    for (auto _ : state) benchmark::DoNotOptimize(fn(&state));
}
BENCHMARK(BM_setstring2);

void BM_dectohex(benchmark::State& state) {
    call_loop(state, symbol<dectohex_fn>(parvello(), "dectohex"));
}
BENCHMARK(BM_dectohex);

// The floor of dectohex: the same digits in a buffer of the calling
// thread's, in the program's own thread-local storage.
thread_local char thread_buffer[16];
__attribute__((noinline)) const char* buffer_dectohex(std::int32_t value) {
    parvello::format_hex8(static_cast<std::uint32_t>(value), thread_buffer);
    thread_buffer[8] = '\0';
    return thread_buffer;
}

void BM_ThreadBufferFloor(benchmark::State& state) {
    dectohex_fn volatile through_pointer = &buffer_dectohex;
    call_loop(state, static_cast<dectohex_fn>(through_pointer));
}
BENCHMARK(BM_ThreadBufferFloor);

// The first call on a thread: each iteration a new thread, timed around
// that one call.
void first_calls(benchmark::State& state, dectohex_fn fn) {
    for (auto _ : state) {
        double seconds = 0;
        std::thread([&] {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(fn(static_cast<std::int32_t>(state.iterations())));
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }).join();
        state.SetIterationTime(seconds);
    }
}

void BM_dectohexFirstCall(benchmark::State& state) {
    first_calls(state, symbol<dectohex_fn>(parvello(), "dectohex"));
}
BENCHMARK(BM_dectohexFirstCall)->UseManualTime()->Iterations(20000);

void BM_ThreadBufferFloorFirstCall(benchmark::State& state) {
    first_calls(state, &buffer_dectohex);
}
BENCHMARK(BM_ThreadBufferFloorFirstCall)->UseManualTime()->Iterations(20000);

// Each benchmark's ratio to its floor: of the means, with the range the
// repetitions span.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void ratio(const std::string& ours, const std::string& theirs) const {
        auto a = times_.find(ours), b = times_.find(theirs);
        if (a == times_.end() || b == times_.end()) return;
        std::printf("%s / %s = %.3f (%.3f to %.3f over %zu runs)\n", ours.c_str(), theirs.c_str(),
                    mean(a->second) / mean(b->second), low(a->second) / high(b->second),
                    high(a->second) / low(b->second), a->second.size());
    }

private:
    static double mean(const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    }
    static double low(const std::vector<double>& v) {
        double m = v.front();
        for (double x : v) m = x < m ? x : m;
        return m;
    }
    static double high(const std::vector<double>& v) {
        double m = v.front();
        for (double x : v) m = x > m ? x : m;
        return m;
    }
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* binding : {"/0", "/1"})
        reporter.ratio(std::string("BM_LoadCallUnload") + binding, std::string("BM_MinimalLoadCallUnload") + binding);
    for (const char* value : {"BM_convert", "BM_pbcompress", "BM_pbdecompress", "BM_setstring", "BM_setstring2"})
        reporter.ratio(value, "BM_Minimal");
    reporter.ratio("BM_dectohex", "BM_ThreadBufferFloor");
    reporter.ratio("BM_dectohex", "BM_Minimal");
    reporter.ratio("BM_dectohexFirstCall/iterations:20000/manual_time",
                   "BM_ThreadBufferFloorFirstCall/iterations:20000/manual_time");
    benchmark::Shutdown();
    return 0;
}
