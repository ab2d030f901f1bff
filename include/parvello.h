/* Parvello: printer paper queries, a processor identification string, a
 * file-version query, a running-program check and value helpers.
 *
 * Texts are 8-bit, NUL-terminated and owned by the library: a text stays
 * valid until the same function is next called on the same thread, the
 * thread ends or the library is unloaded. A text result is never null.
 * With libparvello.so the texts answer from the host's atexit() handlers
 * and C++ static destructors as from any other code when exit() is called
 * on the process's main thread, as returning from main() does. exit() called
 * on another thread ends that thread's thread-local storage before it runs
 * those handlers: a text export that thread had called answers the empty
 * text there (the other exports answer as ever), as it does in a pthread key
 * destructor, which runs after a thread's end.
 *
 * Parvello.dll comes for 32-bit (x86) and 64-bit (x86-64) Windows, with the
 * same exports at the same ordinals; a process loads the one of its own
 * size. Windows is LLP64: int32_t, uint16_t and the texts' 8-bit characters
 * are the same size in both; pointers (setstring2's, the texts' addresses)
 * are 64-bit in the x86-64 DLL. __stdcall applies to x86 only: x86-64 has
 * one calling convention, the compilers ignore it there, and the byte
 * counts of stdcall names (GetAppVersion@20) do not apply. Off Windows,
 * libparvello.so.1 is cdecl, the system's C convention: on i386 Linux the
 * caller removes the arguments, so a host declares the exports cdecl there
 * and stdcall for the 32-bit DLL.
 *
 * Three answers are build settings, the same in every archive of one
 * release unless a host built the library itself with others: convert's
 * 16-bit mask (PARVELLO_CONVERT_MASK, 0x5A3C by default), pbcompress's
 * 8-bit mask (PARVELLO_PB_MASK, 0xA5) and setstring's six lower-case
 * letters (PARVELLO_SETSTRING_TEXT, "parvel"); parvello convert 0 and
 * parvello setstring print those of the library at hand.
 *
 * The paper queries of libparvello.so.1 ask the CUPS scheduler libcups is
 * set to (CUPS_SERVER, client.conf), one connection and one request a
 * call, and give up after PARVELLO_CUPS_TIMEOUT seconds: a positive number
 * up to 86400 (a day), written with a '.' whatever the host's locale, below
 * a millisecond a millisecond; absent or any other value, 5. They then
 * answer the empty text. libcups (libcups.so.2) is loaded at the first
 * paper call; without it they answer the empty text.
 *
 * Stack: with libparvello.so every export but the two paper calls needs
 * at most 8 KiB of the calling thread's stack (measured on x86-64 and
 * arm64), IsProgramRun the most, the loader's binding at a first call
 * included; the paper calls: see 2, GetPrinterPaper. */
#ifndef PARVELLO_H
#define PARVELLO_H

#include <stdint.h>

/* The version of the library declared here: PARVELLO_VERSION_MAJOR to
 * PARVELLO_VERSION_TWEAK, and the text PARVELLO_VERSION. */
#include "parvello_version.h"

/* parvello.pc defines PARVELLO_POINTER_BITS: a host of the other size has
 * taken the package of the other DLL. */
#if defined(PARVELLO_POINTER_BITS) && (PARVELLO_POINTER_BITS == 64) != (UINTPTR_MAX > 0xFFFFFFFFu)
#if defined(_WIN32)
#error "parvello.pc is for hosts of another pointer size: a 32-bit host takes the win32 package, a 64-bit host the win64 one"
#else
#error "parvello.pc is for hosts of another pointer size: build the host for the library's architecture, or take the libparvello-dev package of the host's own"
#endif
#endif

#if defined(_WIN32)
#define PARVELLO_CALL __stdcall
#if defined(PARVELLO_BUILD)
#define PARVELLO_API /* exported through the module's .def file */
#else
#define PARVELLO_API __declspec(dllimport)
#endif
#else
#define PARVELLO_CALL
#define PARVELLO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Each export's contract, by ordinal. No export reports a failure but by
 * its answer: no exception, no last-error code, no message. */

