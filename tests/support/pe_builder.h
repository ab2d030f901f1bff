// Small PE32 and PE32+ files with one resource section holding a version
// resource, for the tests and the fuzz corpus. Offsets of every structure
// are kept so that a test can break the one it means to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace parvello::testing {

struct BuiltPe {
    std::vector<unsigned char> bytes;
    std::size_t nt = 0;          // "PE\0\0"
    std::size_t optional = 0;    // optional header
    std::size_t section = 0;     // the one section header
    std::size_t rsrc = 0;        // resource section in the file
    std::size_t root_dir = 0, name_dir = 0, language_dir = 0, data_entry = 0, block = 0;
    std::uint32_t rsrc_rva = 0x1000;

    void put16(std::size_t at, std::uint32_t value) {
        bytes[at] = static_cast<unsigned char>(value);
        bytes[at + 1] = static_cast<unsigned char>(value >> 8);
    }
    void put32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
};

struct PeSpec {
    bool plus = false;  // PE32+
    std::uint32_t file_version_ms = 0x00040047;  // 4.71
    std::uint32_t file_version_ls = 0x012C000C;  // 300.12
    bool fixed_record = true;  // a root value of a whole VS_FIXEDFILEINFO
};

inline BuiltPe build_pe(const PeSpec& spec = {}) {
    BuiltPe pe;
    std::uint32_t optional_size = spec.plus ? 240 : 224;
    pe.nt = 0x40;
    pe.optional = pe.nt + 24;
    pe.section = pe.optional + optional_size;
    pe.rsrc = 0x200;
    pe.root_dir = pe.rsrc;
    pe.name_dir = pe.rsrc + 0x18;
    pe.language_dir = pe.rsrc + 0x30;
    pe.data_entry = pe.rsrc + 0x48;
    pe.block = pe.rsrc + 0x58;

    // Root: wLength, wValueLength, wType, "VS_VERSION_INFO", padding, value.
    static const char key[] = "VS_VERSION_INFO";
    std::uint32_t value_at = 6 + 2 * sizeof key;  // key with its terminator
    value_at = (value_at + 3) & ~3u;
    std::uint32_t value_length = spec.fixed_record ? 52 : 0;
    std::uint32_t block_size = value_at + value_length;
    std::size_t rsrc_size = (pe.block - pe.rsrc) + block_size;
    pe.bytes.assign(pe.rsrc + ((rsrc_size + 0x1FF) & ~std::size_t{0x1FF}), 0);

    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.put32(0x3C, static_cast<std::uint32_t>(pe.nt));
    std::memcpy(&pe.bytes[pe.nt], "PE\0\0", 4);
    pe.put16(pe.nt + 4, spec.plus ? 0x8664 : 0x14C);
    pe.put16(pe.nt + 6, 1);
    pe.put16(pe.nt + 20, optional_size);
    pe.put16(pe.nt + 22, 0x2102);
    pe.put16(pe.optional, spec.plus ? 0x20B : 0x10B);
    std::size_t directories = pe.optional + (spec.plus ? 112 : 96);
    pe.put32(pe.optional + (spec.plus ? 108 : 92), 16);
    pe.put32(directories + 2 * 8, pe.rsrc_rva);
    pe.put32(directories + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc_size));

    std::memcpy(&pe.bytes[pe.section], ".rsrc", 5);
    pe.put32(pe.section + 8, static_cast<std::uint32_t>(rsrc_size));
    pe.put32(pe.section + 12, pe.rsrc_rva);
    pe.put32(pe.section + 16, static_cast<std::uint32_t>(pe.bytes.size() - pe.rsrc));
    pe.put32(pe.section + 20, static_cast<std::uint32_t>(pe.rsrc));

    auto relative = [&](std::size_t at) { return static_cast<std::uint32_t>(at - pe.rsrc); };
    pe.put16(pe.root_dir + 14, 1);
    pe.put32(pe.root_dir + 16, 16);
    pe.put32(pe.root_dir + 20, 0x80000000u | relative(pe.name_dir));
    pe.put16(pe.name_dir + 14, 1);
    pe.put32(pe.name_dir + 16, 1);
    pe.put32(pe.name_dir + 20, 0x80000000u | relative(pe.language_dir));
    pe.put16(pe.language_dir + 14, 1);
    pe.put32(pe.language_dir + 16, 0x409);
    pe.put32(pe.language_dir + 20, relative(pe.data_entry));
    pe.put32(pe.data_entry, pe.rsrc_rva + relative(pe.block));
    pe.put32(pe.data_entry + 4, block_size);

    pe.put16(pe.block, block_size);
    pe.put16(pe.block + 2, value_length);
    for (std::size_t i = 0; i < sizeof key; ++i) pe.bytes[pe.block + 6 + 2 * i] = static_cast<unsigned char>(key[i]);
    if (spec.fixed_record) {
        std::size_t record = pe.block + value_at;
        pe.put32(record, 0xFEEF04BD);
        pe.put32(record + 4, 0x00010000);
        pe.put32(record + 8, spec.file_version_ms);
        pe.put32(record + 12, spec.file_version_ls);
        pe.put32(record + 16, spec.file_version_ms);
        pe.put32(record + 20, spec.file_version_ls);
    }
    return pe;
}

// Where the root's value lies in the file.
inline std::size_t fixed_record_at(const BuiltPe& pe) {
    return pe.block + 40;
}

}  // namespace parvello::testing
