#include "platform/linux/byte_sources.h"

#include <fcntl.h>

#include <cerrno>

namespace parvello::pe {

namespace {

// Reads interrupted this many times in a row give up: a file system that
// answers nothing else would hold the call for ever.
constexpr int most_interruptions = 64;

}  // namespace

FileSource::FileSource(OsCalls& calls, const char* path) noexcept : calls_(calls) {
    if (!path) return;
    // Only regular files are opened: opening a device can do things of its own.
    struct stat status {};
    if (calls.stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
    // Should the path be swapped in between, a FIFO does not wait for a
    // writer and a terminal does not become the process's own.
    UniqueFd fd(calls, calls.open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return;
    if (calls.fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return;
    opened_ = std::move(fd);
    fd_ = opened_.get();
    size_ = static_cast<std::uint64_t>(status.st_size);
}

bool FileSource::read(std::uint64_t offset, void* out, std::size_t bytes) noexcept {
    if (fd_ < 0 || offset > size_ || bytes > size_ - offset) return false;
    auto* p = static_cast<unsigned char*>(out);
    for (int interrupted = 0; bytes;) {
        ssize_t got = calls_.pread(fd_, p, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR && ++interrupted < most_interruptions) continue;
        // A file that shrank since it was opened ends early.
        if (got <= 0) return false;
        interrupted = 0;
        p += got;
        bytes -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace parvello::pe
