/*
 * Finds the version resource of a PE image, reading just the headers and tables on the way to it,
 * and picks the fixed record out of it. Bytes come through a ByteSource, memory or an open file,
 * whose reads deliver the full range or fail. find_version_resource goes first and yields a file
 * offset and size; read_version_block copies that range and makes its length field fit the copy;
 * find_fixed_file_info then parses the copy and relies on that length.
 */
#include "platform/linux/pe_version_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace parvello::pe {

namespace {

constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t vs_version_info = 1;
constexpr std::uint16_t pe32_magic = 0x10B;
constexpr std::uint16_t pe32_plus_magic = 0x20B;
constexpr std::uint32_t resource_directory_index = 2;
constexpr std::uint32_t section_header_size = 40;
// Entries read from a resource directory at a time.
constexpr std::uint32_t entry_chunk = 64;

// Built from single bytes, so p needs no alignment and the host's byte order does not matter: 0x0B
// 0x01 gives 0x10B.
std::uint16_t le16(const unsigned char* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift: p[3] << 24 as a signed int could overflow.
std::uint32_t le32(const unsigned char* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The file offset of an RVA range through the section table. The range
// must lie inside one section's bytes in the file.
class Image {
public:
    Image(ByteSource& file, std::uint64_t section_table, std::uint16_t section_count) noexcept
        : file_(file), section_table_(section_table), section_count_(section_count) {}

    bool read_rva(std::uint32_t rva, void* out, std::uint32_t bytes) noexcept {
        std::uint64_t offset = 0;
        return file_offset(rva, bytes, &offset) && file_.read(offset, out, bytes);
    }

    // Tries the section that answered last, as the reads of one resource tree tend to fall in the
    // same section, then goes through the table in batches of up to 16 headers, which keeps the
    // buffer at 640 bytes whatever the section count. False when no section holds the whole range
    // or the table cannot be read.
    bool file_offset(std::uint32_t rva, std::uint32_t bytes, std::uint64_t* offset) noexcept {
        if (has_last_ && in_section(last_, rva, bytes, offset)) return true;
        unsigned char headers[16 * section_header_size];
        for (std::uint32_t first = 0; first < section_count_; first += 16) {
            std::uint32_t count = section_count_ - first < 16 ? section_count_ - first : 16;
            if (!file_.read(section_table_ + std::uint64_t{first} * section_header_size, headers,
                            std::size_t{count} * section_header_size))
                return false;
            for (std::uint32_t i = 0; i < count; ++i) {
                const unsigned char* h = headers + std::size_t{i} * section_header_size;
                Section section{le32(h + 8), le32(h + 12), le32(h + 16), le32(h + 20)};
                if (in_section(section, rva, bytes, offset)) {
                    last_ = section;
                    has_last_ = true;
                    return true;
                }
            }
        }
        return false;
    }

private:
    struct Section {
        std::uint32_t virtual_size, virtual_address, raw_size, raw_offset;
    };

    static bool in_section(const Section& s, std::uint32_t rva, std::uint32_t bytes,
                           std::uint64_t* offset) noexcept {
        // Bytes past the section's virtual size are not part of the image.
        std::uint32_t extent = s.virtual_size && s.virtual_size < s.raw_size ? s.virtual_size : s.raw_size;
        if (rva < s.virtual_address) return false;
        // With virtual_address 0x3000 and raw_offset 0x1A00, rva 0x3010 gives into 0x10 and file
        // offset 0x1A10. The length is compared with what remains of the extent, since into +
        // bytes could wrap.
        std::uint32_t into = rva - s.virtual_address;
        if (into >= extent || bytes > extent - into) return false;
        *offset = std::uint64_t{s.raw_offset} + into;
        return true;
    }

    ByteSource& file_;
    std::uint64_t section_table_;
    std::uint32_t section_count_;
    Section last_{};
    bool has_last_ = false;
};

// The OffsetToData of the entry of a resource directory with this id;
// or, with any_entry, of its first entry.
bool find_entry(Image& image, std::uint32_t root, std::uint32_t directory, std::uint32_t id, bool any_entry,
                std::uint32_t* target) noexcept {
    // Directory offsets count from the root of the resource tree. The limit leaves room for the
    // 16-byte header, so that adding 16 to rva below cannot wrap.
    std::uint64_t at = std::uint64_t{root} + directory;
    if (at > UINT32_MAX - 16) return false;
    auto rva = static_cast<std::uint32_t>(at);
    unsigned char header[16];
    if (!image.read_rva(rva, header, sizeof header)) return false;
    // The sum of named entries and entries with ids, up to 131070, hence the reading in chunks. A
    // named entry has the high bit of its first field set, so it cannot equal the small ids sought
    // here.
    std::uint32_t count = std::uint32_t{le16(header + 12)} + le16(header + 14);
    rva += 16;

    unsigned char entries[entry_chunk * 8];
    for (std::uint32_t first = 0; first < count; first += entry_chunk) {
        std::uint32_t chunk = count - first < entry_chunk ? count - first : entry_chunk;
        // cppcheck-suppress cppcheckError ; its value-flow gives up on this loop ("cyclic reverse analysis")
        std::uint64_t chunk_at = std::uint64_t{rva} + std::uint64_t{first} * 8;
        if (chunk_at > UINT32_MAX) return false;
        if (!image.read_rva(static_cast<std::uint32_t>(chunk_at), entries, chunk * 8)) return false;
        for (std::uint32_t i = 0; i < chunk; ++i) {
            std::uint32_t name = le32(entries + std::size_t{i} * 8);
            if (any_entry || name == id) {
                *target = le32(entries + std::size_t{i} * 8 + 4);
                return true;
            }
        }
    }
    return false;
}

// Set in an entry's target when it leads to another directory, clear when it leads to a data
// entry; the other 31 bits are the offset from the root.
constexpr std::uint32_t subdirectory_flag = 0x80000000u;

}  // namespace

bool MemorySource::read(std::uint64_t offset, void* out, std::size_t bytes) noexcept {
    // Compared by subtraction, because offset + bytes could wrap and pass.
    if (offset > size_ || bytes > size_ - offset) return false;
    if (bytes) std::memcpy(out, bytes_ + offset, bytes);
    return true;
}

FileSource::FileSource(const char* path) noexcept {
    if (!path) return;
    // Non-blocking, so that a FIFO does not wait for a writer; only regular
    // files are read.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    // Checked on the open descriptor, so that the file examined is the file read. A rejected
    // descriptor is closed here, since fd_ does not receive it and the destructor would not close
    // it.
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(status.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) close(fd_);
}

// pread may deliver less than asked, so the loop runs until the range is full; on failure out may
// be partly written. The bounds use the size at opening, so bytes appended later cannot be
// reached.
bool FileSource::read(std::uint64_t offset, void* out, std::size_t bytes) noexcept {
    if (fd_ < 0 || offset > size_ || bytes > size_ - offset) return false;
    auto* p = static_cast<unsigned char*>(out);
    while (bytes) {
        ssize_t got = pread(fd_, p, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // A file that shrank since it was opened ends early.
        if (got <= 0) return false;
        p += got;
        bytes -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool find_version_resource(ByteSource& file, ResourceLocation* where) noexcept {
    unsigned char dos[64];
    if (!file.read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    std::uint64_t nt = le32(dos + 0x3C);

    unsigned char headers[24];
    if (!file.read(nt, headers, sizeof headers) || std::memcmp(headers, "PE\0\0", 4) != 0) return false;
    std::uint16_t section_count = le16(headers + 6);
    std::uint16_t optional_size = le16(headers + 20);

    // 240 bytes, the PE32+ layout with 16 data directories. A shorter header is read as far as it
    // goes and a longer one up to here, while the section table is still located by the full
    // optional_size.
    unsigned char optional[112 + 16 * 8];
    std::uint32_t optional_read = optional_size < sizeof optional ? optional_size : sizeof optional;
    if (optional_read < 2 || !file.read(nt + 24, optional, optional_read)) return false;
    std::uint32_t count_at = 0;
    std::uint32_t directories_at = 0;
    switch (le16(optional)) {
    case pe32_magic: count_at = 92; directories_at = 96; break;
    case pe32_plus_magic: count_at = 108; directories_at = 112; break;
    default: return false;
    }
    // For PE32 this is 96 + 2 * 8 = 112, so 120 bytes must have been read; for PE32+ it is 128,
    // and 136 are needed. The same test covers the directory count, which lies lower.
    std::uint32_t resource_at = directories_at + resource_directory_index * 8;
    if (optional_read < resource_at + 8 || le32(optional + count_at) <= resource_directory_index) return false;
    std::uint32_t root = le32(optional + resource_at);
    if (root == 0) return false;

    // Three levels, type then name then language, and the last one must
    // hold a data entry: a directory that points back at itself or at an
    // ancestor ends the walk there.
    Image image(file, nt + 24 + optional_size, section_count);
    std::uint32_t names = 0;
    std::uint32_t languages = 0;
    std::uint32_t data = 0;
    if (!find_entry(image, root, 0, rt_version, false, &names) || !(names & subdirectory_flag)) return false;
    if (!find_entry(image, root, names & ~subdirectory_flag, vs_version_info, false, &languages) ||
        !(languages & subdirectory_flag))
        return false;
    if (!find_entry(image, root, languages & ~subdirectory_flag, 0, true, &data) || (data & subdirectory_flag))
        return false;

    // The data entry's position counts from root, but its first field is an RVA, which is why that
    // goes to file_offset below without root added.
    std::uint64_t entry_at = std::uint64_t{root} + data;
    if (entry_at > UINT32_MAX) return false;
    unsigned char entry[16];
    if (!image.read_rva(static_cast<std::uint32_t>(entry_at), entry, sizeof entry)) return false;
    std::uint32_t size = le32(entry + 4);
    if (size < min_version_block) return false;
    std::uint64_t offset = 0;
    if (!image.file_offset(le32(entry), size, &offset)) return false;
    // A section header can promise more bytes than the file has. The location is written after
    // this last check, so a failure leaves it untouched.
    if (offset > file.size() || size > file.size() - offset) return false;
    where->offset = offset;
    where->size = size;
    return true;
}

bool read_version_block(ByteSource& file, const ResourceLocation& where, void* block,
                        std::uint32_t block_size) noexcept {
    std::uint32_t bytes = block_size < where.size ? block_size : where.size;
    if (!block || bytes < min_version_block || !file.read(where.offset, block, bytes)) return false;
    auto* root = static_cast<unsigned char*>(block);
    // The length field must not exceed the copy, or the parser would run past it. With 1000 bytes
    // copied of a block that says 1200, it becomes 0xE8 0x03. Two bytes suffice: above 65535 bytes
    // the condition cannot hold.
    if (le16(root) > bytes) {
        root[0] = static_cast<unsigned char>(bytes & 0xFF);
        root[1] = static_cast<unsigned char>(bytes >> 8 & 0xFF);
    }
    return true;
}

// The block must be readable for as many bytes as its first field says. The record returned points
// into the block and lives no longer than it does.
bool find_fixed_file_info(const void* block, const void** record, std::uint32_t* length) noexcept {
    const auto* root = static_cast<const unsigned char*>(block);
    std::uint32_t total = le16(root);
    if (total < min_version_block) return false;
    std::uint32_t value_length = le16(root + 2);

    // The key, "VS_VERSION_INFO" in UTF-16, ends at its zero character;
    // the value follows at the next 32-bit boundary.
    std::uint32_t at = min_version_block;
    for (;;) {
        // at never passes total: it starts no higher and advances by 2 when at least 2 bytes
        // remain, so the subtraction cannot wrap. The key's characters are skipped, not compared.
        if (total - at < 2) return false;
        bool end = le16(root + at) == 0;
        at += 2;
        if (end) break;
    }
    // Counted from the block's start: 38 becomes 40, and 40 stays. Rounding can pass total, so
    // that is tested before total - at is used.
    at = (at + 3) & ~3u;
    if (at > total || value_length > total - at || value_length < fixed_file_info_size) return false;
    if (le32(root + at) != fixed_file_info_signature) return false;
    *record = root + at;
    *length = value_length;
    return true;
}

}  // namespace parvello::pe
