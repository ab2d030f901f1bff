#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/hex_text.h"
#include "values/settings.h"
#include "values/values.h"

namespace parvello {
namespace {

const std::uint32_t pb = settings::pb_mask;

TEST(Convert, IsItsOwnInverseAndKeepsTheUpperHalf) {
    for (std::int32_t x : {0, 1, -1, INT32_MAX, INT32_MIN, 0x12345678, -0x10000}) {
        std::int32_t scrambled = convert_value(x);
        EXPECT_EQ(convert_value(scrambled), x) << x;
        EXPECT_EQ(static_cast<std::uint32_t>(scrambled) >> 16, static_cast<std::uint32_t>(x) >> 16) << x;
    }
    EXPECT_EQ(convert_value(0), settings::convert_mask);
}

TEST(PbCompress, RotatesRightThenMasks) {
    struct Case {
        std::uint32_t argument, compressed;
    } cases[] = {
        {0x00, pb}, {0x01, 0x80 ^ pb}, {0x80, 0x40 ^ pb}, {0x02, 0x01 ^ pb},
        {0x1FF, 0xFF ^ pb}, {0xFFFFFFFF, 0xFF ^ pb}, {0xFFFFFF01, 0x80 ^ pb},
    };
    for (const Case& c : cases) EXPECT_EQ(pb_compress(c.argument), c.compressed) << std::hex << c.argument;
}

TEST(PbDecompress, MasksThenRotatesLeft) {
    struct Case {
        std::uint32_t argument, decompressed;
    } cases[] = {
        {pb, 0x00}, {0x80 ^ pb, 0x01}, {0x01 ^ pb, 0x02}, {0x100 | pb, 0x00}, {0xFFFFFF00 | (0x80 ^ pb), 0x01},
    };
    for (const Case& c : cases) EXPECT_EQ(pb_decompress(c.argument), c.decompressed) << std::hex << c.argument;
}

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
    EXPECT_EQ(std::strlen(buffer), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(buffer[i] >= 'a' && buffer[i] <= 'z') << i;

    char again[7] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) fill_setstring(again);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_STREQ(again, buffer);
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
    std::int32_t slot = 7;
    EXPECT_EQ(set_new_time(local_time, &slot), &slot);
    EXPECT_EQ(slot, 946080000);
    EXPECT_EQ(local_time.seen.tm_year, 99);
    EXPECT_EQ(local_time.seen.tm_mon, 11);
    EXPECT_EQ(local_time.seen.tm_mday, 25);
    EXPECT_EQ(local_time.seen.tm_hour, 0);
    EXPECT_EQ(local_time.seen.tm_min, 0);
    EXPECT_EQ(local_time.seen.tm_sec, 0);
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
class SetNewTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        had_tz_ = old != nullptr;
        if (old) old_tz_ = old;
    }
    void TearDown() override {
        if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static std::int32_t in_zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
        std::int32_t slot = 0;
        set_new_time(system_local_time(), &slot);
        return slot;
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(SetNewTimeZone, FollowsTheZoneRules) {
    EXPECT_EQ(in_zone("UTC0"), 946080000);
    EXPECT_EQ(in_zone("EST5"), 946098000);
    EXPECT_EQ(in_zone("America/New_York"), 946098000);
    // 25 December is summer in Sydney: daylight time, one hour earlier
    // than the zone's standard time would give.
    EXPECT_EQ(in_zone("AEST-10"), 946044000);
    EXPECT_EQ(in_zone("Australia/Sydney"), 946044000 - 3600);
}

}  // namespace
}  // namespace parvello
