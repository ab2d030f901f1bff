// The printer spooler's capability query.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parvello {

// The capabilities the catalogue asks, by the values of DeviceCapabilitiesA.
enum class PaperCapability : std::uint16_t {
    paper_codes = 2,   // DC_PAPERS: one 16-bit code per form
    paper_size = 3,    // DC_PAPERSIZE: width and height per form, signed 32-bit, tenths of a millimetre
    paper_names = 16,  // DC_PAPERNAMES: one 64-byte name per form
};

// The bytes of one entry of each list.
constexpr std::size_t paper_name_bytes = 64;
constexpr std::size_t paper_size_bytes = 8;
constexpr std::size_t paper_code_bytes = 2;

constexpr std::size_t entry_bytes(PaperCapability capability) noexcept {
    switch (capability) {  // GCOVR_EXCL_BR_LINE: no capability but those named below
    case PaperCapability::paper_names: return paper_name_bytes;
    case PaperCapability::paper_size: return paper_size_bytes;
    case PaperCapability::paper_codes: return paper_code_bytes;
    }
    return 0;  // GCOVR_EXCL_LINE: no capability but those named above
}

// A fill step's answer when the adapter needed memory it could not have:
// the list is then not there, and the catalogue's text must not be built.
// The spooler's own failure answer, -1, says nothing of the kind.
constexpr std::int32_t no_memory_for_capability = INT32_MIN;

class PrinterCapabilities {
public:
    // DeviceCapabilitiesA with a null device mode. A non-null output has
    // capacity for output_entries entries of the capability, and an
    // implementation writes no more than that, whatever the printer says.
    virtual std::int32_t DeviceCapabilitiesA(const char* device, const char* port,
                                             PaperCapability capability, char* output,
                                             std::uint32_t output_entries) noexcept = 0;

protected:
    ~PrinterCapabilities() = default;
};

}  // namespace parvello
