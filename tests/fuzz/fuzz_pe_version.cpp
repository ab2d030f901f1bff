// libFuzzer target: any bytes as a PE file, through the three steps of a
// version query. The sanitizers catch a read outside the file or the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/pe_version_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parvello::pe;
    MemorySource file(data, size);
    ResourceLocation where;
    if (!find_version_resource(file, &where)) return 0;
    if (where.offset > size || where.size > size - where.offset) std::abort();

    // The block exactly as large as the reported size, so that the
    // sanitizer sees a read past it.
    auto* block = static_cast<unsigned char*>(std::malloc(where.size));
    if (!block) return 0;
    if (read_version_block(file, where, block, where.size)) {
        const void* record;
        std::uint32_t length;
        if (find_fixed_file_info(block, &record, &length)) {
            const auto* bytes = static_cast<const unsigned char*>(record);
            if (bytes < block || bytes + length > block + where.size) std::abort();
            // The two words the version query reads.
            std::uint32_t words[2];
            std::memcpy(words, bytes + 8, sizeof words);
            static volatile std::uint32_t sink;
            sink = words[0] ^ words[1];
        }
    }
    std::free(block);
    return 0;
}
