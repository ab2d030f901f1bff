#include "formats/ppd_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace parvello {

namespace {

struct StandardPaper {
    const char* keyword;
    std::uint16_t code;
};

// The PostScript driver's names for the standard sizes, in byte order for
// the search; several names may share one code.
const StandardPaper standard_papers[] = {
    // clang-format off
    {"10x11", 45}, {"10x14", 16}, {"11x17", 17}, {"12x11", 90}, {"15x11", 46}, {"9x11", 44},
    {"A2", 66}, {"A3", 8}, {"A3.Transverse", 67}, {"A3Extra", 63}, {"A3Extra.Transverse", 68},
    {"A3Rotated", 76}, {"A4", 9}, {"A4.Transverse", 55}, {"A4Extra", 53}, {"A4Plus", 60},
    {"A4Rotated", 77}, {"A4Small", 10}, {"A5", 11}, {"A5.Transverse", 61}, {"A5Extra", 64},
    {"A5Rotated", 78}, {"A6", 70}, {"A6Rotated", 83}, {"ARCHC", 24}, {"ARCHD", 25}, {"ARCHE", 26},
    {"B4", 12}, {"B4Rotated", 79}, {"B5", 13}, {"B5.Transverse", 62}, {"B5Rotated", 80}, {"B6", 88},
    {"B6Rotated", 89}, {"C4", 30}, {"C5", 28}, {"C6", 31}, {"Comm10", 20}, {"DL", 27},
    {"DoublePostcard", 69}, {"DoublePostcardRotated", 82}, {"Env10", 20}, {"Env11", 21}, {"Env12", 22},
    {"Env14", 23}, {"Env9", 19}, {"EnvC3", 29}, {"EnvC4", 30}, {"EnvC5", 28}, {"EnvC6", 31},
    {"EnvC65", 32}, {"EnvChou3", 73}, {"EnvChou3Rotated", 86}, {"EnvChou4", 74},
    {"EnvChou4Rotated", 87}, {"EnvDL", 27}, {"EnvISOB4", 33}, {"EnvISOB5", 34}, {"EnvISOB6", 35},
    {"EnvInvite", 47}, {"EnvItalian", 36}, {"EnvKaku2", 71}, {"EnvKaku2Rotated", 84}, {"EnvKaku3", 72},
    {"EnvKaku3Rotated", 85}, {"EnvMonarch", 37}, {"EnvPRC1", 96}, {"EnvPRC10", 105},
    {"EnvPRC10Rotated", 118}, {"EnvPRC1Rotated", 109}, {"EnvPRC2", 97}, {"EnvPRC2Rotated", 110},
    {"EnvPRC3", 98}, {"EnvPRC3Rotated", 111}, {"EnvPRC4", 99}, {"EnvPRC4Rotated", 112},
    {"EnvPRC5", 100}, {"EnvPRC5Rotated", 113}, {"EnvPRC6", 101}, {"EnvPRC6Rotated", 114},
    {"EnvPRC7", 102}, {"EnvPRC7Rotated", 115}, {"EnvPRC8", 103}, {"EnvPRC8Rotated", 116},
    {"EnvPRC9", 104}, {"EnvPRC9Rotated", 117}, {"EnvPersonal", 38}, {"EnvYou4", 91},
    {"EnvYou4Rotated", 92}, {"Executive", 7}, {"FanFoldGerman", 40}, {"FanFoldGermanLegal", 41},
    {"FanFoldUS", 39}, {"Folio", 14}, {"ISOB4", 42}, {"ISOB5Extra", 65}, {"Ledger", 4}, {"Legal", 5},
    {"LegalExtra", 51}, {"Letter", 1}, {"Letter.Transverse", 54}, {"LetterExtra", 50},
    {"LetterExtra.Transverse", 56}, {"LetterPlus", 59}, {"LetterRotated", 75}, {"LetterSmall", 2},
    {"Monarch", 37}, {"Note", 18}, {"PRC16K", 93}, {"PRC16KRotated", 106}, {"PRC32K", 94},
    {"PRC32KBig", 95}, {"PRC32KBigRotated", 108}, {"PRC32KRotated", 107}, {"Postcard", 43},
    {"PostcardRotated", 81}, {"Quarto", 15}, {"Statement", 6}, {"SuperA", 57}, {"SuperB", 58},
    {"Tabloid", 3}, {"TabloidExtra", 52},
    // clang-format on
};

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

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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
            int high = hex_digit(c), low = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            if (high < 0 || low < 0) return false;
            if (n < capacity) out[n++] = static_cast<unsigned char>(high << 4 | low);
            ++i;
        }
    }
    *length = n;
    return true;
}

