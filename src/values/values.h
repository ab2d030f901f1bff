// The value helpers: scramblers, the fixed text and the time value of a
// fixed date.
#pragma once

#include <cstdint>

#include "platform/local_time.h"

namespace parvello {

std::int32_t convert_value(std::int32_t value) noexcept;
std::uint32_t pb_compress(std::uint32_t value) noexcept;
std::uint32_t pb_decompress(std::uint32_t value) noexcept;

// Writes the six letters into buffer[0..5], one atomic byte store each.
void fill_setstring(char* buffer) noexcept;

// Stores the time value of 1999-12-25 00:00:00 local time into *slot
// (-1 when the conversion fails) and answers slot; a null slot answers
// null and stores nothing.
std::int32_t* set_new_time(LocalTime& local_time, std::int32_t* slot) noexcept;

}  // namespace parvello
