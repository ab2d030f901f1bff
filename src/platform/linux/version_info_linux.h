// The version-information functions over the PE reader: any Windows
// executable or DLL, read from its own bytes.
#pragma once

#include "platform/linux/os_calls.h"
#include "platform/version_info.h"

namespace parvello {

class PeVersionInfo final : public VersionInfo {
public:
    explicit PeVersionInfo(OsCalls& calls) noexcept : calls_(calls) {}

    // The handle is always 0.
    std::uint32_t GetFileVersionInfoSizeA(const char* path, std::uint32_t* handle) noexcept override;
    int GetFileVersionInfoA(const char* path, std::uint32_t handle, std::uint32_t size, void* block) noexcept override;
    // Only the root, "\", is served: its VS_FIXEDFILEINFO.
    int VerQueryValueA(const void* block, const char* sub_block, void** location,
                       std::uint32_t* length) noexcept override;

private:
    OsCalls& calls_;
};

}  // namespace parvello
