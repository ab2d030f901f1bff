// The printer spooler's capability query, through winspool.
#include <windows.h>

#include "platform/printer_capabilities.h"

#include <cstring>

#include "platform/heap.h"

namespace parvello {

namespace {

static_assert(paper_size_bytes == sizeof(POINT) && paper_code_bytes == sizeof(WORD));
static_assert(static_cast<WORD>(PaperCapability::paper_names) == DC_PAPERNAMES &&
              static_cast<WORD>(PaperCapability::paper_size) == DC_PAPERSIZE &&
              static_cast<WORD>(PaperCapability::papers) == DC_PAPERS);

WORD system_capability(PaperCapability capability) noexcept {
    return static_cast<WORD>(capability);
}

class WinspoolCapabilities final : public PrinterCapabilities {
public:
    explicit WinspoolCapabilities(Heap& heap) noexcept : heap_(heap) {}

    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                     char* output, std::uint32_t output_entries) noexcept override {
        if (!output) return ::DeviceCapabilitiesA(device, port, system_capability(capability), nullptr, nullptr);
        std::size_t entry = entry_bytes(capability);
        if (!entry) return -1;

        // The query takes no length: a list longer than the room (a driver
        // whose lists disagree in length) goes through a buffer of its own size.
        int entries = ::DeviceCapabilitiesA(device, port, system_capability(capability), nullptr, nullptr);
        if (entries < 0) return entries;
        if (static_cast<std::uint32_t>(entries) <= output_entries)
            return ::DeviceCapabilitiesA(device, port, system_capability(capability), output, nullptr);
        if (static_cast<std::size_t>(entries) > SIZE_MAX / entry) return -1;

        HeapBlock whole(heap_, static_cast<std::size_t>(entries) * entry);
        if (!whole) return -1;
        whole.clear();
        int answer = ::DeviceCapabilitiesA(device, port, system_capability(capability), reinterpret_cast<char*>(whole.data()),
                                            nullptr);
        std::memcpy(output, whole.data(), output_entries * entry);
        return answer;
    }

private:
    Heap& heap_;
};

}  // namespace

bool with_system_printer_capabilities(Heap& heap, PrinterUse use, void* context) noexcept {
    WinspoolCapabilities spooler(heap);
    return use(spooler, context);
}

}  // namespace parvello
