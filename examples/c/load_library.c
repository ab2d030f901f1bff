/* Calls Parvello by finding its exports at run time, with the pointer types
 * of parvello.h: LoadLibraryA and GetProcAddress on Windows, dlopen and
 * dlsym on Linux. Nothing to link; the program says so itself when the
 * library is not there.
 *
 *   MinGW:  gcc -I DIR/include load_library.c -o example.exe
 *   MSVC:   cl /I DIR\include load_library.c
 *   Linux:  cc $(pkg-config --cflags parvello) load_library.c -ldl -o example
 *
 *   example [FILE]   FILE's version */
#include <parvello.h>
#include <stdio.h>
#include <string.h>

/* Any function's address, cast to its parvello_*_fn type before the call. */
typedef void (*Function)(void);

#if defined(_WIN32)
#include <windows.h>
#define LIBRARY "Parvello.dll"
typedef HMODULE Library;
static Library open_library(void) {
    return LoadLibraryA(LIBRARY);
}
static void say_why(void) {
    DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT) /* 193 */
        fprintf(stderr, "cannot load " LIBRARY ": it is a DLL for the other size of process (error 193)\n");
    else if (error == ERROR_MOD_NOT_FOUND) /* 126 */
        fprintf(stderr, "cannot load " LIBRARY ": no such DLL beside the program or on the PATH, "
                        "or a DLL it needs is missing (error 126)\n");
    else
        fprintf(stderr, "cannot load " LIBRARY " (error %lu)\n", (unsigned long)error);
}
static Function find(Library library, const char* name) {
    return (Function)GetProcAddress(library, name);
}
#else
#include <dlfcn.h>
#define LIBRARY "libparvello.so.1"
typedef void* Library;
static Library open_library(void) {
    return dlopen(LIBRARY, RTLD_NOW);
}
static void say_why(void) {
    fprintf(stderr, "cannot load %s\n", dlerror());
}
static Function find(Library library, const char* name) {
    /* dlsym answers a data pointer; POSIX lets it hold a function's address. */
    void* address = dlsym(library, name);
    Function function;
    memcpy(&function, &address, sizeof function);
    return function;
}
#endif

int main(int argc, char** argv) {
    Library library = open_library();
    parvello_dectohex_fn hex;
    parvello_GetAppVersion_fn version;
    /* Left as they are when the file holds no fixed version record. */
    uint16_t part[4] = {0, 0, 0, 0};
    if (!library) {
        say_why();
        return 1;
    }
    /* The export by its name; GetProcAddress also takes MAKEINTRESOURCEA(6). */
    hex = (parvello_dectohex_fn)find(library, "dectohex");
    version = (parvello_GetAppVersion_fn)find(library, "GetAppVersion");
    if (!hex || !version) {
        fprintf(stderr, LIBRARY " lacks dectohex or GetAppVersion\n");
        return 1;
    }
    printf("dectohex(255) = %s\n", hex(255));
    if (argc > 1) {
        if (version(argv[1], &part[0], &part[1], &part[2], &part[3]))
            printf("GetAppVersion(%s) = %u.%u.%u.%u\n", argv[1], part[0], part[1], part[2], part[3]);
        else
            printf("GetAppVersion(%s): no version information\n", argv[1]);
    }
    return 0;
}
