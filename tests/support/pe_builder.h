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
#include "formats/pe_layout.h"
#include "formats/pe_version_reader.h"

namespace parvello::testing {

// IMAGE_FILE_HEADER's Machine and Characteristics, which the reader never
// reads: an i386 or AMD64 DLL, as a linker marks it.
constexpr std::size_t file_machine = 4, file_characteristics = 4 + 18;
constexpr std::uint16_t machine_i386 = 0x14C, machine_amd64 = 0x8664;
constexpr std::uint16_t dll_characteristics = 0x2102;

// The optional header with all its data directories.
constexpr std::uint32_t optional_header_size(bool plus) {
    return (plus ? pe::pe32_plus_directories : pe::pe32_directories) + pe::directory_entries * pe::directory_entry_size;
}

// Where a resource directory's first entry keeps its id, and where it leads.
constexpr std::size_t entry_id(std::size_t directory) {
    return directory + pe::resource_directory_size;
}
constexpr std::size_t entry_target(std::size_t directory) {
    return entry_id(directory) + pe::resource_entry_target;
}

struct BuiltPe {
    std::vector<unsigned char> bytes;
    std::size_t nt = 0;        // "PE\0\0"
    std::size_t optional = 0;  // optional header
    std::size_t section = 0;   // the one section header
    std::size_t rsrc = 0;      // resource section in the file
    std::size_t root_dir = 0, name_dir = 0, language_dir = 0, data_entry = 0, block = 0;
    std::uint32_t rsrc_rva = 0x1000;

    // A file offset in the resource section as its entries give it: from the section's start.
    std::uint32_t relative(std::size_t at) const { return static_cast<std::uint32_t>(at - rsrc); }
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
    const std::uint32_t optional_size = optional_header_size(shape.plus);
    pe.nt = pe::dos_header_size;
    pe.optional = pe.nt + pe::nt_signature_and_file_header;
    pe.section = pe.optional + optional_size;
    pe.rsrc = 0x200;
    // Three directories of one entry each, the data entry, the block.
    const std::size_t directory = pe::resource_directory_size + pe::resource_entry_size;
    pe.root_dir = pe.rsrc;
    pe.name_dir = pe.root_dir + directory;
    pe.language_dir = pe.name_dir + directory;
    pe.data_entry = pe.language_dir + directory;
    pe.block = pe.data_entry + pe::resource_data_entry_size;

    // Root: wLength, wValueLength, wType, "VS_VERSION_INFO", padding, value.
    static const char key[] = "VS_VERSION_INFO";
    std::uint32_t value_at = 6 + 2 * sizeof key;  // key with its terminator
    value_at = (value_at + 3) & ~3u;
    std::uint32_t value_length = shape.fixed_record ? pe::fixed_file_info_size : 0;
    std::uint32_t block_size = value_at + value_length;
    std::size_t rsrc_size = (pe.block - pe.rsrc) + block_size;
    pe.bytes.assign(pe.rsrc + ((rsrc_size + 0x1FF) & ~std::size_t{0x1FF}), 0);

    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.put32(pe::dos_e_lfanew, static_cast<std::uint32_t>(pe.nt));
    std::memcpy(&pe.bytes[pe.nt], "PE\0\0", 4);
    pe.put16(pe.nt + file_machine, shape.plus ? machine_amd64 : machine_i386);
    pe.put16(pe.nt + pe::file_number_of_sections, 1);
    pe.put16(pe.nt + pe::file_size_of_optional_header, optional_size);
    pe.put16(pe.nt + file_characteristics, dll_characteristics);
    pe.put16(pe.optional, shape.plus ? pe::pe32_plus_magic : pe::pe32_magic);
    std::size_t directories = pe.optional + (shape.plus ? pe::pe32_plus_directories : pe::pe32_directories);
    pe.put32(pe.optional + (shape.plus ? pe::pe32_plus_directory_count : pe::pe32_directory_count),
             pe::directory_entries);
    const std::size_t resources = directories + pe::resource_directory_index * pe::directory_entry_size;
    pe.put32(resources, pe.rsrc_rva);
    pe.put32(resources + 4, static_cast<std::uint32_t>(rsrc_size));  // its RVA, then its size

    std::memcpy(&pe.bytes[pe.section], ".rsrc", 5);
    pe.put32(pe.section + pe::section_virtual_size, static_cast<std::uint32_t>(rsrc_size));
    pe.put32(pe.section + pe::section_virtual_address, pe.rsrc_rva);
    pe.put32(pe.section + pe::section_raw_size, static_cast<std::uint32_t>(pe.bytes.size() - pe.rsrc));
    pe.put32(pe.section + pe::section_raw_offset, static_cast<std::uint32_t>(pe.rsrc));

    const std::uint32_t english = 0x409;
    for (std::size_t dir : {pe.root_dir, pe.name_dir, pe.language_dir}) pe.put16(dir + pe::resource_id_entries, 1);
    pe.put32(entry_id(pe.root_dir), pe::rt_version);
    pe.put32(entry_target(pe.root_dir), pe::subdirectory_flag | pe.relative(pe.name_dir));
    pe.put32(entry_id(pe.name_dir), pe::vs_version_info);
    pe.put32(entry_target(pe.name_dir), pe::subdirectory_flag | pe.relative(pe.language_dir));
    pe.put32(entry_id(pe.language_dir), english);
    pe.put32(entry_target(pe.language_dir), pe.relative(pe.data_entry));
    pe.put32(pe.data_entry, pe.rsrc_rva + pe.relative(pe.block));
    pe.put32(pe.data_entry + pe::resource_data_size, block_size);