/* 1: the four parts of a file's version. 1 when its version information
 * was read: the slots are then written when it holds a fixed version
 * record, and left untouched when it holds none. 0 when there is no such
 * file, no version information in it, or no memory; the slots are then
 * untouched. A null slot is a part not wanted: the parts whose slot is
 * given are written, and the answer is the same. A null path answers 0; so
 * does, on Windows, a path longer than any Windows path (more than 32,767
 * UTF-16 units with its terminator once converted from the ANSI code page:
 * in a single-byte code page, 32,767 bytes or more), without asking the
 * system. With libparvello.so only a regular file is opened (a FIFO, a
 * device or a folder answers 0 at once), and a file another process holds
 * a lease on, as a file server does for its clients' locks, is read once
 * the holder gives the lease up: the call waits for that 1 s at most, then
 * answers 0. On Windows a file on which the system's version calls fault
 * answers 0 too, and version information whose header claims more than the
 * system read of it, or whose root value is marked as text, counts as
 * holding no record (1, the slots untouched). It waits on the loader's
 * lock, which the system takes to map the file: not from DllMain or a TLS
 * callback, and behind any thread's LoadLibrary or FreeLibrary (hosts.md,
 * the page for host authors). */
PARVELLO_API int32_t PARVELLO_CALL GetAppVersion(const char* path, uint16_t* part1, uint16_t* part2,
                                                 uint16_t* part3, uint16_t* part4);
/* 2: the printer's paper names, each ending in a line feed. Every control
 * byte of a name (0x01 to 0x1F) is a space, so a line is always one form.
 * The empty text when there is no such printer, it has no forms, the
 * spooler counts them but fails to give their list, or there is no memory.
 * A null printer, with any port or none, answers the empty text without
 * asking the spooler; a null port with a printer goes to the spooler as it
 * is. On Windows the paper calls of all threads ask the spooler one at a
 * time, each in its turn, and a fault inside one that the host catches
 * leaves the others answering (hosts.md, the page for host authors). The
 * spooler, winspool.drv, is loaded at the process's first paper call and
 * stays until the process ends. Not from DllMain or a TLS callback: that
 * first call, and the spooler's drivers at every call, need the loader's
 * lock. The port goes to the spooler with the printer on Windows (the port
 * of DeviceCapabilities: most drivers ignore it, and "" does);
 * libparvello.so ignores it. A name is at most 64 bytes, the spooler's
 * entry: a longer one is cut there (natively never inside a UTF-8
 * sequence). Names are in the ANSI code page on Windows, in UTF-8
 * natively. With libparvello.so the call computes in the default
 * floating-point environment whatever the calling thread's (its rounding
 * changes no size, and no PPD raises a trap it enabled), and leaves the
 * thread's environment, its raised flags too, as it found it; no other
 * export touches it. With libparvello.so a call asks the print scheduler
 * that libcups names (CUPS_SERVER, CUPS_ENCRYPTION, IPP_PORT and
 * client.conf, which libcups reads from the environment even in a setuid
 * or setgid host) and ends within PARVELLO_CUPS_TIMEOUT seconds (5 unless
 * set; not taken from the environment of a setuid or setgid host). A
 * socket path longer than a socket address holds (107 bytes) answers the
 * empty text. Over a socket or an address in numbers without TLS the call
 * runs on the caller's thread alone; a name's lookup or TLS takes one
 * thread of the library's own at most a call (256 KiB of stack; the
 * lookup's thread goes on to guard TLS) that the call never waits for
 * past its bound, also from a library's constructor or destructor. A
 * call needs about 21 KB of the caller's stack (the first of a process,
 * which loads libcups, included); through TLS, which libcups makes, about
 * 125 KB. The host's SIGPIPE handler, its signal mask and the thread's
 * cancellation state are as they were after every call, and no SIGPIPE of
 * the call's connection reaches the host; a cancellation asked for during
 * a call acts once it has returned. */
PARVELLO_API const char* PARVELLO_CALL GetPrinterPaper(const char* printer, const char* port);
/* 3: name, width, height (tenths of a millimetre) and paper code,
 * tab-separated, one form a line, names as for 2; the empty text, a null
 * printer, the port and the turns as for 2. The paper code is the
 * spooler's number of the size: 1 for Letter, 9 for A4 and the like, and
 * 256 and up for a form of the printer's own (a custom size). */
