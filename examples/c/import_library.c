/* Calls Parvello through its import library (Windows) or by linking
 * libparvello.so (Linux): the loader finds the library when the program
 * starts.
 *
 *   MinGW:  gcc -I DIR/include import_library.c DIR/lib/libParvello.dll.a -o example.exe
 *   MSVC:   cl /I DIR\include import_library.c DIR\lib\Parvello.lib
 *   Linux:  cc import_library.c $(pkg-config --cflags --libs parvello) -o example
 *
 *   example [FILE [PRINTER]]   FILE's version, PRINTER's paper forms
 *
 * On Windows Parvello.dll must lie beside example.exe or on the PATH. */
#include <parvello.h>
#include <stdio.h>

int main(int argc, char** argv) {
    /* Left as they are when the file holds no fixed version record. */
    uint16_t part[4] = {0, 0, 0, 0};
    /* A text belongs to the library: print or copy it before the same
     * function is called again on this thread. */
    printf("dectohex(255) = %s\n", dectohex(255));
    printf("getcupid() = %s\n", getcupid());
    if (argc > 1) {
        if (GetAppVersion(argv[1], &part[0], &part[1], &part[2], &part[3]))
            printf("GetAppVersion(%s) = %u.%u.%u.%u\n", argv[1], part[0], part[1], part[2], part[3]);
        else
            printf("GetAppVersion(%s): no version information\n", argv[1]);
    }
    if (argc > 2) {
        const char* forms = GetPrinterPaperDetails(argv[2], "");
        printf("GetPrinterPaperDetails(%s):\n%s", argv[2], *forms ? forms : "(no such printer, or no forms)\n");
    }
    return 0;
}
