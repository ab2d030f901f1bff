// PE image bytes already in memory, for the reader's tests and its fuzz
// target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/pe_version_reader.h"

namespace parvello::testing {

class MemorySource final : public pe::ByteSource {
public:
    MemorySource(const void* bytes, std::size_t size) noexcept
        : bytes_(static_cast<const unsigned char*>(bytes)), size_(size) {}
    std::uint64_t size() const noexcept override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t bytes) noexcept override {
        if (offset > size_ || bytes > size_ - offset) return false;
        if (bytes) std::memcpy(out, bytes_ + offset, bytes);
        bytes_read_ += bytes;
        return true;
    }
    // The bytes all reads so far have copied out.
    std::uint64_t bytes_read() const noexcept { return bytes_read_; }

private:
    const unsigned char* bytes_;
    std::size_t size_;
    std::uint64_t bytes_read_ = 0;
};

}  // namespace parvello::testing