    pe.put16(pe.block, block_size);
    pe.put16(pe.block + 2, value_length);
    for (std::size_t i = 0; i < sizeof key; ++i) pe.bytes[pe.block + 6 + 2 * i] = static_cast<unsigned char>(key[i]);
    if (shape.fixed_record) {
        std::size_t record = pe.block + value_at;
        pe.put32(record, pe::fixed_file_info_signature);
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
    pe.put32(pe.section + pe::section_virtual_size, extent);
    pe.put32(pe.section + pe::section_raw_size, extent);
    pe.put32(pe.data_entry + pe::resource_data_size, extent - static_cast<std::uint32_t>(pe.block - pe.rsrc));
    HoledFile file;
    file.hole_at = static_cast<std::uint32_t>(pe.bytes.size());
    file.hole_size = static_cast<std::uint32_t>(pe.rsrc + extent - pe.bytes.size());
    file.bytes = std::move(pe.bytes);
    return file;
}

// A sparse file past 4 GiB whose resource section lies across the 4 GiB
// mark, build_pe()'s fixed record (128 bytes into the section) right at it.
inline HoledFile build_past_4_gib_pe() {
    BuiltPe pe = build_pe();
    const std::uint32_t section_at = 0xFFFFFF80;
    pe.put32(pe.section + pe::section_raw_offset, section_at);
    HoledFile file;
    file.hole_at = static_cast<std::uint32_t>(pe.rsrc);
    file.hole_size = section_at - file.hole_at;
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
    const std::uint32_t nt = pe::dos_header_size, optional = nt + pe::nt_signature_and_file_header;
    const std::uint32_t table = optional + optional_header_size(false);
    const std::uint32_t header = pe::section_header_size;
    const std::uint32_t real = spread + 2;  // the root's, one per run, the block's
    const std::uint32_t zeros = count - real;
    const std::uint32_t data = table + count * header;  // in the file
    const std::uint32_t root_rva = 0x1000, block_rva = 0x800000;
    const std::uint32_t zero_run = data + 16, last_run = zero_run + 512, block = last_run + 512;

    BuiltPe pe;
    pe.bytes.assign(table, 0);
    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.put32(pe::dos_e_lfanew, nt);
    std::memcpy(&pe.bytes[nt], "PE\0\0", 4);
    pe.put16(nt + file_machine, machine_i386);
    pe.put16(nt + pe::file_number_of_sections, count);
    pe.put16(nt + pe::file_size_of_optional_header, optional_header_size(false));
    pe.put16(optional, pe::pe32_magic);
    pe.put32(optional + pe::pe32_directory_count, pe::directory_entries);
    pe.put32(optional + pe::pe32_directories + pe::resource_directory_index * pe::directory_entry_size, root_rva);

    // After the hole: the real section headers, then what they map.
    std::vector<unsigned char> tail(real * header + (block - data) + 92, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) { write_le32(&tail[at], value); };
    auto section = [&](std::uint32_t i, std::uint32_t rva, std::uint32_t size, std::uint32_t raw) {
        put32(i * header + pe::section_virtual_size, size);
        put32(i * header + pe::section_virtual_address, rva);
        put32(i * header + pe::section_raw_size, size);
        put32(i * header + pe::section_raw_offset, raw);
    };
    section(0, root_rva, 16, data);
    for (std::uint32_t run = 0; run < spread; ++run)
        section(1 + run, root_rva + 16 + 512 * run, 512, run + 1 == spread ? last_run : zero_run);
    section(real - 1, block_rva, 92, block);

    const std::size_t at = real * header;  // the file offset data, in tail
    put32(at, block_rva);                  // the root header, read as a data entry too
    put32(at + pe::resource_data_size, 92);
    write_le16(&tail[at + pe::resource_named_entries], static_cast<std::uint16_t>(32 * spread));
    write_le16(&tail[at + pe::resource_id_entries], static_cast<std::uint16_t>(32 * spread));
    // The last run's first two entries: the version type and name, each back to the root.
    std::size_t last = at + (last_run - data);
    put32(last, pe::rt_version);
    put32(last + pe::resource_entry_target, pe::subdirectory_flag);
    put32(last + pe::resource_entry_size, pe::vs_version_info);
    put32(last + pe::resource_entry_size + pe::resource_entry_target, pe::subdirectory_flag);
    BuiltPe plain = build_pe();
    std::memcpy(&tail[at + (block - data)], &plain.bytes[plain.block], 92);

    HoledFile file;
    file.bytes = std::move(pe.bytes);
    file.bytes.resize(table + tail.size());
    std::memcpy(&file.bytes[table], tail.data(), tail.size());
    file.hole_at = table;
    file.hole_size = zeros * header;
    return file;
}

}  // namespace parvello::testing
