// The spooler's capability query of one export call, through winspool.
#pragma once

#include <cstdint>

#include "base/heap.h"
#include "platform/printer_capabilities.h"
#include "platform/thread_value.h"

namespace parvello {

// The system's query for one export call. It holds the spooler's lock for
// its life, so one export call asks the spooler at a time (see the lock).
class SystemPrinter final : public PrinterCapabilities {
public:
    explicit SystemPrinter(Heap& heap) noexcept;

    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                     char* output, std::uint32_t output_entries) noexcept override;

private:
    LockGuard one_call_at_a_time_;
    Heap& heap_;
};

}  // namespace parvello
