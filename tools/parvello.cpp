// parvello: calls the exports of Parvello.dll (libparvello.so natively) from
// the command line.
//
//   parvello EXPORT [ARG...]   EXPORT is a name or #ORDINAL
//   parvello tour              calls every export once with sample arguments
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "module_loader.h"
#include "parvello.h"

namespace {

enum class Kind { version, paper, program, number, number_text, text, time_slot, pointer };

struct Export {
    const char* name;
    int ordinal;
    Kind kind;
    const char* arguments;  // names of the arguments, as the usage shows them
    int argument_count;
};

const Export exports[] = {
    {"GetAppVersion", 1, Kind::version, "PATH", 1},
    {"GetPrinterPaper", 2, Kind::paper, "PRINTER PORT", 2},
    {"GetPrinterPaperDetails", 3, Kind::paper, "PRINTER PORT", 2},
    {"IsProgramRun", 4, Kind::program, "NAME", 1},
    {"convert", 5, Kind::number, "NUMBER", 1},
    {"dectohex", 6, Kind::number_text, "NUMBER", 1},
    {"getcupid", 7, Kind::text, "", 0},
    {"pbcompress", 8, Kind::number, "NUMBER", 1},
    {"pbdecompress", 9, Kind::number, "NUMBER", 1},
    {"setNewTime", 10, Kind::time_slot, "", 0},
    {"setstring2", 11, Kind::pointer, "NUMBER", 1},
    {"setstring", 12, Kind::text, "", 0},
};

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
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

void usage(FILE* out) {
    std::fprintf(out, "usage: parvello EXPORT [ARG...]   EXPORT is a name or #ORDINAL\n"
                      "       parvello tour\n"
                      "exports:\n");
    for (const Export& e : exports)
        std::fprintf(out, "  #%-2d %s %s\n", e.ordinal, e.name, e.arguments);
}

int fail(const char* message) {
    std::fprintf(stderr, "parvello: %s\n", message);
    usage(stderr);
    return 2;
}

const Export* find_export(const char* wanted, char* error, size_t error_size) {
    if (wanted[0] == '#') {
        char* end = nullptr;
        errno = 0;
        long ordinal = std::strtol(wanted + 1, &end, 10);
        if (wanted[1] != '\0' && *end == '\0' && errno == 0) {
            for (const Export& e : exports)
                if (e.ordinal == ordinal) return &e;
        }
        std::snprintf(error, error_size, "unknown export '%s': ordinals are #1 to #12", wanted);
        return nullptr;
    }
    for (const Export& e : exports)
        if (std::strcmp(e.name, wanted) == 0) return &e;
    std::snprintf(error, error_size, "unknown export '%s': expected one of the names below or #1 to #12", wanted);
    return nullptr;
}

bool parse_number(const char* text, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    long long number = std::strtoll(text, &end, 0);
    if (text[0] == '\0' || *end != '\0' || errno != 0) return false;
    if (number < INT32_MIN || number > static_cast<long long>(UINT32_MAX)) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// Calls one export with its arguments already checked, and prints the answer.
void call(loader::Address address, const Export& e, char** args) {
    int32_t number = 0;
    switch (e.kind) {
    case Kind::version: {
        uint16_t part[4] = {0, 0, 0, 0};
        int32_t answer = as<VersionFn>(address)(args[0], &part[0], &part[1], &part[2], &part[3]);
        std::printf("%ld\n%u %u %u %u\n", static_cast<long>(answer), part[0], part[1], part[2], part[3]);
        break;
    }
    case Kind::paper:
        std::fputs(as<PaperFn>(address)(args[0], args[1]), stdout);
        break;
    case Kind::program:
        std::printf("%ld\n", static_cast<long>(as<ProgramFn>(address)(args[0])));
        break;
    case Kind::number:
        parse_number(args[0], &number);
        std::printf("%ld\n", static_cast<long>(as<NumberFn>(address)(number)));
        break;
    case Kind::number_text:
        parse_number(args[0], &number);
        std::printf("%s\n", as<NumberTextFn>(address)(number));
        break;
    case Kind::text:
        std::printf("%s\n", as<TextFn>(address)());
        break;
    case Kind::time_slot: {
        int32_t slot = 0;
        as<TimeSlotFn>(address)(&slot);
        std::printf("%ld\n", static_cast<long>(slot));
        break;
    }
    case Kind::pointer:
        parse_number(args[0], &number);
        std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(
                                 as<PointerFn>(address)(reinterpret_cast<void*>(
                                     static_cast<uintptr_t>(static_cast<uint32_t>(number)))))));
        break;
    }
    std::fflush(stdout);
}

