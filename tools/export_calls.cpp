// How parvello calls each kind of export and prints its answer.
#include "export_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parvello.h"
#include "printer_list.h"

namespace {

using VersionFn = int32_t(PARVELLO_CALL*)(const char*, uint16_t*, uint16_t*, uint16_t*, uint16_t*);
using PaperFn = const char*(PARVELLO_CALL*)(const char*, const char*);
using ProgramFn = int32_t(PARVELLO_CALL*)(const char*);
using NumberFn = int32_t(PARVELLO_CALL*)(int32_t);
using NumberTextFn = const char*(PARVELLO_CALL*)(int32_t);
using TextFn = const char*(PARVELLO_CALL*)();
using TimeSlotFn = int32_t*(PARVELLO_CALL*)(int32_t*);
using PointerFn = void*(PARVELLO_CALL*)(void*);

// The loader answers one generic address type; the table says which it is.
template <typename Fn>
Fn as(loader::Address address) {
    // Nothing checks Fn against the export. The switch on the kind in call_and_print has to pair
    // them correctly, or the call goes out with the wrong signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

// Says on stderr that an export gave its failure answer.
bool failed(const char* what) {
    // Flushing stdout first keeps the message after the answer it concerns when both streams go to
    // one place. The fixed false lets callers report and return in one step.
    std::fflush(stdout);
    std::fprintf(stderr, "parvello: %s\n", what);
    return false;
}

// Prints the line even when the text is empty, then counts the empty text as the failure answer.
bool print_text(const char* text, const char* name) {
    std::printf("%s\n", text);
    if (*text) return true;
    char what[64];
    std::snprintf(what, sizeof what, "%s answered the empty text", name);
    return failed(what);
}

// PRINTER/INSTANCE, an instance of lpoptions, of a printer the spooler
// knows: CUPS's alone, so never on Windows.
bool is_instance(const char* name) {
#if defined(_WIN32)
    (void)name;
    return false;
#else
    const char* slash = std::strchr(name, '/');
    if (!slash || slash == name || !slash[1]) return false;
    char printer[256], error[256];
    std::snprintf(printer, sizeof printer, "%.*s", static_cast<int>(slash - name), name);
    return printer_known(printer, error, sizeof error) == Known::yes;
#endif
}

// Why a printer gave no forms, as its spooler tells it.
bool no_forms(const char* printer) {
    char error[256], what[512];
    switch (printer_known(printer, error, sizeof error)) {
    case Known::unreachable: std::snprintf(what, sizeof what, "no paper forms: %s", error); break;
    case Known::no:
        if (is_instance(printer)) {
            int length = static_cast<int>(std::strcspn(printer, "/"));
            std::snprintf(what, sizeof what,
                          "no paper forms: '%s' is an instance (lpoptions) of the printer '%.*s', and the paper exports "
                          "take the printer's own name",
                          printer, length, printer);
            break;
        }
        std::snprintf(what, sizeof what, "no paper forms: the spooler knows no printer '%s' (parvello printers lists them)",
                      printer);
        break;
    case Known::yes:
        std::snprintf(what, sizeof what, "no paper forms: printer '%s' has none, or its driver gave no list", printer);
        break;
    }
    return failed(what);
}

// The tree's sample printer, on its private scheduler.
constexpr char sample_printer[] = "ParvelloSample";

}  // namespace

// True for one or more digits and nothing else: a sign, a space or the empty text gives false.
// With hex set, letters a to f count in either case.
bool all_digits(const char* text, bool hex) {
    if (!*text) return false;
    for (; *text; ++text) {
        bool digit = *text >= '0' && *text <= '9';
        bool letter = (*text >= 'a' && *text <= 'f') || (*text >= 'A' && *text <= 'F');
        if (!digit && !(hex && letter)) return false;
    }
    return true;
}

// Takes both signed and unsigned 32-bit spellings: -1, 4294967295 and 0xFFFFFFFF all store -1. On
// failure *value is left as it was.
bool parse_number(const char* text, int32_t* value) {
    // Decimal unless it starts 0x: a leading zero does not make it octal.
    const char* digits = text[0] == '-' ? text + 1 : text;
    bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // strtoll alone would also take leading spaces, a plus sign or a bare "0x" in part; this check
    // turns them away first, and "--5" too.
    if (!all_digits(hex ? digits + 2 : digits, hex)) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    long long number = std::strtoll(text, &end, hex ? 16 : 10);
    if (*end != '\0' || errno != 0) return false;
    // The range runs from INT32_MIN to UINT32_MAX: -2147483649 and 4294967296 are the first values
    // refused on each side.
    if (number < INT32_MIN || number > static_cast<long long>(UINT32_MAX)) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// The kind decides the signature and how many entries of args are read: two for paper, none for
// text and time_slot. False means the export gave its failure answer; program, number and pointer
// have none, so they give true.
bool call_and_print(loader::Address address, const Export& e, char** args) {
    int32_t number = 0;
    bool answered = true;
    switch (e.call.kind) {
    case Kind::version: {
        uint16_t part[4] = {0, 0, 0, 0};
        int32_t answer = as<VersionFn>(address)(args[0], &part[0], &part[1], &part[2], &part[3]);
        std::printf("%ld\n%u %u %u %u\n", static_cast<long>(answer), part[0], part[1], part[2], part[3]);
        // The answer and the four parts are printed before this, so a failed call still shows its
        // output.
        if (answer == 0) answered = failed("GetAppVersion answered 0: no such file, or no version information in it");
        break;
    }
    case Kind::paper: {
        const char* text = as<PaperFn>(address)(args[0], args[1]);
        // Printed as it stands, with no newline added, unlike the other texts.
        std::fputs(text, stdout);
        if (!*text) answered = no_forms(args[0]);
        break;
    }
    case Kind::program:
        std::printf("%ld\n", static_cast<long>(as<ProgramFn>(address)(args[0])));
        break;
    case Kind::number:
        parse_number(args[0], &number);
        std::printf("%ld\n", static_cast<long>(as<NumberFn>(address)(number)));
        break;
    case Kind::number_text:
        parse_number(args[0], &number);
        answered = print_text(as<NumberTextFn>(address)(number), e.name);
        break;
    case Kind::text:
        answered = print_text(as<TextFn>(address)(), e.name);
        break;
    case Kind::time_slot: {
        int32_t slot = 0;
        as<TimeSlotFn>(address)(&slot);
        std::printf("%ld\n", static_cast<long>(slot));
        if (slot == -1) answered = failed("setNewTime wrote -1: the date has no time value in this time zone");
        break;
    }
    case Kind::pointer:
        parse_number(args[0], &number);
        // Going through uint32_t widens the number with zeros: -1 is passed as the address
        // 4294967295 in a 64-bit build too, not as all ones.
        std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(
                                 as<PointerFn>(address)(reinterpret_cast<void*>(
                                     static_cast<uintptr_t>(static_cast<uint32_t>(number)))))));
        break;
    }
    std::fflush(stdout);
    return answered;
}

