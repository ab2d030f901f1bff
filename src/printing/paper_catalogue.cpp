#include "printing/paper_catalogue.h"

#include <cstdint>
#include <cstring>

#include "base/little_endian.h"
#include "base/text_span.h"

namespace parvello {

namespace {

// Three tabs, a line feed, two signed 32-bit numbers and one 16-bit code.
constexpr std::size_t detail_number_bytes = 4 + 11 + 11 + 5;

// A scratch list of count entries, zero-filled so that whatever the
// platform leaves unwritten reads as an empty name or a zero.
class ScratchList {
public:
    ScratchList(Heap& heap, std::int32_t count, std::size_t entry_bytes) noexcept
        : block_(heap, array_bytes(static_cast<std::size_t>(count), entry_bytes)) {
        if (block_) block_.clear();
    }
    explicit operator bool() const noexcept { return static_cast<bool>(block_); }
    unsigned char* bytes() const noexcept { return block_.data(); }

private:
    HeapBlock block_;
};

std::size_t name_length(const unsigned char* entry) noexcept {
    return fixed_field_length(entry, paper_name_bytes);
}

// A name as one field of one line: every C0 control byte, the tab and the
// line feed among them, becomes a space, so that no name can start a field
// or a line of its own.
void append_name(TextBuilder& text, const unsigned char* entry) noexcept {
    std::size_t length = name_length(entry);
    char* name = text.extend(length);
    if (!name) return;  // GCOVR_EXCL_BR_LINE: the callers reserve the text for every name first
    for (std::size_t i = 0; i < length; ++i) name[i] = entry[i] < 0x20 ? ' ' : static_cast<char>(entry[i]);
}

std::size_t names_length(const unsigned char* names, std::int32_t count) noexcept {
    std::size_t total = 0;
    for (std::int32_t k = 0; k < count; ++k) total += name_length(names + k * paper_name_bytes);
    return total;
}

// A null device names no printer, and the spooler is not asked: Wine's ends
// the process for one.
std::int32_t paper_count(PrinterCapabilities& printer, const char* device, const char* port) noexcept {
    if (!device) return -1;
    return printer.DeviceCapabilitiesA(device, port, PaperCapability::paper_names, nullptr, 0);
}

// A fill step: asks for the list into list, and answers whether it is
// there. The query's answer is not the number of entries written (entries
// left unwritten read as zero), but a negative one says that the list is
// not there: the spooler's failure, or an adapter out of memory. Then there
// is no text to build, rather than N blank forms.
bool list_given(PrinterCapabilities& printer, const char* device, const char* port, PaperCapability capability,
                const ScratchList& list, std::int32_t count) noexcept {
    auto* output = reinterpret_cast<char*>(list.bytes());
    return printer.DeviceCapabilitiesA(device, port, capability, output, static_cast<std::uint32_t>(count)) >= 0;
}

}  // namespace

bool build_paper_names(PrinterCapabilities& printer, const char* device, const char* port,
                       TextBuilder& text) noexcept {
    Heap& heap = text.heap();
    std::int32_t count = paper_count(printer, device, port);
    if (count < 0) return true;
    ScratchList names(heap, count, paper_name_bytes);
    if (!names) return false;
    if (!list_given(printer, device, port, PaperCapability::paper_names, names, count)) return false;

    if (count == 0) return true;
    if (!text.reserve(names_length(names.bytes(), count) + static_cast<std::size_t>(count))) return false;
    for (std::int32_t k = 0; k < count; ++k) {
        append_name(text, names.bytes() + k * paper_name_bytes);
        text.append('\n');
    }
    return !text.failed();
}

bool build_paper_details(PrinterCapabilities& printer, const char* device, const char* port,
                         TextBuilder& text) noexcept {
    Heap& heap = text.heap();
    std::int32_t count = paper_count(printer, device, port);
    if (count < 0) return true;
    ScratchList names(heap, count, paper_name_bytes);
    if (!names) return false;
    ScratchList sizes(heap, count, paper_size_bytes);
    if (!sizes) return false;
    ScratchList codes(heap, count, paper_code_bytes);
    if (!codes) return false;
    if (!list_given(printer, device, port, PaperCapability::paper_names, names, count) ||
        !list_given(printer, device, port, PaperCapability::paper_size, sizes, count) ||
        !list_given(printer, device, port, PaperCapability::paper_codes, codes, count))
        return false;

    if (count == 0) return true;
    std::size_t numbers = static_cast<std::size_t>(count) * detail_number_bytes;
    if (!text.reserve(names_length(names.bytes(), count) + numbers)) return false;
    for (std::int32_t k = 0; k < count; ++k) {
        const unsigned char* size = sizes.bytes() + k * paper_size_bytes;
        append_name(text, names.bytes() + k * paper_name_bytes);
        text.append('\t');
        text.append_decimal(static_cast<std::int32_t>(read_le32(size)));
        text.append('\t');
        text.append_decimal(static_cast<std::int32_t>(read_le32(size + 4)));
        text.append('\t');
        text.append_decimal(read_le16(codes.bytes() + k * paper_code_bytes));
        text.append('\n');
    }
    return !text.failed();
}

}  // namespace parvello
