/* A host written in C that links the import library and the public header,
 * as hosts do, rather than looking the exports up at run time. doctest is
 * C++ only, so this program keeps its own small checks. The build settings
 * come in as PARVELLO_CONVERT_MASK, PARVELLO_PB_MASK, PARVELLO_SETSTRING_TEXT. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <windows.h>

#include "parvello.h"
#include "parvello_version.h"

static int checks, failures;

#define check(condition, ...)                                   \
    do {                                                        \
        ++checks;                                               \
        if (!(condition)) {                                     \
            printf("%s:%d: Test failed: ", __FILE__, __LINE__); \
            printf(__VA_ARGS__);                                \
            ++failures;                                         \
        }                                                       \
    } while (0)

static void check_text(const char* call, const char* got, const char* expected) {
    check(got != NULL && strcmp(got, expected) == 0, "%s is \"%s\", expected \"%s\"\n", call,
          got ? got : "(null)", expected);
}

static void check_number(const char* call, long got, long expected) {
    check(got == expected, "%s is %ld (0x%lx), expected %ld (0x%lx)\n", call, got, (unsigned long)got, expected,
          (unsigned long)expected);
}

/* Whatever the vendor: its text of up to 12 bytes, "-", 32 upper-case hexadecimal digits. */
static int is_cpuid_text(const char* text) {
    const size_t longest_vendor = 12, digits = 32;
    size_t length = strlen(text), i;
    if (length < 1 + digits || length > longest_vendor + 1 + digits || text[length - digits - 1] != '-') return 0;
    for (i = length - digits; i < length; ++i)
        if (!strchr("0123456789ABCDEF", text[i])) return 0;
    return 1;
}

int main(void) {
    char path[MAX_PATH], own[MAX_PATH];
    DWORD length = GetModuleFileNameA(GetModuleHandleA("Parvello.dll"), path, sizeof path);
    const char* base;
    uint16_t parts[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    int32_t slot = (int32_t)0xdeadbeef;

    check(length > 0 && length < sizeof path, "cannot find the path of the loaded Parvello.dll\n");
    check_number("GetAppVersion", GetAppVersion(path, &parts[0], &parts[1], &parts[2], &parts[3]), 1);
    check(parts[0] == PARVELLO_VERSION_MAJOR && parts[1] == PARVELLO_VERSION_MINOR &&
              parts[2] == PARVELLO_VERSION_PATCH && parts[3] == PARVELLO_VERSION_TWEAK,
          "version %u.%u.%u.%u, expected %d.%d.%d.%d\n", parts[0], parts[1], parts[2], parts[3],
          PARVELLO_VERSION_MAJOR, PARVELLO_VERSION_MINOR, PARVELLO_VERSION_PATCH, PARVELLO_VERSION_TWEAK);

    check_text("dectohex(-256)", dectohex(-256), "FFFFFF00");
    check_text("dectohex(0x12AB)", dectohex(0x12AB), "000012AB");
    check_number("convert(0)", convert(0), PARVELLO_CONVERT_MASK);
    check_number("convert(0x12345678)", convert(0x12345678), 0x12345678 ^ PARVELLO_CONVERT_MASK);
    check_number("pbcompress(0)", pbcompress(0), PARVELLO_PB_MASK);
    check_number("pbcompress(1)", pbcompress(1), 0x80 ^ PARVELLO_PB_MASK);
    check_number("pbdecompress(0x80 ^ mask)", pbdecompress(0x80 ^ PARVELLO_PB_MASK), 1);
    check_text("setstring()", setstring(), PARVELLO_SETSTRING_TEXT);
    check(setstring2(&slot) == &slot, "setstring2 changed its argument\n");

    /* Set once for the rest of this program, a process of its own: nothing
     * after it needs TZ back. */
    _putenv("TZ=UTC0");
    _tzset();
    check(setNewTime(&slot) == &slot, "setNewTime answered another address\n");
    check_number("setNewTime's slot in UTC", slot, 946080000);

    check(is_cpuid_text(getcupid()), "getcupid is \"%s\", not a vendor of up to 12 bytes, \"-\" and 32 digits\n",
          getcupid());
    check_text("GetPrinterPaper(no such printer)", GetPrinterPaper("no such printer", ""), "");
    check_text("GetPrinterPaperDetails(no such printer)", GetPrinterPaperDetails("no such printer", ""), "");

    GetModuleFileNameA(NULL, own, sizeof own);
    base = strrchr(own, '\\') ? strrchr(own, '\\') + 1 : own;
    check_number("IsProgramRun(this program)", IsProgramRun(base), 1);
    check_number("IsProgramRun(NULL)", IsProgramRun(NULL), 0);
    printf("%d checks, %d failures\n", checks, failures);
    return failures != 0;
}
