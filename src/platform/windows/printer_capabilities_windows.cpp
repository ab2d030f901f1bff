// The printer spooler's capability query, through winspool.
// Ahead of <windows.h>, whose macros of the same names would break its constants.
#include "platform/printer_capabilities.h"

#include <windows.h>

#include <cstring>

#include "platform/heap.h"

namespace parvello {

namespace {

std::size_t entry_bytes(std::uint16_t capability) noexcept {
    switch (capability) {
    case DC_PAPERNAMES: return 64;
    case DC_PAPERSIZE: return sizeof(POINT);
    case DC_PAPERS: return sizeof(WORD);
    default: return 0;
    }
}

class WinspoolCapabilities final : public PrinterCapabilities {
public:
    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, std::uint16_t capability,
                                     char* output, std::uint32_t output_entries) noexcept override {
        if (!output) return ::DeviceCapabilitiesA(device, port, capability, nullptr, nullptr);
        std::size_t entry = entry_bytes(capability);
        if (!entry) return -1;

        // The query takes no length: a list longer than the room (a driver
        // whose lists disagree in length) goes through a buffer of its own size.
        int entries = ::DeviceCapabilitiesA(device, port, capability, nullptr, nullptr);
        if (entries < 0) return entries;
        if (static_cast<std::uint32_t>(entries) <= output_entries)
            return ::DeviceCapabilitiesA(device, port, capability, output, nullptr);
        if (static_cast<std::size_t>(entries) > SIZE_MAX / entry) return -1;

        HeapBlock whole(system_heap(), static_cast<std::size_t>(entries) * entry);
        if (!whole) return -1;
        whole.clear();
        int answer = ::DeviceCapabilitiesA(device, port, capability, reinterpret_cast<char*>(whole.data()),
                                            nullptr);
        std::memcpy(output, whole.data(), output_entries * entry);
        return answer;
    }
};

}  // namespace

PrinterCapabilities& system_printer_capabilities() noexcept {
    static WinspoolCapabilities capabilities;
    return capabilities;
}

}  // namespace parvello
