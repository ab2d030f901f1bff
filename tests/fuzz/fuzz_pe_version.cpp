// libFuzzer target: any bytes as a file (a hole of zeros in it where the
// input ends in a hole trailer, see holed_file.h), through GetAppVersion's
// whole path: the file source, the PE reader, the version block. Beside
// the sanitizers' findings, a block larger than the root can hold, a call
// that holds memory afterwards or that reads far more than the file, and
// an answer that is not the contract's abort.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "holed_file.h"
#include "host_queries/host_queries.h"
#include "formats/pe_version_reader.h"
#include "platform/linux/version_info_linux.h"

namespace {

class CheckedHeap final : public parvello::Heap {
public:
    long held = 0;
    void* allocate(std::size_t bytes) noexcept override {
        if (bytes > parvello::pe::max_version_block) std::abort();
        void* block = std::malloc(bytes);
        if (block) ++held;
        return block;
    }
    void release(void* block) noexcept override {
        if (block) --held;
        std::free(block);
    }
};

class CountedCalls final : public parvello::OsCalls {
public:
    std::uint64_t bytes_read = 0;
    long still_open = 0;
    int open(const char* path, int flags) noexcept override { return opened(system_.open(path, flags)); }
    int openat(int directory, const char* path, int flags) noexcept override {
        return opened(system_.openat(directory, path, flags));
    }
    int stat(const char* path, struct stat* status) noexcept override { return system_.stat(path, status); }
    int fstat(int fd, struct stat* status) noexcept override { return system_.fstat(fd, status); }
    ssize_t read(int fd, void* out, std::size_t bytes) noexcept override { return counted(system_.read(fd, out, bytes)); }
    ssize_t pread(int fd, void* out, std::size_t bytes, off_t offset) noexcept override {
        return counted(system_.pread(fd, out, bytes, offset));
    }
    int close(int fd) noexcept override {
        --still_open;
        return system_.close(fd);
    }
    DIR* opendir(const char* path) noexcept override { return system_.opendir(path); }
    int dirfd(DIR* directory) noexcept override { return system_.dirfd(directory); }
    dirent* readdir(DIR* directory) noexcept override { return system_.readdir(directory); }
    int closedir(DIR* directory) noexcept override { return system_.closedir(directory); }
    ssize_t readlinkat(int directory, const char* path, char* out, std::size_t capacity) noexcept override {
        return system_.readlinkat(directory, path, out, capacity);
    }

private:
    int opened(int fd) noexcept {
        if (fd >= 0) ++still_open;
        return fd;
    }
    ssize_t counted(ssize_t got) noexcept {
        if (got > 0) bytes_read += static_cast<std::uint64_t>(got);
        return got;
    }
    parvello::SystemOsCalls system_;
};

// Two parses a call, each reading the section table at most twice, three
// directories of at most 131,070 entries and the block.
constexpr std::uint64_t most_read = 32u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("pe-input", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    parvello::testing::HoledFile file = parvello::testing::from_fuzz_input(data, size);
    if (fd < 0 || ftruncate(fd, 0) != 0 || !parvello::testing::write_holed(fd, file)) std::abort();

    CountedCalls calls;
    CheckedHeap heap;
    parvello::PeVersionInfo version(calls);
    const std::uint16_t untouched = 0xBEEF;
    std::uint16_t parts[4] = {untouched, untouched, untouched, untouched};
    std::int32_t answer = parvello::app_version(version, heap, path.c_str(), &parts[0], &parts[1], &parts[2], &parts[3]);

    if (answer != 0 && answer != 1) std::abort();
    if (answer == 0 && (parts[0] != untouched || parts[3] != untouched)) std::abort();
    if (heap.held != 0 || calls.still_open != 0) std::abort();
    if (calls.bytes_read > most_read || calls.bytes_read > 16 * file.size() + 4096) std::abort();
    return 0;
}
