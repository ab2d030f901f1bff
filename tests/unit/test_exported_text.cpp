/*
 * Checks that ExportedText keeps a text alive for each export on each thread, and that TextBuilder
 * assembles text piece by piece. Both take their memory from a FailingHeap, which counts the
 * blocks held and fails allocations on request, so the tests can check ownership as well as
 * contents. A stored text goes into a slot in the calling thread's set, and the set is freed when
 * the thread ends, by release_thread, or by release_all for every thread at once. When memory runs
 * out, ExportedText answers its shared empty text, while a TextBuilder stays failed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "failing_heap.h"
#include "exports/exported_text.h"
#include "base/hex_text.h"
#include "base/text_builder.h"
#include "platform/linux/threads.h"

namespace parvello {
namespace {

using testing::FailingHeap;

// An ExportedText over real thread-specific data, on a counting heap.
struct TextFixture {
    FailingHeap heap;
    // The callback is what frees a thread's set of slots when that thread ends.
    ThreadLocalValue thread_sets{&ExportedText::release_thread_value};
    PthreadLock lock;
    // Declared last because it is built on the three members above, so it is destroyed before
    // them.
    ExportedText text{heap, thread_sets, lock};

    ~TextFixture() {
        // The test's main thread does not end with the test, so no thread-end call would free its
        // slots. A test may already have made both calls itself, so each must tolerate being
        // repeated.
        text.release_all();
        thread_sets.close();
    }
    // The pointer holds until the same export stores again on the same thread, or the thread's
    // slots are released.
    const char* store(TextExport owner, const std::string& s) { return text.store(owner, s.data(), s.size()); }
};

TEST(ExportedText, KeepsOneTextPerExportOnAThread) {
    TextFixture f;
    const char* hex = f.store(TextExport::dectohex, "000000FF");
    const char* cpu = f.store(TextExport::getcupid, "Vendor-00");
    const char* paper = f.store(TextExport::GetPrinterPaper, "A4\n");
    const char* details = f.store(TextExport::GetPrinterPaperDetails, "A4\t2100\t2970\t9\n");
    // Compared only after all four stores, so a buffer shared between exports would show an
    // overwritten text.
    EXPECT_STREQ(hex, "000000FF");
    EXPECT_STREQ(cpu, "Vendor-00");
    EXPECT_STREQ(paper, "A4\n");
    EXPECT_STREQ(details, "A4\t2100\t2970\t9\n");
    EXPECT_EQ(f.heap.held(), 5) << "one set of slots and a slot for each export";
}

TEST(ExportedText, ANewTextReplacesTheExportsLastOne) {
    TextFixture f;
    f.store(TextExport::dectohex, "00000001");
    const char* second = f.store(TextExport::dectohex, "00000002");
    EXPECT_STREQ(second, "00000002");
    std::string longer(1000, 'x');
    // The std::string operand makes this a comparison of characters, not addresses.
    EXPECT_EQ(f.store(TextExport::dectohex, longer), longer);
    EXPECT_STREQ(f.store(TextExport::dectohex, "short"), "short");

    // Written in place: the slot the export's next text goes to, with capacity
    // for its zero byte; other exports' texts stay.
    const char* cpu = f.store(TextExport::getcupid, "Vendor-01");
    char* capacity = f.text.slot_for(TextExport::dectohex, 2000);
    ASSERT_NE(capacity, nullptr);
    std::memset(capacity, 'z', 2000);
    // A request for 2000 characters must give 2001 writable bytes, so index 2000 is still inside
    // the slot.
    capacity[2000] = '\0';
    EXPECT_EQ(f.text.slot_for(TextExport::dectohex, 8), capacity) << "a shorter text reuses the capacity";
    EXPECT_STREQ(cpu, "Vendor-01");
}

TEST(ExportedText, EmptyTextIsOneSharedZeroByte) {
    TextFixture f;
    const char* empty = ExportedText::empty();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(*empty, '\0');
    EXPECT_EQ(f.text.store(TextExport::getcupid, "", 0), empty);
    // Not even the thread's set of slots is made for an empty text.
    EXPECT_EQ(f.heap.allocations(), 0) << "an empty text needs no memory";
    const char* on_other_thread = nullptr;
    std::thread([&] { on_other_thread = f.text.store(TextExport::dectohex, "", 0); }).join();
    EXPECT_EQ(on_other_thread, empty);
}

TEST(ExportedText, ThreadsKeepTheirOwnTexts) {
    TextFixture f;
    constexpr int thread_count = 16;
    std::atomic<int> mismatches{0};
    std::vector<const char*> addresses(thread_count);
    std::atomic<int> ready{0};
    std::atomic<bool> finish{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            char digits[9] = {};
            // Fills the first eight characters; the ninth stays zero from the initializer and ends
            // the string for strcmp.
            format_hex8(static_cast<std::uint32_t>(t), digits);
            const char* mine = nullptr;
            for (int i = 0; i < 2000; ++i) {
                mine = f.text.store(TextExport::dectohex, digits, 8);
                if (std::strcmp(mine, digits) != 0) ++mismatches;
            }
            addresses[t] = mine;
            // Raised only after the address is written, so once the main thread sees the full
            // count it can read addresses without a race.
            ++ready;
            while (!finish) std::this_thread::yield();
            // By now every thread has done its 2000 stores, so a text overwritten from another
            // thread would show here.
            if (std::strcmp(mine, digits) != 0) ++mismatches;
        });
    while (ready < thread_count) std::this_thread::yield();
    // The main thread has stored nothing, so 16 threads hold 32 blocks. The checks up to finish
    // need all the threads alive: an ended thread's memory is freed, and its address could be
    // handed out again.
    EXPECT_EQ(f.heap.held(), 2 * thread_count) << "a set of slots and one slot on each thread";
    for (int a = 0; a < thread_count; ++a)
        for (int b = a + 1; b < thread_count; ++b) EXPECT_NE(addresses[a], addresses[b]);
    finish = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(ExportedText, AThreadsSlotsGoWhenItEnds) {
    TextFixture f;
    for (int round = 0; round < 200; ++round) {
        std::thread([&] {
            f.store(TextExport::dectohex, "00000001");
            f.store(TextExport::getcupid, "V-1");
            f.store(TextExport::GetPrinterPaper, "A4\n");
            f.store(TextExport::GetPrinterPaperDetails, "A4\t1\t2\t3\n");
        }).join();
    }
    // join returns only after the thread's end callbacks have run, so the count is settled here.
    EXPECT_EQ(f.heap.held(), 0);
}

TEST(ExportedText, ReleaseAllFreesEveryThreadsSlots) {
    TextFixture f;
    std::atomic<int> stored{0};
    std::atomic<bool> finish{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            f.store(TextExport::GetPrinterPaper, "Letter\n");
            ++stored;
            while (!finish) std::this_thread::yield();
        });
    while (stored < 4) std::this_thread::yield();
    // Gives the calling thread a set too, so release_all has five threads' sets to free, four of
    // them belonging to threads still running.
    f.store(TextExport::dectohex, "00000000");
    f.text.release_all();
    f.thread_sets.close();  // as the module does at unload: no thread-end calls after this
    EXPECT_EQ(f.heap.held(), 0);
    finish = true;
    for (auto& thread : threads) thread.join();
    // The threads ended after their sets were freed; closing thread_sets first keeps their ends
    // from releasing the same sets again.
    EXPECT_EQ(f.heap.held(), 0);
}

TEST(ExportedText, ExhaustedMemoryGivesTheEmptyText) {
    TextFixture f;
    // The set of slots, then the slot's capacity.
    for (long nth : {1, 2}) {
        // The count starts afresh here. With nth 1 the set itself fails, so none is kept; with nth
        // 2 the set is made and the slot's capacity fails.
        f.heap.fail_allocation(nth);
        EXPECT_EQ(f.store(TextExport::getcupid, "GenuineX-1"), ExportedText::empty()) << nth;
        f.heap.succeed();
    }
    EXPECT_STREQ(f.store(TextExport::getcupid, "GenuineX-1"), "GenuineX-1");

    // A longer text needs new capacity; without it the answer is empty and
    // the next call still works.
    f.heap.fail_all();
    EXPECT_EQ(f.store(TextExport::getcupid, std::string(100, 'y')), ExportedText::empty());
    // This export has no slot on the thread yet, so even 8 characters need memory. slot_for
    // reports that as null, where store gives the empty text.
    EXPECT_EQ(f.text.slot_for(TextExport::dectohex, 8), nullptr);
    f.heap.succeed();
    EXPECT_EQ(f.store(TextExport::getcupid, std::string(100, 'y')), std::string(100, 'y'));
    f.text.release_thread();
    EXPECT_EQ(f.heap.held(), 0);
    // A thread released again keeps nothing to release.
    f.text.release_thread();
    EXPECT_EQ(f.heap.held(), 0);
}

TEST(TextBuilder, AppendsNumbersAsPrintfDoes) {
    FailingHeap heap;
    TextBuilder text(heap);
    // Past 32 bits too, where the digits are taken in 64-bit steps first.
    for (std::int64_t v : {0LL, 7LL, -1LL, 2147483647LL, -2147483648LL, 65535LL, 4294967295LL, 4294967296LL,
                           -9223372036854775807LL - 1}) {
        // The last value is written as a subtraction because 9223372036854775808 does not fit a
        // long long literal. It also has no positive counterpart in 64 bits, which makes it the
        // edge case for printing the sign.
        text.append_decimal(v);
        text.append(' ');
    }
    ASSERT_FALSE(text.failed());
    EXPECT_EQ(std::string(text.data(), text.size()),
              "0 7 -1 2147483647 -2147483648 65535 4294967295 4294967296 -9223372036854775808 ");
}

// Pieces of every length up to past the inline copies, each at every offset
// a few bytes apart, come out whole and in order.
TEST(TextBuilder, AppendsPiecesOfEveryLength) {
    FailingHeap heap;
    TextBuilder text(heap);
    std::string expected, source;
    // The pattern repeats only every 53 characters, so a piece copied from a slightly wrong offset
    // differs from the expected text. The 200 characters cover the furthest read, offset 7 plus
    // length 150.
    for (int i = 0; i < 200; ++i) source += static_cast<char>('A' + i % 53);
    for (std::size_t length = 0; length <= 150; ++length)
        for (std::size_t from : {0, 1, 7}) {
            text.append(source.data() + from, length);
            expected.append(source, from, length);
        }
    ASSERT_FALSE(text.failed());
    // The 453 pieces add up to 33975 characters, so the builder also has to grow many times over
    // while keeping what it holds.
    EXPECT_EQ(std::string(text.data(), text.size()), expected);
}

TEST(TextBuilder, StaysFailedOnceMemoryRunsOut) {
    FailingHeap heap;
    {
        TextBuilder text(heap);
        text.append(std::string(100, 'a').data(), 100);
        ASSERT_TRUE(text.reserve(200));
        heap.fail_all();
        text.append(std::string(1000, 'b').data(), 1000);
        // With the heap working again, the refusals below can come only from the builder's own
        // failed state.
        heap.succeed();
        // Room is left in the block it has, but a failed text takes nothing more.
        text.append('c');
        text.append("de", 2);
        EXPECT_TRUE(text.failed());
        // The piece that did not fit is left out whole: none of its 1000 characters is counted.
        EXPECT_EQ(text.size(), 100u);
        EXPECT_EQ(text.extend(1), nullptr);
    }
    // Checked outside the block, once the builder's destructor has given its memory back.
    EXPECT_EQ(heap.held(), 0);
}

}  // namespace
}  // namespace parvello
