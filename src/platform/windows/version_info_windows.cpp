// VersionInfo over the system's version-information functions.
#include <windows.h>

#include "platform/version_info.h"

namespace parvello {

namespace {
class SystemVersionInfo final : public VersionInfo {
public:
    std::uint32_t GetFileVersionInfoSizeA(const char* path, VersionHandle* handle) noexcept override {
        DWORD value = 0;
        DWORD size = ::GetFileVersionInfoSizeA(path, &value);
        if (handle) handle->value = value;
        return size;
    }

    int GetFileVersionInfoA(const char* path, VersionHandle& handle, std::uint32_t size,
                            void* block) noexcept override {
        return ::GetFileVersionInfoA(path, handle.value, size, block);
    }

    int VerQueryValueA(const void* block, const char* sub_block, void** location,
                       std::uint32_t* length) noexcept override {
        UINT value_length = 0;
        // The system's declaration takes a writable name it never writes.
        BOOL found = ::VerQueryValueA(block, const_cast<char*>(sub_block), location,  // NOLINT(cppcoreguidelines-pro-type-const-cast)
                                      &value_length);
        if (length) *length = value_length;
        return found;
    }
};
}  // namespace

VersionInfo& system_version_info() noexcept {
    static SystemVersionInfo version_info;
    return version_info;
}

}  // namespace parvello
