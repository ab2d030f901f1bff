// The bytes of a PE image in a regular file, read through the OS calls.
#pragma once

#include "platform/linux/os_calls.h"
#include "formats/pe_version_reader.h"

namespace parvello::pe {

// A regular file.
class FileSource final : public ByteSource {
public:
    // Opens path; closed when the source goes, unless released.
    FileSource(OsCalls& calls, const char* path) noexcept;
    // Reads the first size bytes of a file opened before, and leaves it open.
    FileSource(OsCalls& calls, int fd, std::uint64_t size) noexcept : calls_(calls), fd_(fd), size_(size) {}

    bool valid() const noexcept { return fd_ >= 0; }
    std::uint64_t size() const noexcept override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t bytes) noexcept override;

    // Hands the file it opened to the caller, who closes it; the source reads no more.
    int release() noexcept {
        fd_ = -1;
        return opened_.release();
    }

private:
    OsCalls& calls_;
    UniqueFd opened_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace parvello::pe
