// The PPD reader: the forms of a PPD's text, their sizes and names, read
// as the driver of the Windows side reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "colliding_keywords.h"
#include "failing_heap.h"
#include "formats/ppd_numbers.h"
#include "formats/ppd_forms.h"

namespace {

// A form as the tests compare it: sizes already in tenths of a millimetre, and the name as the
// bytes of its entry up to the first zero.
struct ReadForm {
    std::string name;
    std::int32_t width, height;
    std::uint16_t code;
    bool operator==(const ReadForm&) const = default;
};

// GoogleTest prints a form through this when a comparison fails, instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ReadForm& f) {
    return out << f.name << " " << f.width << "x" << f.height << " #" << f.code;
}

std::vector<ReadForm> read_forms(const std::string& ppd) {
    parvello::testing::FailingHeap heap;
    std::vector<ReadForm> forms;
    {
        // The inner scope ends the reader's life before the heap is asked what it still holds, so
        // a block the destructor forgot shows up there.
        parvello::PpdForms reader(heap);
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(reader.read(ppd.data(), ppd.size()));
        for (std::size_t k = 0; k < reader.count(); ++k) {
            // Filled beforehand, so that an entry left unwritten shows.
            char entry[65];
            std::memset(entry, '?', 64);
            entry[64] = '\0';
            reader.write_name(k, entry, 64);
            const parvello::PpdForm& f = reader.form(k);
            forms.push_back({entry, parvello::tenths_from_points(f.width), parvello::tenths_from_points(f.height), f.code});
        }
    }
    EXPECT_EQ(heap.held(), 0);
    return forms;
}

TEST(PpdForms, ReadsTheFormsAsTheDriverDoes) {
    // With its 240 x the line is 263 characters long. The form is expected to be missing although
    // it has a size further down, so the length of the line alone drops it.
    const std::string long_line = "*PageSize Long/Long: \"" + std::string(240, 'x') + "\"\n";
    const std::string ppd =
        "*PPD-Adobe: \"4.3\"\r\n"
        "*LanguageEncoding: ISOLatin1\r\n"
        "*% named first by its size: the size's translation names it\n"
        "*PaperDimension First/First by size: \"100 200\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\n"
        "*PageSize A4/A4 <28>ISO<29>: \"<</PageSize[595 842]>>setpagedevice\"\n"
        "*PageSize Plain: \"x\"\n"
        "*PageSize NoSize/Dropped, no size: \"x\"\n"
        "*PageSize First/Not this name: \"x\"\n"
        "*PageSize Multi/Over two lines: \"<</PageSize[72\n"
        "*PageSize Inside/Not a keyword: \"x\"\n"
        "144]>>setpagedevice\"\n"
        "*End\n" +
        long_line +
        "*PageSize Symbol/A symbol is no invocation: ^Symbol\n"
        "*CloseUI: *PageSize\n"
        "*PaperDimension A4/A4: \"595 842\"\n"
        "*PaperDimension Plain: \" +72 -72.5\"\n"
        "*PaperDimension Multi/M: \"72 144\"\n"
        "*PaperDimension Long/Long: \"72 72\"\n"
        "*PaperDimension Symbol/S: \"72 72\"\n"
        "*PaperDimension OnlySize/Dropped, no invocation: \"72 72\"\n"
        "*PageSize Last/The last line has no end: \"x\"\n"
        "*PaperDimension Last/L: \"72 72\"";
    // Forms come in the order their keywords first appear, on either kind of line, so First leads
    // through its size. Custom codes follow the invocations instead: Plain takes 256, NoSize takes
    // 257 although it is dropped later, First 258 and Multi 259. Sizes are cut, not rounded: 100
    // points are 352.78 tenths and give 352.
    const std::vector<ReadForm> expected = {
        {"First by size", 352, 705, 258},
        {"A4 (ISO)", 2099, 2970, 9},
        {"Plain", 254, -255, 256},
        {"Over two lines", 254, 508, 259},
    };
    EXPECT_EQ(read_forms(ppd), expected);
}

