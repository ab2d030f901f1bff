// The paper values of the forms a PPD describes: codes, sizes, names in
// their entries, and the PPD's encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "formats/paper_codes.h"
#include "formats/ppd_numbers.h"
#include "formats/ppd_text.h"

namespace {

using parvello::PpdEncoding;

// The lookup takes a keyword only as spelled: "a4", "A4 " and the empty string give 0, the answer
// for no standard code. Two keywords may share a code, as EnvDL and DL share 27.
TEST(PaperCode, StandardKeywordsHaveTheirCodesAndOthersTakeCustomCodesInTurn) {
    const struct {
        const char* keyword;
        std::uint16_t code;
    } cases[] = {
        // clang-format off
        {"10x11", 45}, {"A4", 9}, {"Letter", 1}, {"EnvDL", 27}, {"DL", 27}, {"Comm10", 20},
        {"Postcard", 43}, {"TabloidExtra", 52}, {"a4", 0}, {"A4 ", 0}, {"A4Rotated", 77}, {"", 0}, {"Zz", 0},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(parvello::standard_paper_code(c.keyword), c.code) << c.keyword;

    // The counter is handed to each call and moves on only when a custom code is given out. A4 and
    // Letter take 9 and 1 and leave it alone, so Card gets 257 right after Label12's 256.
    std::uint16_t next = parvello::first_custom_paper_code;
    std::vector<std::uint16_t> codes;
    for (const char* keyword : {"Label12", "A4", "Card", "Letter", "Label12"})
        codes.push_back(parvello::paper_code(keyword, next));
    // The second Label12 gets 258, not 256 again: paper_code does not remember keywords, so a
    // caller that needs one code per form must call it once for each.
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{256, 9, 257, 1, 258}));
}

