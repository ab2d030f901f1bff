// The version resource reader over crafted PE files, well formed and broken.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "failing_heap.h"
#include "host_queries/host_queries.h"
#include "memory_source.h"
#include "pe_builder.h"
#include "base/little_endian.h"
#include "formats/pe_version_reader.h"
#include "platform/linux/version_info_linux.h"
#include "temp_dir.h"
#include "version_query.h"

namespace parvello {
namespace {

using testing::Answer;
using testing::BuiltPe;
using testing::PeShape;
using testing::TempDir;
using testing::build_pe;
using testing::entry_id;
using testing::entry_target;
using testing::query;
using testing::sentinel;

// Reads from an exact-size copy, so that a read past the end is caught.
bool find_in_memory(const std::vector<unsigned char>& bytes, pe::ResourceLocation* where) {
    // An empty input still gets one byte of storage, so that the source has a real address to go
    // with its size of 0.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() ? bytes.size() : 1]);
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for a length of 0.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    testing::MemorySource source(copy.get(), bytes.size());
    return pe::find_version_resource(source, where);
}

// Each 32-bit half gives two parts, high word first: 0xFFFF0000 is 65535 and 0, 0x0001FFFF is 1
// and 65535. The extremes show a sign extension or a swap of words, which small numbers would
// hide.
TEST(PeReader, ReadsTheFixedRecordOfPe32AndPe32Plus) {
    TempDir dir;
    for (bool plus : {false, true}) {
        PeShape shape;
        shape.plus = plus;
        shape.file_version_ms = 0xFFFF0000;
        shape.file_version_ls = 0x0001FFFF;
        Answer a = query(dir.write(plus ? "plus.dll" : "pe32.dll", build_pe(shape).bytes));
        EXPECT_EQ(a.result, 1) << "PE32+ " << plus;
        EXPECT_EQ(a.parts[0], 65535) << "PE32+ " << plus;
        EXPECT_EQ(a.parts[1], 0) << "PE32+ " << plus;
        EXPECT_EQ(a.parts[2], 1) << "PE32+ " << plus;
        EXPECT_EQ(a.parts[3], 65535) << "PE32+ " << plus;
    }
}

// The 92 bytes are a header of three 16-bit words (6), the key VS_VERSION_INFO with its terminator
// in UTF-16 (32), padding to a multiple of four (2) and the fixed record (52). Hence the record at
// 40 and its length of 52 further down.
TEST(PeReader, SizeIsTheResourcesAndTheBlockIsItsBytes) {
    BuiltPe pe = build_pe();
    TempDir dir;
    std::string file = dir.write("v.dll", pe.bytes);
    VersionHandle handle;
    // A value that is not 0, so that the check below proves that the size query wrote the handle.
    handle.set_value(0xdeadbeef);
    std::uint32_t size = system_version_info().GetFileVersionInfoSizeA(file.c_str(), &handle);
    EXPECT_EQ(size, 92u);
    EXPECT_EQ(handle.value(), 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(system_version_info().GetFileVersionInfoA(file.c_str(), handle, size, block.data()));
    EXPECT_EQ(0, std::memcmp(block.data(), &pe.bytes[pe.block], size));
    // A handle of no size query: the block query finds the block itself.
    std::vector<unsigned char> again(size);
    VersionHandle fresh;
    ASSERT_TRUE(system_version_info().GetFileVersionInfoA(file.c_str(), fresh, size, again.data()));
    EXPECT_EQ(again, block);
    void* record = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(system_version_info().VerQueryValueA(block.data(), "\\", &record, &length));
    EXPECT_EQ(record, block.data() + 40);
    EXPECT_EQ(length, 52u);
    // The fixed record ends at 40 + 52 = 92, the end of the block, so no child is left to be found
    // under this name.
    EXPECT_FALSE(system_version_info().VerQueryValueA(block.data(), "\\StringFileInfo", &record, &length));
}

// A block given less capacity than the resource is cut there; a root that then
// cannot hold its fixed record has none.
TEST(PeReader, AShortBlockStaysInsideItsCapacity) {
    BuiltPe pe = build_pe();
    TempDir dir;
    std::string file = dir.write("v.dll", pe.bytes);
    // Six bytes hold just the root's three header words, so 0 and 5 fail and 6 is the least that
    // succeeds. 40 ends where the fixed record would begin, and 91 is one byte short of its end.
    for (std::uint32_t capacity : {0u, 5u, 6u, 40u, 91u}) {
        // The array is as large as the capacity, so that a write past the capacity leaves the
        // allocation, where a memory checker can see it. Capacity 0 gets one byte that nothing
        // should write.
        std::unique_ptr<unsigned char[]> block(new unsigned char[capacity ? capacity : 1]);
        VersionHandle handle;
        int read = system_version_info().GetFileVersionInfoA(file.c_str(), handle, capacity, block.get());
        EXPECT_EQ(read, capacity >= 6 ? 1 : 0) << "capacity " << capacity;
        if (!read) continue;
        // The root's first word is its own length. A cut block must carry the capacity there
        // instead of 92, or a later query would trust a length that runs past the buffer.
        EXPECT_EQ(read_le16(block.get()), capacity) << "capacity " << capacity;
        void* record = nullptr;
        std::uint32_t length = 0;
        EXPECT_FALSE(system_version_info().VerQueryValueA(block.get(), "\\", &record, &length)) << "capacity " << capacity;
    }
}

TEST(PeReader, EveryTruncationAnswersZero) {
    BuiltPe pe = build_pe();
    // The resource is the last thing the reader needs, so each shorter prefix lacks some byte of
    // it or of the headers before it. The loop stops one byte short of the full resource.
    std::size_t resource_end = pe.block + 92;
    for (std::size_t length = 0; length < resource_end; ++length) {
        std::vector<unsigned char> cut(pe.bytes.begin(), pe.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        pe::ResourceLocation where{};
        EXPECT_FALSE(find_in_memory(cut, &where)) << "length " << length;
    }
}

// One way to break a well-formed file, and what the export must answer. Answer 0 means that the
// resource could not be reached; 1 without written means that it was reached but gave no fixed
// record, so the slots keep their sentinel.
struct Damage {
    const char* what;
    std::function<void(BuiltPe&)> apply;
    std::int32_t answer;
    bool written = false;  // the slots, when the answer is 1
};

// The optional header's entry for the resource table, PE32's.
std::size_t resource_table(const BuiltPe& p) {
    // The result is the place of the entry's RVA, its first field, which the cases overwrite. It
    // counts from p.optional, so moving that by 16 makes the same sum right for PE32+.
    return p.optional + pe::pe32_directories + pe::resource_directory_index * pe::directory_entry_size;
}

TEST(PeReader, BrokenStructuresNeverReadOutside) {
    // The cases follow the reader's path: DOS header, NT headers, sections, the three directory
    // levels, the data entry, then the block. Damage up to the data entry answers 0. Damage inside
    // the block answers 1, as the resource is still found; only the root that claims too much
    // still gives its version, since its record lies intact within the 92 bytes.
    const Damage damages[] = {
        {"no MZ", [](BuiltPe& p) { p.bytes[0] = 'X'; }, 0},
        {"e_lfanew far out", [](BuiltPe& p) { p.put32(pe::dos_e_lfanew, 0xFFFFFFF0); }, 0},
        {"no PE signature", [](BuiltPe& p) { p.bytes[p.nt + 1] = 'X'; }, 0},
        {"unknown optional magic", [](BuiltPe& p) { p.put16(p.nt + pe::nt_signature_and_file_header, 0x107); }, 0},
        {"optional header too short", [](BuiltPe& p) { p.put16(p.nt + pe::file_size_of_optional_header, 100); }, 0},
        {"optional header of one byte", [](BuiltPe& p) { p.put16(p.nt + pe::file_size_of_optional_header, 1); }, 0},
        {"two data directories", [](BuiltPe& p) { p.put32(p.optional + pe::pe32_directory_count, 2); }, 0},
        {"no resource directory", [](BuiltPe& p) { p.put32(resource_table(p), 0); }, 0},
        {"resource RVA in no section", [](BuiltPe& p) { p.put32(resource_table(p), 0x9000); }, 0},
        {"65535 sections past the end", [](BuiltPe& p) { p.put16(p.nt + pe::file_number_of_sections, 0xFFFF); p.put32(p.section + pe::section_virtual_address, 0x5000); }, 0},
        {"no sections", [](BuiltPe& p) { p.put16(p.nt + pe::file_number_of_sections, 0); }, 0},
        {"section raw data far out", [](BuiltPe& p) { p.put32(p.section + pe::section_raw_offset, 0xFFFFFF00); }, 0},
        {"section virtual address wraps", [](BuiltPe& p) { p.put32(p.section + pe::section_virtual_address, 0xFFFFFF00); }, 0},
        {"131070 entries in the root", [](BuiltPe& p) { p.put16(p.root_dir + pe::resource_named_entries, 0xFFFF); p.put16(p.root_dir + pe::resource_id_entries, 0xFFFF); }, 0},
        {"no version type", [](BuiltPe& p) { p.put32(entry_id(p.root_dir), 3); }, 0},
        {"type entry is data", [](BuiltPe& p) { p.put32(entry_target(p.root_dir), p.relative(p.data_entry)); }, 0},
        {"name directory is the root", [](BuiltPe& p) { p.put32(entry_target(p.root_dir), pe::subdirectory_flag | p.relative(p.root_dir)); }, 0},
        {"language directory is itself", [](BuiltPe& p) { p.put32(entry_target(p.name_dir), pe::subdirectory_flag | p.relative(p.name_dir)); }, 0},
        {"name entry is data", [](BuiltPe& p) { p.put32(entry_target(p.name_dir), p.relative(p.data_entry)); }, 0},
        {"language points at a directory", [](BuiltPe& p) { p.put32(entry_target(p.language_dir), pe::subdirectory_flag | p.relative(p.root_dir)); }, 0},
        {"subdirectory offset wraps", [](BuiltPe& p) { p.put32(entry_target(p.root_dir), 0xFFFFFFFFu); }, 0},
        {"name 2 only", [](BuiltPe& p) { p.put32(entry_id(p.name_dir), 2); }, 0},
        {"data entry offset wraps", [](BuiltPe& p) { p.put32(entry_target(p.language_dir), 0x7FFFFFFF); }, 0},
        {"resource size huge", [](BuiltPe& p) { p.put32(p.data_entry + pe::resource_data_size, 0xFFFFFFFF); }, 0},
        {"resource size past the section", [](BuiltPe& p) { p.put32(p.data_entry + pe::resource_data_size, 0x1000); }, 0},
        {"resource size below a root header", [](BuiltPe& p) { p.put32(p.data_entry + pe::resource_data_size, 5); }, 0},
        {"resource RVA wraps", [](BuiltPe& p) { p.put32(p.data_entry, 0xFFFFFFF0); }, 0},
        {"root claims 65535 bytes", [](BuiltPe& p) { p.put16(p.block, 0xFFFF); }, 1, true},
        {"root shorter than its value", [](BuiltPe& p) { p.put16(p.block, 60); }, 1},
        {"root shorter than its header", [](BuiltPe& p) { p.put16(p.block, 4); }, 1},
        {"root ends before its value's boundary", [](BuiltPe& p) { p.put16(p.block, 39); }, 1},
        {"value length 0", [](BuiltPe& p) { p.put16(p.block + 2, 0); }, 1},
        {"value length 51", [](BuiltPe& p) { p.put16(p.block + 2, 51); }, 1},
        {"value length past the root", [](BuiltPe& p) { p.put16(p.block + 2, 0xFFFF); }, 1},
        {"no signature", [](BuiltPe& p) { p.put32(testing::fixed_record_at(p), 0); }, 1},
        {"key without its end", [](BuiltPe& p) {
             // Every UTF-16 unit from the key's start to the block's end becomes a letter, so a
             // search for the key's terminator meets none and has to stop at the block's end.
             for (std::size_t at = p.block + 6; at < p.block + 92; at += 2) p.put16(at, 'A');
         },
         1},
    };
    TempDir dir;
    int i = 0;
    for (const Damage& damage : damages) {
        for (bool plus : {false, true}) {
            PeShape shape;
            shape.plus = plus;
            BuiltPe pe = build_pe(shape);
            // Offsets into the optional header are PE32's; PE32+ lies 16 further on.
            BuiltPe shifted = pe;
            if (plus) shifted.optional += 16;
            damage.apply(shifted);
            // Only the bytes are taken back; pe keeps its own unshifted offsets, of which pe.block
            // is compared below.
            pe.bytes = shifted.bytes;
            // Read from memory too: it finds the resource exactly when the
            // file's version can be read.
            pe::ResourceLocation where{};
            const bool found = find_in_memory(pe.bytes, &where);
            EXPECT_EQ(found, damage.answer == 1) << damage.what << (plus ? " (PE32+)" : "");
            // When nothing was found this compares pe.block with itself and passes, so that it
            // checks the offset only of a resource that was found.
            EXPECT_EQ(found ? where.offset : pe.block, pe.block) << damage.what << (plus ? " (PE32+)" : "");
            Answer a = query(dir.write("damaged" + std::to_string(i++) + ".dll", pe.bytes));
            EXPECT_EQ(a.result, damage.answer) << damage.what << (plus ? " (PE32+)" : "");
            // 4 is the first part of the version that build_pe writes by default.
            std::uint16_t expected = damage.written ? 4 : sentinel;
            EXPECT_EQ(a.parts[0], expected) << damage.what << (plus ? " (PE32+)" : "");
        }
    }
}

TEST(PeReader, WhatIsNoPeFileAnswersZero) {
    TempDir dir;
    std::string fifo = dir.path("fifo");
    // Nothing ever opens the other end, so a plain blocking open of this FIFO for reading would
    // hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The text file begins with M but has another M where the Z belongs. /dev/zero has no end, so
    // reading it until it ends would not return.
    const std::string paths[] = {
        dir.write("empty.dll", {}),
        dir.write("text.dll", std::vector<unsigned char>(100, 'M')),
        dir.path(),
        fifo,
        dir.path() + "/missing.dll",
        "/dev/zero",
    };
    for (const std::string& path : paths) {
        Answer a = query(path);
        EXPECT_EQ(a.result, 0) << path;
        EXPECT_EQ(a.parts[0], sentinel) << path;
    }
    testing::FailingHeap heap;
    std::uint16_t part = sentinel;
    // The null path goes straight to app_version, because a std::string cannot be made from a null
    // pointer.
    EXPECT_EQ(app_version(system_version_info(), heap, nullptr, &part, &part, &part, &part), 0);
}

// Success and a version are separate answers: the resource is there and readable, so the result is
// 1, while the slots stay as the caller left them.
TEST(PeReader, AFileWithoutAFixedRecordIsReadWithoutOne) {
    PeShape shape;
    shape.fixed_record = false;
    TempDir dir;
    Answer a = query(dir.write("bare.dll", build_pe(shape).bytes));
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.parts[0], sentinel);
}

// The tree lies in one section; the block it points at may lie in another.
TEST(PeReader, TheBlockMayLieInAnotherSection) {
    for (bool plus : {false, true}) {
        PeShape shape;
        shape.plus = plus;
        BuiltPe pe = build_pe(shape);
        // The field at 6 past the PE signature is the number of sections; a section header takes
        // 40 bytes, so the second begins 40 after the first.
        pe.put16(pe.nt + 6, 2);
        std::size_t second = pe.section + 40;
        // The fields at 8, 12, 16 and 20 are the virtual size, virtual address, raw size and raw
        // offset.
        pe.put32(second + 8, 92);
        pe.put32(second + 12, 0x8000);
        pe.put32(second + 16, 92);
        pe.put32(second + 20, static_cast<std::uint32_t>(pe.block));
        // The data entry's RVA is now the new section's start: 0x8000 - 0x8000 + pe.block is the
        // block's old place in the file. The bytes have not moved, only the section that leads to
        // them, so the version must come out as before.
        pe.put32(pe.data_entry, 0x8000);
        TempDir dir;
        Answer a = query(dir.write("split.dll", pe.bytes));
        EXPECT_EQ(a.result, 1) << "PE32+ " << plus;
        EXPECT_EQ(a.parts[2], 300) << "PE32+ " << plus;
    }
}

}  // namespace
}  // namespace parvello
