// The numbers of a PPD's *PaperDimension values, and the sizes they give
// in the spooler's tenths of a millimetre.
#pragma once

#include <cstdint>

namespace parvello {

// White space as the C library's isspace has it in the C locale.
inline bool is_ppd_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One number of a *PaperDimension value from pos, as the spooler's C
// runtime scans a "%f": white space, one sign, then decimal digits with
// an exponent after e or d, 0x hex digits with one after p, "inf",
// "infinity" or "nan", in any case; read as a double, then as a float,
// so that a value beyond a float is infinity. Answers where the number
// ends; null when the text there starts no number or cuts one short
// ("1e", "0x", "infin"), and then *value is left alone.
const char* read_ppd_number(const char* pos, const char* end, float* value) noexcept;

// Points (1/72 inch) to tenths of a millimetre, cut toward zero as the
// spooler's PostScript driver does. A value beyond 32 bits, infinity
// included, or not a number gives INT32_MIN, as the processor's
// conversion does.
std::int32_t tenths_from_points(float points) noexcept;

}  // namespace parvello
