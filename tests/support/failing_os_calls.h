// OS calls for tests: the system's, counted, with the nth occurrence of a
// chosen call failing with a chosen errno, and a count of what is still open.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

#include "platform/linux/os_calls.h"

namespace parvello::testing {

class FailingOsCalls final : public OsCalls {
public:
    // The nth call of that name from now on fails (1 is the next one).
    void fail(const std::string& call, long nth, int error = EIO) {
        fail_call_ = call;
        // Counts run from construction, so nth is shifted by the calls already made: after 3
        // reads, fail("read", 2) sets both ends to 5. A new range replaces the earlier one,
        // whatever call that named.
        fail_at_ = fail_last_ = calls(call) + nth;
        error_ = error;
    }
    // The next count calls of that name fail.
    void fail_next(const std::string& call, long count, int error) {
        fail(call, 1, error);
        // After 3 reads, a count of 3 gives the range 4 to 6.
        fail_last_ = fail_at_ + count - 1;
    }
    // Every call of that name fails from now on.
    void fail_every(const std::string& call, int error) {
        fail_every_[call] = error;
    }
    void succeed() {
        // An empty name matches no call, so the old range can stay; the counts are kept too.
        fail_call_.clear();
        fail_every_.clear();
    }

    long calls(const std::string& call) const {
        auto found = counts_.find(call);
        return found == counts_.end() ? 0 : found->second;
    }
    const std::map<std::string, long>& counts() const { return counts_; }
    long still_open() const { return open_; }  // descriptors and streams not yet closed
    std::uint64_t bytes_read() const { return bytes_read_; }
    long long slept_ns() const { return slept_ns_; }  // asked of nanosleep, which sleeps none of it

    int open(const char* path, int flags) noexcept override {
        return opened(failed("open") ? -1 : system_.open(path, flags));
    }
    int openat(int directory, const char* path, int flags) noexcept override {
        return opened(failed("openat") ? -1 : system_.openat(directory, path, flags));
    }
    int stat(const char* path, struct stat* status) noexcept override {
        return failed("stat") ? -1 : system_.stat(path, status);
    }
    int fstat(int fd, struct stat* status) noexcept override {
        return failed("fstat") ? -1 : system_.fstat(fd, status);
    }
    ssize_t read(int fd, void* out, std::size_t bytes) noexcept override {
        return counted(failed("read") ? -1 : system_.read(fd, out, bytes));
    }
    ssize_t pread(int fd, void* out, std::size_t bytes, off_t offset) noexcept override {
        if (failed("pread")) return -1;
        // A file that has shrunk to file_end since it was opened.
        if (offset >= file_end_) return 0;
        if (static_cast<std::uint64_t>(offset) + bytes > static_cast<std::uint64_t>(file_end_))
            bytes = static_cast<std::size_t>(file_end_ - offset);
        return counted(system_.pread(fd, out, bytes, offset));
    }
    // Every read from now on ends at that offset, as if the file ended there.
    void end_files_at(off_t end) { file_end_ = end; }
    int close(int fd) noexcept override {
        --open_;
        return failed("close") ? (system_.close(fd), -1) : system_.close(fd);
    }
    DIR* opendir(const char* path) noexcept override {
        DIR* directory = failed("opendir") ? nullptr : system_.opendir(path);
        if (directory) ++open_;
        return directory;
    }
    int dirfd(DIR* directory) noexcept override {
        return failed("dirfd") ? -1 : system_.dirfd(directory);
    }
    dirent* readdir(DIR* directory) noexcept override {
        return failed("readdir") ? nullptr : system_.readdir(directory);
    }
    int closedir(DIR* directory) noexcept override {
        --open_;
        return failed("closedir") ? (system_.closedir(directory), -1) : system_.closedir(directory);
    }
    ssize_t readlinkat(int directory, const char* path, char* out, std::size_t capacity) noexcept override {
        return failed("readlinkat") ? -1 : system_.readlinkat(directory, path, out, capacity);
    }
    int nanosleep(const timespec* wait) noexcept override {
        if (failed("nanosleep")) return -1;
        slept_ns_ += wait->tv_sec * 1000000000LL + wait->tv_nsec;
        return 0;
    }

private:
    bool failed(const char* call) noexcept {
        // Failed calls count too, so a range moves past as the caller retries.
        long n = ++counts_[call];
        auto every = fail_every_.find(call);
        // An entry in fail_every_ takes precedence over the range, and an error of 0 means no
        // failure.
        int error = every != fail_every_.end() ? every->second : (call == fail_call_ && n >= fail_at_ && n <= fail_last_ ? error_ : 0);
        if (error) errno = error;
        return error != 0;
    }
    int opened(int fd) noexcept {
        if (fd >= 0) ++open_;
        return fd;
    }
    ssize_t counted(ssize_t got) noexcept {
        // End of file (0) and errors (-1) add nothing.
        if (got > 0) bytes_read_ += static_cast<std::uint64_t>(got);
        return got;
    }

    SystemOsCalls system_;
    std::map<std::string, long> counts_;
    std::map<std::string, int> fail_every_;
    std::string fail_call_;
    long fail_at_ = 0, fail_last_ = 0;
    int error_ = 0;
    long open_ = 0;
    std::uint64_t bytes_read_ = 0;
    long long slept_ns_ = 0;
    off_t file_end_ = INT64_MAX;
};

}  // namespace parvello::testing
