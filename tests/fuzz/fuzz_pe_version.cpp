// libFuzzer target: any bytes as a PE image in memory, through the version
// reader as GetAppVersion's path takes it: the resource found, its block
// copied (whole, and into half the capacity), the fixed record found in it.
// Beside the sanitizers' findings, a resource that leaves the bytes or is
// larger than the root can hold, a block whose root claims more than was
// copied, a record outside the block, and more than 16 reads of each byte
// abort. The file source under it is plain OS calls over whatever it is
// handed; the unit tests cover it, and huge sparse files.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "memory_source.h"
#include "base/little_endian.h"
#include "formats/pe_version_reader.h"

namespace {

using parvello::pe::ResourceLocation;

void check_block(parvello::testing::MemorySource& source, const ResourceLocation& where, std::uint32_t capacity) {
    // A block of exactly its capacity, so that a write past it is caught.
    std::unique_ptr<unsigned char[]> block(new unsigned char[capacity ? capacity : 1]);
    if (!parvello::pe::read_version_block(source, where, block.get(), capacity)) return;
    std::uint32_t copied = where.size < capacity ? where.size : capacity;
    if (copied < parvello::pe::min_version_block || parvello::read_le16(block.get()) > copied) std::abort();

    const void* record = nullptr;
    std::uint32_t length = 0;
    if (!parvello::pe::find_fixed_file_info(block.get(), &record, &length)) return;
    const auto* at = static_cast<const unsigned char*>(record);
    if (at < block.get() || length < parvello::pe::fixed_file_info_size || length > copied ||
        static_cast<std::uint32_t>(at - block.get()) > copied - length)
        std::abort();
    if (parvello::read_le32(at) != parvello::pe::fixed_file_info_signature) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    parvello::testing::MemorySource source(data, size);
    ResourceLocation where{};
    if (parvello::pe::find_version_resource(source, &where)) {
        if (where.size > parvello::pe::max_version_block || where.offset > size || where.size > size - where.offset)
            std::abort();
        check_block(source, where, where.size);
        check_block(source, where, where.size / 2);
    }
    if (source.bytes_read() > 16 * std::uint64_t{size} + 4096) std::abort();
    return 0;
}