PARVELLO_API const char* PARVELLO_CALL GetPrinterPaperDetails(const char* printer, const char* port);
/* 4: 1 when a running process has this executable base name (ASCII case
 * ignored), else 0; a null or empty name answers 0. On Windows a base name follows the
 * last backslash that is not the second byte of a double-byte character in
 * the ANSI code page, for the argument and for each process. With
 * libparvello.so the argument's base name follows its last '\' or '/', and
 * a process's name is its executable's file name after the last '/', as it
 * stands (one whose file was removed while it runs: "name (deleted)"), or
 * where that cannot be read (another user's process, a path beyond
 * PATH_MAX) the name it was started by, when /proc holds it whole. */
PARVELLO_API int32_t PARVELLO_CALL IsProgramRun(const char* name);
/* 5: value with its low 16 bits XORed by a 16-bit mask (0x5A3C unless the
 * build set another); its own inverse. */
PARVELLO_API int32_t PARVELLO_CALL convert(int32_t value);
/* 6: value as eight upper-case hexadecimal digits ("%08X"); the empty text
 * when there is no memory. */
PARVELLO_API const char* PARVELLO_CALL dectohex(int32_t value);
/* 7: the CPUID vendor, "-" and 32 upper-case hexadecimal digits: leaf 1's
 * EDX and EAX, then leaf 3's EDX and ECX, eight digits each, as the
 * processor answers (the highest leaf is not consulted); the vendor is the
 * twelve bytes of leaf 0's EBX, EDX and ECX up to the first zero byte.
 * Where the calling thread cannot run CPUID (libparvello.so on arm64, or
 * on a thread under the kernel's CPUID faulting) every register reads
 * zero: "-" and 32 zeros. The empty text when there is no memory. */
PARVELLO_API const char* PARVELLO_CALL getcupid(void);
/* 8, 9: the low byte of value scrambled (rotated right by one, then XORed
 * by an 8-bit mask, 0xA5 unless the build set another), and back; 0 to
 * 255. */
PARVELLO_API int32_t PARVELLO_CALL pbcompress(int32_t value);
PARVELLO_API int32_t PARVELLO_CALL pbdecompress(int32_t value);
/* 10: stores the time value of 1999-12-25 00:00:00 local time in *slot, a
 * 32-bit value in both DLLs (-1 when that local time has no time value),
 * and answers slot; a null slot answers null and nothing is stored. */
PARVELLO_API int32_t* PARVELLO_CALL setNewTime(int32_t* slot);
/* 11: answers pointer unchanged and unread: all 64 bits of it in the
 * x86-64 DLL. */
PARVELLO_API void* PARVELLO_CALL setstring2(void* pointer);
/* 12: the fixed six-letter text ("parvel" unless the build set another
 * six lower-case letters), in one buffer shared by every caller and
 * thread, at the same address on every call, valid until unload. Each call
 * writes the six letters again; the seventh byte, the text's end, is never
 * written. */
PARVELLO_API char* PARVELLO_CALL setstring(void);

/* The exports' pointer types, for hosts that find them at run time
 * (GetProcAddress, dlsym) rather than link an import library:
 *
 *     parvello_dectohex_fn hex = (parvello_dectohex_fn)GetProcAddress(module, "dectohex");
 */
typedef int32_t(PARVELLO_CALL* parvello_GetAppVersion_fn)(const char* path, uint16_t* part1, uint16_t* part2,
                                                          uint16_t* part3, uint16_t* part4);
typedef const char*(PARVELLO_CALL* parvello_GetPrinterPaper_fn)(const char* printer, const char* port);
typedef const char*(PARVELLO_CALL* parvello_GetPrinterPaperDetails_fn)(const char* printer, const char* port);
typedef int32_t(PARVELLO_CALL* parvello_IsProgramRun_fn)(const char* name);
typedef int32_t(PARVELLO_CALL* parvello_convert_fn)(int32_t value);
typedef const char*(PARVELLO_CALL* parvello_dectohex_fn)(int32_t value);
typedef const char*(PARVELLO_CALL* parvello_getcupid_fn)(void);
typedef int32_t(PARVELLO_CALL* parvello_pbcompress_fn)(int32_t value);
typedef int32_t(PARVELLO_CALL* parvello_pbdecompress_fn)(int32_t value);
typedef int32_t*(PARVELLO_CALL* parvello_setNewTime_fn)(int32_t* slot);
typedef void*(PARVELLO_CALL* parvello_setstring2_fn)(void* pointer);
typedef char*(PARVELLO_CALL* parvello_setstring_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
