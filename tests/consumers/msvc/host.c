/* A host built as Visual Studio builds one: the MSVC target, lld-link with
 * /SAFESEH, Parvello.lib. It has no C runtime, only kernel32. */
#include <parvello.h>

/* Calls the library's exports in turn and reports on standard output through kernel32 alone. Each
   failed check prints its name and raises a shared count, which picks the closing line and becomes
   the exit code, so zero means success. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);

static unsigned failures;

static void say(const char* text) {
    unsigned long size = 0, written;
    while (text[size]) ++size;
    /* -11 is STD_OUTPUT_HANDLE. WriteFile needs the address of written because no overlapped
       structure is given. */
    WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0);
}

static int same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    /* Tells a prefix from an equal string: "ab" against "abc" stops at 0 against 'c' and answers
       0. */
    return *a == *b;
}

static void check(int condition, const char* what) {
    if (!condition) {
        say("msvc host: failed: ");
        say(what);
        say("\r\n");
        ++failures;
    }
}

void host_main(void) {
    /* Separate slots: an array's initialiser may become a memset call. */
    uint16_t a = 0, b = 0, c = 0, d = 0;
    int32_t slot = 0;
    static const uint16_t expected[4] = {PARVELLO_EXPECTED_VERSION};
    check(GetAppVersion("Parvello.dll", &a, &b, &c, &d) == 1 && a == expected[0] && b == expected[1] &&
              c == expected[2] && d == expected[3],
          "GetAppVersion of Parvello.dll is the package's version");
    check(same(dectohex(-256), "FFFFFF00"), "dectohex(-256) is FFFFFF00");
    check(same(GetPrinterPaper("no such printer", ""), ""), "an unknown printer has no papers");
    check(setNewTime(&slot) == &slot, "setNewTime answers its slot");
    check(setstring2(&slot) == &slot, "setstring2 answers its argument");
    /* With every bit set, a pointer cut short or altered on the way would show. */
    check(setstring2((void*)~(uintptr_t)0) == (void*)~(uintptr_t)0, "setstring2 answers every bit of an address");
    /* The low byte is zero and the bits above it are not, so any that leaked through would leave
       the range. */
    check(pbcompress(0x7FFFFF00) >= 0 && pbcompress(0x7FFFFF00) <= 255, "pbcompress answers a byte");
    say(failures ? "msvc host: FAILED\r\n" : "msvc host: ok\r\n");
    /* No runtime waits for host_main to return, so the process is ended here. */
    ExitProcess(failures);
}
