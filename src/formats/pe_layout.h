// The layout of a PE file as the version reader reads it: where each
// field lies, in bytes from the start of its structure, and the values
// looked for there. The tests build and break files with the same names.
#pragma once

#include <cstdint>

namespace parvello::pe {

// The version resource's type and name, the optional header's magic of
// PE32 and PE32+, the resource table's place among the data directories,
// and the mark of a resource entry that leads to a subdirectory.
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t vs_version_info = 1;
constexpr std::uint16_t pe32_magic = 0x10B;
constexpr std::uint16_t pe32_plus_magic = 0x20B;
constexpr std::uint32_t resource_directory_index = 2;
constexpr std::uint32_t subdirectory_flag = 0x80000000u;

// IMAGE_DOS_HEADER, then the NT headers where its e_lfanew says.
constexpr std::uint32_t dos_header_size = 64;
constexpr std::uint32_t dos_e_lfanew = 0x3C;                // the NT headers' file offset
constexpr std::uint32_t nt_signature_and_file_header = 24;  // "PE\0\0", then IMAGE_FILE_HEADER
constexpr std::uint32_t file_number_of_sections = 4 + 2;
constexpr std::uint32_t file_size_of_optional_header = 4 + 16;
// IMAGE_OPTIONAL_HEADER: NumberOfRvaAndSizes, then DataDirectory, whose
// entries are an RVA and a size; PE32+ has 16 bytes more before them.
constexpr std::uint32_t pe32_directory_count = 92, pe32_directories = 96;
constexpr std::uint32_t pe32_plus_directory_count = 108, pe32_plus_directories = 112;
constexpr std::uint32_t directory_entry_size = 8;
constexpr std::uint32_t directory_entries = 16;
// IMAGE_SECTION_HEADER
constexpr std::uint32_t section_header_size = 40;
constexpr std::uint32_t section_virtual_size = 8, section_virtual_address = 12, section_raw_size = 16,
                        section_raw_offset = 20;
// IMAGE_RESOURCE_DIRECTORY, its entries (a name or id, then OffsetToData),
// and IMAGE_RESOURCE_DATA_ENTRY (an RVA, then a size).
constexpr std::uint32_t resource_directory_size = 16;
constexpr std::uint32_t resource_named_entries = 12, resource_id_entries = 14;
constexpr std::uint32_t resource_entry_size = 8, resource_entry_target = 4;
constexpr std::uint32_t resource_data_entry_size = 16, resource_data_size = 4;

}  // namespace parvello::pe
