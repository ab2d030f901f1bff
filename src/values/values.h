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

// setNewTime (see parvello.h) over local_time.
std::int32_t* set_new_time(LocalTime& local_time, std::int32_t* slot) noexcept;

}  // namespace parvello
