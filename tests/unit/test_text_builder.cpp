// The building blocks under every export: the text builder, heap blocks,
// array sizes and base names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/heap.h"
#include "base/text_builder.h"
#include "base/text_span.h"
#include "failing_heap.h"

namespace parvello {
namespace {

using testing::FailingHeap;

std::string text_of(const TextBuilder& text) {
    return {text.data() ? text.data() : "", text.size()};
}

// Every length the copy takes its own way for, and those around them: each
// appends exactly its bytes after what was there.
TEST(TextBuilder, AppendsEveryLengthWhole) {
    std::string source;
    for (int k = 0; k < 80; ++k) source += static_cast<char>('0' + k % 43);
    for (std::size_t length = 0; length <= 70; ++length) {
        FailingHeap heap;
        {
            TextBuilder text(heap);
            text.append('<');
            text.append(source.data(), length);
            text.append('>');
            // Built by appends: gcc 12's -Wrestrict misreads "<" + std::string.
            std::string expected(1, '<');
            expected.append(source, 0, length).push_back('>');
            EXPECT_EQ(text_of(text), expected) << length;
        }
        EXPECT_EQ(heap.held(), 0) << length;
    }
}

// A failed builder keeps the text it had, takes nothing more, and forgets
// the failure when cleared.
TEST(TextBuilder, AFailureKeepsTheTextAndTakesNothingMore) {
    FailingHeap heap;
    TextBuilder text(heap);
    text.append("ab", 2);
    // More than the address space holds after what is there.
    EXPECT_EQ(text.extend(SIZE_MAX), nullptr);
    EXPECT_TRUE(text.failed());
    text.append('c');
    text.append_decimal(-12);
    EXPECT_EQ(text_of(text), "ab");
    text.clear();
    EXPECT_FALSE(text.failed());
    text.append_decimal(-12);
    EXPECT_EQ(text_of(text), "-12");

    // Memory that runs out fails the builder the same way.
    heap.fail_all();
    TextBuilder none(heap);
    none.append_decimal(12);
    EXPECT_TRUE(none.failed());
    EXPECT_EQ(none.size(), 0u);
}

// A heap that records what it is asked for and gives one small block, for
// a capacity no heap could give: nothing is written into it.
class AskedHeap final : public Heap {
public:
    std::vector<std::size_t> asked;
    void* allocate(std::size_t bytes) noexcept override {
        asked.push_back(bytes);
        return bytes == SIZE_MAX ? nullptr : &block_;
    }
    void release(void*) noexcept override {}

private:
    char block_ = 0;
};

// A capacity asked for that the builder has is no allocation; past half
// the address space it grows to all of it, not to a doubled size that
// wrapped around.
TEST(TextBuilder, GrowsWithoutWrappingAround) {
    AskedHeap heap;
    TextBuilder text(heap);
    ASSERT_TRUE(text.reserve(100));
    EXPECT_TRUE(text.reserve(50));
    EXPECT_EQ(heap.asked, (std::vector<std::size_t>{100}));
    ASSERT_TRUE(text.reserve(SIZE_MAX / 2 + 2));
    EXPECT_FALSE(text.reserve(SIZE_MAX / 2 + 3));
    EXPECT_EQ(heap.asked, (std::vector<std::size_t>{100, SIZE_MAX / 2 + 2, SIZE_MAX}));
}

TEST(HeapBlock, ABlockThatCouldNotBeHadIsEmptyAndClearsNothing) {
    FailingHeap heap;
    heap.fail_all();
    HeapBlock block(heap, 16);
    EXPECT_FALSE(block);
    block.clear();
    EXPECT_EQ(block.data(), nullptr);
}

TEST(ArrayBytes, IsTheProductOrAllTheAddressSpace) {
    const struct {
        std::size_t count, entry, bytes;
    } cases[] = {
        {0, 8, 0},
        {8, 0, 0},
        {3, 8, 24},
        {SIZE_MAX / 8, 8, SIZE_MAX / 8 * 8},
        {SIZE_MAX / 8 + 1, 8, SIZE_MAX},
        {SIZE_MAX, SIZE_MAX, SIZE_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(array_bytes(c.count, c.entry), c.bytes) << c.count << " x " << c.entry;
}

TEST(BaseName, StartsPastTheLastSlash) {
    const struct {
        const char* path;
        std::size_t start;
    } cases[] = {{"", 0}, {"name", 0}, {"/name", 1}, {"a/b/name", 4}, {"a/", 2}, {"/", 1}};
    for (const auto& c : cases) EXPECT_EQ(base_name_start(c.path, std::char_traits<char>::length(c.path)), c.start) << c.path;
}

}  // namespace
}  // namespace parvello
