// A printer for tests: serves the capability query from a table of forms
// and records every call it was asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "failing_heap.h"
#include "base/little_endian.h"
#include "platform/printer_capabilities.h"

namespace parvello::testing {

struct Form {
    std::string name;  // up to 64 bytes; 64 are stored without a terminator
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t code = 0;
};

struct CapabilityCall {
    PaperCapability capability;
    bool has_output;
    std::uint32_t output_entries;
    bool output_was_zero;  // every byte of the capacity was zero on entry
    const char* device;
    const char* port;
    long allocations;  // of the heap below, when there is one
};

class TablePrinter final : public PrinterCapabilities {
public:
    std::vector<Form> forms;
    // The Count step's answer; the table's length unless set.
    std::optional<std::int32_t> count;
    // Capabilities whose fill steps write nothing.
    std::vector<PaperCapability> silent;
    // Capabilities whose fill steps write nothing and answer -1.
    std::vector<PaperCapability> failing;
    std::vector<CapabilityCall> calls;
    const FailingHeap* heap = nullptr;

    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                     char* output, std::uint32_t output_entries) noexcept override {
        auto answer = count.value_or(static_cast<std::int32_t>(forms.size()));
        std::size_t entry = entry_bytes(capability);
        bool zero = true;
        if (output)
            zero = std::all_of(output, output + output_entries * entry, [](char c) { return c == 0; });
        calls.push_back({capability, output != nullptr, output_entries, zero, device, port,
                         heap ? heap->allocations() : 0});
        if (output && std::count(failing.begin(), failing.end(), capability)) return -1;
        if (!output || !entry || std::count(silent.begin(), silent.end(), capability)) return answer;

        // As the platform interface promises: never more than the capacity.
        std::size_t written = std::min<std::size_t>(forms.size(), output_entries);
        for (std::size_t k = 0; k < written; ++k) {
            char* slot = output + k * entry;
            auto* bytes = reinterpret_cast<unsigned char*>(slot);
            const Form& f = forms[k];
            switch (capability) {
            case PaperCapability::paper_names:
                std::memcpy(slot, f.name.data(), std::min<std::size_t>(f.name.size() + 1, paper_name_bytes));
                break;
            case PaperCapability::paper_size:
                write_le32(bytes, static_cast<std::uint32_t>(f.width));
                write_le32(bytes + 4, static_cast<std::uint32_t>(f.height));
                break;
            case PaperCapability::paper_codes:
                write_le16(bytes, f.code);
                break;
            }
        }
        return static_cast<std::int32_t>(written);
    }
};

}  // namespace parvello::testing
