/* A host written in C that links the import library and the public header,
 * as hosts do, rather than looking the exports up at run time. */
#include <stdio.h>
#include <string.h>

#include "parvello.h"

static int failures;

#define check(condition, ...)                                         \
    do {                                                              \
        if (!(condition)) {                                           \
            printf("%s:%d: Test failed: ", __FILE__, __LINE__);       \
            printf(__VA_ARGS__);                                      \
            ++failures;                                               \
        }                                                             \
    } while (0)

int main(void) {
    uint16_t parts[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    int32_t slot = 0;
    int32_t answer = GetAppVersion("Parvello.dll", &parts[0], &parts[1], &parts[2], &parts[3]);
    check(answer == 1 && parts[0] == 1 && parts[1] == 0 && parts[2] == 0 && parts[3] == 1,
          "GetAppVersion answered %ld, %u.%u.%u.%u\n", (long)answer, parts[0], parts[1], parts[2], parts[3]);
    check(strcmp(dectohex(-256), "FFFFFF00") == 0, "dectohex(-256) is %s\n", dectohex(-256));
    check(convert(convert(12345)) == 12345, "convert is not its own inverse\n");
    check(pbdecompress(pbcompress(0x7F)) == 0x7F, "pbdecompress does not undo pbcompress\n");
    check(setNewTime(&slot) == &slot, "setNewTime answered another address\n");
    check(setstring2(&slot) == &slot, "setstring2 changed its argument\n");
    check(strlen(setstring()) == 6, "setstring is \"%s\"\n", setstring());
    check(getcupid() != NULL && GetPrinterPaper("no such printer", "") != NULL &&
              GetPrinterPaperDetails("no such printer", "") != NULL,
          "a text export answered null\n");
    check(IsProgramRun(NULL) == 0, "IsProgramRun(NULL) is not 0\n");
    printf("%d failures\n", failures);
    return failures != 0;
}
