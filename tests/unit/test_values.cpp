/*
 * These tests pin down small value helpers: a self-inverse mask, a byte rotation and its inverse,
 * hex formatting, a six-letter fill and the conversion of a fixed date. Masked results are
 * expected in terms of the settings constants, so the tables follow a change of mask. The date is
 * tested in two stages: ScriptedLocalTime stands in for the C library to capture the fields handed
 * over and to script the answer, then in_zone runs the real conversion under a chosen TZ.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/hex_text.h"
#include "scoped_environment.h"
#include "values/settings.h"
#include "values/values.h"

namespace parvello {
namespace {

const std::uint32_t pb = settings::pb_mask;

TEST(Convert, IsItsOwnInverseAndKeepsTheUpperHalf) {
    for (std::int32_t x : {0, 1, -1, INT32_MAX, INT32_MIN, 0x12345678, -0x10000}) {
        std::int32_t scrambled = convert_value(x);
        EXPECT_EQ(convert_value(scrambled), x) << x;
        // Compared as unsigned, so the shift brings in zeros for negative inputs too: -0x10000
        // must keep 0xFFFF here.
        EXPECT_EQ(static_cast<std::uint32_t>(scrambled) >> 16, static_cast<std::uint32_t>(x) >> 16) << x;
    }
    EXPECT_EQ(convert_value(0), settings::convert_mask);
}

// The low bit wraps to bit 7, so 0x01 becomes 0x80 before the mask. Bits above the low byte are
// dropped: 0xFFFFFF01 gives the same answer as 0x01.
TEST(PbCompress, RotatesRightThenMasks) {
    struct Case {
        std::uint32_t argument, compressed;
    } cases[] = {
        // clang-format off
        {0x00, pb}, {0x01, 0x80 ^ pb}, {0x80, 0x40 ^ pb}, {0x02, 0x01 ^ pb},
        {0x1FF, 0xFF ^ pb}, {0xFFFFFFFF, 0xFF ^ pb}, {0xFFFFFF01, 0x80 ^ pb},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(pb_compress(c.argument), c.compressed) << std::hex << c.argument;
}

// The mask comes off before the rotation: 0x80 ^ pb becomes 0x80, whose top bit wraps round to
// 0x01. In the other order the mask's own bits would be rotated as well.
TEST(PbDecompress, MasksThenRotatesLeft) {
    struct Case {
        std::uint32_t argument, decompressed;
    } cases[] = {
        // clang-format off
        {pb, 0x00}, {0x80 ^ pb, 0x01}, {0x01 ^ pb, 0x02}, {0x100 | pb, 0x00}, {0xFFFFFF00 | (0x80 ^ pb), 0x01},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(pb_decompress(c.argument), c.decompressed) << std::hex << c.argument;
}

// Both directions are checked over all 256 bytes, so neither function maps two bytes to one.
TEST(PbCompress, UndoesPbDecompressForEveryByte) {
    for (std::uint32_t b = 0; b < 256; ++b) {
        EXPECT_EQ(pb_decompress(pb_compress(b)), b);
        EXPECT_EQ(pb_compress(pb_decompress(b)), b);
        EXPECT_LE(pb_compress(b | 0xABCD00), 255u);
        EXPECT_LE(pb_decompress(b | 0xABCD00), 255u);
    }
}

TEST(FormatHex8, WritesEightUpperCaseDigitsAsPrintfDoes) {
    for (std::int32_t x : {0, 255, -1, -256, INT32_MIN, INT32_MAX, 0x0ABCDEF0, 10}) {
        // Nine zeroed bytes leave a terminator after the eight digits, which the string comparison
        // needs.
        char digits[9] = {};
        format_hex8(static_cast<std::uint32_t>(x), digits);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(x));
        EXPECT_STREQ(digits, expected);
    }
}

TEST(Setstring, FillsSixLowerCaseLettersAndLeavesTheTerminator) {
    char buffer[7] = {};
    fill_setstring(buffer);
    // A length of six holds only while the seventh byte is still zero.
    EXPECT_EQ(std::strlen(buffer), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(buffer[i] >= 'a' && buffer[i] <= 'z') << i;
}

// Every caller rewrites the one shared buffer while others read it: a
// reader never sees anything but the whole text, nor a letter restored late.
TEST(Setstring, ReadersOfTheSharedBufferSeeOnlyTheWholeText) {
    char buffer[7] = {};
    fill_setstring(buffer);
    // Taken before any thread starts, so it is the reference for every later read.
    const std::string text = buffer;
    std::atomic<bool> writing{true};
    std::atomic<int> wrong{0};
    std::vector<std::thread> writers, readers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) fill_setstring(buffer);
        });
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            char seen[7] = {};
            while (writing.load()) {
                // Letters are loaded one by one, so a single pass may span several rewrites. It
                // still has to match, since each rewrite must store the letter already there.
                for (int i = 0; i < 6; ++i) seen[i] = std::atomic_ref<char>(buffer[i]).load(std::memory_order_relaxed);
                if (text != seen) ++wrong;
            }
        });
    for (auto& thread : writers) thread.join();
    // Cleared only after the writers are joined, so readers overlap the writing. Joining the
    // readers first would never return.
    writing = false;
    for (auto& thread : readers) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(std::string(buffer), text);
}

class ScriptedLocalTime final : public LocalTime {
public:
    std::int64_t answer = 0;
    std::tm seen{};
    int calls = 0;
    std::int64_t mktime(std::tm& local) noexcept override {
        seen = local;
        ++calls;
        return answer;
    }
};

TEST(SetNewTime, HandsTheFixedDateToTheConversion) {
    ScriptedLocalTime local_time;
    local_time.answer = 946080000;
    // Starts at 7 so that an untouched slot cannot pass for a stored result.
    std::int32_t slot = 7;
    EXPECT_EQ(set_new_time(local_time, &slot), &slot);
    EXPECT_EQ(slot, 946080000);
    EXPECT_EQ(local_time.seen.tm_year, 99);
    EXPECT_EQ(local_time.seen.tm_mon, 11);
    EXPECT_EQ(local_time.seen.tm_mday, 25);
    EXPECT_EQ(local_time.seen.tm_hour, 0);
    EXPECT_EQ(local_time.seen.tm_min, 0);
    EXPECT_EQ(local_time.seen.tm_sec, 0);
    // A negative tm_isdst leaves it to the conversion to decide whether daylight time applies,
    // which the Sydney case depends on.
    EXPECT_EQ(local_time.seen.tm_isdst, -1);
}

TEST(SetNewTime, StoresMinusOneWhenTheConversionFails) {
    ScriptedLocalTime local_time;
    local_time.answer = -1;
    std::int32_t slot = 7;
    EXPECT_EQ(set_new_time(local_time, &slot), &slot);
    EXPECT_EQ(slot, -1);
}

TEST(SetNewTime, NullSlotAnswersNullAndConvertsNothing) {
    ScriptedLocalTime local_time;
    EXPECT_EQ(set_new_time(local_time, nullptr), nullptr);
    EXPECT_EQ(local_time.calls, 0);
}

// The C library's own conversion under real zone rules.
std::int32_t in_zone(const char* zone) {
    testing::ScopedEnvironment tz("TZ", zone);
    std::int32_t slot = 0;
    set_new_time(system_local_time(), &slot);
    return slot;
}

TEST(SetNewTimeZone, FollowsTheZoneRules) {
    EXPECT_EQ(in_zone("UTC0"), 946080000);
    // POSIX offsets count hours west of UTC: midnight in EST5 is 05:00 UTC, 946080000 + 18000,
    // while AEST-10 lies ten hours east, 946080000 - 36000.
    EXPECT_EQ(in_zone("EST5"), 946098000);
    EXPECT_EQ(in_zone("America/New_York"), 946098000);
    // 25 December is summer in Sydney: daylight time, one hour earlier
    // than the zone's standard time would give.
    EXPECT_EQ(in_zone("AEST-10"), 946044000);
    EXPECT_EQ(in_zone("Australia/Sydney"), 946044000 - 3600);
}

}  // namespace
}  // namespace parvello