// Malformed sizes, read as the Windows side reads the same PPD (each form
// is named by its value; test_linux_printer compares the two sides on it).
TEST(PpdForms, ReadsMalformedSizesAsTheWindowsSideDoes) {
    // Opened as binary so that line ends and control characters reach the reader unchanged.
    std::ifstream in(PARVELLO_PRINTER_PPDS "/ParvelloOddSizes.ppd", std::ios::binary);
    const std::string ppd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ppd.empty());
    constexpr std::int32_t lo = INT32_MIN;  // beyond 32 bits, infinity and not a number
    // In the order of the file, since the k-th case is compared with the k-th form. A number ends
    // where it can no longer go on and the next begins right there, without a space: "0x1p1.5"
    // gives 2 points and then .5, so 7 and 1. Where no number can be read, that size and those
    // after it are 0: "3abc 72" gives 10 and 0, "abc 72" gives 0 and 0.
    const struct {
        const char* name;
        std::int32_t width, height;
    } cases[] = {
        // clang-format off
        {"1e308 72", lo, 254}, {"-1e308 72", lo, 254}, {"3.5e38 72", lo, 254}, {"FLT_MAX rounded up, 72", lo, 254},
        {"1e-50 72", 0, 254}, {"6.1e8 72", lo, 254}, {"-6e8 72", -2116666666, 254}, {"1e99999999999 72", lo, 254},
        {"1e-99999999999 72", 0, 254}, {"1e4294967297 72", lo, 254}, {"0e99999999999 72", 0, 254},
        {"1, 150 zeros 72", lo, 254}, {"1, 150 zeros, e-150 72", 3, 254},
        {"float tie after double rounding 72", 254, 254},
        {"0x10 72", 56, 254}, {"-0x10 72", -56, 254}, {"0X1p4 72", 56, 254}, {"0x1.8 72", 5, 254},
        {"0x.8 72", 1, 254}, {"0x1e2 72", 1700, 254}, {"0x1p+1 72", 7, 254}, {"0x1p1.5 72", 7, 1},
        {"0x 72", 0, 0}, {"0x1p 72", 0, 0}, {"0xg 72", 0, 0}, {"00x10 72", 0, 0},
        {"+-3 72", 0, 0}, {"--3 72", 0, 0}, {"- 3 72", 0, 0}, {"+3 72", 10, 254}, {"72 +-3", 254, 0},
        {"1d2 72", 352, 254}, {"1.D1 72", 35, 254}, {"1d 72", 0, 0}, {"1e 72", 0, 0}, {"1e+x 72", 0, 0},
        {"1ee2 72", 0, 0}, {"5.e 72", 0, 0}, {"1q2 72", 3, 0}, {"1e1.5 72", 35, 1}, {"1.5.5 72", 5, 1},
        {"nan 72", lo, 254}, {"-NaN 72", lo, 254}, {"nan(123) 72", lo, 0}, {"inf 72", lo, 254},
        {"-Infinity 72", lo, 254}, {"infin 72", 0, 0}, {"infx 72", lo, 0}, {"in 72", 0, 0},
        {". 72", 0, 0}, {".5 72", 1, 254}, {"5. 72", 17, 254}, {"-0 72", 0, 254}, {"0012 72", 42, 254},
        {"empty", 0, 0}, {"abc 72", 0, 0}, {"3abc 72", 10, 0}, {"72 alone", 254, 0}, {"72-72", 254, -254},
        {"vertical tab 72 form feed 72", 254, 254}, {"72 line feed 72", 254, 254}, {"no-break space 72 72", 0, 0},
        // clang-format on
    };
    const std::vector<ReadForm> forms = read_forms(ppd);
    // Has to stop the test on a mismatch, because the loop below indexes cases by the number of
    // forms.
    ASSERT_EQ(forms.size(), std::size(cases));
    for (std::size_t k = 0; k < forms.size(); ++k) {
        // None of the keywords has a standard code, so the codes count up from 256 with the forms.
        ReadForm expected{cases[k].name, cases[k].width, cases[k].height, static_cast<std::uint16_t>(256 + k)};
        EXPECT_EQ(forms[k], expected);
    }
}

TEST(PpdForms, NamesFollowTheDeclaredEncoding) {
    // The same four bytes either way: C3 89 and C3 A9 are É and é in UTF-8, but two characters
    // each in Latin-1.
    const std::string body = "*PageSize E/\xC3\x89t\xC3\xA9: \"x\"\n*PaperDimension E: \"72 72\"\n";
    EXPECT_EQ(read_forms("*LanguageEncoding: UTF-8\n" + body)[0].name, "\u00c9t\u00e9");
    EXPECT_EQ(read_forms(body)[0].name, "\u00c3\u0089t\u00c3\u00a9");  // Latin-1 unless told
}

