// The 32-bit FNV-1a hash, a byte at a time from its offset basis.
#pragma once

#include <cstdint>

namespace parvello::testing {

constexpr std::uint32_t fnv1a_offset_basis = 2166136261u;
constexpr std::uint32_t fnv1a_prime = 16777619u;

constexpr std::uint32_t fnv1a_step(std::uint32_t hash, char byte) {
    return (hash ^ static_cast<unsigned char>(byte)) * fnv1a_prime;
}

inline std::uint32_t fnv1a(const char* text) {
    std::uint32_t hash = fnv1a_offset_basis;
    for (; *text; ++text) hash = fnv1a_step(hash, *text);
    return hash;
}

}  // namespace parvello::testing