bool is_decimal(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Whether the text at pos starts with word (lower case), in any case.
bool starts_with_word(const char* pos, const char* end, const char* word) noexcept {
    for (; *word; ++word, ++pos)
        if (pos == end || (*pos | 0x20) != *word) return false;
    return true;
}

// Significant digits handed on; one more stands for all that follow.
constexpr std::size_t most_digits = 800;

// The magnitude of a decimal or 0x hex number, rounded once to a double:
// its significant digits go to strtod as a whole number with an exponent,
// so no decimal point, and so no locale, plays a part. Null when the
// digits or the exponent's digits are missing.
const char* read_magnitude(const char* pos, const char* end, double* magnitude) noexcept {
    bool hex = end - pos >= 2 && pos[0] == '0' && (pos[1] | 0x20) == 'x';
    if (hex) pos += 2;
    const long long per_digit = hex ? 4 : 1;  // in the exponent's units: bits for hex, else tens
    char text[2 + most_digits + 1 + 24];
    std::size_t n = 0;
    if (hex) {
        text[n++] = '0';
        text[n++] = 'x';
    }
    const std::size_t first = n;
    long long exponent = 0;
    bool digits = false, point = false, more = false;
    for (; pos < end; ++pos) {
        if (*pos == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_decimal(*pos) && !(hex && hex_digit(*pos) >= 0)) break;
        digits = true;
        if (n == first && *pos == '0') {
            exponent -= point ? per_digit : 0;
        } else if (n - first < most_digits) {
            text[n++] = *pos;
            exponent -= point ? per_digit : 0;
        } else {
            exponent += point ? 0 : per_digit;
            more = more || *pos != '0';
        }
    }
    if (!digits) return nullptr;
    char mark = hex ? 'p' : 'e';
    // The runtime takes a Fortran d for e.
    if (pos < end && ((*pos | 0x20) == mark || (!hex && (*pos | 0x20) == 'd'))) {
        ++pos;
        bool negative = pos < end && *pos == '-';
        if (pos < end && (*pos == '-' || *pos == '+')) ++pos;
        if (pos == end || !is_decimal(*pos)) return nullptr;
        // Held beyond what any text's digits can make up for.
        long long written = 0;
        for (; pos < end && is_decimal(*pos); ++pos)
            if (written < 1000000000000) written = written * 10 + (*pos - '0');
        exponent += negative ? -written : written;
    }
    if (n == first) {
        *magnitude = 0;
        return pos;
    }
    if (more) {
        text[n++] = '1';
        exponent -= per_digit;
    }
    text[n++] = mark;
    n = static_cast<std::size_t>(std::to_chars(text + n, text + sizeof text - 1, exponent).ptr - text);
    text[n] = '\0';
    *magnitude = std::strtod(text, nullptr);
    return pos;
}

}  // namespace

const char* read_ppd_number(const char* pos, const char* end, float* value) noexcept {
    while (pos < end && is_ppd_space(*pos)) ++pos;
    bool negative = pos < end && *pos == '-';
    if (pos < end && (*pos == '-' || *pos == '+')) ++pos;
    double number = 0;
    if (starts_with_word(pos, end, "inf")) {
        pos += 3;
        // An i after "inf" holds the scan to "infinity".
        if (pos < end && (*pos | 0x20) == 'i') {
            if (!starts_with_word(pos, end, "inity")) return nullptr;
            pos += 5;
        }
        number = HUGE_VAL;
    } else if (starts_with_word(pos, end, "nan")) {
        pos += 3;
        number = NAN;
    } else {
        pos = read_magnitude(pos, end, &number);
        if (!pos) return nullptr;
    }
    *value = static_cast<float>(negative ? -number : number);
    return pos;
}

std::uint16_t standard_paper_code(std::string_view keyword) noexcept {
    auto at = std::lower_bound(std::begin(standard_papers), std::end(standard_papers), keyword,
                               [](const StandardPaper& paper, std::string_view key) { return paper.keyword < key; });
    return at != std::end(standard_papers) && at->keyword == keyword ? at->code : 0;
}

std::uint16_t paper_code(std::string_view keyword, std::uint16_t& next_custom) noexcept {
    std::uint16_t code = standard_paper_code(keyword);
    return code ? code : next_custom++;
}

std::int32_t tenths_from_points(float points) noexcept {
    // Exact: a float times 254 fits a double, and the quotient is never
    // close enough to a whole number for the double's rounding to cross it.
    double tenths = static_cast<double>(points) * 254.0 / 72.0;
    if (!(tenths > -2147483649.0 && tenths < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(tenths);
}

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
