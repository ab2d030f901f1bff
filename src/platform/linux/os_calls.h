// The calls into the operating system that the file and process adapters
// make, behind one interface: the system's own, or a test's substitute that
// fails the call it is told to fail.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

#include "base/unique_handle.h"

// Sizes and offsets of files past 2 GiB: a 32-bit build compiles with
// _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits");

namespace parvello {

// Each call answers as the C library's of the same name, errno included.
class OsCalls {
public:
    virtual int open(const char* path, int flags) noexcept = 0;
    virtual int openat(int directory, const char* path, int flags) noexcept = 0;
    virtual int stat(const char* path, struct stat* status) noexcept = 0;
    virtual int fstat(int fd, struct stat* status) noexcept = 0;
    virtual ssize_t read(int fd, void* out, std::size_t bytes) noexcept = 0;
    virtual ssize_t pread(int fd, void* out, std::size_t bytes, off_t offset) noexcept = 0;
    virtual int close(int fd) noexcept = 0;
    virtual DIR* opendir(const char* path) noexcept = 0;
    virtual int dirfd(DIR* directory) noexcept = 0;
    virtual dirent* readdir(DIR* directory) noexcept = 0;
    virtual int closedir(DIR* directory) noexcept = 0;
    virtual ssize_t readlinkat(int directory, const char* path, char* out, std::size_t capacity) noexcept = 0;
    virtual int nanosleep(const timespec* wait) noexcept = 0;

protected:
    ~OsCalls() = default;
};

// The C library's calls.
class SystemOsCalls final : public OsCalls {
public:
    int open(const char* path, int flags) noexcept override;
    int openat(int directory, const char* path, int flags) noexcept override;
    int stat(const char* path, struct stat* status) noexcept override;
    int fstat(int fd, struct stat* status) noexcept override;
    ssize_t read(int fd, void* out, std::size_t bytes) noexcept override;
    ssize_t pread(int fd, void* out, std::size_t bytes, off_t offset) noexcept override;
    int close(int fd) noexcept override;
    DIR* opendir(const char* path) noexcept override;
    int dirfd(DIR* directory) noexcept override;
    dirent* readdir(DIR* directory) noexcept override;
    int closedir(DIR* directory) noexcept override;
    ssize_t readlinkat(int directory, const char* path, char* out, std::size_t capacity) noexcept override;
    int nanosleep(const timespec* wait) noexcept override;
};

// What the adapters of system_version_info() and system_process_list() call.
// Alone in its own file, so that a test program can link one of its own.
OsCalls& system_os_calls() noexcept;

// A file descriptor and a directory stream, each closed through the calls
// that opened it.
using UniqueFd = UniqueHandle<OsCalls, int, &OsCalls::close, -1>;
using UniqueDir = UniqueHandle<OsCalls, DIR*, &OsCalls::closedir, nullptr>;

}  // namespace parvello
