// parvello: calls the exports of Parvello.dll (libparvello.so natively) from
// the command line.
//
//   parvello EXPORT [ARG...]   EXPORT is a name or #ORDINAL
//   parvello tour              calls every export once with sample arguments
//   parvello printers          lists the printers the spooler knows
//
// Exit status: 0 for an answer (the tour: every call it made answered), 1
// for a failure answer, a library that does not load or output that cannot
// be written, 2 for a bad command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "export_calls.h"
#include "module_loader.h"
#include "parvello_version.h"
#include "printer_list.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out, "usage: parvello EXPORT [ARG...]   call one export; EXPORT is a name or #ORDINAL\n"
                      "       parvello tour              call every export once with sample arguments\n"
                      "       parvello printers          list the printers the spooler knows\n"
                      "       parvello --help | -h | --version\n"
                      "exports:\n");
    for (const Export& e : exports)
        std::fprintf(out, "  #%-2d %s%s%s\n", e.ordinal, e.name, *e.call.arguments ? " " : "", e.call.arguments);
    std::fprintf(out, "exit status: 0 an answer (tour: every call answered), 1 a failure answer (said\n"
                      "             on stderr), no library or output that cannot be written, 2 a bad\n"
                      "             command line\n"
                      "environment: PARVELLO_PRINTER       the printer of the tour (default: ParvelloSample\n"
                      "                                    when the spooler has it, else its default or first)\n"
                      "             PARVELLO_CUPS_TIMEOUT  on Linux, the seconds a paper call or the printer\n"
                      "                                    list waits for the scheduler: above 0, up to\n"
                      "                                    86400, with a '.' in any locale (default 5)\n"
                      "             CUPS_SERVER            on Linux, the scheduler asked (libcups's default\n"
                      "                                    when unset)\n");
}

// One line, with a pointer to the usage rather than the whole of it.
int usage_error(const char* message) {
    std::fprintf(stderr, "parvello: %s (see parvello --help)\n", message);
    return 2;
}

const Export* find_export(const char* wanted, char* error, size_t error_size) {
    if (wanted[0] == '#') {
        errno = 0;
        long ordinal = std::strtol(wanted + 1, nullptr, 10);
        if (all_digits(wanted + 1, false) && errno == 0) {
            for (const Export& e : exports)
                if (e.ordinal == ordinal) return &e;
        }
        std::snprintf(error, error_size, "unknown export '%s': ordinals are #1 to #12", wanted);
        return nullptr;
    }
    for (const Export& e : exports)
        if (std::strcmp(e.name, wanted) == 0) return &e;
    std::snprintf(error, error_size, "unknown export '%s'", wanted);
    return nullptr;
}

// A command line that names an export with the arguments it takes, or the
// reason it does not.
const Export* checked_export(int argc, char** argv, char* error, std::size_t error_size) {
    const Export* e = find_export(argv[1], error, error_size);
    if (!e) return nullptr;
    if (argc - 2 != e->call.argument_count) {
        std::snprintf(error, error_size, "%s takes %d argument%s%s%s, got %d", e->name, e->call.argument_count,
                      e->call.argument_count == 1 ? "" : "s", e->call.argument_count ? ": " : "", e->call.arguments, argc - 2);
        return nullptr;
    }
    bool numeric = e->call.kind == Kind::number || e->call.kind == Kind::number_text || e->call.kind == Kind::pointer;
    for (int i = 0; numeric && i < e->call.argument_count; ++i) {
        int32_t number;
        if (!parse_number(argv[2 + i], &number)) {
            std::snprintf(error, error_size, "argument %d of %s is not a 32-bit number: '%s' (decimal, or 0x hex)",
                          i + 1, e->name, argv[2 + i]);
            return nullptr;
        }
    }
    return e;
}

void print_name(const char* name, bool, void*) {
    std::printf("%s\n", name);
}

int list_printers() {
    char error[256];
    int count = for_each_printer(print_name, nullptr, error, sizeof error);
    std::fflush(stdout);
    if (count < 0) {
        std::fprintf(stderr, "parvello: cannot ask the spooler for its printers: %s\n", error);
        return 1;
    }
    if (count == 0) {
        std::fprintf(stderr, "parvello: the spooler knows no printers\n");
        return 1;
    }
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) return usage_error("no export given");
    const char* command = argv[1];
    bool help = std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0;
    bool version = std::strcmp(command, "--version") == 0;
    bool touring = std::strcmp(command, "tour") == 0;
    bool printers = std::strcmp(command, "printers") == 0;
    if ((help || version || touring || printers) && argc != 2) {
        char error[64];
        std::snprintf(error, sizeof error, "%s takes no arguments", command);
        return usage_error(error);
    }
    if (help) {
        usage(stdout);
        return 0;
    }
    if (version) {
        std::printf("%s\n", PARVELLO_VERSION);
        return 0;
    }
    if (printers) {
        warn_about_spooler_settings(stderr);
        return list_printers();
    }

    char error[256];
    const Export* e = touring ? nullptr : checked_export(argc, argv, error, sizeof error);
    if (!touring && !e) return usage_error(error);
    if (touring || e->call.kind == Kind::paper) warn_about_spooler_settings(stderr);

    loader::Module module = loader::load();
    if (!module) {
        char why[768];
        loader::describe_load_error(why, sizeof why);
        std::fprintf(stderr, "parvello: cannot load %s (%s)\n", loader::module_name, why);
        return 1;
    }
    int status = 0;
    if (touring) {
        status = tour(module);
    } else if (loader::Address address = resolve(module, command, *e)) {
        status = call_and_print(address, *e, argv + 2) ? 0 : 1;
    } else {
        std::fprintf(stderr, "parvello: %s does not export %s\n", loader::module_name, command);
        status = 1;
    }
    loader::unload(module);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int status = run(argc, argv);
    // An answer that did not reach its reader is no answer.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "parvello: cannot write the output\n");
        return 1;
    }
    return status;
}