// A point is 1/72 inch and an inch is 254 tenths of a millimetre, so 612 points give 612 * 254 /
// 72 = 2159. The fraction is dropped, never rounded: 999.98 gives 999 and -999.98 gives -999.
// Infinity, NaN and results that do not fit 32 bits give INT32_MIN whatever their sign; 1e9 points
// would be about 3.5e9 tenths.
TEST(PaperSize, PointsBecomeTenthsCutTowardZero) {
    const struct {
        // The input is single precision, but the product needs more: 2099.99994 rounded to a float
        // is 2100, which would turn the expected 2099 into 2100.
        float points;
        std::int32_t tenths;
    } cases[] = {
        // clang-format off
        {0, 0},           {72, 254},          {612, 2159},         {595, 2099},  // 2099.03
        {312, 1100},                                                         // 1100.67
        {283.46f, 999},   {595.2756f, 2099},                                 // 999.98; 2099.99994
        {240.95f, 850},   {-283.46f, -999},   {-0.1f, 0},          {-72, -254},
        {1e9f, INT32_MIN}, {-1e9f, INT32_MIN}, {std::numeric_limits<float>::infinity(), INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(parvello::tenths_from_points(c.points), c.tenths) << c.points;
}

// Writes into a 64-byte entry followed by sentinels.
std::string entry_after(const std::string& translation, PpdEncoding encoding, bool* valid, bool* terminated) {
    char entry[64 + 4];
    // The filler is not zero, so a NUL found after the text was put there by the writer, and a
    // changed byte among the last four shows an overrun.
    std::memset(entry, '#', sizeof entry);
    std::size_t n = parvello::write_ppd_text(translation, encoding, entry, 64, valid);
    EXPECT_EQ(std::string(entry + 64, 4), "####") << "written past the entry";
    *terminated = n < 64 && entry[n] == '\0';
    // The length is passed explicitly because a name of 64 bytes leaves no room for a NUL.
    return std::string(entry, n);
}

TEST(PaperName, IsUtf8CutBetweenCharactersWithinItsEntry) {
    // These lengths put the cut inside a character. After 61 bytes one two-byte é makes 63 and
    // leaves a byte for the NUL, while a second would need 65; after 62 bytes an é fills the entry
    // exactly and a three-byte € is left out whole.
    const std::string l61(61, 'L'), x62(62, 'x'), a64(64, 'a');
    std::string hex61_600;
    // Hex 61 is 'a', so the run decodes to 600 letters, of which the entry keeps 64.
    for (int k = 0; k < 600; ++k) hex61_600 += "61";
    const struct {
        std::string translation;
        PpdEncoding encoding;
        std::string name;
        bool terminated;
    } cases[] = {
        {"Card 85 x 55 mm", PpdEncoding::latin1, "Card 85 x 55 mm", true},
        {"", PpdEncoding::latin1, "", true},
        {"<C9>tiquette <e0 E9>", PpdEncoding::latin1, "\u00c9tiquette \u00e0\u00e9", true},
        {"\xC9t\xE9", PpdEncoding::latin1, "\u00c9t\u00e9", true},
        {"a<C9", PpdEncoding::latin1, "a\u00c9", true},  // an open run ends with the text
        {"\x80 \x81 \x9F", PpdEncoding::windows1252, "\u20ac \u0081 \u0178", true},
        {"\x80", PpdEncoding::latin1, "\u0080", true},
        {"\xE9 \xA0", PpdEncoding::windows1252, "\u00e9 \u00a0", true},  // as Latin-1 past 0x9F
        {"<C9\t\r\n E9>", PpdEncoding::latin1, "\u00c9\u00e9", true},    // spaces inside a run
        {"caf\xC3\xA9 \xE2\x82\xAC", PpdEncoding::utf8, "caf\u00e9 \u20ac", true},
        {"bad \xE9 \xC3", PpdEncoding::utf8, "bad \u00e9 \u00c3", true},  // no UTF-8: read as Latin-1
        // An overlong form, a surrogate and a letter past U+10FFFF are no UTF-8 either.
        {"\xE0\x80\xAF|\xED\xA0\x80|\xF4\x90\x80\x80", PpdEncoding::utf8,
         "\u00e0\u0080\u00af|\u00ed\u00a0\u0080|\u00f4\u0090\u0080\u0080", true},
        {"\xF0\x8F\xBF\xBF|\xF5\x80\x80\x80", PpdEncoding::utf8, "\u00f0\u008f\u00bf\u00bf|\u00f5\u0080\u0080\u0080", true},
        {"\xED\x9F\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", PpdEncoding::utf8, "\ud7ff \U00010000 \U0010ffff", true},
        {"\xE0\xA0\x80", PpdEncoding::utf8, "\u0800", true},
        {a64, PpdEncoding::latin1, a64, false},  // fills the entry
        {a64 + "b", PpdEncoding::latin1, a64, false},
        {l61 + "\xE9\xE9\xE9", PpdEncoding::latin1, l61 + "\u00e9", true},  // the second é would split
        {x62 + "\x80", PpdEncoding::windows1252, x62, true},                // € takes three bytes
        {x62 + "\xC3\xA9", PpdEncoding::utf8, x62 + "\u00e9", false},
        // Longer than any line holds, in plain bytes or in hex: the entry's worth.
        {std::string(600, 'a'), PpdEncoding::latin1, a64, false},
        {"<" + hex61_600 + ">", PpdEncoding::latin1, a64, false},
    };
    for (const auto& c : cases) {
        // Starting from false shows that the writer sets the flag itself. It is true for shortened
        // names too: a cut is not an error.
        bool valid = false, terminated = false;
        EXPECT_EQ(entry_after(c.translation, c.encoding, &valid, &terminated), c.name) << c.translation;
        EXPECT_TRUE(valid) << c.translation;
        EXPECT_EQ(terminated, c.terminated) << c.translation;
    }
    // Each has a digit without its partner or a character that is not hex. The missing '>' is not
    // what breaks "<C", since "a<C9" above is accepted.
    for (const char* broken : {"<C>", "<GZ>", "<C9 4>", "<C"}) {
        bool valid = true, terminated = false;
        entry_after(broken, PpdEncoding::latin1, &valid, &terminated);
        EXPECT_FALSE(valid) << broken;
    }
}

TEST(PpdEncoding, FollowsLanguageEncoding) {
    EXPECT_EQ(parvello::ppd_encoding("ISOLatin1"), PpdEncoding::latin1);
    EXPECT_EQ(parvello::ppd_encoding("WindowsANSI"), PpdEncoding::windows1252);
    EXPECT_EQ(parvello::ppd_encoding("UTF-8"), PpdEncoding::utf8);
    EXPECT_EQ(parvello::ppd_encoding("Unicode"), PpdEncoding::utf8);
    // An encoding outside the three handled ones falls back to Latin-1.
    EXPECT_EQ(parvello::ppd_encoding("JIS83-RKSJ"), PpdEncoding::latin1);
}

}  // namespace
