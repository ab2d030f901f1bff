// The value helpers: scramblers, the fixed text and the time value of a
// fixed date. The pure ones are defined here, so that each export is its
// own logic and no call: a host may call them in tight loops.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "platform/local_time.h"
#include "values/settings.h"

namespace parvello {

inline std::int32_t convert_value(std::int32_t value) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) ^ settings::convert_mask);
}

// The low byte rotated right by one bit, then masked.
inline std::uint32_t pb_compress(std::uint32_t value) noexcept {
    return static_cast<std::uint8_t>(std::rotr(static_cast<std::uint8_t>(value), 1) ^ settings::pb_mask);
}

// The low byte masked, then rotated left by one bit.
inline std::uint32_t pb_decompress(std::uint32_t value) noexcept {
    return std::rotl(static_cast<std::uint8_t>(value ^ settings::pb_mask), 1);
}

inline void store_letter(char& at, char letter) noexcept {
    std::atomic_ref<char>(at).store(letter, std::memory_order_relaxed);
}

// Writes the six letters into buffer[0..5], one atomic byte store each.
// Concurrent callers store the same bytes; atomic stores keep that
// well-defined while other threads read the buffer. One store per letter
// constant: the module holds the text only as six letters.
inline void fill_setstring(char* buffer) noexcept {
    store_letter(buffer[0], settings::setstring_letter_1);
    store_letter(buffer[1], settings::setstring_letter_2);
    store_letter(buffer[2], settings::setstring_letter_3);
    store_letter(buffer[3], settings::setstring_letter_4);
    store_letter(buffer[4], settings::setstring_letter_5);
    store_letter(buffer[5], settings::setstring_letter_6);
}

// setNewTime (see parvello.h) over local_time.
std::int32_t* set_new_time(LocalTime& local_time, std::int32_t* slot) noexcept;

}  // namespace parvello
