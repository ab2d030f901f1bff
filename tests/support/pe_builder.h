// Small PE32 and PE32+ files with one resource section holding a version
// resource, for the tests and the fuzz corpus. Offsets of every structure
// are kept so that a test can break the one it means to. And two crafted
// files whose headers claim far more than the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "holed_file.h"
#include "base/little_endian.h"

namespace parvello::testing {

struct BuiltPe {
    std::vector<unsigned char> bytes;
    std::size_t nt = 0;        // "PE\0\0"
    std::size_t optional = 0;  // optional header
    std::size_t section = 0;   // the one section header
    std::size_t rsrc = 0;      // resource section in the file
    std::size_t root_dir = 0, name_dir = 0, language_dir = 0, data_entry = 0, block = 0;
    std::uint32_t rsrc_rva = 0x1000;

    void put16(std::size_t at, std::uint32_t value) { write_le16(&bytes[at], static_cast<std::uint16_t>(value)); }
    void put32(std::size_t at, std::uint32_t value) { write_le32(&bytes[at], value); }
};

struct PeShape {
    bool plus = false;                           // PE32+
    std::uint32_t file_version_ms = 0x00040047;  // 4.71
    std::uint32_t file_version_ls = 0x012C000C;  // 300.12
    bool fixed_record = true;                    // a root value of a whole VS_FIXEDFILEINFO
};

inline BuiltPe build_pe(const PeShape& shape = {}) {
    BuiltPe pe;
    std::uint32_t optional_size = shape.plus ? 240 : 224;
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
    std::uint32_t value_length = shape.fixed_record ? 52 : 0;
    std::uint32_t block_size = value_at + value_length;
    std::size_t rsrc_size = (pe.block - pe.rsrc) + block_size;
    pe.bytes.assign(pe.rsrc + ((rsrc_size + 0x1FF) & ~std::size_t{0x1FF}), 0);

    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.put32(0x3C, static_cast<std::uint32_t>(pe.nt));
    std::memcpy(&pe.bytes[pe.nt], "PE\0\0", 4);
    pe.put16(pe.nt + 4, shape.plus ? 0x8664 : 0x14C);
    pe.put16(pe.nt + 6, 1);
    pe.put16(pe.nt + 20, optional_size);
    pe.put16(pe.nt + 22, 0x2102);
    pe.put16(pe.optional, shape.plus ? 0x20B : 0x10B);
    std::size_t directories = pe.optional + (shape.plus ? 112 : 96);
    pe.put32(pe.optional + (shape.plus ? 108 : 92), 16);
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
    if (shape.fixed_record) {
        std::size_t record = pe.block + value_at;
        pe.put32(record, 0xFEEF04BD);
        pe.put32(record + 4, 0x00010000);
        pe.put32(record + 8, shape.file_version_ms);
        pe.put32(record + 12, shape.file_version_ls);
        pe.put32(record + 16, shape.file_version_ms);
        pe.put32(record + 20, shape.file_version_ls);
    }
    return pe;
}

// Where the root's value lies in the file.
inline std::size_t fixed_record_at(const BuiltPe& pe) {
    return pe.block + 40;
}

// A resource claiming almost 4 GB inside a section of as much, in a sparse
// file that reaches that far: its version is that of build_pe().
inline HoledFile build_huge_claim_pe() {
    BuiltPe pe = build_pe();
    const std::uint32_t extent = 0xFFFFF000;
    pe.put32(pe.section + 8, extent);
    pe.put32(pe.section + 16, extent);
    pe.put32(pe.data_entry + 4, extent - static_cast<std::uint32_t>(pe.block - pe.rsrc));
    HoledFile file;
    file.hole_at = static_cast<std::uint32_t>(pe.bytes.size());
    file.hole_size = static_cast<std::uint32_t>(pe.rsrc + extent - pe.bytes.size());
    file.bytes = std::move(pe.bytes);
    return file;
}

// 65,535 sections, most of them zeros in the hole, and a root directory of
// 64 x spread entries (spread at most 2047) whose every run of 64 lies in a
// section of its own, behind all the others. Both further levels point
// back at the root, whose first entry is the data entry of a version
// block in a last section.
inline HoledFile build_scattered_tree_pe(std::uint32_t spread) {
    const std::uint32_t count = 0xFFFF;
    const std::uint32_t table = 0x40 + 24 + 224;
    const std::uint32_t real = spread + 2;  // the root's, one per run, the block's
    const std::uint32_t zeros = count - real;
    const std::uint32_t data = table + count * 40;  // in the file
    const std::uint32_t root_rva = 0x1000, block_rva = 0x800000;
    const std::uint32_t zero_run = data + 16, last_run = zero_run + 512, block = last_run + 512;

    BuiltPe pe;
    pe.bytes.assign(table, 0);
    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.put32(0x3C, 0x40);
    std::memcpy(&pe.bytes[0x40], "PE\0\0", 4);
    pe.put16(0x44, 0x14C);
    pe.put16(0x46, count);
    pe.put16(0x54, 224);
    pe.put16(0x58, 0x10B);
    pe.put32(0x58 + 92, 16);
    pe.put32(0x58 + 96 + 16, root_rva);

    // After the hole: the real section headers, then what they map.
    std::vector<unsigned char> tail(real * 40 + (block - data) + 92, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) { write_le32(&tail[at], value); };
    auto section = [&](std::uint32_t i, std::uint32_t rva, std::uint32_t size, std::uint32_t raw) {
        put32(i * 40 + 8, size);
        put32(i * 40 + 12, rva);
        put32(i * 40 + 16, size);
        put32(i * 40 + 20, raw);
    };
    section(0, root_rva, 16, data);
    for (std::uint32_t run = 0; run < spread; ++run)
        section(1 + run, root_rva + 16 + 512 * run, 512, run + 1 == spread ? last_run : zero_run);
    section(real - 1, block_rva, 92, block);

    const std::size_t at = real * 40;  // the file offset data, in tail
    put32(at, block_rva);              // the root header, read as a data entry too
    put32(at + 4, 92);
    write_le16(&tail[at + 12], static_cast<std::uint16_t>(32 * spread));
    write_le16(&tail[at + 14], static_cast<std::uint16_t>(32 * spread));
    std::size_t last = at + (last_run - data);
    put32(last, 16);
    put32(last + 4, 0x80000000u);
    put32(last + 8, 1);
    put32(last + 12, 0x80000000u);
    BuiltPe plain = build_pe();
    std::memcpy(&tail[at + (block - data)], &plain.bytes[plain.block], 92);

    HoledFile file;
    file.bytes = std::move(pe.bytes);
    file.bytes.resize(table + tail.size());
    std::memcpy(&file.bytes[table], tail.data(), tail.size());
    file.hole_at = table;
    file.hole_size = zeros * 40;
    return file;
}

}  // namespace parvello::testing
