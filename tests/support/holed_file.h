// A file of real bytes with one hole of zeros in it, written sparse: a few
// KB on disk that read as gigabytes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parvello::testing {

struct HoledFile {
    std::vector<unsigned char> bytes;
    std::uint32_t hole_at = 0;  // the bytes before the hole
    std::uint32_t hole_size = 0;

    std::uint64_t size() const { return bytes.size() + std::uint64_t{hole_size}; }
};

// Writes the file at the start of fd, the hole left unwritten.
inline bool write_holed(int fd, const HoledFile& file) {
    auto put = [&](const unsigned char* p, std::size_t n, off_t at) {
        while (n) {
            ssize_t done = pwrite(fd, p, n, at);
            if (done <= 0) return false;
            p += done;
            n -= static_cast<std::size_t>(done);
            at += done;
        }
        return true;
    };
    std::size_t after = file.bytes.size() - file.hole_at;
    return ftruncate(fd, static_cast<off_t>(file.size())) == 0 && put(file.bytes.data(), file.hole_at, 0) &&
           put(file.bytes.data() + file.hole_at, after, static_cast<off_t>(file.hole_at + std::uint64_t{file.hole_size}));
}

}  // namespace parvello::testing
