// The printer capability query over CUPS: the forms of the printer's PPD,
// read as the spooler's PostScript driver reads them, from one request to
// the scheduler for the whole export call. The port is not needed to find
// a printer and is ignored.
#include "platform/printer_capabilities.h"

#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"
#include "formats/ppd_numbers.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/printer_capabilities_linux.h"

namespace parvello {

bool CupsCapabilities::load(const char* device) noexcept {
    if (device_ && device && std::strcmp(device_, device) == 0) return loaded_;
    device_ = device;
    // Reading the PPD keeps to the deadline of fetching it.
    double deadline = monotonic_seconds() + timeout_;
    ReadingCheck before_deadline{[](void* at) noexcept { return monotonic_seconds() < *static_cast<double*>(at); },
                                 &deadline};
    loaded_ = fetch_ppd(cups_, sockets_, device, timeout_, text_) && forms_.read(text_.data(), text_.size(), before_deadline);
    return loaded_;
}

std::int32_t CupsCapabilities::DeviceCapabilitiesA(const char* device, const char*, PaperCapability capability,
                                                   char* output, std::uint32_t output_entries) noexcept {
    if (!load(device)) return -1;
    std::size_t count = forms_.count();
    if (!output) return static_cast<std::int32_t>(count);
    std::size_t entries = count < output_entries ? count : output_entries;
    for (std::size_t k = 0; k < entries; ++k) {
        const PpdForm& form = forms_.form(k);
        switch (capability) {  // GCOVR_EXCL_BR_LINE: no capability but those named below
        case PaperCapability::paper_names:
            forms_.write_name(k, output + k * paper_name_bytes, paper_name_bytes);
            break;
        case PaperCapability::paper_size: {
            auto* size = reinterpret_cast<unsigned char*>(output + k * paper_size_bytes);
            write_le32(size, static_cast<std::uint32_t>(tenths_from_points(form.width)));
            write_le32(size + 4, static_cast<std::uint32_t>(tenths_from_points(form.height)));
            break;
        }
        case PaperCapability::paper_codes:
            write_le16(reinterpret_cast<unsigned char*>(output + k * paper_code_bytes), form.code);
            break;
        }
    }
    return static_cast<std::int32_t>(entries);
}

SystemPrinter::SystemPrinter(Heap& heap) noexcept
    : CupsCapabilities(heap, system_cups_calls(), cups_timeout_setting()) {}

}  // namespace parvello
