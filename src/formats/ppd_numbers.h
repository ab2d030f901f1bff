// The values a printer's PPD gives a paper form, in the spooler's terms:
// its code, its size in tenths of a millimetre and its name in an entry.
#pragma once

#include <cstddef>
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

// The character sets a PPD declares for its texts that we convert.
enum class PpdEncoding {
    latin1,
    windows1252,
    utf8,
};

// *LanguageEncoding's value; anything else reads as ISO Latin-1.
PpdEncoding ppd_encoding(std::string_view value) noexcept;

// A PPD translation string (with <hex> bytes) as UTF-8 in a name entry of
// capacity bytes, cut between characters, NUL-terminated when shorter than
// capacity. Answers the bytes written before the terminator; false in *valid
// when the hex is malformed (nothing is written then).
std::size_t write_ppd_text(std::string_view translation, PpdEncoding encoding, char* entry, std::size_t capacity,
                           bool* valid) noexcept;

}  // namespace parvello
