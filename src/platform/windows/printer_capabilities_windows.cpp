// The printer spooler's capability query, through winspool.
#include <windows.h>

#include "platform/bounded_capabilities.h"
#include "platform/printer_capabilities.h"
#include "platform/windows/threads.h"
#include "platform/windows/unwind_guard.h"

namespace parvello {

namespace {

static_assert(paper_size_bytes == sizeof(POINT) && paper_code_bytes == sizeof(WORD));
static_assert(static_cast<WORD>(PaperCapability::paper_names) == DC_PAPERNAMES &&
              static_cast<WORD>(PaperCapability::paper_size) == DC_PAPERSIZE &&
              static_cast<WORD>(PaperCapability::paper_codes) == DC_PAPERS);

class Winspool final : public UnboundedCapabilities {
public:
    std::int32_t query(const char* device, const char* port, PaperCapability capability,
                       char* output) noexcept override {
        return ::DeviceCapabilitiesA(device, port, static_cast<WORD>(capability), output, nullptr);
    }
};

class WinspoolCapabilities final : public PrinterCapabilities {
public:
    explicit WinspoolCapabilities(Heap& heap) noexcept : heap_(heap) {}

    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                     char* output, std::uint32_t output_entries) noexcept override {
        return bounded_query(spooler_, heap_, device, port, capability, output, output_entries);
    }

private:
    Winspool spooler_;
    Heap& heap_;
};

// Wine's spooler crashes, or answers no forms, when several threads make
// their first queries of a printer at once, also once other printers have
// answered in the process: one export call asks it at a time. Made and
// deleted with the module's other statics, at load and unload.
CriticalSectionLock spooler_lock;

struct SpoolerCall {
    Heap& heap;
    PrinterUse use;
    void* context;
    bool answer;
};

void ask_spooler(void* argument) noexcept {
    auto& call = *static_cast<SpoolerCall*>(argument);
    WinspoolCapabilities spooler(call.heap);
    call.answer = call.use(spooler, call.context);
}

// A fault inside the spooler that the host catches ends the call here.
void give_up_lock(void*) noexcept {
    spooler_lock.unlock();
}

}  // namespace

bool with_system_printer_capabilities(Heap& heap, PrinterUse use, void* context) noexcept {
    SpoolerCall call{heap, use, context, false};
    spooler_lock.lock();
    call_with_unwind_guard(ask_spooler, give_up_lock, &call);
    spooler_lock.unlock();
    return call.answer;
}

}  // namespace parvello
