// The spooler's capability query of one export call, through winspool.
#pragma once

#include <cstdint>

#include "base/heap.h"
#include "platform/printer_capabilities.h"

namespace parvello {

// The last count of a list the spooler gave one export call.
struct SpoolerCount {
    const char* device = nullptr;
    const char* port = nullptr;
    PaperCapability capability = PaperCapability::paper_names;
    std::int32_t entries = -1;
    bool known = false;
};

// The system's query for one export call. It holds the spooler's lock from
// its first query to its end, so one export call asks the spooler at a
// time (see the lock), and a call that asks nothing waits for no one. A
// fault inside the spooler that the host catches, unwinding past the call,
// gives the lock back on the way. A count asked again within the call (the
// bound's count before a fill, after the catalogue's count of the same
// list) is the one the spooler gave: the lock is held throughout, and a
// count asked again would be no nearer the fill.
class SystemPrinter final : public PrinterCapabilities {
public:
    explicit SystemPrinter(Heap& heap) noexcept;
    ~SystemPrinter();
    SystemPrinter(const SystemPrinter&) = delete;
    SystemPrinter& operator=(const SystemPrinter&) = delete;

    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                     char* output, std::uint32_t output_entries) noexcept override;

    // Gives the lock back, once.
    void give_back() noexcept;

private:
    bool held_ = false;
    Heap& heap_;
    SpoolerCount last_count_;
};

}  // namespace parvello
