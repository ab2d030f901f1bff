#include "platform/linux/byte_sources.h"

#include <fcntl.h>

#include <cerrno>

namespace parvello::pe {

FileSource::FileSource(OsCalls& calls, const char* path) noexcept : calls_(calls) {
    if (!path) return;
    // Non-blocking, so that a FIFO does not wait for a writer; only regular
    // files are read.
    UniqueFd fd({&calls, calls.open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)});
    if (!fd) return;
    struct stat status {};
    if (calls.fstat(fd.get().fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return;
    fd_ = std::move(fd);
    size_ = static_cast<std::uint64_t>(status.st_size);
}

bool FileSource::read(std::uint64_t offset, void* out, std::size_t bytes) noexcept {
    if (!fd_ || offset > size_ || bytes > size_ - offset) return false;
    auto* p = static_cast<unsigned char*>(out);
    while (bytes) {
        ssize_t got = calls_.pread(fd_.get().fd, p, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // A file that shrank since it was opened ends early.
        if (got <= 0) return false;
        p += got;
        bytes -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace parvello::pe
