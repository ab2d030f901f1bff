// The bytes of a PE image: in memory, or a regular file read through the
// OS calls.
#pragma once

#include "platform/linux/os_calls.h"
#include "platform/linux/pe_version_reader.h"

namespace parvello::pe {

// Bytes already in memory.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* bytes, std::size_t size) noexcept
        : bytes_(static_cast<const unsigned char*>(bytes)), size_(size) {}
    std::uint64_t size() const noexcept override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t bytes) noexcept override;

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

// A regular file; closed when the source goes.
class FileSource final : public ByteSource {
public:
    FileSource(OsCalls& calls, const char* path) noexcept;

    bool valid() const noexcept { return static_cast<bool>(fd_); }
    std::uint64_t size() const noexcept override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t bytes) noexcept override;

private:
    OsCalls& calls_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace parvello::pe
