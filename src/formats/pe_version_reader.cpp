#include "formats/pe_version_reader.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"
#include "formats/pe_layout.h"

namespace parvello::pe {

namespace {

// Section headers and directory entries read at a time.
constexpr std::uint32_t header_chunk = 16;
constexpr std::uint32_t entry_chunk = 64;

struct Section {
    std::uint32_t virtual_size, virtual_address, raw_size, raw_offset;
};

// The file offset of an RVA range that lies inside the section's bytes.
bool in_section(const Section& s, std::uint32_t rva, std::uint32_t bytes, std::uint64_t* offset) noexcept {
    // Bytes past the section's virtual size are not part of the image.
    std::uint32_t extent = s.virtual_size && s.virtual_size < s.raw_size ? s.virtual_size : s.raw_size;
    if (rva < s.virtual_address) return false;
    std::uint32_t into = rva - s.virtual_address;
    if (into >= extent || bytes > extent - into) return false;
    *offset = std::uint64_t{s.raw_offset} + into;
    return true;
}

// The first section of the table that holds the RVA range. A lookup reads
// the whole table, so a call makes no more than two.
// cppcheck-suppress constParameter ; cppcheck 2.10 takes ByteSource::read for a call that fills nothing
bool find_section(ByteSource& file, std::uint64_t table, std::uint32_t count, std::uint32_t rva,
                  std::uint32_t bytes, Section* found) noexcept {
    unsigned char headers[header_chunk * section_header_size];
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t slot = i % header_chunk;
        if (slot == 0) {
            std::uint32_t chunk = std::min(count - i, header_chunk);
            if (!file.read(table + std::uint64_t{i} * section_header_size, headers,
                           std::size_t{chunk} * section_header_size))
                return false;
        }
        // cppcheck-suppress redundantInitialization ; cppcheck 2.10 takes ByteSource::read for a call that fills nothing
        const unsigned char* h = headers + std::size_t{slot} * section_header_size;
        Section section{read_le32(h + section_virtual_size), read_le32(h + section_virtual_address),
                        read_le32(h + section_raw_size), read_le32(h + section_raw_offset)};
        std::uint64_t offset = 0;
        if (in_section(section, rva, bytes, &offset)) {
            *found = section;
            return true;
        }
    }
    return false;
}

// The resource tree, read from the section that holds its root: every
// directory and data entry must lie there, so that reading the tree never
// walks the section table again, however many entries its headers claim.
class ResourceTree {
public:
    ResourceTree(ByteSource& file, const Section& section, std::uint32_t root) noexcept
        : file_(file), section_(section), root_(root) {}

    // offset: from the root.
    bool read(std::uint32_t offset, void* out, std::uint32_t bytes) noexcept {
        std::uint64_t rva = std::uint64_t{root_} + offset;
        std::uint64_t at = 0;
        return rva <= UINT32_MAX && in_section(section_, static_cast<std::uint32_t>(rva), bytes, &at) &&
               file_.read(at, out, bytes);
    }

    // The OffsetToData of the entry of a directory with this id; or, with
    // any_entry, of its first entry.
    bool find_entry(std::uint32_t directory, std::uint32_t id, bool any_entry, std::uint32_t* target) noexcept {
        unsigned char header[resource_directory_size];
        if (directory > UINT32_MAX - resource_directory_size || !read(directory, header, sizeof header)) return false;
        std::uint32_t count =
            std::uint32_t{read_le16(header + resource_named_entries)} + read_le16(header + resource_id_entries);

        unsigned char entries[entry_chunk * resource_entry_size];
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t slot = i % entry_chunk;
            if (slot == 0) {
                std::uint32_t chunk = std::min(count - i, entry_chunk);
                // cppcheck-suppress redundantInitialization ; cppcheck 2.10 takes ByteSource::read for a call that fills nothing
                std::uint64_t chunk_at =
                    std::uint64_t{directory} + resource_directory_size + std::uint64_t{i} * resource_entry_size;
                if (chunk_at > UINT32_MAX ||
                    !read(static_cast<std::uint32_t>(chunk_at), entries, chunk * resource_entry_size))
                    return false;
            }
            // cppcheck-suppress redundantInitialization ; cppcheck 2.10 takes ByteSource::read for a call that fills nothing
            const unsigned char* entry = entries + std::size_t{slot} * resource_entry_size;
            if (any_entry || read_le32(entry) == id) {
                *target = read_le32(entry + resource_entry_target);
                return true;
            }
        }
        return false;
    }

private:
    ByteSource& file_;
    Section section_;
    std::uint32_t root_;
};

}  // namespace