// Only the first character of wanted matters here. e must already be the table entry that wanted
// names, as ordinal and name are taken from it.
loader::Address resolve(loader::Module module, const char* wanted, const Export& e) {
    if (wanted[0] == '#') return loader::by_ordinal(module, e.ordinal, e.name);
    return loader::by_name(module, e.name);
}

int tour(loader::Module module) {
    // What this system has: a program file with a version record, and the
    // printer named by PARVELLO_PRINTER, else the sample printer, the
    // spooler's default or its first one. A call without one is skipped,
    // and says why.
    char file[4096];
    // A null no_file means that file holds a usable path; otherwise it is the reason shown for
    // skipping.
    const char* no_file = loader::sample_program_file(module, file, sizeof file)
                              ? nullptr
                              : "no Windows program file found to read the version of";
    char printer[256], no_printer[300] = "";
    const char* named = std::getenv("PARVELLO_PRINTER");
    // A variable set to nothing counts as unset. A named printer is taken unchecked, so an unknown
    // one shows up later as a paper call without forms.
    if (named && *named) {
        std::snprintf(printer, sizeof printer, "%s", named);
    } else {
        char error[256];
        // no_printer stays empty on success, and the loop below reads that as having a printer.
        if (!pick_printer(sample_printer, printer, sizeof printer, error, sizeof error))
            std::snprintf(no_printer, sizeof no_printer, "%s", error);
    }
    // Local arrays rather than literals, because args holds pointers to writable char.
    char port[] = "";
    char name[sizeof loader::program_name];
    std::memcpy(name, loader::program_name, sizeof name);
    char value[] = "255";
    char negative[] = "-256";
    char pointer[] = "4096";
    int failures = 0;
    for (const Export& e : exports) {
        char* args[2] = {nullptr, nullptr};
        const char* skipped = nullptr;
        // Kinds that take no argument from the user, text and time_slot, fall to the default and
        // leave args null.
        switch (e.call.kind) {
        case Kind::version:
            args[0] = file;
            skipped = no_file;
            break;
        case Kind::paper:
            args[0] = printer;
            args[1] = port;
            if (*no_printer) skipped = no_printer;
            break;
        case Kind::program: args[0] = name; break;
        case Kind::number: args[0] = value; break;
        case Kind::number_text: args[0] = negative; break;
        case Kind::pointer: args[0] = pointer; break;
        default: break;
        }
        // The heading is left open here; the skip reason or the quoted arguments finish the line.
        std::printf("== #%d %s", e.ordinal, e.name);
        if (skipped) {
            std::printf(" (skipped: %s)\n", skipped);
            continue;
        }
        // argument_count must not exceed the entries filled in above, as each one is printed as
        // text.
        for (int i = 0; i < e.call.argument_count; ++i) std::printf(" \"%s\"", args[i]);
        std::printf("\n");
        loader::Address address = loader::by_name(module, e.name);
        if (!address) {
            std::printf("(not exported)\n");
            ++failures;
            continue;
        }
        if (!call_and_print(address, e, args)) ++failures;
    }
    std::fflush(stdout);
    if (failures) std::fprintf(stderr, "parvello: %d of the tour's calls gave their failure answer\n", failures);
    // Missing exports and failure answers give exit code 1; skipped calls do not count.
    return failures ? 1 : 0;
}
