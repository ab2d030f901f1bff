#include "formats/ppd_text.h"

#include <cstring>

#include "base/hex_text.h"

namespace parvello {

namespace {

// Windows-1252's letters at 0x80 to 0x9F; its five unassigned bytes keep
// their own values, as the spooler's conversion keeps them.
const std::uint16_t windows1252_high[32] = {
    // clang-format off
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    // clang-format on
};

std::size_t put_utf8(std::uint32_t letter, char* out) noexcept {
    if (letter < 0x80) {
        out[0] = static_cast<char>(letter);
        return 1;
    }
    if (letter < 0x800) {
        out[0] = static_cast<char>(0xC0 | letter >> 6);
        out[1] = static_cast<char>(0x80 | (letter & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | letter >> 12);
    out[1] = static_cast<char>(0x80 | (letter >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (letter & 0x3F));
    return 3;
}

// The bytes of the UTF-8 sequence that starts at text, when it is whole
// and well formed; 0 otherwise.
std::size_t utf8_sequence(const unsigned char* text, std::size_t length) noexcept {
    unsigned char lead = text[0];
    std::size_t bytes = lead < 0x80                   ? 1
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF5 ? 4
                                                      : 0;
    if (!bytes || bytes > length) return 0;
    for (std::size_t i = 1; i < bytes; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    // No overlong form, no surrogate, nothing past U+10FFFF: such bytes
    // passed on would make the name no UTF-8 at all.
    if (bytes < 3) return bytes;
    unsigned char second = text[1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return bytes;
}

// The translation's bytes with each <hex> run decoded; false when a run
// is malformed. Writes at most capacity bytes (a translation is short).
bool decode_hex(std::string_view text, unsigned char* out, std::size_t capacity, std::size_t* length) noexcept {
    std::size_t n = 0;
    bool in_hex = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!in_hex) {
            if (c == '<') in_hex = true;
            else if (n < capacity) out[n++] = static_cast<unsigned char>(c);
            continue;
        }
        if (c == '>') {
            in_hex = false;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            int high = hex_digit_value(c), low = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
            if (high < 0 || low < 0) return false;
            if (n < capacity) out[n++] = static_cast<unsigned char>(high << 4 | low);
            ++i;
        }
    }
    *length = n;
    return true;
}

}  // namespace

PpdEncoding ppd_encoding(std::string_view value) noexcept {
    if (value == "UTF-8" || value == "Unicode") return PpdEncoding::utf8;
    if (value == "WindowsANSI") return PpdEncoding::windows1252;
    return PpdEncoding::latin1;
}

std::size_t write_ppd_text(std::string_view translation, PpdEncoding encoding, char* entry, std::size_t capacity,
                           bool* valid) noexcept {
    unsigned char bytes[512];
    std::size_t count = 0;
    *valid = decode_hex(translation, bytes, sizeof bytes, &count);
    if (!*valid) return 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < count;) {
        char letter[4];
        std::size_t in = 1, out = 0;
        std::size_t sequence = encoding == PpdEncoding::utf8 ? utf8_sequence(bytes + i, count - i) : 0;
        if (sequence) {
            std::memcpy(letter, bytes + i, sequence);
            in = out = sequence;
        } else if (encoding == PpdEncoding::windows1252 && bytes[i] >= 0x80 && bytes[i] < 0xA0) {
            out = put_utf8(windows1252_high[bytes[i] - 0x80], letter);
        } else {
            // ISO Latin-1, and any byte that is no UTF-8 where UTF-8 is declared.
            out = put_utf8(bytes[i], letter);
        }
        if (written + out > capacity) break;
        std::memcpy(entry + written, letter, out);
        written += out;
        i += in;
    }
    if (written < capacity) entry[written] = '\0';
    return written;
}

}  // namespace parvello
