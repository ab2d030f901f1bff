// The value helpers through the exports of Parvello.dll.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "export_types.h"
#include "parvello_test.h"
#include "values/settings.h"

namespace {

using namespace parvello_exports;

// Each test case below gets its own fixture. The Dll base is built before the members, so require
// can already look up exports in their initialisers, and the tests call through plain function
// pointers.
struct Values : parvello_test::Dll {
    convert_fn convert = require<convert_fn>("convert");
    pbcompress_fn pbcompress = require<pbcompress_fn>("pbcompress");
    pbdecompress_fn pbdecompress = require<pbdecompress_fn>("pbdecompress");
    dectohex_fn dectohex = require<dectohex_fn>("dectohex");
    setstring_fn setstring = require<setstring_fn>("setstring");
    setstring2_fn setstring2 = require<setstring2_fn>("setstring2");
    setNewTime_fn setNewTime = require<setNewTime_fn>("setNewTime");
};

// A std::string must not be built from a null pointer, so a null answer becomes readable text and
// shows up as a failed comparison instead of a crash.
std::string text_or_null(const char* text) {
    return text ? text : "(null)";
}

TEST_CASE_FIXTURE(Values, "convert flips the configured mask and is its own inverse") {
    const int32_t mask = parvello::settings::convert_mask;
    // With x = 0 the answer is the mask itself; the two limits show that the sign bit takes part
    // like the others.
    for (int32_t x : {0, 1, -1, INT32_MAX, INT32_MIN, 0x12345678}) {
        CAPTURE(x);
        int32_t once = convert(x);
        CHECK_EQ(once ^ x, mask);
        CHECK_EQ(convert(once), x);
    }
}

// The table pins a rotation of the low byte right by one bit, then a flip with the mask: 1 wraps
// round to 0x80, 0x80 moves down to 0x40. 0x1FF and -1 both count as 0xFF, as the higher bits are
// dropped.
TEST_CASE_FIXTURE(Values, "pbcompress scrambles the low byte and pbdecompress undoes it") {
    const int32_t pb = parvello::settings::pb_mask;
    const struct {
        int32_t argument, compressed;
    } cases[] = {{0, pb}, {1, 0x80 ^ pb}, {0x80, 0x40 ^ pb}, {0x1FF, 0xFF ^ pb}, {-1, 0xFF ^ pb}};
    for (const auto& c : cases) {
        CAPTURE(c.argument);
        CHECK_EQ(pbcompress(c.argument), c.compressed);
    }
    // Every byte, with high bits set that both must ignore.
    for (int32_t b = 0; b < 256; ++b) {
        CAPTURE(b);
        int32_t there = pbcompress(b | 0x5A00);
        CHECK((there >= 0 && there <= 255));
        // All 24 upper bits are set on the way back, so b returns only if pbdecompress looks at
        // the low byte alone.
        CHECK_EQ(pbdecompress(there | ~0xFF), b);
    }
}

TEST_CASE_FIXTURE(Values, "dectohex gives eight upper-case digits of the two's complement") {
    // clang-format off
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{0, "00000000"},    {255, "000000FF"},       {-1, "FFFFFFFF"},
                 {-256, "FFFFFF00"}, {INT32_MIN, "80000000"}, {INT32_MAX, "7FFFFFFF"}};
    // clang-format on
    for (const auto& c : cases) {
        CAPTURE(c.value);
        CHECK_EQ(text_or_null(dectohex(c.value)), c.text);
    }
}

// One thread's input and results. The gate and the counter are shared by both threads; mismatches
// and address are written by the owning thread and read by the test after it has ended.
struct HexThread {
    dectohex_fn dectohex;
    HANDLE start_gate;
    LONG* threads_done;
    int32_t value;
    const char* expected;
    const char* address;
    LONG mismatches;
};

