// GetAppVersion on crafted files: small DLLs whose version resource lies
// about its size or place, or whose block's header claims more than the
// block holds. The system's own version calls fault on some of them, or
// walk past the block they filled: the export answers, and leaves the
// process's heap valid. Each file is a loadable image of this program's
// own kind with one resource section.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export_types.h"
#include "parvello_test.h"

namespace {

using namespace parvello_exports;

void put16(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}
void put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// What a case changes of the well-formed file.
struct Shape {
    std::uint32_t resource_rva = 0;   // the data entry's, when not 0
    std::uint32_t resource_size = 0;  // the data entry's, when not 0
    std::uint32_t block_length = 0;   // the block header's wLength, when not 0
    std::uint16_t block_type = 0;     // the header's wType (1: text)
};

constexpr std::uint32_t section_rva = 0x1000, section_at = 0x200, section_bytes = 0x200;
constexpr std::uint32_t block_offset = 0x60;  // in the section
constexpr std::uint32_t block_bytes = 92;     // header, key, padding, the fixed record
constexpr std::uint32_t version_ms = 0x00040047, version_ls = 0x012C000C;

// A DLL image of this program's kind: the headers, then one section of
// resources (RT_VERSION, id 1, English) holding one version block.
std::vector<unsigned char> build_dll(const Shape& shape) {
    const bool plus = sizeof(void*) == 8;
    std::vector<unsigned char> pe(section_at + section_bytes, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    const std::size_t nt = 0x40, optional = nt + 24;
    const std::uint32_t optional_size = plus ? 240 : 224;
    put32(pe, 0x3C, nt);
    std::memcpy(&pe[nt], "PE\0\0", 4);
    put16(pe, nt + 4, plus ? 0x8664 : 0x14C);
    put16(pe, nt + 6, 1);
    put16(pe, nt + 20, optional_size);
    put16(pe, nt + 22, plus ? 0x2022 : 0x2102);
    put16(pe, optional, plus ? 0x20B : 0x10B);
    if (plus) {
        put32(pe, optional + 24, 0x80000000);  // image base 0x180000000
        put32(pe, optional + 28, 0x1);
    } else {
        put32(pe, optional + 28, 0x10000000);
    }
    put32(pe, optional + 32, 0x1000);  // section alignment
    put32(pe, optional + 36, 0x200);   // file alignment
    put16(pe, optional + 40, 4);       // OS version 4.0
    put16(pe, optional + 48, 4);       // subsystem version 4.0
    put32(pe, optional + 56, section_rva + 0x1000);
    put32(pe, optional + 60, section_at);
    put16(pe, optional + 68, 2);  // GUI
    const std::size_t directories = optional + (plus ? 112 : 96);
    put32(pe, directories - 4, 16);
    put32(pe, directories + 2 * 8, section_rva);
    put32(pe, directories + 2 * 8 + 4, block_offset + block_bytes);

    const std::size_t section = optional + optional_size;
    std::memcpy(&pe[section], ".rsrc", 5);
    put32(pe, section + 8, section_bytes);
    put32(pe, section + 12, section_rva);
    put32(pe, section + 16, section_bytes);
    put32(pe, section + 20, section_at);
    put32(pe, section + 36, 0x40000040);  // initialised data, readable

    // Three directories of one entry each, then the data entry.
    const std::uint32_t ids[] = {16, 1, 0x409};
    for (std::uint32_t level = 0; level < 3; ++level) {
        const std::size_t dir = section_at + level * 24;
        put16(pe, dir + 14, 1);
        put32(pe, dir + 16, ids[level]);
        put32(pe, dir + 20, level < 2 ? 0x80000000u | (level + 1) * 24 : 72);
    }
    const std::size_t entry = section_at + 72;
    put32(pe, entry, shape.resource_rva ? shape.resource_rva : section_rva + block_offset);
    put32(pe, entry + 4, shape.resource_size ? shape.resource_size : block_bytes);

    const std::size_t block = section_at + block_offset;
    put16(pe, block, shape.block_length ? shape.block_length : block_bytes);
    put16(pe, block + 2, 52);
    put16(pe, block + 4, shape.block_type);
    static const char key[] = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < sizeof key; ++i) pe[block + 6 + 2 * i] = static_cast<unsigned char>(key[i]);
    const std::size_t record = block + 40;
    put32(pe, record, 0xFEEF04BD);
    put32(pe, record + 4, 0x00010000);
    put32(pe, record + 8, version_ms);
    put32(pe, record + 12, version_ls);
    return pe;
}

std::string write_temp(const std::string& name, const std::vector<unsigned char>& bytes) {
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    REQUIRE((length > 0 && length < sizeof folder));
    std::string path(folder, length);
    path += name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    REQUIRE(written == bytes.size());
    return path;
}

// Blocks of small sizes freed full of bytes that read as a text header, so
// that a block the system fills only in part starts on them.
void paint_heap() {
    HANDLE heap = GetProcessHeap();
    for (SIZE_T bytes = 2; bytes <= 64; bytes += 2) {
        void* block = HeapAlloc(heap, 0, bytes);
        if (!block) continue;
        std::memset(block, 0x41, bytes);
        HeapFree(heap, 0, block);
    }
}

struct Case {
    const char* what;
    Shape shape;
    std::int32_t answer;
    bool parts;  // the parts written
};

// The system's block copy faults on the first two (as much as the
// resource claims, from where it says). The next ones give a block shorter
// than its header says (a size whose doubling for the block wraps around,
// a resource of a few bytes), or one whose header claims more than the
// resource, with a text root that the A query would copy past the block:
// read, with no fixed record handed out.
TEST_CASE("GetAppVersion on a file whose version resource lies answers, and the heap stays valid") {
    parvello_test::Dll dll;
    auto GetAppVersion = dll.require<GetAppVersion_fn>("GetAppVersion");
    // clang-format off
    const Case cases[] = {
        {"a well-formed file",                                   {},                        1, true},
        {"a resource claiming 1 MiB",                            {0, 0x100000, 0, 0},       0, false},
        {"a resource outside the image",                         {0x7FFF0000, 0, 0, 0},     0, false},
        {"a resource claiming 2 GiB",                            {0, 0x80000000, 0, 0},     1, false},
        {"a resource whose size is 0xFFFFFFFF",                  {0, 0xFFFFFFFF, 0, 0},     1, false},
        {"a resource of 2 bytes",                                {0, 2, 0, 0},              1, false},
        {"a header longer than the block",                       {0, 0, 0xFFFF, 0},         1, false},
        {"a text root whose header is longer than the resource", {0, 0, 150, 1},            1, false},
    };
    // clang-format on
    int index = 0;
    for (const Case& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        char name[64];
        std::snprintf(name, sizeof name, "parvello_version_%lu_%d.dll", GetCurrentProcessId(), index++);
        const std::string path = write_temp(name, build_dll(c.shape));
        std::uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
        for (int round = 0; round < 2; ++round) {
            paint_heap();
            CHECK_EQ(GetAppVersion(path.c_str(), &part[0], &part[1], &part[2], &part[3]), c.answer);
            CHECK_MESSAGE(HeapValidate(GetProcessHeap(), 0, nullptr), "the heap is corrupt");
        }
        const std::vector<std::uint16_t> written = {4, 71, 300, 12};
        CHECK_EQ(std::vector<std::uint16_t>(part, part + 4),
                 c.parts ? written : std::vector<std::uint16_t>(4, 0xBEEF));
        DeleteFileA(path.c_str());
    }
}

}  // namespace
