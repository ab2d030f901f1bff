// The paper exports of Parvello.dll against the spooler's own calls, in one
// run. One thread alone: the four DeviceCapabilitiesA steps of
// GetPrinterPaperDetails with and without a critical section around them,
// and the export itself against the steps, and against the seven it makes
// (a count before each fill). Sixteen threads at once, each
// calling in a loop: the longest time a thread goes between two of its
// finished calls, for each paper export against its steps under a critical
// section (the plain way to ask Wine's spooler one call at a time): the
// four for GetPrinterPaperDetails, the count and the names for
// GetPrinterPaper.
// The printer is PARVELLO_PRINTER, or the sample printer.
//
//   bench_printing_win [--seconds=S]     S: each threaded round (default 1)
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export_types.h"
#include "win_module.h"
#include "win_timer.h"

namespace {

using namespace parvello_exports;

volatile LONG sink;

// The four steps of one detail query, into buffers of the count's size.
LONG four_steps(const char* printer) {
    LONG count = DeviceCapabilitiesA(printer, "", DC_PAPERNAMES, nullptr, nullptr);
    if (count <= 0) return count;
    std::vector<char> names(count * 64u);
    std::vector<POINT> sizes(count);
    std::vector<WORD> codes(count);
    DeviceCapabilitiesA(printer, "", DC_PAPERNAMES, names.data(), nullptr);
    DeviceCapabilitiesA(printer, "", DC_PAPERSIZE, reinterpret_cast<char*>(sizes.data()), nullptr);
    DeviceCapabilitiesA(printer, "", DC_PAPERS, reinterpret_cast<char*>(codes.data()), nullptr);
    return count + codes[0];
}

// The two steps of one names query.
LONG names_steps(const char* printer) {
    LONG count = DeviceCapabilitiesA(printer, "", DC_PAPERNAMES, nullptr, nullptr);
    if (count <= 0) return count;
    std::vector<char> names(count * 64u);
    DeviceCapabilitiesA(printer, "", DC_PAPERNAMES, names.data(), nullptr);
    return count + names[0];
}

// The steps the DLL makes for one detail query: the count, then each fill
// after a count of its own list, its only bound on what the spooler writes.
LONG seven_steps(const char* printer) {
    LONG count = DeviceCapabilitiesA(printer, "", DC_PAPERNAMES, nullptr, nullptr);
    if (count <= 0) return count;
    std::vector<char> names(count * 64u);
    std::vector<POINT> sizes(count);
    std::vector<WORD> codes(count);
    const struct {
        WORD capability;
        char* output;
    } fills[] = {{DC_PAPERNAMES, names.data()},
                 {DC_PAPERSIZE, reinterpret_cast<char*>(sizes.data())},
                 {DC_PAPERS, reinterpret_cast<char*>(codes.data())}};
    for (const auto& fill : fills)
        if (DeviceCapabilitiesA(printer, "", fill.capability, nullptr, nullptr) <= count)
            DeviceCapabilitiesA(printer, "", fill.capability, fill.output, nullptr);
    return count + codes[0];
}

class Section {
public:
    Section() { InitializeCriticalSection(&section_); }
    ~Section() { DeleteCriticalSection(&section_); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    void enter() { EnterCriticalSection(&section_); }
    void leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_{};
};

constexpr int thread_count = 16;

// What one thread saw in a threaded round.
struct Caller {
    void (*body)(void* context);
    void* context;
    HANDLE go;
    volatile LONG* stop;
    double longest_gap = 0;
    long calls = 0;
};

DWORD WINAPI call_until_stopped(void* argument) {
    auto& c = *static_cast<Caller*>(argument);
    WaitForSingleObject(c.go, INFINITE);
    double last = seconds_now();
    while (!*c.stop) {
        c.body(c.context);
        double now = seconds_now();
        c.longest_gap = std::max(c.longest_gap, now - last);
        last = now;
        ++c.calls;
    }
    return 0;
}

struct Round {
    double median_gap, worst_gap, calls_per_second;
};

// thread_count threads calling body for the given seconds, let go at once.
Round threaded_round(void (*body)(void*), void* context, double seconds) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    volatile LONG stop = 0;
    Caller callers[thread_count];
    HANDLE threads[thread_count];
    for (int i = 0; i < thread_count; ++i) {
        callers[i].body = body;
        callers[i].context = context;
        callers[i].go = go;
        callers[i].stop = &stop;
        threads[i] = CreateThread(nullptr, 0, call_until_stopped, &callers[i], 0, nullptr);
    }
    Sleep(50);
    SetEvent(go);
    Sleep(static_cast<DWORD>(seconds * 1000));
    InterlockedExchange(&stop, 1);
    WaitForMultipleObjects(thread_count, threads, TRUE, INFINITE);
    std::vector<double> gaps;
    long calls = 0;
    for (int i = 0; i < thread_count; ++i) {
        gaps.push_back(callers[i].longest_gap);
        calls += callers[i].calls;
        CloseHandle(threads[i]);
    }
    CloseHandle(go);
    Spread s = spread_of(gaps);
    return {s.median, s.max, calls / seconds};
}

struct Printer {
    const char* name;
    GetPrinterPaperDetails_fn details;
    GetPrinterPaper_fn names;
    Section section;
};

void call_export(void* context) {
    auto& p = *static_cast<Printer*>(context);
    sink = p.details(p.name, "")[0];
}

void steps_in_section(void* context) {
    auto& p = *static_cast<Printer*>(context);
    p.section.enter();
    sink = four_steps(p.name);
    p.section.leave();
}

void call_names_export(void* context) {
    auto& p = *static_cast<Printer*>(context);
    sink = p.names(p.name, "")[0];
}

void names_steps_in_section(void* context) {
    auto& p = *static_cast<Printer*>(context);
    p.section.enter();
    sink = names_steps(p.name);
    p.section.leave();
}

// The two threaded rounds alternate, so both see the same machine state.
void compare_threaded(const char* what, const char* steps, void (*exported)(void*), void (*in_section)(void*),
                      Printer& printer, double seconds) {
    const int threaded_runs = 9;
    std::vector<double> export_gaps, section_gaps, ratios, export_worst, section_worst, export_rate, section_rate;
    for (int run = 0; run < threaded_runs; ++run) {
        Round e = threaded_round(exported, &printer, seconds);
        Round s = threaded_round(in_section, &printer, seconds);
        export_gaps.push_back(e.median_gap);
        section_gaps.push_back(s.median_gap);
        export_worst.push_back(e.worst_gap);
        section_worst.push_back(s.worst_gap);
        export_rate.push_back(e.calls_per_second);
        section_rate.push_back(s.calls_per_second);
        ratios.push_back(e.median_gap / s.median_gap);
    }
    std::printf("%d threads, rounds of %.1f s: the longest gap between a thread's finished calls\n", thread_count,
                seconds);
    char line[128];
    auto row = [&](const char* who, const char* figure, const std::vector<double>& values, double scale,
                   const char* unit) {
        std::snprintf(line, sizeof line, "%s, %s", who, figure);
        print_spread(line, spread_of(values), scale, unit);
    };
    row(what, "median thread, ms", export_gaps, 1e3, "ms");
    row(what, "worst thread, ms", export_worst, 1e3, "ms");
    row(steps, "median thread, ms", section_gaps, 1e3, "ms");
    row(steps, "worst thread, ms", section_worst, 1e3, "ms");
    row(what, "calls/s in all", export_rate, 1, "/s");
    row(steps, "calls/s in all", section_rate, 1, "/s");
    Spread ratio = spread_of(ratios);
    std::printf("%-44s %10.3f    (min %.3f, max %.3f), median of %d runs\n", "ratio of the median threads' gaps",
                ratio.median, ratio.min, ratio.max, threaded_runs);
    // On a machine with fewer free cores than threads a round's gaps are
    // ruled by how long a woken waiter waits for a core, round by round:
    // the medians of all rounds side by side.
    std::printf("%-44s %10.3f\n", "ratio of the medians over the runs",
                spread_of(export_gaps).median / spread_of(section_gaps).median);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 1;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    char name[256] = "ParvelloSample";
    GetEnvironmentVariableA("PARVELLO_PRINTER", name, sizeof name);
    HMODULE module = load_parvello_or_exit();
    Printer printer{name, export_of<GetPrinterPaperDetails_fn>(module, "GetPrinterPaperDetails"), export_of<GetPrinterPaper_fn>(module, "GetPrinterPaper"), {}};
    if (four_steps(name) <= 0 || !*printer.details(name, "")) {
        std::fprintf(stderr, "no forms from a printer named %s (CUPS_SERVER?)\n", name);
        return 1;
    }

    const int runs = 7, calls = 20000;
    Comparison locked = compare(
        runs, calls, [&](int) { steps_in_section(&printer); }, [&](int) { sink = four_steps(name); });
    print_comparison("the four steps in a critical section, us/call", "the four steps alone, us/call", locked, 1e6,
                     "us", runs);

    Comparison exported = compare(
        runs, calls, [&](int) { call_export(&printer); }, [&](int) { sink = four_steps(name); });
    print_comparison("GetPrinterPaperDetails, us/call", "the four steps alone, us/call", exported, 1e6, "us", runs);

    Comparison made = compare(
        runs, calls, [&](int) { call_export(&printer); }, [&](int) { sink = seven_steps(name); });
    print_comparison("GetPrinterPaperDetails, us/call", "the seven steps it makes, us/call", made, 1e6, "us", runs);

    compare_threaded("GetPrinterPaperDetails", "four steps in a section", call_export, steps_in_section, printer,
                     seconds);
    compare_threaded("GetPrinterPaper", "two steps in a section", call_names_export, names_steps_in_section, printer,
                     seconds);

    FreeLibrary(module);
    return 0;
}
