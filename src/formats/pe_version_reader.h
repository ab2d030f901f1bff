// The version resource of a Windows PE file (PE32 and PE32+), read from
// the file's own bytes. Every read is checked against the file's size and
// every offset is computed without overflow, so a file may hold anything.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parvello::pe {

// Where the bytes of a file come from.
class ByteSource {
public:
    virtual std::uint64_t size() const noexcept = 0;
    // Fills out with exactly bytes bytes from offset, or answers false.
    virtual bool read(std::uint64_t offset, void* out, std::size_t bytes) noexcept = 0;

protected:
    ~ByteSource() = default;
};

struct ResourceLocation {
    std::uint64_t offset;  // in the file
    std::uint32_t size;
};

// A block smaller than its root header (length, value length, type) holds
// no version information.
constexpr std::uint32_t min_version_block = 6;

// The root's length is 16 bits: no byte past these can be version data.
constexpr std::uint32_t max_version_block = 0xFFFF;

// Finds the version resource (type 16, name 1, its first language) of a
// PE32 or PE32+ file, its size capped at max_version_block. False when the
// file is no such image, has no version resource, its resource tree does
// not lie in one section, or the resource lies partly outside the file.
// The work grows with the bytes the file holds, never with what its
// headers claim: at most two reads of the section table and three of
// resource directories.
bool find_version_resource(ByteSource& file, ResourceLocation* where) noexcept;

// Copies the first block_size bytes of the resource (all of it when it is
// shorter) into block, and lowers the root's length to the bytes copied
// when it claims more, so that whoever walks the block stays inside it.
// False when fewer than min_version_block bytes could be copied.
bool read_version_block(ByteSource& file, const ResourceLocation& where, void* block,
                        std::uint32_t block_size) noexcept;

// The VS_FIXEDFILEINFO that is the value of the root of a block filled by
// read_version_block: present when the value lies inside the root, holds
// the whole record and begins with its signature.
bool find_fixed_file_info(const void* block, const void** record, std::uint32_t* length) noexcept;

constexpr std::uint32_t fixed_file_info_size = 52;
constexpr std::uint32_t fixed_file_info_signature = 0xFEEF04BD;

}  // namespace parvello::pe