loader::Address resolve(loader::Module module, const char* wanted, const Export& e) {
    if (wanted[0] == '#') return loader::by_ordinal(module, e.ordinal, e.name);
    return loader::by_name(module, e.name);
}

const char* sample_printer() {
    const char* printer = std::getenv("PARVELLO_PRINTER");
    return printer && *printer ? printer : "ParvelloSample";
}

int tour(loader::Module module) {
    char dll[] = "Parvello.dll";
    char printer[256];
    std::snprintf(printer, sizeof printer, "%s", sample_printer());
    char port[] = "";
    char name[sizeof loader::program_name];
    std::memcpy(name, loader::program_name, sizeof name);
    char value[] = "255";
    char negative[] = "-256";
    char pointer[] = "4096";
    for (const Export& e : exports) {
        char* args[2] = {nullptr, nullptr};
        switch (e.kind) {
        case Kind::version: args[0] = dll; break;
        case Kind::paper: args[0] = printer; args[1] = port; break;
        case Kind::program: args[0] = name; break;
        case Kind::number: args[0] = value; break;
        case Kind::number_text: args[0] = negative; break;
        case Kind::pointer: args[0] = pointer; break;
        default: break;
        }
        std::printf("== #%d %s", e.ordinal, e.name);
        for (int i = 0; i < e.argument_count; ++i) std::printf(" \"%s\"", args[i]);
        std::printf("\n");
        loader::Address address = loader::by_name(module, e.name);
        if (!address) {
            std::printf("(not exported)\n");
            continue;
        }
        call(address, e, args);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("no export given");

    char error[256];
    const Export* e = nullptr;
    bool touring = std::strcmp(argv[1], "tour") == 0;
    if (touring) {
        if (argc != 2) return fail("tour takes no arguments");
    } else {
        e = find_export(argv[1], error, sizeof error);
        if (!e) return fail(error);
        if (argc - 2 != e->argument_count) {
            std::snprintf(error, sizeof error, "%s takes %d argument%s%s%s, got %d", e->name,
                          e->argument_count, e->argument_count == 1 ? "" : "s",
                          e->argument_count ? ": " : "", e->arguments, argc - 2);
            return fail(error);
        }
        for (int i = 0; i < e->argument_count; ++i) {
            int32_t number;
            bool numeric = e->kind == Kind::number || e->kind == Kind::number_text || e->kind == Kind::pointer;
            if (numeric && !parse_number(argv[2 + i], &number)) {
                std::snprintf(error, sizeof error,
                              "argument %d of %s is not a 32-bit number: '%s' (decimal, or 0x hex)", i + 1,
                              e->name, argv[2 + i]);
                return fail(error);
            }
        }
    }

    loader::Module module = loader::load();
    if (!module) {
        loader::describe_load_error(error, sizeof error);
        std::fprintf(stderr, "parvello: cannot load %s (%s)\n", loader::module_name, error);
        return 1;
    }
    int status = 0;
    if (touring) {
        status = tour(module);
    } else {
        loader::Address address = resolve(module, argv[1], *e);
        if (!address) {
            std::fprintf(stderr, "parvello: %s does not export %s\n", loader::module_name, argv[1]);
            status = 1;
        } else {
            call(address, *e, argv + 2);
        }
    }
    loader::unload(module);
    return status;
}
