// A file of real bytes with one hole of zeros in it, written sparse: a few
// KB on disk that read as gigabytes. As a fuzz input, the bytes are followed
// by a trailer: the hole's offset and size (32 bits each, little-endian) and
// "HOLE"; an input without that trailer is a file without a hole.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/little_endian.h"

namespace parvello::testing {

struct HoledFile {
    std::vector<unsigned char> bytes;
    std::uint32_t hole_at = 0;  // the bytes before the hole
    std::uint32_t hole_size = 0;

    std::uint64_t size() const { return bytes.size() + std::uint64_t{hole_size}; }
};

constexpr std::size_t hole_trailer = 12;

inline std::vector<unsigned char> fuzz_input(const HoledFile& file) {
    std::vector<unsigned char> input = file.bytes;
    unsigned char trailer[hole_trailer];
    write_le32(trailer, file.hole_at);
    write_le32(trailer + 4, file.hole_size);
    std::memcpy(trailer + 8, "HOLE", 4);
    input.insert(input.end(), trailer, trailer + hole_trailer);
    return input;
}

inline HoledFile from_fuzz_input(const unsigned char* data, std::size_t size) {
    HoledFile file;
    if (size >= hole_trailer && std::memcmp(data + size - 4, "HOLE", 4) == 0) {
        size -= hole_trailer;
        file.hole_at = read_le32(data + size);
        file.hole_size = read_le32(data + size + 4);
        if (file.hole_at > size) file.hole_at = static_cast<std::uint32_t>(size);
    }
    file.bytes.assign(data, data + size);
    return file;
}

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