bool find_version_resource(ByteSource& file, ResourceLocation* where) noexcept {
    unsigned char dos[dos_header_size];
    if (!file.read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    std::uint64_t nt = read_le32(dos + dos_e_lfanew);

    unsigned char headers[nt_signature_and_file_header];
    if (!file.read(nt, headers, sizeof headers) || std::memcmp(headers, "PE\0\0", 4) != 0) return false;
    std::uint16_t section_count = read_le16(headers + file_number_of_sections);
    std::uint16_t optional_size = read_le16(headers + file_size_of_optional_header);

    unsigned char optional[pe32_plus_directories + directory_entries * directory_entry_size];
    std::uint32_t optional_read = optional_size < sizeof optional ? optional_size : sizeof optional;
    // cppcheck-suppress knownConditionTrueFalse ; cppcheck 2.10 takes ByteSource::read for a call that fills nothing
    if (optional_read < 2 || !file.read(nt + nt_signature_and_file_header, optional, optional_read)) return false;
    std::uint32_t count_at = 0;
    std::uint32_t directories_at = 0;
    switch (read_le16(optional)) {
    case pe32_magic:
        count_at = pe32_directory_count;
        directories_at = pe32_directories;
        break;
    case pe32_plus_magic:
        count_at = pe32_plus_directory_count;
        directories_at = pe32_plus_directories;
        break;
    default: return false;
    }
    std::uint32_t resource_at = directories_at + resource_directory_index * directory_entry_size;
    if (optional_read < resource_at + directory_entry_size || read_le32(optional + count_at) <= resource_directory_index) return false;
    std::uint32_t root = read_le32(optional + resource_at);
    if (root == 0) return false;

    // Three levels, type then name then language, and the last one must
    // hold a data entry.
    std::uint64_t table = nt + nt_signature_and_file_header + optional_size;
    Section tree_section{};
    if (!find_section(file, table, section_count, root, resource_directory_size, &tree_section)) return false;
    ResourceTree tree(file, tree_section, root);
    std::uint32_t names = 0;
    std::uint32_t languages = 0;
    std::uint32_t data = 0;
    if (!tree.find_entry(0, rt_version, false, &names) || !(names & subdirectory_flag)) return false;
    if (!tree.find_entry(names & ~subdirectory_flag, vs_version_info, false, &languages) ||
        !(languages & subdirectory_flag))
        return false;
    if (!tree.find_entry(languages & ~subdirectory_flag, 0, true, &data) || (data & subdirectory_flag)) return false;

    unsigned char entry[resource_data_entry_size];
    if (!tree.read(data, entry, sizeof entry)) return false;
    std::uint32_t rva = read_le32(entry);
    std::uint32_t size = read_le32(entry + resource_data_size);
    if (size < min_version_block) return false;
    Section data_section{};
    std::uint64_t offset = 0;
    if (!in_section(tree_section, rva, size, &offset) &&
        !(find_section(file, table, section_count, rva, size, &data_section) &&
          in_section(data_section, rva, size, &offset)))
        return false;
    if (offset > file.size() || size > file.size() - offset) return false;
    where->offset = offset;
    where->size = size < max_version_block ? size : max_version_block;
    return true;
}

bool read_version_block(ByteSource& file, const ResourceLocation& where, void* block,
                        std::uint32_t block_size) noexcept {
    std::uint32_t bytes = block_size < where.size ? block_size : where.size;
    if (!block || bytes < min_version_block || !file.read(where.offset, block, bytes)) return false;
    auto* root = static_cast<unsigned char*>(block);
    if (read_le16(root) > bytes) write_le16(root, static_cast<std::uint16_t>(bytes));
    return true;
}

bool find_fixed_file_info(const void* block, const void** record, std::uint32_t* length) noexcept {
    const auto* root = static_cast<const unsigned char*>(block);
    std::uint32_t total = read_le16(root);
    if (total < min_version_block) return false;
    std::uint32_t value_length = read_le16(root + 2);

    // The key, "VS_VERSION_INFO" in UTF-16, ends at its zero character;
    // the value follows at the next 32-bit boundary.
    std::uint32_t at = min_version_block;
    for (;;) {
        if (total - at < 2) return false;
        bool end = read_le16(root + at) == 0;
        at += 2;
        if (end) break;
    }
    at = (at + 3) & ~3u;
    if (at > total || value_length > total - at || value_length < fixed_file_info_size) return false;
    if (read_le32(root + at) != fixed_file_info_signature) return false;
    *record = root + at;
    *length = value_length;
    return true;
}

}  // namespace parvello::pe
