/*
 * Checks the text that cpuid_text builds from CPUID answers: a vendor name, a hyphen and 32
 * hexadecimal digits. Most tests put chosen register values in a ScriptedCpuid, pass it through
 * text_of, which also checks the buffer's bounds, and compare the result with a string worked out
 * by hand. The scripted object also keeps a log of its queries, so that their order can be
 * checked. The last two tests run on the real processor, where only the shape of the text or its
 * agreement between two sources can be known.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_queries/host_queries.h"

namespace parvello {
namespace {

// Four characters as a register spells them: the first in the lowest byte.
constexpr std::uint32_t spell(const char (&s)[5]) {
    // The casts to an unsigned byte keep a character such as \x80 from sign-extending over the
    // other bytes. The fourth is widened before its shift, since a byte of 0x80 or more would not
    // fit an int there. "Abcd" gives 0x64636241.
    return static_cast<std::uint8_t>(s[0]) | static_cast<std::uint8_t>(s[1]) << 8 |
           static_cast<std::uint8_t>(s[2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24;
}

// Answers fixed registers for leaves 0, 1 and 3 and records every query.
class ScriptedCpuid final : public Cpuid {
public:
    // The fields run EAX, EBX, ECX, EDX, but the vendor is read EBX, EDX, ECX, so "Ijkl" stands
    // before "Efgh" here.
    CpuidRegisters leaf0{0, spell("Abcd"), spell("Ijkl"), spell("Efgh")};
    CpuidRegisters leaf1{0x6FB, 0, 0, 0xFEDCBA98};
    CpuidRegisters leaf3{0, 0, 0, 0x89ABCDEF};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;

    CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t sub_leaf) noexcept override {
        queries.emplace_back(leaf, sub_leaf);
        switch (leaf) {
        case 0: return leaf0;
        case 1: return leaf1;
        case 3: return leaf3;
        default: return {0xBAD, 0xBAD, 0xBAD, 0xBAD};
        }
    }
};

// The text, which must end at its zero byte with nothing of the capacity
// written past it.
std::string text_of(ScriptedCpuid& cpuid) {
    char out[cpuid_text_capacity];
    std::memset(out, '#', sizeof out);
    std::size_t length = cpuid_text(cpuid, out);
    EXPECT_LT(length, sizeof out);
    // EXPECT_LT does not end the function, and the tail's size below would wrap round for such a
    // length.
    if (length >= sizeof out) return "";
    EXPECT_EQ(std::strlen(out), length);
    EXPECT_EQ(std::string(out + length + 1, sizeof out - length - 1), std::string(sizeof out - length - 1, '#'));
    return std::string(out, length);
}

// Leaf 1's EDX and EAX, then leaf 3's EDX and ECX: FEDCBA98, 000006FB, 89ABCDEF, 00000000.
const std::string example_digits = "FEDCBA98000006FB89ABCDEF00000000";

TEST(CpuidText, BuildsTheWorkedExample) {
    ScriptedCpuid cpuid;
    std::string text = text_of(cpuid);
    EXPECT_EQ(text, "AbcdEfghIjkl-" + example_digits);
}

TEST(CpuidText, VendorEndsAtItsFirstZeroByte) {
    // A zero byte drops the later registers too: "Ef\0h" in EDX loses "Ijkl". Spaces and bytes
    // above 0x7F are kept.
    struct Case {
        std::uint32_t ebx, edx, ecx;
        std::string vendor;
    } cases[] = {
        {0, 0, 0, ""},
        {spell("Abcd"), spell("Ef\0h"), spell("Ijkl"), "AbcdEf"},
        {spell("\0bcd"), spell("Efgh"), spell("Ijkl"), ""},
        {spell("Abcd"), spell("Efgh"), spell("Ijk\0"), "AbcdEfghIjk"},
        {spell("\x80\xC4\xFF "), spell(" fgh"), spell("Ijk "), "\x80\xC4\xFF  fghIjk "},
    };
    for (const Case& c : cases) {
        ScriptedCpuid cpuid;
        cpuid.leaf0 = {0, c.ebx, c.ecx, c.edx};
        std::string text = text_of(cpuid);
        EXPECT_EQ(text, c.vendor + "-" + example_digits) << c.vendor;
    }
}

TEST(CpuidText, EveryRegisterGivesEightUpperCaseDigits) {
    ScriptedCpuid cpuid;
    cpuid.leaf1 = {0, 0, 0, 0xFFFFFFFF};
    cpuid.leaf3 = {0, 0, 0xabcdef, 1};
    // Leaf 3's EDX of 1 comes before its ECX, padded to 00000001 and 00ABCDEF.
    EXPECT_EQ(text_of(cpuid), "AbcdEfghIjkl-FFFFFFFF000000000000000100ABCDEF");
}

TEST(CpuidText, IgnoresTheRegistersItDoesNotFormat) {
    ScriptedCpuid cpuid;
    // A highest leaf of 0 and noise in every unused register change nothing.
    cpuid.leaf0.eax = 0;
    cpuid.leaf1.ebx = cpuid.leaf1.ecx = 0x11111111;
    cpuid.leaf3.eax = cpuid.leaf3.ebx = 0x22222222;
    EXPECT_EQ(text_of(cpuid), "AbcdEfghIjkl-" + example_digits);
    cpuid.leaf0.eax = 1;
    EXPECT_EQ(text_of(cpuid), "AbcdEfghIjkl-" + example_digits);
}

TEST(CpuidText, AsksLeavesZeroOneAndThreeOnceEachPerCall) {
    ScriptedCpuid cpuid;
    cpuid.leaf0.eax = 0;
    text_of(cpuid);
    text_of(cpuid);
    ASSERT_EQ(cpuid.queries.size(), 6u);
    const std::uint32_t leaves[] = {0, 1, 3, 0, 1, 3};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(cpuid.queries[i].first, leaves[i]) << i;
    // The third query of each call is leaf 3, whose sub-leaf must be 0.
    EXPECT_EQ(cpuid.queries[2].second, 0u);
    EXPECT_EQ(cpuid.queries[5].second, 0u);
}

TEST(SystemCpuid, GivesTheProcessorsVendorAndThirtyTwoDigits) {
    char out[cpuid_text_capacity];
    std::size_t length = cpuid_text(system_cpuid(), out);
    // An empty vendor still leaves the hyphen and 32 digits; a shorter text would make the
    // subtraction below wrap.
    ASSERT_GE(length, 33u);
    ASSERT_LE(length, cpuid_text_capacity - 1);
    std::string text(out, length);
    std::size_t hyphen = length - 33;
    EXPECT_EQ(text[hyphen], '-') << text;
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", hyphen + 1), std::string::npos) << text;
}

// The instruction where the thread can run it; zeros for every leaf where
// it cannot, asked again at each query.
TEST(ProcessorCpuid, AnswersZerosWhereTheInstructionCannotRun) {
    // Static, so that the lambda can read it without a capture.
    static bool runs;
    ProcessorCpuid processor([]() noexcept { return runs; });
    const std::string zeros = "-" + std::string(32, '0');
    char out[cpuid_text_capacity];
    runs = false;
    EXPECT_EQ(std::string(out, cpuid_text(processor, out)), zeros) << "where it cannot run";
    runs = true;
    // Copied out before the next call writes over the same buffer.
    std::string where_it_runs(out, cpuid_text(processor, out));
    EXPECT_EQ(where_it_runs, std::string(out, cpuid_text(system_cpuid(), out)));
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_NE(where_it_runs, zeros) << "where it runs, the processor's vendor";
    EXPECT_TRUE(cpuid_runs_here()) << "on a test thread, with no CPUID faulting";
#else
    EXPECT_EQ(where_it_runs, zeros) << "a processor family without it";
    EXPECT_FALSE(cpuid_runs_here());
#endif
}

}  // namespace
}  // namespace parvello
