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

class VersionInfo;

// What one call's size query hands that call's block query: the platform's
// handle value, passed on unchanged, and what an adapter keeps open in
// between, so that the file is opened and its resource found once. The call
// owns it, never the VersionInfo, which every thread shares: what it keeps
// is released when it goes, whether or not the block was read.
class VersionHandle {
public:
    // The adapter's: an open file and where its version block lies; keeper
    // releases it, and is null when nothing is kept.
    struct Kept {
        VersionInfo* keeper = nullptr;
        int file = -1;
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };
    // Bytes of the file an adapter read ahead of what it was asked for, at
    // offset at, and may answer from while the file is kept: the size query
    // reads the resource directory and, often, the block with it.
    // data is left unset when made: only its first bytes bytes are read.
    struct ReadAhead {  // NOLINT(cppcoreguidelines-pro-type-member-init)
        static constexpr std::uint32_t capacity = 4096;
        std::uint64_t at = 0;
        std::uint32_t bytes = 0;
        unsigned char data[capacity];
    };

    // cppcheck-suppress uninitMemberVar ; read_ahead_.data: only the bytes a read filled are read
    VersionHandle() noexcept = default;
    VersionHandle(const VersionHandle&) = delete;
    VersionHandle& operator=(const VersionHandle&) = delete;
    ~VersionHandle() { reset(); }

    std::uint32_t value() const noexcept { return value_; }
    void set_value(std::uint32_t value) noexcept { value_ = value; }
    Kept& kept() noexcept { return kept_; }
    ReadAhead& read_ahead() noexcept { return read_ahead_; }

    // Releases what an adapter kept, if anything.
    inline void reset() noexcept;

private:
    std::uint32_t value_ = 0;
    Kept kept_;
    ReadAhead read_ahead_;
};

class VersionInfo {
public:
    // The bytes the file's version information needs, 0 when there is none;
    // handle->value() is the platform's handle.
    virtual std::uint32_t GetFileVersionInfoSizeA(const char* path, VersionHandle* handle) noexcept = 0;
    // Nonzero when block now holds the file's version information; handle is
    // the one the size query of the same call filled.
    virtual int GetFileVersionInfoA(const char* path, VersionHandle& handle, std::uint32_t size,
                                    void* block) noexcept = 0;
    // Nonzero when *location points at the value of sub_block inside block;
    // *length is the value's size (for the root block, in bytes).
    virtual int VerQueryValueA(const void* block, const char* sub_block, void** location,
                               std::uint32_t* length) noexcept = 0;

    // Releases what this adapter kept in a handle and empties it; the
    // handle calls it as it goes.
    virtual void release(VersionHandle::Kept& kept) noexcept { kept = {}; }

protected:
    ~VersionInfo() = default;
};

void VersionHandle::reset() noexcept {
    if (kept_.keeper) kept_.keeper->release(kept_);
}

VersionInfo& system_version_info() noexcept;

}  // namespace parvello
