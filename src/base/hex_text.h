// Fixed-width hexadecimal text, as the exports write it.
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

}  // namespace parvello
