// The cost of the spooler lock of Parvello.dll's paper exports to a thread
// that has it to itself: the four DeviceCapabilitiesA steps of
// GetPrinterPaperDetails made directly, with and without the DLL's own lock
// taken around them, and the export itself against the four steps and
// against the seven it makes (a count before each fill), in one run.
// The printer is PARVELLO_PRINTER, or the sample printer.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "export_types.h"
#include "platform/windows/threads.h"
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

}  // namespace

int main() {
    char printer[256] = "ParvelloSample";
    GetEnvironmentVariableA("PARVELLO_PRINTER", printer, sizeof printer);
    HMODULE module = load_parvello_or_exit();
    auto details = export_of<GetPrinterPaperDetails_fn>(module, "GetPrinterPaperDetails");
    if (four_steps(printer) <= 0 || !*details(printer, "")) {
        std::fprintf(stderr, "no forms from a printer named %s (CUPS_SERVER?)\n", printer);
        return 1;
    }

    const int runs = 7, calls = 20000;
    parvello::SleepingLock lock;
    Comparison locked = compare(
        runs, calls,
        [&](int) {
            parvello::LockGuard guard(lock);
            sink = four_steps(printer);
        },
        [&](int) { sink = four_steps(printer); });
    print_comparison("the four steps inside the lock, us/call", "the four steps alone, us/call", locked, 1e6, "us",
                     runs);

    Comparison exported = compare(
        runs, calls, [&](int) { sink = details(printer, "")[0]; }, [&](int) { sink = four_steps(printer); });
    print_comparison("GetPrinterPaperDetails, us/call", "the four steps alone, us/call", exported, 1e6, "us", runs);

    Comparison made = compare(
        runs, calls, [&](int) { sink = details(printer, "")[0]; }, [&](int) { sink = seven_steps(printer); });
    print_comparison("GetPrinterPaperDetails, us/call", "the seven steps it makes, us/call", made, 1e6, "us", runs);

    FreeLibrary(module);
    return 0;
}