DWORD WINAPI hex_thread(void* argument) {
    auto* t = static_cast<HexThread*>(argument);
    WaitForSingleObject(t->start_gate, INFINITE);
    for (int i = 0; i < 20000; ++i) {
        const char* text = t->dectohex(t->value);
        // The text is compared straight after each call, so a buffer shared between threads would
        // show the other thread's digits in some of the 20000 rounds.
        if (std::strcmp(text, t->expected) != 0) ++t->mismatches;
        t->address = text;
    }
    // Both threads hold their texts at once: neither slot is freed and reused.
    InterlockedIncrement(t->threads_done);
    while (*t->threads_done < 2) Sleep(1);
    // Looks again at the last text once the other thread has finished its own calls: those must
    // not have changed it.
    if (std::strcmp(t->address, t->expected) != 0) ++t->mismatches;
    return 0;
}

TEST_CASE_FIXTURE(Values, "dectohex keeps one text for each thread") {
    // A manual-reset event, closed at first: the one SetEvent releases both threads. An auto-reset
    // event would let a single thread through, which would then wait for the other without end.
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LONG done = 0;
    // The two expected texts differ in each of the eight positions, so even one digit from the
    // other thread counts as a mismatch.
    HexThread threads[2] = {{dectohex, gate, &done, 0x1234ABCD, "1234ABCD", nullptr, 0},
                            {dectohex, gate, &done, -2, "FFFFFFFE", nullptr, 0}};
    HANDLE handles[2];
    for (int i = 0; i < 2; ++i) handles[i] = CreateThread(nullptr, 0, hex_thread, &threads[i], 0, nullptr);
    SetEvent(gate);
    // Both threads must end before their results are read, and before the structs on this stack
    // frame go away.
    WaitForMultipleObjects(2, handles, TRUE, INFINITE);
    for (int i = 0; i < 2; ++i) CloseHandle(handles[i]);
    CloseHandle(gate);
    CHECK_MESSAGE(threads[0].mismatches == 0, "thread 0 read another text " << threads[0].mismatches << " times");
    CHECK_MESSAGE(threads[1].mismatches == 0, "thread 1 read another text " << threads[1].mismatches << " times");
    // The casts make this a comparison of addresses, not of letters. The threads have ended, so
    // the pointers may only be compared here, not read through.
    CHECK_NE(static_cast<const void*>(threads[0].address), static_cast<const void*>(threads[1].address));
}

// The pair carries the export in as first and brings its answer back as second.
DWORD WINAPI setstring_thread(void* argument) {
    auto* call = static_cast<std::pair<setstring_fn, char*>*>(argument);
    call->second = call->first();
    return 0;
}

