#include "formats/ppd_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/hex_text.h"

namespace parvello {

namespace {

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
        if (!is_decimal(*pos) && !(hex && hex_digit_value(*pos) >= 0)) break;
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

std::int32_t tenths_from_points(float points) noexcept {
    // Exact: a float times 254 fits a double, and the quotient is never
    // close enough to a whole number for the double's rounding to cross it.
    double tenths = static_cast<double>(points) * 254.0 / 72.0;
    if (!(tenths > -2147483649.0 && tenths < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(tenths);
}

}  // namespace parvello
