// The printer spooler's capability query, through winspool.
#include "platform/windows/printer_capabilities_windows.h"

#include <windows.h>

#include "platform/bounded_capabilities.h"
#include "platform/windows/pinned_module.h"
#include "platform/windows/threads.h"
#include "platform/windows/unwind_guard.h"

namespace parvello {

namespace {

static_assert(paper_size_bytes == sizeof(POINT) && paper_code_bytes == sizeof(WORD));
static_assert(static_cast<WORD>(PaperCapability::paper_names) == DC_PAPERNAMES &&
              static_cast<WORD>(PaperCapability::paper_size) == DC_PAPERSIZE &&
              static_cast<WORD>(PaperCapability::paper_codes) == DC_PAPERS);

using DeviceCapabilitiesFn = int(WINAPI*)(LPCSTR, LPCSTR, WORD, LPSTR, const DEVMODEA*);

// winspool.drv's query, found at the first query of this load of the DLL,
// under the spooler's lock. The DLL does not import the spooler: Wine's
// asks the print scheduler for its printers while it loads, under the
// loader's lock, and a host that never asks for paper should neither wait
// for that nor map it. Once loaded it stays, pinned, for the rest of the
// process: a module whose threads and state other modules may share is not
// unloaded under them. Null until found; a query that cannot load it fails,
// and the next one tries again.
DeviceCapabilitiesFn spooler_query = nullptr;

DeviceCapabilitiesFn load_spooler() noexcept {
    if (spooler_query) return spooler_query;
    HMODULE spooler = load_pinned_module(L"winspool.drv");
    if (spooler)
        spooler_query = reinterpret_cast<DeviceCapabilitiesFn>(
            reinterpret_cast<void*>(GetProcAddress(spooler, "DeviceCapabilitiesA")));
    return spooler_query;
}

class Winspool final : public UnboundedCapabilities {
public:
    explicit Winspool(SpoolerCount& last_count) noexcept : last_count_(last_count) {}

    std::int32_t query(const char* device, const char* port, PaperCapability capability,
                       char* output) noexcept override {
        DeviceCapabilitiesFn spooler = load_spooler();
        // As the spooler answers a call that fails.
        if (!spooler) return -1;
        if (output) return spooler(device, port, static_cast<WORD>(capability), output, nullptr);
        SpoolerCount& last = last_count_;
        if (last.known && last.device == device && last.port == port && last.capability == capability)
            return last.entries;
        std::int32_t entries = spooler(device, port, static_cast<WORD>(capability), nullptr, nullptr);
        last = {device, port, capability, entries, true};
        return entries;
    }

private:
    SpoolerCount& last_count_;
};

// Wine's spooler crashes, or answers no forms, when several threads make
// their first queries of a printer at once, also once other printers have
// answered in the process: one export call asks it at a time. Made and
// deleted with the module's other statics, at load and unload.
CriticalSectionLock spooler_lock;

// One query, run under the unwind guard.
struct Query {
    SystemPrinter& printer;
    SpoolerCount& last_count;
    Heap& heap;
    const char* device;
    const char* port;
    PaperCapability capability;
    char* output;
    std::uint32_t output_entries;
    std::int32_t answer;
};

void ask(void* context) noexcept {
    auto& q = *static_cast<Query*>(context);
    Winspool spooler(q.last_count);
    q.answer = bounded_query(spooler, q.heap, q.device, q.port, q.capability, q.output, q.output_entries);
}

// A fault inside the spooler that the host catches ends the export call
// here: the printer's destructor will not run.
void give_back_on_unwind(void* context) noexcept {
    static_cast<Query*>(context)->printer.give_back();
}

}  // namespace

SystemPrinter::SystemPrinter(Heap& heap) noexcept : heap_(heap) {}

SystemPrinter::~SystemPrinter() {
    give_back();
}

void SystemPrinter::give_back() noexcept {
    if (!held_) return;
    held_ = false;
    spooler_lock.unlock();
}

std::int32_t SystemPrinter::DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                                char* output, std::uint32_t output_entries) noexcept {
    if (!held_) {
        spooler_lock.lock();
        held_ = true;
    }
    Query query{*this, last_count_, heap_, device, port, capability, output, output_entries, 0};
    call_with_unwind_guard(ask, give_back_on_unwind, &query);
    return query.answer;
}

}  // namespace parvello
