// The bytes of a PE image in a regular file, read through the OS calls.
#pragma once

#include "platform/linux/os_calls.h"
#include "platform/version_info.h"
#include "formats/pe_version_reader.h"

namespace parvello::pe {

// How long an open waits, at most, for another process to give up a lease
// it holds on the file (as a file server does for its clients' locks).
constexpr long lease_wait_ms = 1000;

// A regular file. A read of up to a window's capacity reads the window's
// whole capacity at its offset (less at the file's end), so that the small
// reads that follow it, of the headers or of the resource directory, are
// answered from memory.
class FileSource final : public ByteSource {
public:
    using Window = VersionHandle::ReadAhead;

    // Opens path; closed when the source goes, unless released. The window
    // starts empty.
    FileSource(OsCalls& calls, const char* path, Window& window) noexcept;
    // Reads the first size bytes of a file opened before, and leaves it
    // open; the window holds what an earlier source read of that file.
    FileSource(OsCalls& calls, int fd, std::uint64_t size, Window& window) noexcept
        : calls_(calls), window_(window), fd_(fd), size_(size) {}

    bool valid() const noexcept { return fd_ >= 0; }
    std::uint64_t size() const noexcept override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t bytes) noexcept override;

    // Hands the file it opened to the caller, who closes it; the source reads no more.
    int release() noexcept {
        fd_ = -1;
        return opened_.release();
    }

private:
    // Reads up to bytes bytes from offset, fewer only at the file's end;
    // the count, or -1.
    long long read_at(std::uint64_t offset, unsigned char* out, std::size_t bytes) noexcept;

    OsCalls& calls_;
    Window& window_;
    UniqueFd opened_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace parvello::pe
