// The bytes of a PE image in a regular file, read through the OS calls.
#pragma once

#include "platform/linux/os_calls.h"
#include "formats/pe_version_reader.h"

namespace parvello::pe {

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
