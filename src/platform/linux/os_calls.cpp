/*
 * Hands each call straight to the C library and passes result and errno back untouched, so short
 * reads and retries after EINTR are left to the caller. The leading :: matters: without it a
 * method's name would find the method itself.
 */
#include "platform/linux/os_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace parvello {

int SystemOsCalls::open(const char* path, int flags) noexcept {
    // No mode is passed, so flags must not ask for a file to be created.
    return ::open(path, flags);  // NOLINT(cppcoreguidelines-pro-type-vararg)
}

int SystemOsCalls::openat(int directory, const char* path, int flags) noexcept {
    return ::openat(directory, path, flags);  // NOLINT(cppcoreguidelines-pro-type-vararg)
}

int SystemOsCalls::stat(const char* path, struct stat* status) noexcept {
    return ::stat(path, status);
}

int SystemOsCalls::fstat(int fd, struct stat* status) noexcept {
    return ::fstat(fd, status);
}

ssize_t SystemOsCalls::read(int fd, void* out, std::size_t bytes) noexcept {
    return ::read(fd, out, bytes);
}

ssize_t SystemOsCalls::pread(int fd, void* out, std::size_t bytes, off_t offset) noexcept {
    return ::pread(fd, out, bytes, offset);
}

int SystemOsCalls::close(int fd) noexcept {
    return ::close(fd);
}

DIR* SystemOsCalls::opendir(const char* path) noexcept {
    return ::opendir(path);
}

int SystemOsCalls::dirfd(DIR* directory) noexcept {
    // The descriptor stays the stream's: closedir closes it too.
    return ::dirfd(directory);
}

dirent* SystemOsCalls::readdir(DIR* directory) noexcept {
    // glibc's readdir is safe across threads for streams of their own.
    return ::readdir(directory);  // NOLINT(concurrency-mt-unsafe)
}

int SystemOsCalls::closedir(DIR* directory) noexcept {
    return ::closedir(directory);
}

ssize_t SystemOsCalls::readlinkat(int directory, const char* path, char* out, std::size_t capacity) noexcept {
    // The text comes without a terminating null, cut at capacity without an error.
    return ::readlinkat(directory, path, out, capacity);
}

int SystemOsCalls::nanosleep(const timespec* wait) noexcept {
    // With nullptr, the time left after a signal's interruption is lost.
    return ::nanosleep(wait, nullptr);
}

}  // namespace parvello
