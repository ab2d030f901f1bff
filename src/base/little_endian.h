// Integers stored lowest-order byte first, as Windows lays out its records
// and PE files: read and written byte by byte, whatever the host's order.
#pragma once

#include <cstdint>

namespace parvello {

inline std::uint16_t read_le16(const unsigned char* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t read_le32(const unsigned char* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline void write_le16(unsigned char* p, std::uint16_t value) noexcept {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void write_le32(unsigned char* p, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace parvello
