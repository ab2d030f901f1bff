// VersionInfo over the system's version-information functions.
#include <windows.h>

#include <cstring>

#include "platform/version_info.h"

namespace parvello {

namespace {

// The UTF-16 units of the longest Windows path, its terminator included.
constexpr std::size_t longest_path_units = 32767;

// Whether path, converted from the ANSI code page as the A functions convert
// it, is longer than any Windows path. Wine's version functions then fault:
// their conversion fails, and they go on without the name.
bool longer_than_any_path(const char* path) noexcept {
    // No character is less than a byte or more than a unit.
    if (strnlen(path, longest_path_units) < longest_path_units) return false;
    CPINFO code_page;
    if (GetCPInfo(CP_ACP, &code_page) && code_page.MaxCharSize == 1) return true;
    int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    return units <= 0 || static_cast<std::size_t>(units) > longest_path_units;
}

class SystemVersionInfo final : public VersionInfo {
public:
    std::uint32_t GetFileVersionInfoSizeA(const char* path, VersionHandle* handle) noexcept override {
        DWORD value = 0;
        DWORD size = longer_than_any_path(path) ? 0 : ::GetFileVersionInfoSizeA(path, &value);
        if (handle) handle->set_value(value);
        return size;
    }

    int GetFileVersionInfoA(const char* path, VersionHandle& handle, std::uint32_t size,
                            void* block) noexcept override {
        return !longer_than_any_path(path) && ::GetFileVersionInfoA(path, handle.value(), size, block);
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
