// The exports as the parvello program knows them, and how it calls them.
#pragma once

#include <cstdint>

#include "module_loader.h"

enum class Kind {
    version,
    paper,
    program,
    number,
    number_text,
    text,
    time_slot,
    pointer,
};

// How the program calls an export: the kind of call and the arguments the
// command line gives it.
struct Call {
    Kind kind;
    const char* arguments;  // names of the arguments, as the usage shows them
    int argument_count;
};

// One for each export of Parvello.def, named call_of_ and the export's name.
inline constexpr Call call_of_GetAppVersion = {Kind::version, "PATH", 1};
inline constexpr Call call_of_GetPrinterPaper = {Kind::paper, "PRINTER PORT", 2};
inline constexpr Call call_of_GetPrinterPaperDetails = {Kind::paper, "PRINTER PORT", 2};
inline constexpr Call call_of_IsProgramRun = {Kind::program, "NAME", 1};
inline constexpr Call call_of_convert = {Kind::number, "NUMBER", 1};
inline constexpr Call call_of_dectohex = {Kind::number_text, "NUMBER", 1};
inline constexpr Call call_of_getcupid = {Kind::text, "", 0};
inline constexpr Call call_of_pbcompress = {Kind::number, "NUMBER", 1};
inline constexpr Call call_of_pbdecompress = {Kind::number, "NUMBER", 1};
inline constexpr Call call_of_setNewTime = {Kind::time_slot, "", 0};
inline constexpr Call call_of_setstring2 = {Kind::pointer, "ADDRESS", 1};
inline constexpr Call call_of_setstring = {Kind::text, "", 0};

struct Export {
    const char* name;
    int ordinal;
    Call call;
};

// The names and ordinals are Parvello.def's.
inline constexpr Export exports[] = {
#define PARVELLO_EXPORT(name, ordinal, stack_bytes) {#name, ordinal, call_of_##name},
#include "parvello_exports.inc"
#undef PARVELLO_EXPORT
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
