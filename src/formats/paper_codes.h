// The spooler's codes for the paper sizes a PPD names.
#pragma once

#include <cstdint>
#include <string_view>

namespace parvello {

// The spooler's code for a PPD page size keyword (case matters); 0 when the
// keyword names no standard size.
std::uint16_t standard_paper_code(std::string_view keyword) noexcept;

// Codes of their own go to the other sizes in turn, from 256 up.
constexpr std::uint16_t first_custom_paper_code = 256;

// The standard code, or else the next custom one.
std::uint16_t paper_code(std::string_view keyword, std::uint16_t& next_custom) noexcept;

}  // namespace parvello
