#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "failing_heap.h"
#include "base/text_builder.h"
#include "platform/bounded_capabilities.h"
#include "printing/paper_catalogue.h"

namespace parvello {
namespace {

using testing::FailingHeap;

// A spooler whose three lists may disagree in length, as some drivers'
// do; a fill writes its whole list, like DeviceCapabilitiesA. Entry k of a
// list is filled with the byte 'a' + k.
struct DisagreeingSpooler final : UnboundedCapabilities {
    std::int32_t names = 0, sizes = 0, codes = 0;
    std::int32_t count_answer_override = 0;  // nonzero: every count query answers this
    int fills = 0;

    std::int32_t length(PaperCapability capability) const {
        switch (capability) {
        case PaperCapability::paper_names: return names;
        case PaperCapability::paper_size: return sizes;
        case PaperCapability::paper_codes: return codes;
        }
        return -1;
    }
    std::int32_t query(const char*, const char*, PaperCapability capability, char* output) noexcept override {
        if (!output) return count_answer_override ? count_answer_override : length(capability);
        ++fills;
        std::size_t entry = entry_bytes(capability);
        for (std::int32_t k = 0; k < length(capability); ++k)
            std::memset(output + static_cast<std::size_t>(k) * entry, 'a' + k, entry);
        return length(capability);
    }
};

// The Windows adapter's shape: the catalogue's capacity kept over the spooler.
struct BoundedAdapter final : PrinterCapabilities {
    DisagreeingSpooler& spooler;
    Heap& heap;
    BoundedAdapter(DisagreeingSpooler& s, Heap& h) : spooler(s), heap(h) {}
    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability,
                                     char* output, std::uint32_t output_entries) noexcept override {
        return bounded_query(spooler, heap, device, port, capability, output, output_entries);
    }
};

constexpr char guard = '#';

TEST(BoundedCapabilities, KeepsEveryListWithinTheCapacity) {
    struct Case {
        std::int32_t list;
        std::uint32_t capacity;
        std::int32_t answer;
        long allocations;  // a block of its own only for a longer list
    };
    const Case cases[] = {{0, 0, 0, 0}, {2, 3, 2, 0}, {3, 3, 3, 0}, {4, 2, 4, 1}, {40, 1, 40, 1}, {5, 0, 5, 1}};
    for (PaperCapability capability :
         {PaperCapability::paper_names, PaperCapability::paper_size, PaperCapability::paper_codes}) {
        for (const Case& c : cases) {
            DisagreeingSpooler spooler;
            spooler.names = spooler.sizes = spooler.codes = c.list;
            FailingHeap heap;
            std::size_t entry = entry_bytes(capability);
            std::vector<char> out((c.capacity + 1) * entry, guard);
            std::int32_t answer =
                bounded_query(spooler, heap, "P", "", capability, out.data(), c.capacity);
            std::string what = "list " + std::to_string(c.list) + ", capacity " + std::to_string(c.capacity) +
                               ", capability " + std::to_string(static_cast<int>(capability));
            EXPECT_EQ(answer, c.answer) << what;
            EXPECT_EQ(heap.allocations(), c.allocations) << what;
            EXPECT_EQ(heap.held(), 0) << what;
            for (std::uint32_t k = 0; k <= c.capacity; ++k) {
                char expected = k < c.capacity && static_cast<std::int32_t>(k) < c.list ? static_cast<char>('a' + k) : guard;
                EXPECT_EQ(out[k * entry], expected) << what << ", entry " << k;
                EXPECT_EQ(out[k * entry + entry - 1], expected) << what << ", entry " << k;
            }
        }
    }
}

TEST(BoundedCapabilities, PassesTheSpoolersFailureAndLeavesTheOutputAlone) {
    DisagreeingSpooler spooler;
    spooler.count_answer_override = -1;
    FailingHeap heap;
    std::array<char, 8> out;
    out.fill(guard);
    EXPECT_EQ(bounded_query(spooler, heap, "P", "", PaperCapability::paper_size, out.data(), 1), -1);
    EXPECT_EQ(spooler.fills, 0);
    EXPECT_EQ(std::string(out.data(), out.size()), std::string(8, guard));
    EXPECT_EQ(bounded_query(spooler, heap, "P", "", PaperCapability::paper_size, nullptr, 0), -1);
}

TEST(BoundedCapabilities, SaysSoWhenTheLongerListsBlockCannotBeHad) {
    DisagreeingSpooler spooler;
    spooler.codes = 9;
    FailingHeap heap;
    heap.fail_all();
    std::array<char, 4> out;
    out.fill(guard);
    EXPECT_EQ(bounded_query(spooler, heap, "P", "", PaperCapability::paper_codes, out.data(), 2),
              no_memory_for_capability);
    EXPECT_EQ(spooler.fills, 0);
    EXPECT_EQ(std::string(out.data(), out.size()), std::string(4, guard));
}

// Through the catalogue: the sizes and codes lists are longer than the
// names it counted. Whichever allocation fails, the text is the whole list
// or none at all, never lines of empty forms.
TEST(BoundedCapabilities, CatalogueGivesTheWholeListOrNoneWhicheverAllocationFails) {
    DisagreeingSpooler spooler;
    spooler.names = 2;
    spooler.sizes = 5;
    spooler.codes = 3;
    auto build = [&](FailingHeap& heap) {
        BoundedAdapter printer(spooler, heap);
        TextBuilder text(heap);
        bool built = build_paper_details(printer, "P", "", text);
        return std::make_pair(built, std::string(text.data() ? text.data() : "", text.size()));
    };
    FailingHeap sound;
    auto [built, whole] = build(sound);
    ASSERT_TRUE(built);
    // Names of 64 'a' and 'b' bytes, sizes of 0x61616161 and 0x62626262, codes 0x6161 and 0x6262.
    EXPECT_EQ(whole, std::string(64, 'a') + "\t1633771873\t1633771873\t24929\n" + std::string(64, 'b') +
                         "\t1650614882\t1650614882\t25186\n");
    long allocations = sound.allocations();
    EXPECT_EQ(allocations, 6);  // three scratch lists, two longer lists, the text

    for (long nth = 1; nth <= allocations; ++nth) {
        FailingHeap heap;
        heap.fail_allocation(nth);
        auto [failed_built, text] = build(heap);
        EXPECT_FALSE(failed_built) << "allocation " << nth << " failing";
        EXPECT_EQ(heap.held(), 0) << "allocation " << nth << " failing";
    }
}

}  // namespace
}  // namespace parvello
