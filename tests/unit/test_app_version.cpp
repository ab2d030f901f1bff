/*
 * Checks how app_version reads a file's four version numbers, using a scripted VersionInfo and a
 * FailingHeap that counts and refuses allocations. The path goes in, a size comes back, a block of
 * that size is allocated and filled, and the root record is looked up in it. A test sets the
 * fake's answers before the call, because the fake acts on them as it is called; afterwards its
 * logs tell which calls were made and with what.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "failing_heap.h"
#include "host_queries/host_queries.h"

namespace parvello {
namespace {

using testing::FailingHeap;

// Serves one version block: the root record at root_offset, the root
// length it reports, and a log of what it was handed.
class FakeVersionInfo final : public VersionInfo {
public:
    std::uint32_t size = 200;
    std::uint32_t handle = 0xC0FFEE11;
    int read_answer = 1;
    int query_answer = 1;
    std::uint32_t root_offset = 40;
    std::uint32_t root_length = 52;
    const void* root_elsewhere = nullptr;  // a root outside the block, when set
    // The last two words carry the parts, high half first: 0x00040047 gives 4 and 0x47 = 71,
    // 0x012C000C gives 300 and 12.
    FixedFileInfo record{0xFEEF04BD, 0x10000, 0x00040047, 0x012C000C};

    // One letter for each call in the order made, so a full run reads SGQ.
    std::string calls;
    std::string paths;
    std::uint32_t handle_read = 0, size_read = 0;
    const void* block_read = nullptr;
    const void* block_queried = nullptr;
    std::string sub_block;

    std::uint32_t GetFileVersionInfoSizeA(const char* path, VersionHandle* handle_slot) noexcept override {
        calls += 'S';
        paths += path;
        handle_slot->set_value(handle);
        return size;
    }
    int GetFileVersionInfoA(const char* path, VersionHandle& handle_given, std::uint32_t bytes,
                            void* block) noexcept override {
        calls += 'G';
        paths += path;
        handle_read = handle_given.value();
        size_read = bytes;
        block_read = block;
        if (!read_answer) return 0;
        // The whole block is written, so a smaller block shows under the sanitizer.
        std::memset(block, 0x5A, bytes);
        // The record is planted only where it fits whole: at offset 40 it needs 56 bytes, so a
        // block of 48 keeps just the filler.
        if (root_offset + sizeof record <= bytes)
            std::memcpy(static_cast<unsigned char*>(block) + root_offset, &record, sizeof record);
        return 1;
    }
    int VerQueryValueA(const void* block, const char* name, void** location,
                       std::uint32_t* length) noexcept override {
        calls += 'Q';
        block_queried = block;
        sub_block = name;
        if (!query_answer) return 0;
        *location = root_elsewhere ? const_cast<void*>(root_elsewhere)
                                   : static_cast<unsigned char*>(const_cast<void*>(block)) + root_offset;
        *length = root_length;
        return 1;
    }
};

// 0xBEEF is none of the parts expected in these tests, so it marks a slot that was not written.
struct Slots {
    std::uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
};

struct VersionFixture {
    FakeVersionInfo version;
    FailingHeap heap;
    Slots slots;
    std::int32_t run(const char* path = "C:\\Apps\\editor.exe") {
        return app_version(version, heap, path, &slots.part[0], &slots.part[1], &slots.part[2], &slots.part[3]);
    }
};

TEST(AppVersion, WritesTheFourPartsOfTheFixedRecord) {
    VersionFixture f;
    EXPECT_EQ(f.run(), 1);
    EXPECT_EQ(f.slots.part[0], 4);
    EXPECT_EQ(f.slots.part[1], 71);
    EXPECT_EQ(f.slots.part[2], 300);
    EXPECT_EQ(f.slots.part[3], 12);
    EXPECT_EQ(f.version.calls, "SGQ");
    // Paths are logged without a separator; the text twice means both the size call and the read
    // got it.
    EXPECT_EQ(f.version.paths, "C:\\Apps\\editor.exeC:\\Apps\\editor.exe");
    EXPECT_EQ(f.version.sub_block, "\\");
    EXPECT_EQ(f.version.block_queried, f.version.block_read);
    EXPECT_EQ(f.heap.allocations(), 1);
    EXPECT_EQ(f.heap.held(), 0);
}

// Only the hand-over is checked here, not the answer. Handle 0 is passed on like any other, and
// size 16 just holds the record at offset 0.
TEST(AppVersion, HandsOnTheHandleAndTheExactSize) {
    for (std::uint32_t handle : {0u, 0xFFFFFFFFu, 0x80000001u}) {
        for (std::uint32_t size : {16u, 92u, 4097u}) {
            VersionFixture f;
            f.version.handle = handle;
            f.version.size = size;
            f.version.root_offset = 0;
            f.run();
            EXPECT_EQ(f.version.handle_read, handle) << handle << " " << size;
            EXPECT_EQ(f.version.size_read, size) << handle << " " << size;
        }
    }
}

// Halves with the top bit set must come out unsigned: 0x80017FFF gives 0x8001 and 0x7FFF.
TEST(AppVersion, EachSlotTakesExactlyItsHalfWord) {
    struct Case {
        std::uint32_t ms, ls;
        std::uint16_t parts[4];
    } cases[] = {
        {0xFFFF0000, 0x0000FFFF, {65535, 0, 0, 65535}},
        {0, 0, {0, 0, 0, 0}},
        {0xFFFFFFFF, 0x80017FFF, {65535, 65535, 0x8001, 0x7FFF}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        VersionFixture f;
        f.version.record.dwFileVersionMS = cases[i].ms;
        f.version.record.dwFileVersionLS = cases[i].ls;
        EXPECT_EQ(f.run(), 1) << i;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(f.slots.part[p], cases[i].parts[p]) << i << " part " << p;
    }
}

// Up to the read, a failure answers 0. Once the block has been read the answer is 1, even when the
// root record is missing, short or misplaced and no slot is written. A refused allocation still
// counts as one.
TEST(AppVersion, FailuresLeaveTheSlotsAndReleaseTheBlock) {
    // Zeros, so that parts taken from here would overwrite 0xBEEF and be noticed.
    static const unsigned char outside[64] = {};
    struct Case {
        const char* what;
        void (*set_up)(VersionFixture&);
        std::int32_t answer;
        long allocations;
        const char* calls;
    } cases[] = {
        {"no version information", [](VersionFixture& f) { f.version.size = 0; }, 0, 0, "S"},
        {"no memory", [](VersionFixture& f) { f.heap.fail_all(); }, 0, 1, "S"},
        {"read fails", [](VersionFixture& f) { f.version.read_answer = 0; }, 0, 1, "SG"},
        {"no root record", [](VersionFixture& f) { f.version.query_answer = 0; }, 1, 1, "SGQ"},
        {"root of no bytes", [](VersionFixture& f) { f.version.root_length = 0; }, 1, 1, "SGQ"},
        {"root without the version words", [](VersionFixture& f) { f.version.root_length = 15; }, 1, 1, "SGQ"},
        {"root past the block's end",
         [](VersionFixture& f) {
             // The root reports 52 bytes, but only 48 - 40 = 8 lie inside the block, fewer than
             // the 16 that reach the end of the version words.
             f.version.size = 48;
             f.version.root_offset = 40;
         },
         1, 1, "SGQ"},
        {"block smaller than the version words",
         [](VersionFixture& f) {
             f.version.size = 12;
             f.version.root_offset = 0;
         },
         1, 1, "SGQ"},
        {"root outside the block", [](VersionFixture& f) { f.version.root_elsewhere = outside; }, 1, 1, "SGQ"},
    };
    for (const Case& c : cases) {
        VersionFixture f;
        c.set_up(f);
        EXPECT_EQ(f.run(), c.answer) << c.what;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(f.slots.part[p], 0xBEEF) << c.what << " part " << p;
        EXPECT_EQ(f.heap.allocations(), c.allocations) << c.what;
        EXPECT_EQ(f.heap.held(), 0) << c.what;
        EXPECT_EQ(f.version.calls, c.calls) << c.what;
    }
}

TEST(AppVersion, ReadsTheVersionWordsAtTheVeryEndOfTheBlock) {
    VersionFixture f;
    // 40 + 16 = 56, so the last version word ends with the block; a bounds check off by one would
    // refuse it.
    f.version.size = 56;
    f.version.root_offset = 40;
    f.version.root_length = 16;
    // The first two words are 0 here, and the parts are still written.
    f.version.record = {0, 0, 0x00010002, 0x00030004};
    EXPECT_EQ(f.run(), 1);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(f.slots.part[p], p + 1) << p;
}

TEST(AppVersion, WritesOnlyTheTwoBytesOfEachSlot) {
    VersionFixture f;
    alignas(8) unsigned char wide[16];
    std::memset(wide, 0xAA, sizeof wide);
    auto at = [&](int offset) { return reinterpret_cast<std::uint16_t*>(wide + offset); };
    EXPECT_EQ(app_version(f.version, f.heap, "x", at(2), at(6), at(10), at(14)), 1);
    // Low byte first: 300 is 0x012C, stored as 0x2C, 1.
    const unsigned char expected[16] = {0xAA, 0xAA, 4, 0, 0xAA, 0xAA, 71, 0, 0xAA, 0xAA, 0x2C, 1, 0xAA, 0xAA, 12, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(wide[i], expected[i]) << "byte " << i;
}

// The parts are written in the order of the arguments, so the last one to name a variable wins: in
// the second call the third part, 300, replaces 4 and the fourth, 12, replaces 71.
TEST(AppVersion, CoincidingSlotsHoldThePartWrittenLast) {
    VersionFixture f;
    std::uint16_t one = 0xBEEF, other = 0xBEEF;
    EXPECT_EQ(app_version(f.version, f.heap, "x", &one, &one, &one, &one), 1);
    EXPECT_EQ(one, 12);
    EXPECT_EQ(app_version(f.version, f.heap, "x", &one, &other, &one, &other), 1);
    EXPECT_EQ(one, 300);
    EXPECT_EQ(other, 12);
}

// A null slot is a part not wanted: the others are written, the answer is
// the same. Every choice of null slots, all four included.
TEST(AppVersion, NullSlotsAreSkipped) {
    const std::uint16_t parts[4] = {4, 71, 300, 12};
    for (int nulls = 0; nulls < 16; ++nulls) {
        VersionFixture f;
        std::uint16_t* slot[4];
        // Bit p of nulls drops slot p: 5 drops slots 0 and 2, leaving 71 and 12 to be written.
        for (int p = 0; p < 4; ++p) slot[p] = (nulls >> p) & 1 ? nullptr : &f.slots.part[p];
        EXPECT_EQ(app_version(f.version, f.heap, "x", slot[0], slot[1], slot[2], slot[3]), 1) << nulls;
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(f.slots.part[p], slot[p] ? parts[p] : 0xBEEF) << nulls << " part " << p;
        EXPECT_EQ(f.heap.held(), 0) << nulls;
    }
}

// A null path is refused before the size call and before any allocation.
TEST(AppVersion, ANullPathAsksNothing) {
    VersionFixture f;
    EXPECT_EQ(app_version(f.version, f.heap, nullptr, &f.slots.part[0], nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(f.version.calls, "");
    EXPECT_EQ(f.slots.part[0], 0xBEEF);
    EXPECT_EQ(f.heap.allocations(), 0);
}

}  // namespace
}  // namespace parvello
