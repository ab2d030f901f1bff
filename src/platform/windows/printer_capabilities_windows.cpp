// The printer spooler's capability query, through winspool.
#include <windows.h>

#include <type_traits>

#include "platform/bounded_capabilities.h"
#include "platform/printer_capabilities.h"
#include "platform/windows/threads.h"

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

// Wine's spooler crashes, or answers no forms, when several threads make a
// process's first queries at once: one export call asks it at a time.
constinit SleepingLock spooler_lock;
static_assert(std::is_trivially_destructible_v<SleepingLock>);

}  // namespace

bool with_system_printer_capabilities(Heap& heap, PrinterUse use, void* context) noexcept {
    LockGuard one_call_at_a_time(spooler_lock);
    WinspoolCapabilities spooler(heap);
    return use(spooler, context);
}

}  // namespace parvello
