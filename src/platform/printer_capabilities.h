// The printer spooler's capability query.
#pragma once

#include <cstdint>

namespace parvello {

constexpr std::uint16_t DC_PAPERS = 2;
constexpr std::uint16_t DC_PAPERSIZE = 3;
constexpr std::uint16_t DC_PAPERNAMES = 16;

class PrinterCapabilities {
public:
    // DeviceCapabilitiesA with a null device mode. A non-null output has
    // room for output_entries entries of the capability, and an
    // implementation writes no more than that, whatever the printer says.
    virtual std::int32_t DeviceCapabilitiesA(const char* device, const char* port,
                                             std::uint16_t capability, char* output,
                                             std::uint32_t output_entries) noexcept = 0;

protected:
    ~PrinterCapabilities() = default;
};

PrinterCapabilities& system_printer_capabilities() noexcept;

}  // namespace parvello
