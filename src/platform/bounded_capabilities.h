// The winspool adapter's bound: a spooler's list kept within the capacity the
// catalogue gave it. Portable, so that the native tests reach it.
// DeviceCapabilitiesA takes no length: a fill writes the whole list, and a
// driver whose lists disagree in length writes past a buffer sized by the
// count of another list.
#pragma once

#include <cstdint>

#include "base/heap.h"
#include "platform/printer_capabilities.h"

namespace parvello {

// The spooler's own query: output null asks for the count of that list;
// otherwise the whole list is written to output.
class UnboundedCapabilities {
public:
    virtual std::int32_t query(const char* device, const char* port, PaperCapability capability,
                               char* output) noexcept = 0;

protected:
    ~UnboundedCapabilities() = default;
};

// DeviceCapabilitiesA within output_entries entries: a longer list goes
// through a block of its own size from heap, and only output_entries entries are copied.
// Answers no_memory_for_capability when that block cannot be had; output is
// then left as it was.
std::int32_t bounded_query(UnboundedCapabilities& spooler, Heap& heap, const char* device, const char* port,
                           PaperCapability capability, char* output, std::uint32_t output_entries) noexcept;

}  // namespace parvello
