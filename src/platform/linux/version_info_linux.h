// The version-information functions over the PE reader: any Windows
// executable or DLL, read from its own bytes.
#pragma once

#include "platform/linux/os_calls.h"
#include "platform/version_info.h"

namespace parvello {

class PeVersionInfo final : public VersionInfo {
public:
    explicit PeVersionInfo(OsCalls& calls) noexcept : calls_(calls) {}

    // The handle's value is always 0; it keeps the file open, and where its
    // block lies, for the block query.
    std::uint32_t GetFileVersionInfoSizeA(const char* path, VersionHandle* handle) noexcept override;
    // Reads from the file the size query kept in handle, or, given a handle
    // that keeps none, opens path and finds the block afresh.
    int GetFileVersionInfoA(const char* path, VersionHandle& handle, std::uint32_t size, void* block) noexcept override;
    // Only the root, "\", is served: its VS_FIXEDFILEINFO.
    int VerQueryValueA(const void* block, const char* sub_block, void** location,
                       std::uint32_t* length) noexcept override;
    void release(VersionHandle::Kept& kept) noexcept override;

private:
    OsCalls& calls_;
};

}  // namespace parvello
