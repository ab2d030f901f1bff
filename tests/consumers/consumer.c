/* A host as an outside project builds it: the installed header and library
 * only. Given the path of a Parvello.dll, it also reads that file's version,
 * which must be the installed package's: PARVELLO_EXPECTED_VERSION, its four
 * parts separated by commas. */
#include <stdio.h>
#include <string.h>

#include <parvello.h>

static int failures;

static void check(int condition, const char* what) {
    if (!condition) {
        printf("consumer: failed: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv) {
    uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    char version[64];
    snprintf(version, sizeof version, "%d.%d.%d.%d", PARVELLO_VERSION_MAJOR, PARVELLO_VERSION_MINOR,
             PARVELLO_VERSION_PATCH, PARVELLO_VERSION_TWEAK);
    check(PARVELLO_VERSION_MAJOR == 1 && strcmp(version, PARVELLO_VERSION) == 0,
          "the header's version macros are 1.x and agree with PARVELLO_VERSION");
    check(strcmp(dectohex(-256), "FFFFFF00") == 0, "dectohex(-256) is FFFFFF00");
    check(convert(convert(0x12345678)) == 0x12345678, "convert undoes itself");
    check(pbdecompress(pbcompress(0x1C3)) == 0xC3, "pbdecompress undoes pbcompress");
    check(strlen(setstring()) == 6, "setstring is six letters");
    check(GetAppVersion("no such file.dll", &part[0], &part[1], &part[2], &part[3]) == 0 && part[0] == 0xBEEF,
          "GetAppVersion of a missing file answers 0, slots untouched");
    if (argc > 1) {
        static const uint16_t expected[4] = {PARVELLO_EXPECTED_VERSION};
        check(GetAppVersion(argv[1], &part[0], &part[1], &part[2], &part[3]) == 1 && part[0] == expected[0] &&
                  part[1] == expected[1] && part[2] == expected[2] && part[3] == expected[3],
              "GetAppVersion of Parvello.dll is the package's version");
    }
    printf("consumer: %s\n", failures ? "FAILED" : "ok");
    return failures != 0;
}