// Broken hex in a translation falls back on the keyword; in the keyword as
// well, the name is empty.
TEST(PpdForms, BrokenHexFallsBackOnTheKeywordAndThenOnNothing) {
    EXPECT_EQ(read_forms("*PageSize K/<zz: \"x\"\n*PaperDimension K: \"72 72\"\n")[0].name, "K");
    // The broken keyword still joins the invocation to its size, so the form is kept and only its
    // name is empty.
    EXPECT_EQ(read_forms("*PageSize <zz/<yy: \"x\"\n*PaperDimension <zz: \"72 72\"\n")[0].name, "");
    EXPECT_EQ(read_forms("*PageSize <zz: \"x\"\n*PaperDimension <zz: \"72 72\"\n")[0].name, "");
}

// Many keywords, sized in the reverse order of their invocations and named
// twice: each size lands on its own form, whatever the keywords' order,
// for plain keywords and for long ones of one length that share long
// prefixes.
TEST(PpdForms, ManyFormsInAnyOrderKeepTheirOwnSizes) {
    constexpr int count = 5000;
    std::vector<std::string> plain;
    for (int k = 0; k < count; ++k) plain.push_back(std::string("K").append(std::to_string(k)));
    for (const std::vector<std::string>& keywords : {plain, parvello::testing::colliding_keywords(count)}) {
        ASSERT_EQ(keywords.size(), std::size_t{count});
        auto line = [&](const char* key, int k, const char* rest) {
            return std::string(key).append(" ").append(keywords[static_cast<std::size_t>(k)]).append(rest);
        };
        std::string ppd;
        for (int k = 0; k < count; ++k)
            ppd += line("*PageSize", k, "/N").append(std::to_string(k)).append(": \"x\"\n");
        // Form k is 72 * (k + 1) points wide, which is exactly 254 * (k + 1) tenths. No two forms
        // share a width, so a size that lands on the wrong form shows.
        for (int k = count - 1; k >= 0; --k)
            ppd += line("*PaperDimension", k, ": \"").append(std::to_string(72 * (k + 1))).append(" 72\"\n");
        // Every seventh keyword is invoked once more. The repeat must add no form and change
        // neither the name nor the code of the first.
        for (int k = 0; k < count; k += 7) ppd += line("*PageSize", k, "/Not this name: \"y\"\n");
        const std::vector<ReadForm> forms = read_forms(ppd);
        ASSERT_EQ(forms.size(), std::size_t{count}) << keywords[0];
        for (int k = 0; k < count; ++k) {
            ReadForm expected{std::string("N").append(std::to_string(k)), 254 * (k + 1), 254,
                              static_cast<std::uint16_t>(256 + k)};
            // Stops at the first wrong form rather than reporting thousands.
            ASSERT_EQ(forms[static_cast<std::size_t>(k)], expected) << "form " << k << " of " << keywords[0];
        }
    }
}

// The reader asks its check every few thousand lines, and gives the
// reading up, holding nothing, once the check says so.
TEST(PpdForms, AsksWhetherToGoOnAndStopsWhenTold) {
    std::string ppd;
    for (int k = 0; k < 10000; ++k) {
        std::string keyword = std::string("K").append(std::to_string(k));
        ppd += "*PageSize " + keyword + ": \"x\"\n*PaperDimension " + keyword + ": \"72 72\"\n";
    }
    struct Count {
        int asked = 0, answer_until = 0;
    };
    auto go_on = [](void* context) noexcept {
        auto* count = static_cast<Count*>(context);
        return ++count->asked <= count->answer_until;
    };
    // 4: the fifth question, the first to give up in the second pass.
    for (int until : {1000, 9, 4, 3, 0}) {
        Count count{0, until};
        parvello::testing::FailingHeap heap;
        parvello::PpdForms reader(heap);
        bool read = reader.read(ppd.data(), ppd.size(), {go_on, &count});
        // Three passes over 20,000 lines: a question each 4,096.
        EXPECT_EQ(read, until == 1000) << until;
        EXPECT_EQ(reader.count(), read ? 10000u : 0u) << until;
        EXPECT_EQ(count.asked, read ? 14 : until + 1) << until;
        EXPECT_EQ(heap.held(), read ? 1 : 0) << until;
    }
}

