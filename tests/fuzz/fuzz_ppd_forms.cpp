// libFuzzer target: any bytes as a PPD's text in memory, through the paper
// form reader and what it hands out afterwards. Beside the sanitizers'
// findings, these abort: a reading that fails with memory to spare; a form
// without both an invocation and a size, or whose keyword or name lies
// outside the text; a name entry left unwritten, unterminated while shorter
// than its capacity, or cut inside a UTF-8 sequence; a reading given up
// without asking, or asked and not given up; memory held after a reading
// beyond its forms, or after the reader. Each allocation of the reading
// fails in turn too, and then the reading fails and holds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "failing_heap.h"
#include "formats/ppd_forms.h"
#include "platform/printer_capabilities.h"

namespace {

using parvello::PpdForms;
using parvello::PpdText;

bool inside(PpdText part, std::size_t size) {
    return part.at <= size && part.length <= size - part.at;
}

// Whole UTF-8 sequences only: a lead byte and as many continuation bytes
// as it announces.
bool whole_utf8(const unsigned char* text, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        unsigned char lead = text[i];
        std::size_t bytes = lead < 0x80             ? 1
                            : (lead & 0xE0) == 0xC0 ? 2
                            : (lead & 0xF0) == 0xE0 ? 3
                            : (lead & 0xF8) == 0xF0 ? 4
                                                    : 0;
        if (!bytes || bytes > length - i) return false;
        for (std::size_t j = 1; j < bytes; ++j)
            if ((text[i + j] & 0xC0) != 0x80) return false;
        i += bytes;
    }
    return true;
}

void check_name(const PpdForms& reader, std::size_t k, std::size_t capacity) {
    // An entry of exactly its capacity, so that a write past it is caught, and
    // filled with a byte no name holds, so that one left unwritten shows.
    std::unique_ptr<unsigned char[]> entry(new unsigned char[capacity ? capacity : 1]);
    std::memset(entry.get(), 0xFF, capacity);
    reader.write_name(k, reinterpret_cast<char*>(entry.get()), capacity);
    const void* end = std::memchr(entry.get(), 0, capacity);
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - entry.get()) : capacity;
    if (!whole_utf8(entry.get(), length)) std::abort();
}

void check_forms(const PpdForms& reader, std::size_t size) {
    for (std::size_t k = 0; k < reader.count(); ++k) {
        const parvello::PpdForm& form = reader.form(k);
        if (!form.invocation || !form.dimension || form.keyword.length == 0) std::abort();
        if (!inside(form.keyword, size) || !inside(form.name, size)) std::abort();
        for (std::size_t capacity : {parvello::paper_name_bytes, std::size_t{5}, std::size_t{1}, std::size_t{0}})
            check_name(reader, k, capacity);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    parvello::testing::FailingHeap heap;
    long allocations = 0;
    {
        PpdForms reader(heap);
        if (!reader.read(text, size)) std::abort();
        allocations = heap.allocations();
        if (heap.held() > 1) std::abort();  // the forms; the index is gone
        check_forms(reader, size);

        // Read again, by the same reader, with a check that gives up when asked.
        bool asked = false;
        parvello::ReadingCheck give_up{[](void* context) noexcept {
                                           *static_cast<bool*>(context) = true;
                                           return false;
                                       },
                                       &asked};
        bool read = reader.read(text, size, give_up);
        if (read == asked || heap.held() > 1) std::abort();
        if (!read && (reader.count() != 0 || heap.held() != 0)) std::abort();
    }
    if (heap.held() != 0) std::abort();

    for (long nth = 1; nth <= allocations; ++nth) {
        {
            PpdForms reader(heap);
            heap.fail_allocation(nth);
            if (reader.read(text, size) || reader.count() != 0) std::abort();
        }
        if (heap.held() != 0) std::abort();
    }
    return 0;
}
