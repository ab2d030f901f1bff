// Numbers of more significant digits than the reader hands the C library
// in one piece: what lies past them still moves the exponent and the
// rounding, as a double read of the whole text gives.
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

}  // namespace
