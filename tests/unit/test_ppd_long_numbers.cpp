// Numbers at the edges of what the reader keeps: more significant digits
// than it hands the C library in one piece, whose rest still moves the
// exponent and the rounding, and texts that end inside a number. Each
// reads as a double read of the whole text, then a float, gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/ppd_numbers.h"

namespace {

TEST(PpdLongNumbers, DigitsPastTheKeptOnesReadAsTheWholeText) {
    const std::string zeros(900, '0');
    const std::string cases[] = {
        "1" + zeros,               // past a float: infinity
        "1" + zeros + "e-900",     // the exponent makes up for the digits
        "123" + zeros + "e-880",   //
        "1." + zeros + "1",        // after the point, past the kept digits
        "0x1" + zeros + "p-3600",  // hex: four bits a digit
        "3" + std::string(799, '0') + "7e-800",
        "1" + std::string(799, '0') + "55e-801",
        // A digit past the kept ones, below what a double holds.
        "16777217" + zeros + "1e-900",
    };
    for (const std::string& text : cases) {
        float value = -1;
        const char* end = text.data() + text.size();
        EXPECT_EQ(parvello::read_ppd_number(text.data(), end, &value), end) << text.substr(0, 20);
        const auto expected = static_cast<float>(std::strtod(text.c_str(), nullptr));
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
            << text.substr(0, 20) << "...: " << value << ", not " << expected;
    }
}

// The text ends right after each of these: a number that is whole there
// is read, one cut short is none.
TEST(PpdLongNumbers, TheTextsEndEndsTheNumber) {
    for (const char* text : {"inf", "-inf", "1e+2", "2E-1", "0.05", "1e10000000000000", "1e-10000000000000"}) {
        float value = -1;
        const char* end = text + std::strlen(text);
        EXPECT_EQ(parvello::read_ppd_number(text, end, &value), end) << text;
        const auto expected = static_cast<float>(std::strtod(text, nullptr));
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << ", not " << expected;
    }
    for (const char* text : {"1e", "1e+", "1e-", "0x", "-"}) {
        float value = -1;
        EXPECT_EQ(parvello::read_ppd_number(text, text + std::strlen(text), &value), nullptr) << text;
        EXPECT_EQ(value, -1) << text << ": the value is left alone";
    }
}

}  // namespace
