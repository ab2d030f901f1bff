// The printer spooler's capability query, through winspool.
#include <windows.h>

#include <type_traits>

#include "platform/bounded_capabilities.h"
#include "platform/windows/printer_capabilities_windows.h"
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

// Wine's spooler crashes, or answers no forms, when several threads make a
// process's first queries at once: one export call asks it at a time.
constinit SleepingLock spooler_lock;
static_assert(std::is_trivially_destructible_v<SleepingLock>);

}  // namespace

SystemPrinter::SystemPrinter(Heap& heap) noexcept : one_call_at_a_time_(spooler_lock), heap_(heap) {}

std::int32_t SystemPrinter::DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                                char* output, std::uint32_t output_entries) noexcept {
    Winspool spooler;
    return bounded_query(spooler, heap_, device, port, capability, output, output_entries);
}

}  // namespace parvello
