// The printers the spooler knows, for `parvello printers`, for what the
// tool says when a paper export answers no forms, and for the tour's
// printer: the tool asks the platform itself, so the names are the ones
// the paper exports take.
#pragma once

#include <cstddef>
#include <cstdio>

// Calls each(name, is_default, context) for every printer the spooler
// knows; answers how many, or -1 when the spooler could not be asked (with
// a reason in error).
using EachPrinter = void (*)(const char* name, bool is_default, void* context);
int for_each_printer(EachPrinter each, void* context, char* error, std::size_t error_size);

// Says on warnings which spooler setting of the environment the library
// does not take, and what it takes instead (natively PARVELLO_CUPS_TIMEOUT).
void warn_about_spooler_settings(std::FILE* warnings);

// What the spooler says of a printer name.
enum class Known {
    yes,
    no,
    unreachable
};
Known printer_known(const char* name, char* error, std::size_t error_size);

// The printer to ask when none is named: the preferred one if the spooler
// knows it, else its default printer, else its first. False when it knows
// none or cannot be asked; error says which.
bool pick_printer(const char* preferred, char* name, std::size_t name_size, char* error, std::size_t error_size);
