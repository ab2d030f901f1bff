#include "platform/linux/byte_sources.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace parvello::pe {

namespace {

// Reads interrupted this many times in a row give up: a file system that
// answers nothing else would hold the call for ever.
constexpr int most_interruptions = 64;

// The waits between opens of a leased file: doubling from the first to the
// longest, until lease_wait_ms have passed.
constexpr long first_lease_wait_ms = 1;
constexpr long longest_lease_wait_ms = 64;

// Should the path be swapped after its type was checked, a FIFO does not
// wait for a writer and a terminal does not become the process's own. A
// file under a lease that the holder must give up first fails with
// EWOULDBLOCK, and the holder is told to give it up: it is opened again
// until it opens or lease_wait_ms have passed.
int open_regular(OsCalls& calls, const char* path) noexcept {
    long waited = 0;
    for (long wait = first_lease_wait_ms;; wait = wait < longest_lease_wait_ms ? 2 * wait : wait) {
        int fd = calls.open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 || errno != EWOULDBLOCK || waited >= lease_wait_ms) return fd;
        if (wait > lease_wait_ms - waited) wait = lease_wait_ms - waited;
        timespec pause{0, wait * 1000000};
        // An interrupted wait counts as whole: the bound holds either way.
        (void)calls.nanosleep(&pause);
        waited += wait;
    }
}

}  // namespace

FileSource::FileSource(OsCalls& calls, const char* path, Window& window) noexcept : calls_(calls), window_(window) {
    window_.bytes = 0;
    if (!path) return;
    // Only regular files are opened: opening a device can do things of its own.
    struct stat status {};
    if (calls.stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
    UniqueFd fd(calls, open_regular(calls, path));
    if (!fd) return;
    if (calls.fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return;
    opened_ = std::move(fd);
    fd_ = opened_.get();
    size_ = static_cast<std::uint64_t>(status.st_size);
}

long long FileSource::read_at(std::uint64_t offset, unsigned char* out, std::size_t bytes) noexcept {
    std::size_t done = 0;
    for (int interrupted = 0; done < bytes;) {
        ssize_t got = calls_.pread(fd_, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR && ++interrupted < most_interruptions) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        interrupted = 0;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

bool FileSource::read(std::uint64_t offset, void* out, std::size_t bytes) noexcept {
    if (fd_ < 0 || offset > size_ || bytes > size_ - offset) return false;
    auto* p = static_cast<unsigned char*>(out);
    bool in_window = offset >= window_.at && offset - window_.at <= window_.bytes &&
                     bytes <= window_.bytes - (offset - window_.at);
    if (!in_window && bytes <= Window::capacity) {
        std::uint64_t ahead = size_ - offset < Window::capacity ? size_ - offset : Window::capacity;
        window_.bytes = 0;
        long long got = read_at(offset, window_.data, static_cast<std::size_t>(ahead));
        if (got < 0) return false;
        window_.at = offset;
        window_.bytes = static_cast<std::uint32_t>(got);
        in_window = bytes <= window_.bytes;
        // A file that shrank since it was opened ends early.
        if (!in_window) return false;
    }
    if (in_window) {
        std::memcpy(p, window_.data + (offset - window_.at), bytes);
        return true;
    }
    long long got = read_at(offset, p, bytes);
    return got >= 0 && static_cast<std::size_t>(got) == bytes;
}

}  // namespace parvello::pe
