// The version-information functions over the PE reader: any Windows
// executable or DLL, read from its own bytes.
#include "platform/version_info.h"

#include <cstring>

#include "platform/linux/pe_version_reader.h"

namespace parvello {

namespace {

class PeVersionInfo final : public VersionInfo {
public:
    std::uint32_t GetFileVersionInfoSizeA(const char* path, std::uint32_t* handle) noexcept override {
        if (handle) *handle = 0;
        pe::FileSource file(path);
        pe::ResourceLocation where{};
        if (!file.valid() || !pe::find_version_resource(file, &where)) return 0;
        return where.size;
    }

    int GetFileVersionInfoA(const char* path, std::uint32_t, std::uint32_t size, void* block) noexcept override {
        pe::FileSource file(path);
        pe::ResourceLocation where{};
        if (!block || !file.valid() || !pe::find_version_resource(file, &where)) return 0;
        return pe::read_version_block(file, where, block, size);
    }

    // Only the root, "\", is served: its VS_FIXEDFILEINFO.
    int VerQueryValueA(const void* block, const char* sub_block, void** location,
                       std::uint32_t* length) noexcept override {
        if (!block || !sub_block || !location || std::strcmp(sub_block, "\\") != 0) return 0;
        const void* record = nullptr;
        std::uint32_t record_length = 0;
        if (!pe::find_fixed_file_info(block, &record, &record_length)) return 0;
        // The platform's signature hands out a writable pointer into the caller's block.
        *location = const_cast<void*>(record);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        if (length) *length = record_length;
        return 1;
    }
};

}  // namespace

VersionInfo& system_version_info() noexcept {
    static PeVersionInfo version_info;
    return version_info;
}

}  // namespace parvello
