// The Windows version-information functions.
#pragma once

#include <cstdint>

namespace parvello {

// The leading fields of VS_FIXEDFILEINFO, as they lie in a version block.
struct FixedFileInfo {
    std::uint32_t dwSignature;
    std::uint32_t dwStrucVersion;
    std::uint32_t dwFileVersionMS;
    std::uint32_t dwFileVersionLS;
};

class VersionInfo {
public:
    // The bytes the file's version information needs, 0 when there is none.
    virtual std::uint32_t GetFileVersionInfoSizeA(const char* path, std::uint32_t* handle) noexcept = 0;
    // Nonzero when block now holds the file's version information.
    virtual int GetFileVersionInfoA(const char* path, std::uint32_t handle, std::uint32_t size,
                                    void* block) noexcept = 0;
    // Nonzero when *location points at the value of sub_block inside block;
    // *length is the value's size (for the root block, in bytes).
    virtual int VerQueryValueA(const void* block, const char* sub_block, void** location,
                               std::uint32_t* length) noexcept = 0;

protected:
    ~VersionInfo() = default;
};

VersionInfo& system_version_info() noexcept;

}  // namespace parvello
