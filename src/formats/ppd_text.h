// A PPD's texts, decoded from its character set into a name entry.
#pragma once

#include <cstddef>
#include <string_view>

namespace parvello {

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
