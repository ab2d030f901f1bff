// The value helpers through the exports of Parvello.dll.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "values/settings.h"
#include "wintest.h"

namespace {

using NumberFn = int32_t(__stdcall*)(int32_t);
using TextOfNumberFn = const char*(__stdcall*)(int32_t);
using TextFn = char*(__stdcall*)();
using PointerFn = void*(__stdcall*)(void*);
using TimeFn = int32_t*(__stdcall*)(int32_t*);

NumberFn p_convert, p_pbcompress, p_pbdecompress;
TextOfNumberFn p_dectohex;
TextFn p_setstring;
PointerFn p_setstring2;
TimeFn p_setNewTime;

void test_scramblers() {
    const int32_t mask = parvello::settings::convert_mask;
    const int32_t values[] = {0, 1, -1, INT32_MAX, INT32_MIN, 0x12345678};
    for (int32_t x : values) {
        int32_t once = p_convert(x);
        ok(p_convert(once) == x, "convert twice of %ld gave %ld\n", (long)x, (long)p_convert(once));
        ok((once ^ x) == mask, "convert(%ld) = %08lx, expected %08lx\n", (long)x, (unsigned long)once,
           (unsigned long)(x ^ mask));
    }
    const int32_t pb = parvello::settings::pb_mask;
    const struct {
        int32_t argument, compressed;
    } compress[] = {{0, pb}, {1, 0x80 ^ pb}, {0x80, 0x40 ^ pb}, {0x1FF, 0xFF ^ pb}, {-1, 0xFF ^ pb}};
    for (const auto& c : compress)
        ok(p_pbcompress(c.argument) == c.compressed, "pbcompress(%lx) = %lx, expected %lx\n", (long)c.argument,
           (long)p_pbcompress(c.argument), (long)c.compressed);
    for (int32_t b = 0; b < 256; ++b) {
        int32_t there = p_pbcompress(b | 0x5A00), back = p_pbdecompress(there | ~0xFF);
        ok(there >= 0 && there <= 255 && back == b, "byte %ld: compressed %ld, back %ld\n", (long)b, (long)there,
           (long)back);
    }
}

void test_dectohex() {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{0, "00000000"},       {255, "000000FF"},       {-1, "FFFFFFFF"},
                 {-256, "FFFFFF00"},    {INT32_MIN, "80000000"}, {INT32_MAX, "7FFFFFFF"}};
    for (const auto& c : cases) {
        const char* text = p_dectohex(c.value);
        ok(text && std::strcmp(text, c.text) == 0, "dectohex(%ld) = %s, expected %s\n", (long)c.value,
           text ? text : "(null)", c.text);
    }
}

struct HexThread {
    int32_t value;
    char expected[9];
    const char* address;
    LONG mismatches;
};

HANDLE start_gate;
LONG threads_done;

DWORD WINAPI hex_thread(void* argument) {
    auto* t = static_cast<HexThread*>(argument);
    WaitForSingleObject(start_gate, INFINITE);
    for (int i = 0; i < 20000; ++i) {
        const char* text = p_dectohex(t->value);
        if (std::strcmp(text, t->expected) != 0) ++t->mismatches;
        t->address = text;
    }
    // Both threads hold their texts at once: neither slot is freed and reused.
    InterlockedIncrement(&threads_done);
    while (threads_done < 2) Sleep(1);
    if (std::strcmp(t->address, t->expected) != 0) ++t->mismatches;
    return 0;
}

void test_dectohex_on_two_threads() {
    HexThread threads[2] = {{0x1234ABCD, "1234ABCD", nullptr, 0}, {-2, "FFFFFFFE", nullptr, 0}};
    start_gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    threads_done = 0;
    HANDLE handles[2];
    for (int i = 0; i < 2; ++i) handles[i] = CreateThread(nullptr, 0, hex_thread, &threads[i], 0, nullptr);
    SetEvent(start_gate);
    WaitForMultipleObjects(2, handles, TRUE, INFINITE);
    for (int i = 0; i < 2; ++i) {
        ok(threads[i].mismatches == 0, "thread %d read another text %ld times\n", i, threads[i].mismatches);
        CloseHandle(handles[i]);
    }
    ok(threads[0].address != threads[1].address, "both threads got %p\n", threads[0].address);
    CloseHandle(start_gate);
}

DWORD WINAPI setstring_thread(void* argument) {
    *static_cast<char**>(argument) = p_setstring();
    return 0;
}

void test_setstring() {
    char* first = p_setstring();
    char* on_thread = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, setstring_thread, &on_thread, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ok(first == on_thread, "setstring answered %p, on another thread %p\n", first, on_thread);
    const char expected[] = {parvello::settings::setstring_letter_1, parvello::settings::setstring_letter_2,
                             parvello::settings::setstring_letter_3, parvello::settings::setstring_letter_4,
                             parvello::settings::setstring_letter_5, parvello::settings::setstring_letter_6, 0};
    ok(std::strcmp(first, expected) == 0, "setstring is %s, expected %s\n", first, expected);
    first[0] = 'Z';
    ok(p_setstring() == first && first[0] == expected[0], "the next call did not restore the first letter: %s\n",
       first);

    int marker;
    ok(p_setstring2(nullptr) == nullptr, "setstring2(null) was not null\n");
    ok(p_setstring2(&marker) == &marker, "setstring2 changed the pointer\n");
    ok(p_setstring2(reinterpret_cast<void*>(0xdeadbeef)) == reinterpret_cast<void*>(0xdeadbeef),
       "setstring2 changed 0xdeadbeef\n");
}

void test_setNewTime() {
    const struct {
        const char* tz;
        int32_t expected;
    } zones[] = {{"TZ=UTC0", 946080000}, {"TZ=EST5", 946098000}, {"TZ=GMT0", 946080000}};
    for (const auto& zone : zones) {
        _putenv(zone.tz);
        _tzset();
        int32_t slot = static_cast<int32_t>(0xdeadbeef);
        int32_t* answer = p_setNewTime(&slot);
        ok(answer == &slot, "%s: answered %p, expected %p\n", zone.tz, static_cast<void*>(answer),
           static_cast<void*>(&slot));
        ok(slot == zone.expected, "%s: stored %ld, expected %ld\n", zone.tz, (long)slot, (long)zone.expected);
    }
    ok(p_setNewTime(nullptr) == nullptr, "setNewTime(null) was not null\n");
}

}  // namespace

int main() {
    HMODULE module = load_parvello();
    if (!ok(module != nullptr, "cannot load Parvello.dll, error %lu\n", GetLastError())) return wintest_summary();
    p_convert = get_export<NumberFn>(module, "convert");
    p_pbcompress = get_export<NumberFn>(module, "pbcompress");
    p_pbdecompress = get_export<NumberFn>(module, "pbdecompress");
    p_dectohex = get_export<TextOfNumberFn>(module, "dectohex");
    p_setstring = get_export<TextFn>(module, "setstring");
    p_setstring2 = get_export<PointerFn>(module, "setstring2");
    p_setNewTime = get_export<TimeFn>(module, "setNewTime");

    test_scramblers();
    test_dectohex();
    test_dectohex_on_two_threads();
    test_setstring();
    test_setNewTime();
    FreeLibrary(module);
    return wintest_summary();
}