// Lines the driver reads past, or reads otherwise than the plain form.
TEST(PpdForms, OddLinesAreReadAsTheDriverReadsThem) {
    const std::string a4 = "*PageSize A4: \"x\"\n*PaperDimension A4: \"72 72\"\n";
    const ReadForm plain{"A4", 254, 254, 9};
    const struct {
        const char* what;
        std::string ppd;
        std::vector<ReadForm> forms;
    } cases[] = {
        {"a keyword without a colon", "*PageSize A4\n*PaperDimension A4: \"72 72\"\n", {}},
        {"a translation without a colon", "*PageSize A4/A4 size\n*PaperDimension A4: \"72 72\"\n", {}},
        {"no value, spaces after the colon", "*PageSize A4:  \n*PaperDimension A4: \"72 72\"\n", {plain}},
        {"no value", "*PageSize A4:\n*PaperDimension A4: \"72 72\"\n", {plain}},
        {"lines ended by CR alone, the last one too", "*PageSize A4: \"x\"\r*PaperDimension A4: \"72 72\"\r", {plain}},
        {"named first by an untranslated size", "*PaperDimension A4: \"72 72\"\n*PageSize A4/Not this: \"x\"\n", {plain}},
        {"a second size", a4 + "*PaperDimension A4: \"144 144\"\n", {plain}},
        {"a size that is a symbol", "*PageSize A4: \"x\"\n*PaperDimension A4: ^Size\n", {}},
        {"a quoted value that never closes", a4 + "*PageSize B5: \"x\n*PaperDimension B5: 72 72\n", {plain}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_forms(c.ppd), c.forms) << c.what;
}

// *LanguageEncoding counts without an option keyword only, its value cut
// of the spaces after it.
TEST(PpdForms, TheEncodingLineIsReadWithoutOptionAndTrailingSpaces) {
    const std::string body = "*PageSize E/\xC3\x89: \"x\"\n*PaperDimension E: \"72 72\"\n";
    EXPECT_EQ(read_forms("*LanguageEncoding: \"UTF-8 \t\r\n\"\n" + body)[0].name, "\u00c9");
    EXPECT_EQ(read_forms("*LanguageEncoding X: UTF-8\n" + body)[0].name, "\u00c3\u0089");
    EXPECT_EQ(read_forms("*LanguageEncoding: \" \"\n" + body)[0].name, "\u00c3\u0089") << "spaces alone";
}

// An entry of no bytes is left as it is, even when the name cannot be written.
TEST(PpdForms, AnEntryOfNoBytesIsNotWritten) {
    for (const std::string keyword : {"K", "<zz"}) {
        parvello::testing::FailingHeap heap;
        parvello::PpdForms reader(heap);
        const std::string ppd = "*PageSize " + keyword + ": \"x\"\n*PaperDimension " + keyword + ": \"72 72\"\n";
        ASSERT_TRUE(reader.read(ppd.data(), ppd.size()));
        ASSERT_EQ(reader.count(), 1u);
        char entry = '?';
        reader.write_name(0, &entry, 0);
        EXPECT_EQ(entry, '?') << keyword;
    }
}

TEST(PpdForms, AnEmptyTextHasNoFormsAndExhaustedMemoryIsReported) {
    EXPECT_TRUE(read_forms("").empty());
    parvello::testing::FailingHeap heap;
    heap.fail_all();
    parvello::PpdForms reader(heap);
    const std::string ppd = "*PageSize A4/A4: \"x\"\n*PaperDimension A4: \"595 842\"\n";
    EXPECT_FALSE(reader.read(ppd.data(), ppd.size()));
    EXPECT_EQ(reader.count(), 0u);
    // Lines that can name no form ask for no capacity.
    const std::string none = "*PageSize\n*PaperDimension: \"72 72\"\n*PageSizes A4: \"x\"\n*PageSize A4: \"x";
    EXPECT_TRUE(reader.read(none.data(), none.size()));
    EXPECT_EQ(reader.count(), 0u);
    // A text past 4 GiB is not read, nor a byte of it looked at.
    if constexpr (sizeof(std::size_t) > 4) {
        heap.succeed();
        EXPECT_FALSE(reader.read(none.data(), std::size_t{UINT32_MAX} + 1));
        EXPECT_EQ(reader.count(), 0u);
    }
}

}  // namespace
