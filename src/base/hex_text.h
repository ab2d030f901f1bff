// Hexadecimal digits: fixed-width text as the exports write it, and the
// value of a digit as the readers read it.
#pragma once

#include <cstdint>

namespace parvello {

// Writes "%08X" of value into out[0..7]; no terminator. Inline: dectohex
// is called in tight loops.
inline void format_hex8(std::uint32_t value, char* out) noexcept {
    for (int i = 7; i >= 0; --i) {
        out[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
}

// The value of one hex digit, either case; -1 for any other byte.
inline int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace parvello