TEST_CASE_FIXTURE(Values, "setstring answers one shared text, restored on every call") {
    char* first = setstring();
    std::pair<setstring_fn, char*> on_thread{setstring, nullptr};
    HANDLE thread = CreateThread(nullptr, 0, setstring_thread, &on_thread, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // Unlike dectohex, a call from another thread must give the same address.
    CHECK_EQ(static_cast<void*>(first), static_cast<void*>(on_thread.second));
    const char expected[] = {parvello::settings::setstring_letter_1, parvello::settings::setstring_letter_2,
                             parvello::settings::setstring_letter_3, parvello::settings::setstring_letter_4,
                             parvello::settings::setstring_letter_5, parvello::settings::setstring_letter_6, 0};
    CHECK_EQ(std::string(first), expected);
    // Writes through the returned pointer into the module's own text, so that the next call has
    // something to restore.
    first[0] = 'Z';
    CHECK_EQ(static_cast<void*>(setstring()), static_cast<void*>(first));
    CHECK_MESSAGE(first[0] == expected[0], "the next call did not restore the first letter: " << std::string(first));
}

TEST_CASE_FIXTURE(Values, "setstring never writes the byte after its six letters") {
    char* text = setstring();
    // The terminator has to be in place first, otherwise finding 'Q' later would prove nothing.
    REQUIRE_EQ(text[6], '\0');
    text[6] = 'Q';
    setstring();
    // The byte is saved and the terminator put back before the check, so the shared text ends
    // properly again even when the check fails.
    const char seventh = text[6];
    text[6] = '\0';
    CHECK_EQ(seventh, 'Q');
}

TEST_CASE_FIXTURE(Values, "setstring2 answers its argument, every bit of the address") {
    int marker;
    // The highest bit alone, and every bit: lost in a 64-bit DLL that kept 32 of them.
    const uintptr_t top = static_cast<uintptr_t>(1) << (sizeof(void*) * 8 - 1);
    for (void* p : {static_cast<void*>(nullptr), static_cast<void*>(&marker), reinterpret_cast<void*>(0xdeadbeef),
                    reinterpret_cast<void*>(top), reinterpret_cast<void*>(~static_cast<uintptr_t>(0))})
        CHECK_EQ(setstring2(p), p);
}

TEST_CASE_FIXTURE(Values, "setNewTime stores 1999-12-25 00:00 local time") {
    const struct {
        const char* tz;
        int32_t expected;
    } zones[] = {{"UTC0", 946080000}, {"EST5", 946098000}, {"GMT0", 946080000}};
    for (const auto& zone : zones) {
        INFO("TZ=" << zone.tz);
        const parvello_test::ScopedEnvironment tz("TZ", zone.tz);
        // The value is 32 bits in both DLLs: the slots around it stay as they were.
        int32_t slots[3] = {0x11111111, static_cast<int32_t>(0xdeadbeef), 0x22222222};
        CHECK_EQ(setNewTime(&slots[1]), &slots[1]);
        CHECK_EQ(slots[1], zone.expected);
        CHECK_EQ(slots[0], 0x11111111);
        CHECK_EQ(slots[2], 0x22222222);
    }
    // A null slot is allowed: nothing is stored and null comes back.
    CHECK_EQ(setNewTime(nullptr), nullptr);
}

// The system's time zone, TZ unset: the C runtime takes the system's rules.
// Run by its own CTest entry under a southern zone, where 25 December
// falls in daylight saving (Wine takes the system's zone from the Unix
// TZ; the C runtime's own TZ form has US rules only, so cannot say it).
TEST_CASE_FIXTURE(Values, "setNewTime follows a system time zone with daylight saving on 25 December" *
                              doctest::skip()) {
    const parvello_test::ScopedEnvironment tz("TZ", "");
    TIME_ZONE_INFORMATION zone;
    const DWORD kind = GetTimeZoneInformation(&zone);
    // The day of the week stands before the day of the month in SYSTEMTIME: 6 is Saturday, 25 the
    // date.
    SYSTEMTIME local = {1999, 12, 6, 25, 0, 0, 0, 0}, utc;
    REQUIRE(TzSpecificLocalTimeToSystemTime(&zone, &local, &utc));
    FILETIME local_file, utc_file;
    SystemTimeToFileTime(&local, &local_file);
    SystemTimeToFileTime(&utc, &utc_file);
    const auto ticks = [](FILETIME t) { return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // File times count 100-nanosecond ticks, 600000000 to the minute. UTC minus local is positive
    // west of Greenwich, the same sign as the zone's Bias.
    const int64_t minutes_behind = (ticks(utc_file) - ticks(local_file)) / 600000000;
    INFO("zone kind " << kind << ", bias " << zone.Bias << ", daylight bias " << zone.DaylightBias
                      << "; 25 December is " << minutes_behind << " minutes from UTC");
    // Guards the premise: without daylight saving on that date, the check below could pass without
    // testing it.
    REQUIRE_MESSAGE(minutes_behind == zone.Bias + zone.DaylightBias,
                    "the system's time zone keeps no daylight saving on 25 December");
    const int32_t utc_midnight = 946080000;  // 1999-12-25 00:00 UTC
    int32_t slot = 0;
    setNewTime(&slot);
    // In a zone ten hours east with one hour of daylight saving, minutes_behind is -600 - 60 =
    // -660, so the slot must hold 946080000 - 39600 = 946040400.
    CHECK_EQ(slot, utc_midnight + static_cast<int32_t>(minutes_behind) * 60);
}

}  // namespace
