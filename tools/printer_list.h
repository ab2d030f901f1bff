// The printers the spooler knows, for `parvello printers`: the tool asks
// the platform itself, so the names it prints are the ones the paper
// exports take.
#pragma once

#include <cstdio>

// Prints one printer name a line; answers how many, or -1 when the spooler
// could not be asked (with a reason in error).
int print_printers(std::FILE* out, char* error, std::size_t error_size);
