// The four-part file version of a file.
#include <cstddef>
#include <cstring>

#include "host_queries/host_queries.h"

namespace parvello {

namespace {
// The root value must hold the record up to and including dwFileVersionLS,
// all of it inside the block.
constexpr std::size_t versions_end = offsetof(FixedFileInfo, dwFileVersionLS) + sizeof(std::uint32_t);

bool holds_versions(const unsigned char* block, std::size_t block_size, const void* location,
                    std::uint32_t length) noexcept {
    if (length < versions_end || block_size < versions_end) return false;
    auto first = reinterpret_cast<std::uintptr_t>(block);
    auto at = reinterpret_cast<std::uintptr_t>(location);
    return at >= first && at - first <= block_size - versions_end;
}

std::uint32_t read_word(const void* location, std::size_t offset) noexcept {
    std::uint32_t word = 0;
    std::memcpy(&word, static_cast<const unsigned char*>(location) + offset, sizeof word);
    return word;
}

// Exactly the two bytes at the slot, whatever variable they lie in; a null
// slot is a part the caller does not want.
void write_part(std::uint16_t* slot, std::uint32_t part) noexcept {
    if (!slot) return;
    auto value = static_cast<std::uint16_t>(part & 0xFFFF);
    std::memcpy(slot, &value, sizeof value);
}
}  // namespace

std::int32_t app_version(VersionInfo& version_info, Heap& heap, const char* path, std::uint16_t* part1,
                         std::uint16_t* part2, std::uint16_t* part3, std::uint16_t* part4) noexcept {
    if (!path) return 0;
    // Declared before the block, so that what it keeps open outlives every read.
    VersionHandle handle;
    std::uint32_t size = version_info.GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return 0;

    HeapBlock block(heap, size);
    if (!block) return 0;
    if (!version_info.GetFileVersionInfoA(path, handle, size, block.data())) return 0;

    void* root = nullptr;
    std::uint32_t length = 0;
    // A root without a whole record counts as no record: the information
    // was read, the slots stay as they are.
    if (version_info.VerQueryValueA(block.data(), "\\", &root, &length) &&
        holds_versions(block.data(), size, root, length)) {
        std::uint32_t ms = read_word(root, offsetof(FixedFileInfo, dwFileVersionMS));
        std::uint32_t ls = read_word(root, offsetof(FixedFileInfo, dwFileVersionLS));
        write_part(part1, ms >> 16);
        write_part(part2, ms);
        write_part(part3, ls >> 16);
        write_part(part4, ls);
    }
    return 1;
}

}  // namespace parvello
