// The version reader's bounds on huge and scattered files, and each of its
// file calls failing in turn.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "failing_heap.h"
#include "failing_os_calls.h"
#include "holed_file.h"
#include "peak_heap.h"
#include "pe_builder.h"
#include "platform/linux/byte_sources.h"
#include "platform/linux/version_info_linux.h"
#include "formats/pe_version_reader.h"
#include "temp_dir.h"
#include "version_query.h"

namespace parvello {
namespace {

using testing::Answer;
using testing::FailingOsCalls;
using testing::HoledFile;
using testing::PeakHeap;
using testing::TempDir;
using testing::build_pe;
using testing::query;
using testing::sentinel;

// A sparse file of 4 GB whose resource claims almost all of it: the block
// holds what the root can, no more, and the version is read.
TEST(PeReader, AHugeClaimCostsNoMoreThanTheRootCanHold) {
    TempDir dir;
    std::string file = dir.write_holed("huge.dll", testing::build_huge_claim_pe());
    FailingOsCalls calls;
    PeakHeap heap;
    Answer a = query(file, calls, heap);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.parts[0], 4);
    EXPECT_EQ(a.parts[3], 12);
    EXPECT_EQ(heap.peak, pe::max_version_block);
    EXPECT_EQ(heap.held(), 0);
    // Two reads of the headers and one of the block.
    EXPECT_LT(calls.bytes_read(), 2u * pe::max_version_block) << "bytes read";
    std::printf("a file of %llu bytes: %llu bytes read in %ld reads, largest block %zu bytes\n",
                static_cast<unsigned long long>(testing::build_huge_claim_pe().size()),
                static_cast<unsigned long long>(calls.bytes_read()), calls.calls("pread"), heap.peak);
}

// Headers that claim 131,008 entries, each run of 64 in a section of its own
// behind 63,000 empty ones: the section table is read once, not once a run.
TEST(PeReader, ATreeScatteredOverSectionsIsReadInBoundedWork) {
    TempDir dir;
    HoledFile scattered = testing::build_scattered_tree_pe(2047);
    std::string file = dir.write_holed("scattered.dll", scattered);
    FailingOsCalls calls;
    testing::FailingHeap heap;
    Answer a = query(file, calls, heap);
    EXPECT_EQ(a.result, 0) << "a tree that leaves its root's section";
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_LT(calls.bytes_read(), 2 * scattered.size()) << "bytes read of a file of " << scattered.size();
    EXPECT_LT(calls.calls("pread"), 10000) << "reads";
    std::printf("a file of %llu bytes: %llu bytes read in %ld reads\n", static_cast<unsigned long long>(scattered.size()),
                static_cast<unsigned long long>(calls.bytes_read()), calls.calls("pread"));
}

// Each call of the file source failing in turn: the export's failure
// answer, slots untouched, nothing left open or held. An interrupted read
// is read again; a failing close changes nothing.
TEST(PeReader, EachFileCallFailingInTurnAnswersZero) {
    TempDir dir;
    std::string file = dir.write("v.dll", build_pe().bytes);
    FailingOsCalls clean;
    testing::FailingHeap clean_heap;
    ASSERT_EQ(query(file, clean, clean_heap).result, 1);
    // clang-format off
    struct Case {
        const char* call;
        int error;
        std::int32_t answer;
    } cases[] = {{"stat", ENOENT, 0}, {"open", ENOENT, 0}, {"fstat", EIO, 0}, {"pread", EIO, 0},
                 {"pread", EINTR, 1}, {"close", EIO, 1}};
    // clang-format on
    for (const Case& c : cases) {
        ASSERT_GT(clean.calls(c.call), 0) << c.call;
        for (long nth = 1; nth <= clean.calls(c.call); ++nth) {
            FailingOsCalls calls;
            testing::FailingHeap heap;
            calls.fail(c.call, nth, c.error);
            Answer a = query(file, calls, heap);
            std::string what = std::string(c.call) + " #" + std::to_string(nth) + " errno " + std::to_string(c.error);
            EXPECT_EQ(a.result, c.answer) << what;
            EXPECT_EQ(a.parts[0], c.answer ? 4 : sentinel) << what;
            EXPECT_EQ(heap.held(), 0) << what;
        }
    }
}

// One call opens the file once and walks its headers once: the block query
// reads the block from what the size query kept (of a small file, the bytes
// it read). What was kept is closed
// with the call, also when the block cannot be had.
TEST(PeReader, OneCallOpensTheFileAndFindsItsBlockOnce) {
    TempDir dir;
    std::string file = dir.write("v.dll", build_pe().bytes);
    FailingOsCalls size_only;
    {
        PeVersionInfo version(size_only);
        VersionHandle handle;
        ASSERT_EQ(version.GetFileVersionInfoSizeA(file.c_str(), &handle), 92u);
    }
    EXPECT_EQ(size_only.still_open(), 0);

    FailingOsCalls calls;
    testing::FailingHeap heap;
    ASSERT_EQ(query(file, calls, heap).result, 1);
    EXPECT_EQ(calls.calls("stat"), 1);
    EXPECT_EQ(calls.calls("open"), 1);
    EXPECT_EQ(calls.calls("pread"), size_only.calls("pread")) << "the block read with the headers, not again";

    FailingOsCalls no_block;
    testing::FailingHeap full;
    full.fail_all();
    EXPECT_EQ(query(file, no_block, full).result, 0);  // checks that nothing is left open
    EXPECT_EQ(no_block.calls("open"), 1);
}

// Reads interrupted again and again: a few in a row are read again, an
// endless run of them is given up, not retried for ever.
TEST(PeReader, InterruptedReadsAreRetriedABoundedNumberOfTimes) {
    TempDir dir;
    std::string file = dir.write("v.dll", build_pe().bytes);
    for (long interruptions : {1L, 10L, 100000L}) {
        FailingOsCalls calls;
        testing::FailingHeap heap;
        calls.fail_next("pread", interruptions, EINTR);
        Answer a = query(file, calls, heap);
        EXPECT_EQ(a.result, interruptions < 64 ? 1 : 0) << interruptions << " interruptions";
        EXPECT_LT(calls.calls("pread"), 200) << interruptions << " interruptions";
        EXPECT_EQ(heap.held(), 0);
    }
}

// An open that fails with EWOULDBLOCK, as the open of a file under another
// process's lease does until the holder gives it up, is tried again after
// waits that add up to the lease bound at most; any other failure is final.
TEST(PeReader, ALeasedFileIsOpenedAgainWithinTheLeaseBound) {
    TempDir dir;
    std::string file = dir.write("v.dll", build_pe().bytes);
    constexpr long forever = 100000;
    constexpr long long bound_ns = pe::lease_wait_ms * 1000000LL;
    // clang-format off
    struct Case {
        long failures;
        int error;
        std::int32_t answer;
        long opens;  // 0: any number
    } cases[] = {{1, EWOULDBLOCK, 1, 2}, {8, EWOULDBLOCK, 1, 9}, {forever, EWOULDBLOCK, 0, 0},
                 {1, EACCES, 0, 1}, {1, EINTR, 0, 1}};
    // clang-format on
    for (const Case& c : cases) {
        std::string what = std::to_string(c.failures) + " failures, errno " + std::to_string(c.error);
        FailingOsCalls calls;
        testing::FailingHeap heap;
        calls.fail_next("open", c.failures, c.error);
        Answer a = query(file, calls, heap);
        EXPECT_EQ(a.result, c.answer) << what;
        if (c.opens) {
            EXPECT_EQ(calls.calls("open"), c.opens) << what;
        }
        EXPECT_EQ(calls.calls("nanosleep"), c.error == EWOULDBLOCK ? calls.calls("open") - 1 : 0) << what;
        EXPECT_LE(calls.slept_ns(), bound_ns) << what;
        if (c.failures == forever) {
            EXPECT_EQ(calls.slept_ns(), bound_ns) << what << ": waits to the bound";
            std::printf("an endless lease: %ld opens, %lld ms of waits\n", calls.calls("open"),
                        calls.slept_ns() / 1000000);
        }
        EXPECT_LT(calls.calls("open"), 64) << what;
        EXPECT_EQ(heap.held(), 0) << what;
    }
}

// The file's bytes are read in windows: the headers in one read, the
// resource directory and a small block in another; a block past the
// window, or larger than it, in a read of its own.
TEST(PeReader, TheHeadersAndTheResourceDirectoryAreReadInAWindowEach) {
    TempDir dir;
    testing::BuiltPe near = build_pe();
    // The same file with its resource section 64 KiB further on.
    testing::BuiltPe far = near;
    constexpr std::uint32_t moved = 0x10000;
    far.bytes.insert(far.bytes.begin() + static_cast<std::ptrdiff_t>(far.rsrc), moved, 0);
    far.put32(far.section + pe::section_raw_offset, static_cast<std::uint32_t>(far.rsrc + moved));
    struct Case {
        const char* name;
        const testing::BuiltPe& pe;
        long reads;
    } cases[] = {{"resource beside the headers", near, 1}, {"resource far from the headers", far, 2}};
    for (const Case& c : cases) {
        std::string file = dir.write(std::string(c.name) + ".dll", c.pe.bytes);
        FailingOsCalls calls;
        testing::FailingHeap heap;
        Answer a = query(file, calls, heap);
        EXPECT_EQ(a.result, 1) << c.name;
        EXPECT_EQ(a.parts[0], 4) << c.name;
        EXPECT_EQ(calls.calls("pread"), c.reads) << c.name;
    }
}

// A file that shrinks after it was opened, its end anywhere: no read past
// it is taken for the file's bytes, and the answer is 0 unless every byte
// the version needs is still there.
TEST(PeReader, AFileThatShrankSinceItWasOpenedAnswersZero) {
    TempDir dir;
    testing::BuiltPe pe = build_pe();
    // The resource section 64 KiB on, so that the headers and it are read apart.
    constexpr std::uint32_t moved = 0x10000;
    pe.bytes.insert(pe.bytes.begin() + static_cast<std::ptrdiff_t>(pe.rsrc), moved, 0);
    pe.put32(pe.section + pe::section_raw_offset, static_cast<std::uint32_t>(pe.rsrc + moved));
    std::string file = dir.write("v.dll", pe.bytes);
    const off_t rsrc = static_cast<off_t>(pe.rsrc + moved);
    const off_t block = static_cast<off_t>(pe.block + moved);
    struct Case {
        off_t end;
        std::int32_t answer;
    } cases[] = {{0, 0}, {32, 0}, {static_cast<off_t>(pe.section), 0}, {rsrc + 8, 0}, {block + 8, 0}, {static_cast<off_t>(pe.bytes.size()), 1}};
    for (const Case& c : cases) {
        FailingOsCalls calls;
        testing::FailingHeap heap;
        calls.end_files_at(c.end);
        Answer a = query(file, calls, heap);
        EXPECT_EQ(a.result, c.answer) << "the file ending at " << c.end;
        EXPECT_EQ(heap.held(), 0) << c.end;
    }
}

// Only a regular file is opened: a device, a FIFO or a folder is refused
// from its type alone, and a FIFO never waits for a writer.
TEST(PeReader, OnlyARegularFileIsOpened) {
    TempDir dir;
    std::string fifo = dir.path("pipe.dll");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string link = dir.path("link.dll");
    std::string target = dir.write("v.dll", build_pe().bytes);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero"), dir.path()}) {
        FailingOsCalls calls;
        testing::FailingHeap heap;
        EXPECT_EQ(query(path, calls, heap).result, 0) << path;
        EXPECT_EQ(calls.calls("open"), 0) << path << " was opened";
    }
    FailingOsCalls calls;
    testing::FailingHeap heap;
    EXPECT_EQ(query(link, calls, heap).result, 1) << "a link to a regular file";
}

}  // namespace
}  // namespace parvello
