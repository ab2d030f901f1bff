// The exports as the parvello program knows them, and how it calls them.
#pragma once

#include <cstdint>

#include "module_loader.h"

enum class Kind { version, paper, program, number, number_text, text, time_slot, pointer };

struct Export {
    const char* name;
    int ordinal;
    Kind kind;
    const char* arguments;  // names of the arguments, as the usage shows them
    int argument_count;
};

inline constexpr Export exports[] = {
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
    {"setstring2", 11, Kind::pointer, "ADDRESS", 1},
    {"setstring", 12, Kind::text, "", 0},
};

// Whether text is one or more decimal digits, or hex digits; nothing else.
bool all_digits(const char* text, bool hex);
// A 32-bit number in one plain form: an optional '-', then decimal digits
// or 0x and hex digits; no sign of '+', no spaces. Negative ones and
// unsigned ones up to 0xFFFFFFFF are both taken.
bool parse_number(const char* text, int32_t* value);
// Calls one export with its arguments already checked and prints the
// answer; false when it is the export's failure answer, which is said on
// stderr.
bool call_and_print(loader::Address address, const Export& e, char** args);
// By ordinal when the command line gave one.
loader::Address resolve(loader::Module module, const char* wanted, const Export& e);
// Every export once, with sample arguments.
int tour(loader::Module module);
